// The modem start, the unplug and the per-device module threads as the device layer drives them: modem
// threads over the modem simulator's ptys, module threads of test classes that join the AT table through
// their kind's class-table set-up (after the combined module thread, as in the program's class table), and
// test modules hosted by the combined module thread.
#include "ModemStartTestKit.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Storage.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "Devices/QRV_Framework_Device_Common.h"
#include "Devices/QRV_Framework_ModemStart.h"
#include "Devices/QRV_Framework_ModemThreads_RegisterClasses.h"
#include "Devices/QRV_Framework_PerDeviceClasses.h"
#include "Devices/QRV_Framework_Thread_Device_AT.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "NDIS/QRV_Framework_NDIS.h"
#include "TinyXML/QRV_Framework_XML_Document.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemSimulator.h"
#include "support/ModemThreadTestRig.h"
#include "support/TestLogCapture.h"

#include <QtCore/QSet>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// What the test module threads and modules did, in order, and what they are told to do.
struct Script {
    std::mutex mutex;
    std::condition_variable released;
    QStringList events;          // "setup A /Modems/00000003", "cleanup A", "module made ...", "module gone"
    QHash<QString, QString> ids; // module name -> registry ID of its thread ("Combined" for the host)
    QSet<QString> failSetup;     // modules whose set-up answers NO
    QString holdSetup;           // a module whose set-up waits for release()
    bool holdReleased = false;
    QString sendAT; // a module that sends AT+CGMI in its preparation
    std::optional<QVariantMap> reply;
    struct Notice {
        QString element;
        QVariant value;
        QThread* thread;
    };
    std::vector<Notice> notices; // notifications of the combined test module
    // Module threads between their set-up and their clean-up, and combined modules alive: a test ends
    // only once they are gone, so none of them writes into the next test's script.
    int live = 0;
    std::condition_variable quiet;

    void reset() {
        std::lock_guard lock(mutex);
        events.clear();
        ids.clear();
        failSetup.clear();
        holdSetup.clear();
        holdReleased = false;
        sendAT.clear();
        reply.reset();
        notices.clear();
    }
    void add(const QString& event) {
        std::lock_guard lock(mutex);
        events << event;
    }
    QStringList copy() {
        std::lock_guard lock(mutex);
        return events;
    }
    bool has(const QString& event) { return copy().contains(event); }
    void enter() {
        std::lock_guard lock(mutex);
        ++live;
    }
    void leave() {
        std::lock_guard lock(mutex);
        if (--live == 0) quiet.notify_all();
    }
    bool waitQuiet() {
        std::unique_lock lock(mutex);
        return quiet.wait_for(lock, 60s, [&] { return live == 0; });
    }
    void release() {
        std::lock_guard lock(mutex);
        holdReleased = true;
        released.notify_all();
    }
};

Script& script() {
    // Never destroyed: a thread the test framework did not stop may still write while the process ends.
    static Script* s = new Script;
    return *s;
}

// A module thread that writes down its set-up (with its current modem) and its clean-up.
class RecordingModule : public QRV_Framework_Thread_Device_AT {
public:
    RecordingModule(const DeviceRecordRef& record, QString name)
        : QRV_Framework_Thread_Device_AT(record), m_name(std::move(name)) {}

    bool QRV_Framework_Thread_Setup() override {
        if (!QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Setup()) return false;
        const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
        Script& s = script();
        s.enter();
        s.add(QStringLiteral("setup %1 %2").arg(m_name, modem ? modem->GetPath() : QStringLiteral("-")));
        std::unique_lock lock(s.mutex);
        s.ids[m_name] = QRV_Framework_Thread_ID();
        if (s.holdSetup == m_name) s.released.wait_for(lock, 60s, [&] { return s.holdReleased; });
        const bool ok = !s.failSetup.contains(m_name);
        lock.unlock();
        // A failed set-up has no clean-up.
        if (!ok) s.leave();
        return ok;
    }
    void QRV_Framework_Thread_PrepareRun() override {
        QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_PrepareRun();
        Script& s = script();
        bool send = false;
        {
            std::lock_guard lock(s.mutex);
            send = s.sendAT == m_name;
        }
        if (!send) return;
        const std::optional<QVariantMap> reply = QRV_Framework_Modem_RunCommand("AT+CGMI");
        std::lock_guard lock(s.mutex);
        s.reply = reply ? reply : QVariantMap{{QStringLiteral("No reply"), true}};
    }
    void QRV_Framework_Thread_Cleanup() override {
        script().add(QStringLiteral("cleanup ") + m_name);
        QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Cleanup();
        script().leave();
    }

private:
    QString m_name;
};

