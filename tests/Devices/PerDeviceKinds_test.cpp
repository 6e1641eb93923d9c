// The kinds of module thread classes and the table a modem thread launches: an AT modem gets the AT
// table's classes, a web-interface modem (one whose record names a "HuaweiHTTP Thread") the web-interface
// table's, and a class of the kind All is in both. The unplug stops a web-interface modem's thread in
// preference to a "Modem Thread".
#include "ModemStartTestKit.h"

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Storage.h"
#include "Devices/QRV_Framework_ModemStart.h"
#include "AT/QRV_Framework_Modem.h"
#include "Devices/QRV_Framework_ModemThreads_RegisterClasses.h"
#include "Devices/QRV_Framework_PerDeviceClasses.h"
#include "Devices/QRV_Framework_Thread_Device_AT.h"
#include "Devices/QRV_Framework_Thread_Device_All.h"
#include "Devices/QRV_Framework_Thread_Device_HuaweiHTTP.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemSimulator.h"
#include "support/ModemThreadTestRig.h"

#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Module threads append to the list from their own threads while the test thread reads it, so
// every access holds this mutex. The list is not cleared between tests; entries are told apart by
// their modem path.
std::mutex eventsMutex;
QStringList events;   // "setup <class> <modem path>"

// The names of the classes set up for one modem, in the order their set-ups were recorded. With
// "setup Both /Modems/00000001" in the list, the path "/Modems/00000001" yields "Both". The space
// put before the path makes the whole path match, not just its tail.
QStringList setupsFor(const QString& path) {
    std::lock_guard lock(eventsMutex);
    QStringList list;
    for (const QString& event : events) {
        if (event.endsWith(" " + path)) list << event.section(' ', 1, 1);
    }
    return list;
}

// Takes the kind as its base class, so one recorder serves all three kinds and each keeps its
// kind's own set-up.
template <class Kind>
class RecordingKind : public Kind {
public:
    RecordingKind(const DeviceRecordRef& record, QString name) : Kind(record), m_name(std::move(name)) {}
    bool QRV_Framework_Thread_Setup() override {
        // The kind's set-up goes first: an event therefore means that it succeeded, and a failed
        // one leaves no trace in the list.
        if (!Kind::QRV_Framework_Thread_Setup()) return false;
        const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
        std::lock_guard lock(eventsMutex);
        events << QStringLiteral("setup %1 %2").arg(m_name, modem ? modem->GetPath() : QStringLiteral("-"));
        return true;
    }

private:
    QString m_name;
};

// The kind matters twice here: it is the base of the thread objects made, and its init, run by the
// class-table walk, decides which tables the class joins. The name is captured by value because
// the factory is called long after this function has returned.
template <class Kind>
QRV_Framework_Class recordingClass(const QString& name) {
    return QRV_Framework_Thread_Device_Base::MakeClass(
        name,
        [name](const DeviceRecordRef& record) -> std::shared_ptr<QRV_Framework_Thread_Device_Base> {
            return std::make_shared<RecordingKind<Kind>>(record, name);
        },
        [](const QRV_Framework_Class& cls) { return Kind::QRV_Framework_Init(cls); });
}

// A web-interface modem thread as far as the tables care: it names itself "HuaweiHTTP Thread" in the
// record and, like every modem thread, stops its module threads and removes its node when it ends.
class WebModemThread : public QRV_Framework_DeviceThread_Base {
public:
    using QRV_Framework_DeviceThread_Base::QRV_Framework_DeviceThread_Base;
    bool QRV_Framework_Thread_Setup() override {
        if (!QRV_Framework_DeviceThread_Base::QRV_Framework_Thread_Setup()) return false;
        // Entered during set-up, before any module thread is launched, because this entry is what
        // marks the record as a web-interface modem's.
        Main()->setValue("HuaweiHTTP Thread", QRV::wrap(std::static_pointer_cast<QRV_Framework_Thread>(shared_from_this())));
        return true;
    }
    void QRV_Framework_Thread_Cleanup() override {
        // Module threads are stopped first, while the record and the modem node they were set up
        // with are still in place.
        _KillThreads();
        Main()->removeValue("HuaweiHTTP Thread");
        QRV_Framework_Storage::Class_RemoveNode(Main()->value("Modem ID").toString());
        // The node is already out of the tree but still reachable through the record. Dropping its
        // "Modem Device" entry ends the mutual reference between node and record.
        QRV::objectAs<QRV_Framework_Storage>(Main()->value("Modem Storage"))->removeObjectForKey("Modem Device");
        QRV_Framework_DeviceThread_Base::QRV_Framework_Thread_Cleanup();
    }
};

