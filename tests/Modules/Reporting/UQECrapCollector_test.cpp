// The identity collector as the user's file shows it: the current modem's identity once it is
// initialised and its SIM's once the SIM is ready, "UQE CC.xml" written only when a value changed, a
// SIM swap touching only "SIM", and the last identity still there after a restart with no modem.
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/Reporting/QRV_Framework_Reporting_Keys.h"
#include "Modules/Reporting/QRV_Framework_UQECrapCollector.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_UQEPhones.h"
#include "support/TemporaryBundle.h"
#include "support/TestLogCapture.h"

#include "ReportingTestKit.h"

#include <QtCore/QRegularExpression>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using namespace ReportingTestKit;
using Collector = QRV_Framework_UQECrapCollector;

// The collector is reached through static calls, so each test initialises it itself and TearDown
// resets it. The tests play the modem's part: they write identity values and flags onto a node
// under "/Modems" and then look at the collector's two getters and at the file on disk.
class UQECrapCollector : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(management.start(bundle.path(), &error)) << error.toStdString();
        startFramework(bundle.path());
        modems = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems"));
        path = QRV_Framework_UserFilePath(QRV_Framework_UQECrapCollector_FileName);
    }
    // A test may already have reset the collector in its body, as the restart test does, so _Reset
    // has to bear being called twice in a row.
    void TearDown() override { Collector::_Reset(); }

    // Builds the node completely before naming it as the current modem. With the key set first, a
    // watcher could follow it to a node that has no identity or flags yet. The returned node lets
    // the test move the modem on from there.
    QRV_Framework_StorageRef plugModem(const QString& name, const QVariantMap& identity) {
        const QRV_Framework_StorageRef modem = modems->CreateNode(name);
        modem->setObjects(identity);
        // The flags start low, uninitialised and SIM state 0, so that raising them later in a test
        // is a real change of value.
        modem->setObject(false, QRV_Framework_Modem_Initialized_Key);
        modem->setObject(qint64(0), QRV_Framework_SIM_State_Key);
        // The current modem is given by its name, not by a reference, so the value must match the
        // child created above.
        modems->setObject(name, QRV_Framework_UQECrapCollector_CurrentModem_Key);
        return modem;
    }
    // The file's identity (inode and modification): an atomic write replaces the inode.
    std::pair<ino_t, QByteArray> fileState() const {
        struct stat info {};
        // A missing file yields inode 0 and no bytes instead of a failure, which lets the polling
        // conditions run before the first write.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {0, QByteArray()};
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return {info.st_ino, file.readAll()};
    }
    // Searches the raw bytes without parsing the XML, so the text has to be spelt as the file
    // spells it. With no file the answer is false.
    bool fileMentions(const QString& text) const { return fileState().second.contains(text.toUtf8()); }

    TemporaryBundle bundle;
    ManagementServer management;
    QRV_Framework_StorageRef modems;
    QString path;
};

// A dictionary inside the identity: it has to come back equal from the getter and, after a
// restart, from the file.
const QVariantMap kPhone{{QRV_Framework_UQEPhone_UQEID_Key, qint64(4711)},
                         {QStringLiteral("Name"), QStringLiteral("E3372")}};