// A combined module: answers "Echo", follows "Test Value" of its modem node.
class EchoModule : public QRV_Framework_Thread_Device_Combined_Module {
public:
    EchoModule() {
        script().enter();
        if (ModemStorage())
            Subscriptions().push_back(ModemStorage()->Subscribe(QStringLiteral("Test Value")));
        registerCommand(QStringLiteral("Echo"),
                        [](const QVariantMap& command) { return command.value("Text"); });
        const QRV_Framework_ThreadRef host = QRV_Framework_Thread::currentThread();
        Script& s = script();
        s.add(QStringLiteral("module made ") +
              (ModemStorage() ? ModemStorage()->GetPath() : QStringLiteral("-")));
        std::lock_guard lock(s.mutex);
        s.ids[QStringLiteral("Combined")] = host ? host->QRV_Framework_Thread_ID() : QString();
    }
    ~EchoModule() override {
        script().add(QStringLiteral("module gone"));
        script().leave();
    }

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef&, const QString& element,
                                                     const QVariant& value) override {
        Script& s = script();
        std::lock_guard lock(s.mutex);
        s.notices.push_back({element, value, QThread::currentThread()});
    }
};

const QStringList kModules{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};

QRV_Framework_Class recordingClass(const QString& name) {
    return QRV_Framework_Thread_Device_Base::MakeClass(
        name,
        [name](const DeviceRecordRef& record) -> std::shared_ptr<QRV_Framework_Thread_Device_Base> {
            return std::make_shared<RecordingModule>(record, name);
        },
        [](const QRV_Framework_Class& cls) {
            return QRV_Framework_Thread_Device_AT::QRV_Framework_Init(cls);
        });
}

// The class-table rows of this test, walked as start-up walks them.
void setUpClasses() {
    // Once per process, also when the tests are repeated.
    static bool done = false;
    if (done) return;
    done = true;
    ensureCoreApplication();
    QRV_Framework_Thread::QRV_Framework_Init();
    QRV_Framework_Storage::QRV_Framework_Init();
    QRV_Framework_ModemThreads_RegisterClasses();
    for (const QString& name : kModules)
        QRV_Framework_ClassRegistry::Register(recordingClass(name));
    QRV_Framework_Thread_Device_Combined_AT::RegisterModule<EchoModule>(QStringLiteral("EchoModule"));
    // A module class whose object cannot be made is passed over.
    QRV_Framework_Thread_Device_Combined_AT::RegisterModule(QStringLiteral("NeverMade"),
                                                            [] { return nullptr; });

    static const QRV_Framework_ClassTableRow rows[] = {
        {"QRV_Framework_Thread_Modem", 0x2},
        {"QRV_Framework_Thread_Device_Combined_AT", 0x2},
        {"A", 0x2},
        {"B", 0x2},
        {"C", 0x2},
    };
    const QRV_Framework_ClassWalk walk = QRV_Framework_WalkClassTable(rows, QRV_Framework_RunMode_Normal);
    ASSERT_TRUE(walk.ok) << walk.failedClass.toStdString();
    ASSERT_EQ(walk.setUp.size(), 5);
}

// The registry IDs in the order their threads were told to quit.
QStringList quitOrder(const TestLogCapture& log, const QStringList& ids) {
    QStringList order;
    for (const QString& message : log.messages()) {
        for (const QString& id : ids) {
            if (message == QStringLiteral("Thread %1 quits").arg(id)) order << id;
        }
    }
    return order;
}

class ModemStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setUpClasses(); }
    void SetUp() override { script().reset(); }
    void TearDown() override {
        script().release();
        EXPECT_TRUE(script().waitQuiet()) << "module threads still running after the test";
    }

    QStringList idsOf(const QStringList& names) {
        std::lock_guard lock(script().mutex);
        QStringList ids;
        for (const QString& name : names)
            ids << script().ids.value(name);
        return ids;
    }
};

QString modemPath(unsigned id) {
    return QString::asprintf("/Modems/%08x", id);
}

