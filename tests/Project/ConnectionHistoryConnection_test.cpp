// The connection history of modem connections over the simulator: one entry per connection in the user
// file after connecting and disconnecting, kept across a restart, and a quit during a connection that
// waits until the connection's end is recorded.
#include "Core/QRV_Framework_Configuration.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_ConnectionHistory.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Network/QRV_PlatformPPP.h"
#include "ProjectTestKit.h"

#include "support/ConnectTestRig.h"

#include <gtest/gtest.h>

namespace history_connection {

using History = QRV_Framework_ConnectionHistory;

class HistoryProject : public QRV_Framework_Project {};

// Reads the file anew on each call, so polling sees later writes. Content that is not a map comes
// out as an empty map.
QVariantMap onDisk() {
    return QRV_PropertyList::readFile(QRV_Framework_UserFilePath("Connection History.plist")).toMap();
}

// The connections still running, keyed by connection ID; empty when the storage holds no such map.
QVariantMap current() {
    return QRV_Framework_Root_Storage->objectForKey(QRV_Framework_ConnectionHistory_Current_Key).toMap();
}

// Handles events while it waits, up to 30 seconds. The condition is called repeatedly, which is
// why callers may advance the rig's clock inside it.
bool eventually(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 30000);
}

TEST(HistoryConnection, EachConnectionOverTheSimulatorIsOneEntryOfTheFileAfterARestartToo) {
    ProjectTestKit<HistoryProject> kit;
    // Held by pointer so that the rig can be destroyed in the middle of the test, where the
    // restart is played out.
    auto connectRig = std::make_unique<ConnectTestRig>();
    ConnectTestRig& rig = *connectRig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(History::QRV_Framework_Init());
    ASSERT_TRUE(rig.waitForProgress(-1));

    QStringList ids;
    // Two rounds, so that the second connection has to add an entry beside the first and not
    // replace it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        rig.caller()->run([&] { QRV_Framework_Connect(rig.node(), rig.profile(), nullptr); });
        ASSERT_TRUE(rig.waitForProgress(12)) << rig.progress();
        // Read while the link is up. The same ID is the key in the running connections and later
        // in the file.
        const QString id = rig.node()->objectForKey(QRV_Framework_Connect_ConnectionID_Key).toString();
        ids << id;
        ASSERT_TRUE(eventually([&] { return current().contains(id); }));
        rig.sim().sendData(QRV_SimPPPFrame::encode({"IP", QByteArray(4000, 'x')}), 1);
        // Each poll also advances the rig's clock by 1000. The limit is strict: the payload's 4000
        // bytes alone are not enough, the count must include what is sent around them.
        ASSERT_TRUE(eventually([&] {
            rig.clock->advance(1000);
            return current().value(id).toMap().value("BytesIn").toLongLong() > 4000;
        }));
        rig.caller()->run(
            [&] { QRV_Framework_Disconnect(rig.node(), nullptr, QRV_Framework_DisconnectReason_User); });
        ASSERT_TRUE(rig.waitForProgress(0, 30000, 100));
        // Both must hold at the same moment: the connection has left the running ones and its
        // entry has been written.
        ASSERT_TRUE(eventually([&] { return current().isEmpty() && onDisk().contains(id); }));
        ASSERT_TRUE(eventually([&] { return !rig.sim().isOnline(1); })) << "the modem ends the call";
    }
    // Checked before the file's size, as two connections with one ID would share a single key
    // there.
    ASSERT_NE(ids[0], ids[1]);
    const QVariantMap file = onDisk();
    EXPECT_EQ(file.size(), 2) << "exactly one entry per connection";
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        const QVariantMap entry = file.value(id).toMap();
        EXPECT_GT(entry.value("BytesIn").toLongLong(), 4000);
        EXPECT_GT(entry.value("BytesOut").toLongLong(), 0);
        EXPECT_EQ(entry.value("Data Class").toString(), "QRV Local");
        EXPECT_LT(entry.value("Start Time").toDateTime(), entry.value("End Time").toDateTime());
    }
    // The node's statistics describe the latest connection, so only the second ID can be compared
    // with them.
    EXPECT_EQ(file.value(ids[1]).toMap().value("End Time").toDateTime().toSecsSinceEpoch(),
              rig.node()
                  ->objectForKey(QRV_Framework_Connect_Statistics_Key)
                  .toMap()
                  .value("End Time")
                  .toDateTime()
                  .toSecsSinceEpoch())
        << "the end of the connection's closed record";

    // A restart: a new process has no modem yet, so nothing of the old connection reaches the history.
    History::_Reset();
    // The path is needed after the rig is gone, so it is taken while the node can still be reached
    // through it.
    const QString modemPath = rig.node()->GetPath();
    // The order matters: the history is reset first, then the rig and its node go, and only then
    // does the history start again. A modem node left in the storage could be found by the new
    // history.
    connectRig.reset();
    QRV_Framework_Storage::Class_RemoveNode(modemPath);
    ASSERT_TRUE(History::QRV_Framework_Init());
    QVariantMap loaded;
    // The map is read right after this call, so the test relies on the callback having run for
    // each entry before GetConnections() returns.
    History::GetConnections([&](const QString& id, const QVariantMap& entry) { loaded.insert(id, entry); });
    EXPECT_EQ(loaded.keys(), file.keys());
    // Compares each field of the file with what was loaded, by value. Looping over the file's keys
    // means a field lost in loading shows up as an invalid value.
    for (const QString& id : file.keys())
        for (const QString& key : file.value(id).toMap().keys())
            EXPECT_EQ(loaded.value(id).toMap().value(key), file.value(id).toMap().value(key))
                << id.toStdString() << " " << key.toStdString() << ": loaded "
                << loaded.value(id).toMap().value(key).toString().toStdString() << ", in the file "
                << file.value(id).toMap().value(key).toString().toStdString();
    History::_Reset();
}

