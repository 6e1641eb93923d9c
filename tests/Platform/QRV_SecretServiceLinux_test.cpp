// The linux backend's secret items against a real Secret Service: gnome-keyring-daemon on a private
// session bus that dbus-run-session starts for the test, in the test's own HOME. What this process
// stores, a second process (tools/secrettool) reads back and deletes; without a Secret Service every
// call fails with a logged reason instead of hanging.
#include "Platform/Security/QRV_Security.h"
#include "Platform/Security/QRV_SecurityLinux.h"
#include "support/FrameworkTestThread.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace {

// A session bus of the test's own with an unlocked keyring on it. The bus lives as long as the
// object: dbus-run-session ends it when its command (a cat on our pipe) ends.
class PrivateKeyringSession {
public:
    PrivateKeyringSession() {
        ensureCoreApplication();
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_session.setProcessEnvironment(env);
        m_session.setProcessChannelMode(QProcess::SeparateChannels);
        m_session.start(
            QStringLiteral("dbus-run-session"),
            {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("printf keyring | gnome-keyring-daemon --unlock --components=secrets "
                            "--daemonize >/dev/null && echo \"$DBUS_SESSION_BUS_ADDRESS\" && exec cat")});
        if (!m_session.waitForStarted(30000)) return;
        while (!m_session.canReadLine() && m_session.state() == QProcess::Running)
            m_session.waitForReadyRead(1000);
        m_address = QString::fromUtf8(m_session.readLine()).trimmed();
        if (!m_address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }
    ~PrivateKeyringSession() {
        m_session.closeWriteChannel();
        if (!m_session.waitForFinished(30000)) m_session.kill();
        m_session.waitForFinished(5000);
    }
    QString address() const { return m_address; }
    QString why() { return QString::fromUtf8(m_session.readAllStandardError()); }

private:
    QTemporaryDir m_dir;
    QProcess m_session;
    QString m_address;
};

struct ToolRun {
    int status;
    QByteArray out;
};

ToolRun secretTool(const QStringList& arguments) {
    ensureCoreApplication();
    QProcess tool;
    tool.start(TestPaths::binaryDir() + QStringLiteral("/secrettool"), arguments);
    if (!tool.waitForFinished(60000)) return {-1, {}};
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput()};
}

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

    const ToolRun found = secretTool({QStringLiteral("find"), service, QStringLiteral("User")});
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, QByteArray("98765432"));
    EXPECT_EQ(secretTool({QStringLiteral("remove"), service, QStringLiteral("User")}).status, 0);

    EXPECT_FALSE(store.findSecret(service, QStringLiteral("User"), &error).has_value());
    EXPECT_EQ(error, QStringLiteral("not found"));
    EXPECT_FALSE(store.removeSecret(service, QStringLiteral("User"), &error));
    EXPECT_EQ(error, QStringLiteral("not found"));
    EXPECT_EQ(secretTool({QStringLiteral("find"), service, QStringLiteral("User")}).status, 1);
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

TEST(QRV_SecretServiceLinux, WithoutASecretServiceEachCallFailsWithALoggedReason) {
    QTemporaryDir dir;
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.filePath(QStringLiteral("no-bus"))).toUtf8());
    TestLogCapture log;
    QRV_SecurityLinux store;
    QString error;
    EXPECT_FALSE(store.storeSecret(QStringLiteral("PIN"), QStringLiteral("SIM"), "1234", &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("not available: "))) << error.toStdString();
    EXPECT_FALSE(store.findSecret(QStringLiteral("PIN"), QStringLiteral("SIM"), &error).has_value());
    EXPECT_TRUE(error.startsWith(QStringLiteral("not available: "))) << error.toStdString();
    EXPECT_FALSE(store.removeSecret(QStringLiteral("PIN"), QStringLiteral("SIM"), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("not available: "))) << error.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("The Secret Service is not available")), 3);
}

} // namespace