// First in the file, so that the first modem of the process gets 00000000 (a repeated run goes on counting).
TEST_F(ModemStart, NodeNamesAreNeverReused) {
    static bool firstRun = true;
    auto first = std::make_unique<Modem>();
    auto second = std::make_unique<Modem>(QStringLiteral("USB 12d1:1001 (3:6)"));
    ASSERT_TRUE(first->start());
    ASSERT_TRUE(second->start());
    if (firstRun) {
        EXPECT_EQ(first->path(), "/Modems/00000000");
    }
    firstRun = false;
    const unsigned next = first->path().section('/', -1).toUInt(nullptr, 16);
    EXPECT_EQ(second->path(), modemPath(next + 1));
    EXPECT_EQ(QRV_Framework_Modem_Storage->GetChildrenKeys(),
              QStringList({modemPath(next).section('/', -1), modemPath(next + 1).section('/', -1)}));

    ASSERT_TRUE(first->unplug());
    ASSERT_TRUE(second->unplug());
    EXPECT_TRUE(QRV_Framework_Modem_Storage->GetChildrenKeys().isEmpty());

    Modem third(QStringLiteral("USB 12d1:1001 (3:7)"));
    ASSERT_TRUE(third.start());
    EXPECT_EQ(third.path(), modemPath(next + 2));
}

TEST_F(ModemStart, NodeHoldsDeviceAndQuirksAndModulesTalkToTheModem) {
    const auto device = QRV_Framework_XML_Document_LoadFromString(
        "<Device><Quirks><PowerDown Post-CFUN-Delay=\"1\"/></Quirks>"
        "<USB Vendor=\"12d1\" Product=\"1001\"><Quirks><PowerDown "
        "Post-CFUN-Delay=\"4\"/></Quirks></USB></Device>");
    ASSERT_NE(device, nullptr);
    auto watcher = std::make_shared<QRV_Framework_Device_Base>();
    watcher->QRV_Framework_Device_Init(
        device->QRV_Framework_XML_Element_GetChild("USB"),
        std::make_shared<QRV_Framework_Device_Common>(device, QVariantMap(), 10, 7));
    {
        std::lock_guard lock(script().mutex);
        script().sendAT = "C";
    }
    TestLogCapture log;
    Modem modem(QStringLiteral("USB 12d1:1001 (3:5)"), watcher);
    ASSERT_TRUE(modem.start());

    const QRV_Framework_StorageRef node = modem.node();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(QRV_Framework_Storage::Class_GetNode(modem.path()), node);
    EXPECT_EQ(QRV::objectAs<DeviceRecord>(node->objectForKey("Modem Device")), modem.record);
    const auto powerDown = QRV_Framework_Device_Base::QRV_Framework_CheckQuirk_Device(node, "PowerDown");
    ASSERT_NE(powerDown, nullptr);
    EXPECT_EQ(powerDown->QRV_Framework_XML_Element_GetAttributeValue("Post-CFUN-Delay"), "4");
    EXPECT_TRUE(log.count(QStringLiteral("Launching modem \"%1\" on device \"USB 12d1:1001 (3:5)\"")
                              .arg(modem.path())) == 1);

    // The module threads start one after the other in table order, each bound to this modem; the last one's
    // AT command reaches the simulator through the modem thread.
    ASSERT_TRUE(eventually([&] { return modem.perDeviceThreads().size() == 4; }));
    const QVariantList threads = modem.perDeviceThreads();
    EXPECT_NE(QRV::objectAs<QRV_Framework_Thread_Device_Combined_AT>(threads[0]), nullptr);
    QStringList setups;
    for (const QString& event : script().copy()) {
        if (event.startsWith("setup ")) setups << event;
    }
    EXPECT_EQ(setups,
              QStringList({"setup A " + modem.path(), "setup B " + modem.path(), "setup C " + modem.path()}));
    EXPECT_TRUE(modem.sim.waitForCommand("AT+CGMI", 60000));
    ASSERT_TRUE(eventually([] {
        std::lock_guard lock(script().mutex);
        return script().reply.has_value();
    }));
    EXPECT_FALSE(script().reply->value("No reply").isValid());
    EXPECT_FALSE(QRV::toBool(script().reply->value("Error")));

    // Unplugged: the module threads are told to quit last first, then the node goes and lets go of the
    // record.
    const QStringList ids = idsOf({"C", "B", "A", "Combined"});
    ASSERT_TRUE(modem.unplug());
    EXPECT_EQ(quitOrder(log, ids), ids);
    EXPECT_TRUE(modem.perDeviceThreads().isEmpty());
    EXPECT_FALSE(modem.record->value("Modem Thread").isValid());
    EXPECT_FALSE(node->objectForKey("Modem Device").isValid());
    EXPECT_TRUE(eventually([] { return script().has("cleanup A") && script().has("module gone"); }));
}

