// WLAN connections in the connection history, driven through "/WLAN" as the WLAN thread publishes them:
// only networks the project accepts are recorded, a record of a connection that has already ended is
// not taken over, and a connection leaves the running ones when the WLAN is no longer connected or
// another connection begins.
#include "Core/QRV_Framework_Configuration.h"
#include "Modules/QRV_Framework_ConnectionHistory.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "ProjectTestKit.h"

#include <gtest/gtest.h>

#include <mutex>

namespace history_wlan {

using History = QRV_Framework_ConnectionHistory;

class HotspotProject : public QRV_Framework_Project {
public:
    bool RespondsTo(QRV_Framework_ProjectHook hook) const override {
        return hook == QRV_Framework_ProjectHook::ConnectionHistory_AddWLAN ||
               QRV_Framework_Project::RespondsTo(hook);
    }
    bool QRV_Framework_ConnectionHistory_AddWLAN(const QVariant& ssid) override {
        std::lock_guard<std::mutex> lock(mutex);
        asked << ssid.toString();
        return QRV::isString(ssid) && ssid.toString() == "Hotspot";
    }
    std::mutex mutex;
    QStringList asked;
};

class HistoryWLANTest : public ::testing::Test {
protected:
    void SetUp() override {
        wlan = QRV_Framework_Storage::Class_CreateNode("/WLAN");
        ASSERT_TRUE(History::QRV_Framework_Init());
        settle(); // the root's children: "/WLAN" is found
        settle(); // and its elements are followed from here on
    }
    void TearDown() override { History::_Reset(); }

    void settle() {
        History::Instance()->QRV_Framework_Thread_RunCommand(
            {{"Command", QRV_Framework_Command_RunInvocation},
             {"Invocation", QRV::wrap(QRV_Framework_MakeInvocation([] {}))}});
    }
    // A traffic record of the WLAN connection, as the WLAN thread publishes it once a second.
    void traffic(const QString& id, const QString& ssid, qint64 bytes, const QString& recordID = QString()) {
        wlan->setObject(id.isEmpty() ? QVariant() : QVariant(id), "QRV Connection ID");
        wlan->setObject(QVariantMap{{"Start Time", QRV_Clock::current().now().addSecs(-10)},
                                    {"End Time", QRV_Clock::current().now()},
                                    {"BytesIn", bytes},
                                    {"BytesOut", bytes / 2},
                                    {"Data Class", "QRV WLAN"},
                                    {"SSID", ssid},
                                    {"QRV Connection ID", recordID.isNull() ? id : recordID}},
                        "QRV Traffic");
        settle();
    }
    QVariantMap current() const {
        return QRV_Framework_Root_Storage->objectForKey(QRV_Framework_ConnectionHistory_Current_Key).toMap();
    }
    QVariantMap onDisk() const {
        return QRV_PropertyList::readFile(QRV_Framework_UserFilePath("Connection History.plist")).toMap();
    }

    ProjectTestKit<HotspotProject> kit;
    QRV_Framework_StorageRef wlan;
};

TEST_F(HistoryWLANTest, OnlyAcceptedNetworksAreRecordedAndAConnectionEndsWithTheWLAN) {
    wlan->setObject(5, "QRV AppState");
    traffic("WLAN 0000000000000001", "Cafe", 100);
    EXPECT_TRUE(current().isEmpty()) << "a network the project does not accept";
    QStringList asked = kit.project().asked;
    asked.removeDuplicates(); // a record may be looked at once more when its first notice comes late
    EXPECT_EQ(asked, QStringList{"Cafe"});

    // The next connection replaces the first as the current WLAN connection.
    traffic("WLAN 0000000000000002", "Hotspot", 200);
    ASSERT_TRUE(current().contains("WLAN 0000000000000002"));
    EXPECT_EQ(current().value("WLAN 0000000000000002").toMap().value("Data Class").toString(), "QRV WLAN");
    EXPECT_FALSE(current().value("WLAN 0000000000000002").toMap().contains("SSID"));

    // A final record published after its ID was removed is not taken over.
    traffic(QString(), "Hotspot", 900, "WLAN 0000000000000002");
    wlan->setObject(3, "QRV AppState");
    settle();
    EXPECT_TRUE(current().isEmpty());
    const QVariantMap file = onDisk();
    EXPECT_EQ(file.keys(), QStringList{"WLAN 0000000000000002"});
    EXPECT_EQ(file.value("WLAN 0000000000000002").toMap().value("BytesIn").toLongLong(), 200);
}

TEST_F(HistoryWLANTest, ANewConnectionEndsTheOneBefore) {
    wlan->setObject(5, "QRV AppState");
    traffic("WLAN 00000000000000a1", "Hotspot", 10);
    traffic("WLAN 00000000000000a2", "Hotspot", 20);
    EXPECT_EQ(current().keys(), QStringList{"WLAN 00000000000000a2"});
    EXPECT_TRUE(onDisk().contains("WLAN 00000000000000a1")) << "saved when it ended";
}

} // namespace history_wlan