class PerDeviceKinds : public ::testing::Test {
protected:
    // The order counts: threads and storage are initialised first, and the classes must be
    // registered before the walk looks them up by name.
    static void SetUpTestSuite() {
        ensureCoreApplication();
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        QRV_Framework_ModemThreads_RegisterClasses();
        QRV_Framework_ModemStart::RegisterModemThreadClass(
            "Test Web Thread", [](const DeviceRecordRef& record) { return std::make_shared<WebModemThread>(record); });
        QRV_Framework_ClassRegistry::Register(recordingClass<QRV_Framework_Thread_Device_AT>("OnlyAT"));
        QRV_Framework_ClassRegistry::Register(recordingClass<QRV_Framework_Thread_Device_All>("Both"));
        QRV_Framework_ClassRegistry::Register(recordingClass<QRV_Framework_Thread_Device_HuaweiHTTP>("OnlyWeb"));
        // Row order becomes launch order within each table. "Both" stands in the middle, so it
        // comes last in the AT table and first in the web-interface one.
        static const QRV_Framework_ClassTableRow rows[] = {
            {"QRV_Framework_Thread_Modem", 0x2}, {"OnlyAT", 0x2}, {"Both", 0x2}, {"OnlyWeb", 0x2}};
        ASSERT_TRUE(QRV_Framework_WalkClassTable(rows, QRV_Framework_RunMode_Normal).ok);
    }
};

TEST_F(PerDeviceKinds, TablesHoldTheirKinds) {
    // Only the first count entries of the array are in use.
    const auto names = [](const QRV_Framework_PerDeviceClasses& table) {
        QStringList list;
        for (unsigned i = 0; i < table.count; ++i) list << table.classes[i]->name;
        return list;
    };
    EXPECT_EQ(names(QRV_Framework_ModemStart::PerDeviceClasses_AT()), QStringList({"OnlyAT", "Both"}));
    EXPECT_EQ(names(PerDeviceClasses_HuaweiHTTP()), QStringList({"Both", "OnlyWeb"}));
}

TEST_F(PerDeviceKinds, EachModemLaunchesItsOwnTable) {
    ModemSimulator sim(ModemThreadTestRig::twoPortScenario());
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    // The AT modem thread needs real ports, which the simulator's two ptys provide; the web record
    // below does without.
    auto at = std::make_shared<DeviceRecord>(QVariantMap{
        {"Key", "USB 12d1:1001 (1:2)"}, {"Application Port", sim.slavePath(0)}, {"Modem Port", sim.slavePath(1)}});
    auto web = std::make_shared<DeviceRecord>(QVariantMap{{"Key", "USB 12d1:1f01 (1:3)"}});

    ASSERT_TRUE(QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Start("QRV_Framework_Thread_Modem", at));
    ASSERT_TRUE(QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Start("Test Web Thread", web));
    const QString atPath = at->value("Modem ID").toString();
    const QString webPath = web->value("Modem ID").toString();
    // Start returns before the module threads are set up, so the test waits until each modem has
    // recorded two.
    ASSERT_TRUE(eventually([&] { return setupsFor(atPath).size() == 2 && setupsFor(webPath).size() == 2; }));
    EXPECT_EQ(setupsFor(atPath), QStringList({"OnlyAT", "Both"}));
    EXPECT_EQ(setupsFor(webPath), QStringList({"Both", "OnlyWeb"}));

    // A record that names both threads: the unplug stops the web-interface one and leaves the other alone.
    auto decoy = FrameworkTestThread::start();
    web->setValue("Modem Thread", QRV::wrap(std::static_pointer_cast<QRV_Framework_Thread>(decoy)));
    // Fetched before the unplug, since the thread's clean-up removes this entry from the record.
    const auto webThread = QRV::objectAs<QRV_Framework_Thread>(web->value("HuaweiHTTP Thread"));
    ASSERT_NE(webThread, nullptr);
    QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Unplugged(web);
    ASSERT_TRUE(webThread->GetSystemThread()->wait(10000));
    // Checked once the web thread has ended and before the test itself stops the decoy, so a quit
    // could only have come from the unplug.
    EXPECT_FALSE(decoy->QRV_Framework_Thread_IsQuitting());
    EXPECT_TRUE(eventually([&] { return !QRV_Framework_Storage::Class_GetNode(webPath); }));
    EXPECT_TRUE(web->value("Per Device Threads").toList().isEmpty());
    web->removeValue("Modem Thread");
    decoy->stop();

    // This record has no "HuaweiHTTP Thread", so here the unplug goes to the "Modem Thread".
    const auto atThread = QRV::objectAs<QRV_Framework_Thread>(at->value("Modem Thread"));
    ASSERT_NE(atThread, nullptr);
    QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Unplugged(at);
    ASSERT_TRUE(atThread->GetSystemThread()->wait(10000));
    EXPECT_TRUE(eventually([&] { return !QRV_Framework_Storage::Class_GetNode(atPath); }));
    // Stopped last, as the modem thread uses the simulator's ptys until it has ended.
    sim.stop();
}

} // namespace