TEST_F(ModemStart, FailedModuleSetUpStopsTheLaterOnesAndTheModem) {
    {
        std::lock_guard lock(script().mutex);
        script().failSetup = {"B"};
    }
    TestLogCapture log;
    Modem modem;
    // The modem thread itself starts; its module threads come afterwards, on it.
    ASSERT_TRUE(modem.start());
    const QString path = modem.path();
    ASSERT_TRUE(eventually([&] { return !QRV_Framework_Storage::Class_GetNode(path); }));
    ASSERT_TRUE(eventually([] { return script().has("cleanup A") && script().has("module gone"); }));

    const QStringList events = script().copy();
    EXPECT_TRUE(events.contains("setup B " + path));
    EXPECT_FALSE(events.contains("setup C " + path));
    EXPECT_FALSE(events.contains("cleanup B")); // a failed set-up has no clean-up
    const QStringList ids = idsOf({"A", "Combined"});
    EXPECT_EQ(quitOrder(log, ids), ids);
    EXPECT_FALSE(modem.record->value("Modem Thread").isValid());
    EXPECT_TRUE(modem.perDeviceThreads().isEmpty());
}

TEST_F(ModemStart, UnplugDuringTheLaunchLetsItFinishThenStopsEverything) {
    {
        std::lock_guard lock(script().mutex);
        script().holdSetup = "B";
    }
    TestLogCapture log;
    Modem modem;
    ASSERT_TRUE(modem.start());
    const QString path = modem.path();
    const QRV_Framework_ThreadRef thread = modem.modemThread();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(eventually([&] { return script().has("setup B " + path); }));

    QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Unplugged(modem.record);
    script().release();
    ASSERT_TRUE(thread->GetSystemThread()->wait(60000));
    ASSERT_TRUE(eventually([&] { return !QRV_Framework_Storage::Class_GetNode(path); }));

    // The launch went on to C before the modem thread quit; all four were stopped, last first.
    EXPECT_TRUE(script().has("setup C " + path));
    const QStringList ids = idsOf({"C", "B", "A", "Combined"});
    EXPECT_EQ(quitOrder(log, ids), ids);
    EXPECT_TRUE(eventually([] { return script().has("cleanup C") && script().has("cleanup A"); }));
}

TEST_F(ModemStart, OneModemsLaunchHoldsBackAnothers) {
    {
        std::lock_guard lock(script().mutex);
        script().holdSetup = "B";
    }
    Modem first;
    Modem second(QStringLiteral("USB 12d1:1001 (3:6)"));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(eventually([&] { return script().has("setup B " + first.path()); }));
    // The second modem thread starts, but its module threads wait for the first modem's launch.
    ASSERT_TRUE(second.start());
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(script().copy().filter(second.path()).isEmpty());

    script().release();
    ASSERT_TRUE(eventually([&] { return script().has("setup C " + second.path()); }));
    QStringList setups;
    for (const QString& event : script().copy()) {
        if (event.startsWith("setup ")) setups << event;
    }
    EXPECT_EQ(setups, QStringList({"setup A " + first.path(), "setup B " + first.path(),
                                   "setup C " + first.path(), "setup A " + second.path(),
                                   "setup B " + second.path(), "setup C " + second.path()}));
    EXPECT_TRUE(first.unplug());
    EXPECT_TRUE(second.unplug());
}