TEST(HistoryConnection, QuittingDuringAConnectionWaitsUntilItsEndIsRecorded) {
    ProjectTestKit<HistoryProject> kit;
    ConnectTestRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(History::QRV_Framework_Init());
    ASSERT_TRUE(rig.waitForProgress(-1));
    // Declared outside the body because the entry is looked up in the file after run() has
    // returned.
    QString id;

    const bool ran = kit.run([&](HistoryProject&) {
        QRV_Framework_Application& application = kit.application();
        rig.caller()->run([&] { QRV_Framework_Connect(rig.node(), rig.profile(), nullptr); });
        ASSERT_TRUE(eventually([&] { return rig.progress() == 12; }));
        id = rig.node()->objectForKey(QRV_Framework_Connect_ConnectionID_Key).toString();
        rig.clock->advance(1000);
        ASSERT_TRUE(eventually([&] { return current().contains(id); }));

        application.terminate();
        // terminate() returns at once while the connection is up; the quit stays pending until the
        // disconnect is through.
        EXPECT_TRUE(application.isTerminationPending());
        // The disconnect has to go on while the quit waits, so each poll moves the rig's clock on
        // by 100.
        EXPECT_TRUE(eventually([&] {
            rig.clock->advance(100);
            return application.isTerminating();
        }));
        EXPECT_EQ(rig.progress(), 0) << "the history let the program go only once the connection ended";
        EXPECT_TRUE(current().isEmpty());
    });
    EXPECT_TRUE(ran);
    // The rig outlives run(), so its node still holds the closed record against which the file's
    // entry is measured.
    const QVariantMap closed = rig.node()->objectForKey(QRV_Framework_Connect_Statistics_Key).toMap();
    EXPECT_EQ(QRV::toInt64(closed.value("Disconnect Reason"), -1), QRV_Framework_DisconnectReason_Quit);
    const QVariantMap entry = onDisk().value(id).toMap();
    // Stops here if nothing was written, since an empty entry would have no end time to compare.
    ASSERT_FALSE(entry.isEmpty()) << "recorded before the program ended";
    // The file keeps whole seconds.
    EXPECT_EQ(entry.value("End Time").toDateTime().toSecsSinceEpoch(),
              closed.value("End Time").toDateTime().toSecsSinceEpoch());
    History::_Reset();
}

} // namespace history_connection