// Goes through three stages: a first identity written in two steps, the same identity on another
// node, then another SIM in that node. The inode and the bytes saved after the first stage are the
// measure for the last one.
TEST_F(UQECrapCollector, KeepsTheModemAndSIMIdentityAndWritesOnlyOnChange) {
    ASSERT_TRUE(Collector::QRV_Framework_Init());
    const QRV_Framework_StorageRef modem =
        plugModem(QStringLiteral("m1"), {{QRV_Framework_Modem_IMEI_Key, QStringLiteral("356938035643809")},
                                         {QRV_Framework_Modem_CGMR_Key, QStringLiteral("21.110.99.02.00")},
                                         {QRV_Framework_Modem_UQEPhone_Key, kPhone},
                                         {QRV_Framework_SIM_CIMI_Key, QStringLiteral("262011234567890")}});
    EXPECT_FALSE(QFile::exists(path)) << "nothing before the modem is initialised";
    modem->setObject(true, QRV_Framework_Modem_Initialized_Key);
    // The collector writes on its own time, so the file is polled. This also makes sure that the
    // modem's part is on disk before the next line looks for the SIM's absence.
    ASSERT_TRUE(eventually([&] { return fileMentions(QStringLiteral("356938035643809")); }));
    EXPECT_FALSE(fileMentions(QStringLiteral("262011234567890"))) << "the SIM is not ready yet";
    // The IMSI has been on the node since it was plugged; the step from state 0 to 3 is what lets
    // it into the file.
    modem->setObject(qint64(3), QRV_Framework_SIM_State_Key);
    ASSERT_TRUE(eventually([&] { return fileMentions(QStringLiteral("262011234567890")); }));
    // The IMSI sits on the same node as the modem's values but must not turn up here: the exact
    // comparison fails on an extra key as well as on a missing one.
    EXPECT_EQ(Collector::LastModem(),
              (QVariantMap{{QRV_Framework_Modem_IMEI_Key, QStringLiteral("356938035643809")},
                           {QRV_Framework_Modem_CGMR_Key, QStringLiteral("21.110.99.02.00")},
                           {QRV_Framework_Modem_UQEPhone_Key, kPhone}}));
    EXPECT_EQ(Collector::LastSIM(),
              (QVariantMap{{QRV_Framework_SIM_CIMI_Key, QStringLiteral("262011234567890")}}));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask 07777 strips the file type from st_mode and keeps the permission bits; 0600 means
    // that the owner alone may read and write.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // The same modem plugged again: nothing is rewritten.
    const auto written = fileState();
    // The key goes before the node, so it does not name a child that is already gone.
    modems->removeObjectForKey(QRV_Framework_UQECrapCollector_CurrentModem_Key);
    modems->RemoveChild(QStringLiteral("m1"));
    // The node has a new name but the same values, so a collector that took the node's name for
    // part of the identity would fail the comparison further down.
    const QRV_Framework_StorageRef again =
        plugModem(QStringLiteral("m2"), {{QRV_Framework_Modem_IMEI_Key, QStringLiteral("356938035643809")},
                                         {QRV_Framework_Modem_CGMR_Key, QStringLiteral("21.110.99.02.00")},
                                         {QRV_Framework_Modem_UQEPhone_Key, kPhone},
                                         {QRV_Framework_SIM_CIMI_Key, QStringLiteral("262011234567890")}});
    again->setObject(true, QRV_Framework_Modem_Initialized_Key);
    again->setObject(qint64(3), QRV_Framework_SIM_State_Key);
    // A swapped SIM in it afterwards changes "SIM" only: once it is written, everything before it was seen.
    again->setObject(QStringLiteral("262029876543210"), QRV_Framework_SIM_CIMI_Key);
    // The IMSI was changed while the state was already 3. Going down to 2 and back to 3 makes the
    // SIM ready anew, and the new IMSI is expected in the file after that.
    again->setObject(qint64(2), QRV_Framework_SIM_State_Key);
    again->setObject(qint64(3), QRV_Framework_SIM_State_Key);
    ASSERT_TRUE(eventually([&] { return fileMentions(QStringLiteral("262029876543210")); }));
    EXPECT_EQ(Collector::LastSIM(),
              (QVariantMap{{QRV_Framework_SIM_CIMI_Key, QStringLiteral("262029876543210")}}));
    EXPECT_EQ(Collector::LastModem().value(QRV_Framework_Modem_IMEI_Key).toString(), "356938035643809");
    // The rewrite carries the second it was made in; on a slow machine that is a later one.
    const auto withoutDumpTime = [](QByteArray file) {
        // The pattern stops at the next quote, so just this attribute's value is blanked and the
        // rest of the line still counts. A std::string is returned because gtest prints it
        // readably when a comparison fails.
        return QString::fromUtf8(file)
            .replace(QRegularExpression(QStringLiteral(" DumpTime=\"[^\"]*\"")),
                     QStringLiteral(" DumpTime=\"\""))
            .toStdString();
    };
    // The expected file is the earlier one with a single IMSI replaced, so a changed order, an
    // extra element or a lost modem value would show as a difference.
    QByteArray expected = written.second;
    expected.replace("262011234567890", "262029876543210");
    // The SIM's states come one after another; the file settles on the last of them.
    eventually([&] { return withoutDumpTime(fileState().second) == withoutDumpTime(expected); });
    // The result of the wait above is not asserted; if it timed out, the comparison below fails
    // and prints both texts.
    const auto swapped = fileState();
    EXPECT_NE(swapped.first, written.first) << "the swap was written";
    EXPECT_EQ(withoutDumpTime(swapped.second), withoutDumpTime(expected))
        << "only the SIM changed in the file";
}