TEST_F(ModemStart, TheApplicationsEndDuringALaunchStartsNothingMoreAndWaitsForEveryThread) {
    {
        std::lock_guard lock(script().mutex);
        script().holdSetup = "B";
    }
    TestLogCapture log;
    Modem modem;
    ASSERT_TRUE(modem.start());
    const QString path = modem.path();
    const QRV_Framework_ThreadRef thread = modem.modemThread();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(eventually([&] { return script().has("setup B " + path); }));

    QRV_Framework_Thread::BeginShutdown();
    // A modem found from now on is not started and gets no node.
    Modem late(QStringLiteral("USB 12d1:1001 (3:6)"));
    const QStringList before = QRV_Framework_Modem_Storage->GetChildrenKeys();
    EXPECT_FALSE(late.start());
    EXPECT_EQ(QRV_Framework_Modem_Storage->GetChildrenKeys(), before);
    EXPECT_EQ(log.count(QStringLiteral("Not launching a modem on device \"USB 12d1:1001 (3:6)\"")), 1);

    script().release();
    QRV_Framework_Thread::QuitAllAndWait();
    // Once it returns, every thread has ended: the launch stopped before C, the ones that ran cleaned up,
    // and the modem thread removed its node.
    EXPECT_FALSE(script().has("setup C " + path));
    EXPECT_TRUE(script().has("cleanup A"));
    EXPECT_TRUE(script().has("cleanup B"));
    EXPECT_TRUE(script().has("module gone"));
    EXPECT_TRUE(thread->GetSystemThread()->isFinished());
    EXPECT_EQ(QRV_Framework_Storage::Class_GetNode(path), nullptr);
    EXPECT_TRUE(log.messages(QRV_Log_Error).isEmpty())
        << log.messages(QRV_Log_Error).join('\n').toStdString();

    // No thread starts any more, and one that was refused answers at once.
    auto refused = std::make_shared<QRV_Framework_Thread>();
    EXPECT_FALSE(refused->QRV_Framework_Thread_Launch());
    EXPECT_FALSE(
        refused->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand(QStringLiteral("Anything")))
            .isValid());
    QRV_Framework_Thread::_AllowLaunching();
}

// A modem thread class whose set-up fails, as when the modem's ports cannot be served.
class FailingModemThread : public QRV_Framework_DeviceThread_Base {
public:
    using QRV_Framework_DeviceThread_Base::QRV_Framework_DeviceThread_Base;
    bool QRV_Framework_Thread_Setup() override { return false; }
};

TEST_F(ModemStart, StartFailuresLeaveNoNode) {
    QRV_Framework_ModemStart::RegisterModemThreadClass(
        "Test Failing Set-up",
        [](const DeviceRecordRef& record) { return std::make_shared<FailingModemThread>(record); });
    QRV_Framework_ModemStart::RegisterModemThreadClass("Test No Thread",
                                                       [](const DeviceRecordRef&) { return nullptr; });
    const char* const classes[] = {"QRV_Framework_Thread_Nothing", "Test No Thread", "Test Failing Set-up"};
    for (const char* threadClass : classes) {
        SCOPED_TRACE(threadClass);
        Modem modem;
        const QStringList before = QRV_Framework_Modem_Storage->GetChildrenKeys();
        EXPECT_FALSE(QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Start(threadClass, modem.record));
        EXPECT_EQ(QRV_Framework_Modem_Storage->GetChildrenKeys(), before);
        // A node that was made and removed again no longer holds the record.
        if (const QRV_Framework_StorageRef node = modem.node()) {
            EXPECT_FALSE(node->objectForKey("Modem Device").isValid());
        }
        // No module thread was started, and unplugging such a device is harmless.
        EXPECT_TRUE(modem.perDeviceThreads().isEmpty());
        QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Unplugged(modem.record);
    }
    EXPECT_TRUE(script().copy().filter("setup").isEmpty());
}

