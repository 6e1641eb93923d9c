// The linux backend's secret items against a real Secret Service: gnome-keyring-daemon on a private
// session bus that dbus-run-session starts for the test, in the test's own HOME. What this process
// stores, a second process (tools/secrettool) reads back and deletes; without a Secret Service every
// call fails with a logged reason instead of hanging.
#include "Platform/Security/QRV_Security.h"
#include "Platform/Security/QRV_SecurityLinux.h"
#include "support/FrameworkTestThread.h"
#include "support/PrivateKeyringSession.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace {

TEST(QRV_SecretServiceLinux, ASecretStoredHereIsReadBackByAnotherProcessAndDeleted) {
    PrivateKeyringSession session;
    ASSERT_FALSE(session.address().isEmpty()) << session.why().toStdString();
    QRV_SecurityLinux store;
    const QString service = QStringLiteral("Ambrel (QRV 1) Saved PIN");
    QString error;

    ASSERT_TRUE(store.storeSecret(service, QStringLiteral("User"), "1234", &error)) << error.toStdString();
    // A second store replaces the secret instead of adding a second item.
    ASSERT_TRUE(store.storeSecret(service, QStringLiteral("User"), "98765432", &error))
        << error.toStdString();
    ASSERT_TRUE(store.storeSecret(service, QStringLiteral("Other"), "5555", &error)) << error.toStdString();

    const SecretToolRun found = RunSecretTool({QStringLiteral("find"), service, QStringLiteral("User")});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, QByteArray("98765432"));
    EXPECT_EQ(RunSecretTool({QStringLiteral("remove"), service, QStringLiteral("User")}).status, 0);

    EXPECT_FALSE(store.findSecret(service, QStringLiteral("User"), &error).has_value());
    EXPECT_EQ(error, QStringLiteral("not found"));
    EXPECT_FALSE(store.removeSecret(service, QStringLiteral("User"), &error));
    EXPECT_EQ(error, QStringLiteral("not found"));
    EXPECT_EQ(RunSecretTool({QStringLiteral("find"), service, QStringLiteral("User")}).status, 1);
    // The other account's item was left alone.
    EXPECT_EQ(store.findSecret(service, QStringLiteral("Other"), &error).value_or("-"), QByteArray("5555"));
}

TEST(QRV_SecretServiceLinux, BytesThatAreNoTextComeBackUnchanged) {
    PrivateKeyringSession session;
    ASSERT_FALSE(session.address().isEmpty()) << session.why().toStdString();
    QRV_SecurityLinux store;
    const QByteArray bytes("\x00\xff\x01 pass\xc3", 9);
    QString error;
    ASSERT_TRUE(store.storeSecret(QStringLiteral("Binary"), QStringLiteral("A"), bytes, &error))
        << error.toStdString();
    EXPECT_EQ(store.findSecret(QStringLiteral("Binary"), QStringLiteral("A"), &error).value_or("-"), bytes);
}

// A machine without a keyring: every call fails and says why, and one error line tells the user that the
// store is not available, not one for each item (a start touches every profile's password).
TEST(QRV_SecretServiceLinux, WithoutASecretServiceEachCallFailsAndOneLineSaysSo) {
    QTemporaryDir dir;
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.filePath(QStringLiteral("no-bus"))).toUtf8());
    QRV_Security::installBackend(std::make_shared<QRV_SecurityLinux>());
    TestLogCapture log;
    QString error;
    for (int profile = 0; profile < 3; ++profile) {
        const QString account = QStringLiteral("Profile %1").arg(profile);
        EXPECT_FALSE(QRV_Security::storeSecret(QStringLiteral("PIN"), account, "1234", &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("not available: "))) << error.toStdString();
        EXPECT_FALSE(QRV_Security::findSecret(QStringLiteral("PIN"), account, &error).has_value());
        EXPECT_TRUE(error.startsWith(QStringLiteral("not available: "))) << error.toStdString();
        EXPECT_FALSE(QRV_Security::removeSecret(QStringLiteral("PIN"), account, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("not available: "))) << error.toStdString();
    }
    const QStringList errors = log.messages(QRV_Log_Error);
    EXPECT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("The secret store is not available")), 1);
    QRV_Security::installBackend(nullptr);
}

} // namespace