// Lowers and raises the initialised flag on one node without changing a value, and takes the
// unchanged inode as the sign that nothing was written.
TEST_F(UQECrapCollector, TheRecordedReplugWritesNothing) {
    ASSERT_TRUE(Collector::QRV_Framework_Init());
    const QVariantMap identity{{QRV_Framework_Modem_IMEI_Key, QStringLiteral("861234567890123")}};
    QRV_Framework_StorageRef modem = plugModem(QStringLiteral("a"), identity);
    modem->setObject(true, QRV_Framework_Modem_Initialized_Key);
    ASSERT_TRUE(eventually([&] { return fileMentions(QStringLiteral("861234567890123")); }));
    const auto written = fileState();
    // A modem without firmware revision: "Modem" has no "QRV CGMR".
    EXPECT_EQ(Collector::LastModem(), identity);
    // Three rounds of false and true give the collector three occasions to store an identity equal
    // to the one it holds.
    for (int i = 0; i < 3; ++i) {
        modem->setObject(false, QRV_Framework_Modem_Initialized_Key);
        modem->setObject(true, QRV_Framework_Modem_Initialized_Key);
    }
    // A change after the replugs proves the collector has seen them all.
    modem->setObject(QStringLiteral("1.0"), QRV_Framework_Modem_CGMR_Key);
    modem->setObject(false, QRV_Framework_Modem_Initialized_Key);
    // The new revision is on the node by now, but the flag has not risen again, so the file is
    // still expected to be the first one.
    const auto beforeChange = fileState();
    EXPECT_EQ(beforeChange.first, written.first) << "equal identities are not written again";
    modem->setObject(true, QRV_Framework_Modem_Initialized_Key);
    // The tags belong to the search: a bare "1.0" could also match the version in the XML
    // declaration.
    ASSERT_TRUE(eventually([&] { return fileMentions(QStringLiteral("<string>1.0</string>")); }));
}

// Separates what is remembered in memory from what is remembered on disk by clearing the first and
// starting again.
TEST_F(UQECrapCollector, TheLastIdentitySurvivesARestartWithoutAModem) {
    ASSERT_TRUE(Collector::QRV_Framework_Init());
    const QRV_Framework_StorageRef modem =
        plugModem(QStringLiteral("m1"), {{QRV_Framework_Modem_IMEI_Key, QStringLiteral("356938035643809")},
                                         {QRV_Framework_Modem_UQEPhone_Key, kPhone},
                                         {QRV_Framework_SIM_CIMI_Key, QStringLiteral("262011234567890")}});
    modem->setObject(true, QRV_Framework_Modem_Initialized_Key);
    modem->setObject(qint64(3), QRV_Framework_SIM_State_Key);
    ASSERT_TRUE(eventually([&] { return fileMentions(QStringLiteral("262011234567890")); }));

    // The program ends; it starts again with no modem plugged in.
    Collector::_Reset();
    // Takes the collector's node out of the storage, so the values found after the next start have
    // to come from the file.
    QRV_Framework_Storage::Class_RemoveNode(QRV_Framework_UQECrapCollector_Path);
    modems->removeObjectForKey(QRV_Framework_UQECrapCollector_CurrentModem_Key);
    modems->RemoveChild(QStringLiteral("m1"));
    const auto written = fileState();
    ASSERT_TRUE(Collector::QRV_Framework_Init());
    EXPECT_EQ(Collector::LastModem(),
              (QVariantMap{{QRV_Framework_Modem_IMEI_Key, QStringLiteral("356938035643809")},
                           {QRV_Framework_Modem_UQEPhone_Key, kPhone}}));
    EXPECT_EQ(Collector::LastSIM(),
              (QVariantMap{{QRV_Framework_SIM_CIMI_Key, QStringLiteral("262011234567890")}}));
    Collector::_Reset();
    // The pair holds inode and content, so a rewrite with the very same bytes would be noticed
    // too.
    EXPECT_EQ(fileState(), written) << "loading writes nothing";
}

// Puts a readable file in place whose "Modem" is a string, and expects the start to succeed
// without that value.
TEST_F(UQECrapCollector, AFileWhoseValuesAreNotDictionariesLoadsAsEmpty) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<NODE Name=\"UQE CC\">\n"
               "<ELEMENT String=\"not an identity\" Name=\"Modem\" />\n</NODE>\n");
    file.close();
    // The capture starts before the collector does, since the message is expected while the file
    // is loaded.
    TestLogCapture log;
    ASSERT_TRUE(Collector::QRV_Framework_Init());
    EXPECT_EQ(log.count(QStringLiteral("Dropping \"Modem\"")), 1) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(Collector::LastModem().isEmpty());
    // The value must be gone from the storage node as well, not merely hidden by the getter, which
    // would return an empty map either way.
    EXPECT_FALSE(
        QRV_Framework_UQECrapCollector_Storage->objectForKey(QRV_Framework_UQECrapCollector_Modem).isValid());
}

} // namespace