TEST_F(ModemStart, ClassRegisteredTwiceLaunchesOnce) {
    // Again through the kind's set-up, as a second walk of the class table would do.
    const unsigned before = QRV_Framework_ModemStart::PerDeviceClasses_AT().count;
    const QRV_Framework_ClassRef a = QRV_Framework_ClassRegistry::Find("A");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->init(*a));
    EXPECT_EQ(QRV_Framework_ModemStart::PerDeviceClasses_AT().count, before);

    // A table of its own, launched on a record without modem thread.
    QRV_Framework_PerDeviceClasses table;
    QRV_Framework_RegisterPerDeviceModule(a, table);
    QRV_Framework_RegisterPerDeviceModule(QRV_Framework_ClassRegistry::Find("B"), table);
    QRV_Framework_RegisterPerDeviceModule(a, table);
    ASSERT_EQ(table.count, 2u);
    EXPECT_EQ(table.classes[0]->name, "A");
    EXPECT_EQ(table.classes[1]->name, "B");

    const QRV_Framework_StorageRef node = QRV_Framework_Storage::Class_CreateNode("/ModemStartTest/Twice");
    auto record = std::make_shared<DeviceRecord>(
        QVariantMap{{"Key", "USB 1:2 (1:1)"}, {"Modem Storage", QRV::wrap(node)}});
    ASSERT_TRUE(QRV_Framework_LaunchPerDeviceThreads(record, table));
    EXPECT_EQ(record->value("Per Device Threads").toList().size(), 2);
    QRV_Framework_KillPerDeviceThreads(record);
    EXPECT_TRUE(record->value("Per Device Threads").toList().isEmpty());
    ASSERT_TRUE(eventually([] { return script().has("cleanup A") && script().has("cleanup B"); }));
    EXPECT_EQ(script().copy().filter("setup A").size(), 1);
    EXPECT_EQ(script().copy().filter("setup B").size(), 1);
    QRV_Framework_Storage::Class_RemoveNode("/ModemStartTest");
}

// The device's NDIS driver gets the new modem node; a second node would be a programming error.
TEST_F(ModemStart, NDISDriverGetsTheModemNode) {
    auto driver = std::make_shared<QRV_Framework_NDIS>();
    Modem modem(QStringLiteral("USB 12d1:1001 (3:8)"));
    modem.record->setValue("NDIS", QVariantMap{{"Type", "qmi"}, {"Instance", QRV::fromObject(driver)}});
    EXPECT_EQ(driver->GetStorage(), nullptr);
    ASSERT_TRUE(modem.start());
    ASSERT_NE(modem.node(), nullptr);
    EXPECT_EQ(driver->GetStorage(), modem.node());
    ASSERT_TRUE(modem.unplug());
}

TEST_F(ModemStart, CombinedModulesRunOnTheCombinedThread) {
    TestLogCapture log;
    Modem modem;
    ASSERT_TRUE(modem.start());
    const QRV_Framework_StorageRef node = modem.node();
    ASSERT_TRUE(eventually([&] { return script().has("module made " + modem.path()); }));
    const auto combined = QRV::objectAs<QRV_Framework_Thread_Device_Combined_AT>(
        node->objectForKey("QRV Combined Device Thread"));
    ASSERT_NE(combined, nullptr);
    std::size_t modules = 0;
    ASSERT_TRUE(combined->PerformSelector([&] { modules = combined->Modules().size(); }, true));
    EXPECT_EQ(modules, 1u); // "NeverMade" was passed over

    // The module's subscription to its modem node reports on the combined thread.
    node->setObject(QStringLiteral("hello"), QStringLiteral("Test Value"));
    ASSERT_TRUE(eventually([] {
        std::lock_guard lock(script().mutex);
        for (const auto& notice : script().notices) {
            if (notice.value == QVariant(QStringLiteral("hello"))) return true;
        }
        return false;
    }));
    {
        std::lock_guard lock(script().mutex);
        for (const auto& notice : script().notices) {
            EXPECT_EQ(notice.element, "Test Value");
            EXPECT_EQ(notice.thread, combined->GetSystemThread());
        }
    }

    // Packages: one a module handles, one nobody handles.
    auto client = FrameworkTestThread::start();
    QVariant echoed, unhandled = QStringLiteral("not answered");
    client->run([&] {
        echoed = combined->QRV_Framework_Thread_RunCommand({{"Command", "Echo"}, {"Text", "hi"}});
        unhandled = combined->QRV_Framework_Thread_RunCommand({{"Command", "Nobody Knows"}});
    });
    EXPECT_EQ(echoed, QVariant(QStringLiteral("hi")));
    EXPECT_FALSE(unhandled.isValid());
    EXPECT_EQ(log.messages(QRV_Log_Error).filter("Command wasn't processed").filter("Nobody Knows").size(),
              1);
    client->stop();

    ASSERT_TRUE(modem.unplug());
    ASSERT_TRUE(combined->GetSystemThread()->wait(60000));
    EXPECT_TRUE(script().has("module gone"));
    EXPECT_FALSE(node->objectForKey("QRV Combined Device Thread").isValid());
}

} // namespace
