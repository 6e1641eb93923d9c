// Mode switching as the storage-media watcher does it over the simulated device tree: which media trigger a
// switch, the method dispatch with its delays and re-enumeration, the linked wait for two media (on a
// manual clock where the timing matters), and the switching methods that work in this process (eject,
// running a program from the driver folder, the vendor property).
#include "Devices/QRV_Framework_Device_Base.h"
#include "Devices/QRV_Framework_Device_Common.h"
#include "Devices/QRV_Framework_Device_Storage.h"
#include "Devices/QRV_Framework_Switching.h"
#include "Platform/Devices/QRV_PlatformDevicesSim.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include "DeviceLayerTestKit.h"
#include "support/FrameworkTestThread.h"
#include "support/SimDeviceTree.h"
#include "support/TemporaryBundle.h"
#include "support/TestLogCapture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Storage = QRV_Framework_Device_Storage;

// The same path keys the stick in the simulated tree, names the device in switch rules and is the
// default "IOObject" of a record, so the watcher and the checks refer to one device.
const QString kStick = QStringLiteral("/sim/usb1-1");

// A described model with the given "Storage" element (and "USB" attributes), its watcher data.
QRV_Framework_Device_BaseRef makeWatcher(const QString& storage, const QString& usbAttributes = QString(),
                                         const QString& deviceAttributes = QStringLiteral("Name=\"Stick\"")) {
    // The multi-argument arg() fills the three places in one pass, so a percent sign inside an
    // inserted attribute is not taken for a placeholder. With the defaults the Device element gets
    // Name="Stick", a USB element for 12d1:1446 and then the storage text, which may be empty.
    const QString text = QStringLiteral("<Devices><Device %1><USB Vendor=\"0x12d1\" Product=\"0x1446\" %2/>%3"
                                        "</Device></Devices>")
                             .arg(deviceAttributes, usbAttributes, storage);
    const auto root = QRV_Framework_XML_Document_LoadFromString(text);
    // EXPECT rather than ASSERT, because ASSERT macros return nothing and this function has to
    // return a value; a description that does not parse is reported and gives a null watcher.
    EXPECT_NE(root, nullptr) << qPrintable(text);
    if (!root) return nullptr;
    const auto device = root->QRV_Framework_XML_Element_GetChild(QStringLiteral("Device"));
    // The common data is read from the whole Device element, while the watcher below is
    // initialised from its USB child; the Storage element is later reached through the common
    // data.
    auto common = std::make_shared<QRV_Framework_Device_Common>(device, QVariantMap(), 10, 7);
    auto watcher = std::make_shared<QRV_Framework_Device_Base>();
    watcher->QRV_Framework_Device_Init(device->QRV_Framework_XML_Element_GetChild(QStringLiteral("USB")),
                                       common);
    return watcher;
}

// Builds the record of a plugged device. "Key" repeats the vendor, product, 1 and 4 given to the
// stick in SetUp, and the log checks expect it word for word. "Instance" leads back to the
// watcher. An empty usbPath gives a record without its USB device, which the Longcheer test needs.
DeviceRecordRef makeRecord(const QRV_Framework_Device_BaseRef& watcher, const QString& usbPath = kStick) {
    return std::make_shared<DeviceRecord>(
        QVariantMap{{QStringLiteral("Key"), QStringLiteral("USB 12d1:1446 (1:4)")},
                    {QStringLiteral("Instance"), QRV::wrap(watcher)},
                    {QStringLiteral("IOObject"), usbPath}});
}

// Runs what is due in the event loop. Without an argument no real time is waited for, which suits
// the manual clock; with one, timers on real time also get that many milliseconds. The second pass
// handles events queued by the earlier steps.
void pump(int ms = 0) {
    QCoreApplication::processEvents();
    if (ms > 0) QTest::qWait(ms);
    QCoreApplication::processEvents();
}

// The device tree, the storage watcher's state and the clock are process-wide, so the fixture
// replaces or clears them around a test. Tests with several rounds call SetUp and TearDown
// themselves, so both have to stand being repeated.
class ModeSwitching : public testing::Test {
protected:
    // Starts from a new tree and a reset watcher, but leaves the clock alone: a test that calls
    // this midway keeps the manual clock it installed.
    void SetUp() override {
        ensureCoreApplication();
        sim = std::make_shared<QRV_PlatformDevicesSim>();
        QRV_PlatformDevices::install(sim);
        Storage::_Reset();
        const auto stick = SimDeviceTree::storageStick(kStick, 0x12d1, 0x1446, 1, 4);
        ASSERT_TRUE(SimDeviceTree::add(*sim, stick));
        // The last entry of the stick is its CD, which the log checks know as /dev/sr4.
        cd = stick.last();
        // Only described here, not added to the tree; tests that need a second medium add it
        // themselves.
        card = SimDeviceTree::disk(SimDeviceTree::usbInterface(kStick, 0).path, QStringLiteral("sdb"),
                                   QStringLiteral("/dev/sdb"), false);
    }
    // Queued events are run first, while this test's tree and watcher state are still in place.
    // Clearing the clock at the end keeps a manual one from leaking into the next test, where real
    // waits would stall.
    void TearDown() override {
        pump();
        Storage::_Reset();
        QRV_PlatformDevices::install(nullptr);
        QRV_Clock::install(nullptr);
    }

    // Registers the model's "Storage" element with the watcher and arms it, as the registry does.
    DeviceRecordRef arm(const QString& storage, const QString& usbAttributes = QString()) {
        const auto watcher = makeWatcher(storage, usbAttributes);
        // Registration comes before the start, and both before a medium is published, so the
        // watcher already knows the described storage when the tests hand it a CD or card.
        Storage::QRV_Framework_Device_Storage_Init(watcher->QRV_Framework_Device_GetCommon()->Storage());
        Storage::QRV_Framework_Device_Storage_Start();
        return makeRecord(watcher);
    }

    std::shared_ptr<QRV_PlatformDevicesSim> sim;
    QRV_PlatformDeviceEntry cd;
    QRV_PlatformDeviceEntry card;
};

TEST_F(ModeSwitching, EjectingTheCDSwitchesTheStickIntoAModem) {
    // The rule makes the simulator answer the eject by replacing the stick with a modem. The modem
    // gets a path of its own, usb1-1b, so the checks can tell the old device leaving from the new
    // one arriving. It has to be in place before the CD is published.
    sim->addSwitchRule(
        {QRV_PlatformDevicesSim::Trigger::Eject, kStick,
         SimDeviceTree::modem(QStringLiteral("/sim/usb1-1b"), 0x12d1, 0x1001, 1, 5,
                              {{0, QStringLiteral("/dev/pts/90")}, {2, QStringLiteral("/dev/pts/91")}})});
    const auto record = arm(QStringLiteral("<Storage Type=\"CD\" Method=\"Eject\"/>"));
    TestLogCapture log;
    // Without Other="Linked" the switch happens inside this call, so the checks follow without
    // running the event loop.
    Storage::QRV_Framework_Device_Publish(cd, record);
    EXPECT_EQ(sim->ejected(), QStringList{cd.path});
    EXPECT_FALSE(sim->entry(kStick).has_value()) << "the storage-mode device left";
    const auto back = sim->entry(QStringLiteral("/sim/usb1-1b"));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->property(QStringLiteral("idProduct")), QStringLiteral("1001"));
    EXPECT_EQ(log.count(QStringLiteral("Ejecting \"/dev/sr4\" on device \"USB 12d1:1446 (1:4)\"")), 1);
    EXPECT_EQ(log.count(QStringLiteral("/dev/sr4 triggered device switch for \"USB 12d1:1446 (1:4)\"")), 1);
}

TEST_F(ModeSwitching, MethodDispatchIgnoresCaseReenumeratesOnlyOnExactYesAndAlwaysSleepsAfter) {
    // The rows vary one thing at a time. Type and Method match in lower or upper case, but
    // Reenumerate="YES" counts as no, so the third row expects an eject with no re-enumeration.
    struct Case {
        const char* storage;
        int ejects;
        int reenumerations;
        int minimumMs; // the delays that must have passed
    } cases[] = {
        {"<Storage Type=\"CD\" Method=\"Eject\"/>", 1, 0, 0},
        {"<Storage Type=\"cd\" Method=\"eject\" Reenumerate=\"yes\"/>", 1, 1, 0},
        {"<Storage Type=\"CD\" Method=\"EJECT\" Reenumerate=\"YES\"/>", 1, 0, 0},
        {"<Storage Type=\"CD\" Method=\"Eject\" PreSwitchDelay=\"0.15\" PostSwitchDelay=\"0.1\"/>", 1, 0,
         250},
        // An unknown method switches nothing but still waits afterwards.
        {"<Storage Type=\"CD\" Method=\"Ejekt\" PreSwitchDelay=\"0.05\" PostSwitchDelay=\"0.15\"/>", 0, 0,
         200},
        // No method, or another type: the medium is left alone.
        {"<Storage Type=\"CD\" PostSwitchDelay=\"5\"/>", 0, 0, 0},
        {"<Storage Type=\"DVD\" Method=\"Eject\"/>", 0, 0, 0},
    };
    // Re-enumeration goes through the privileged service, which takes only a described model.
    TemporaryBundle bundle;
    {
        // The inner block closes the file at its end, so the description is on disk before the
        // service is asked. Its vendor and product are those of the simulated stick; the service
        // would refuse a model it does not find described.
        QFile devices(bundle.path() + QStringLiteral("/Contents/Resources/Devices.xml"));
        ASSERT_TRUE(devices.open(QIODevice::WriteOnly));
        devices.write(
            "<Devices><Device Name=\"Stick\"><USB Vendor=\"0x12d1\" Product=\"0x1446\"/></Device></Devices>");
    }
    QRV_Framework_Thread::QRV_Framework_Init();
    const auto privileged = std::make_shared<PrivilegedStandIn>();
    ASSERT_TRUE(privileged->QRV_Framework_Thread_Launch());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storage);
        // A new tree per row lets the eject and re-enumeration counts start at zero, so the table
        // can hold absolute numbers.
        SetUp();
        const auto record = arm(QString::fromLatin1(c.storage));
        QElapsedTimer clock;
        clock.start();
        // Calls the dispatch directly instead of publishing the CD, so the time measured is that
        // of the method and its delays.
        Storage::EjectStorage(cd, record, QVariantMap{{QStringLiteral("Key"), record->value("Key")}});
        // Both delays add up: 0.15 s before and 0.1 s after give the 250 ms of the fourth row.
        EXPECT_GE(clock.elapsed(), c.minimumMs);
        // The upper bound matters for the row without a method: its PostSwitchDelay is 5 s, so
        // ending within 2000 ms shows that the delay was skipped.
        EXPECT_LT(clock.elapsed(), c.minimumMs + 2000);
        EXPECT_EQ(sim->ejected().size(), c.ejects);
        EXPECT_EQ(sim->reenumerateCount(kStick), c.reenumerations);
        TearDown();
    }
    // Quit only asks the thread to end; the wait makes sure it has ended before the bundle it
    // works with is removed.
    privileged->QRV_Framework_Thread_Quit();
    privileged->GetSystemThread()->wait();
}

// The delays hold the devices thread: a description asking for hours gets the bound, on the tests' clock.
TEST_F(ModeSwitching, SwitchDelaysAreBounded) {
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    TestLogCapture log;
    const auto record = arm(QStringLiteral("<Storage Type=\"CD\" Method=\"Eject\" PreSwitchDelay=\"1e9\" "
                                           "PostSwitchDelay=\"100000\"/>"));
    // Shared with the worker by value rather than by reference, because a worker that is detached
    // below can outlive this function's local variables. The record and the medium are copied into
    // it for the same reason.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The dispatch sleeps on the installed clock, so it needs a thread of its own while this one
    // moves the time forward.
    std::thread worker([record, medium = cd, done] {
        Storage::EjectStorage(medium, record, QVariantMap{{QStringLiteral("Key"), record->value("Key")}});
        done->store(true);
    });
    const auto finishedWithin = [&](int ms) { return QTest::qWaitFor([&] { return done->load(); }, ms); };

    // The log line shows that the worker has come to its first delay; the clock is moved only
    // after that.
    ASSERT_TRUE(log.waitFor(
        QStringLiteral("PreSwitchDelay 1e9 of device \"USB 12d1:1446 (1:4)\" is cut to 30 seconds")));
    // One millisecond short of the bound: 30 s is 30000 ms, so this moves the clock by 29999. The
    // 100 ms of real time that follow would let a worker that woke too early show itself.
    clock->advance(qint64(Storage::kMaxSwitchDelaySeconds * 1000) - 1);
    EXPECT_FALSE(finishedWithin(100));
    EXPECT_TRUE(sim->ejected().isEmpty()) << "switched before the delay ended";
    clock->advance(1);
    // The second message comes after the eject, so the eject can be checked at once while the
    // worker is still in its second delay.
    ASSERT_TRUE(log.waitFor(
        QStringLiteral("PostSwitchDelay 100000 of device \"USB 12d1:1446 (1:4)\" is cut to 30 seconds")));
    EXPECT_EQ(sim->ejected(), QStringList{cd.path});
    clock->advance(qint64(Storage::kMaxSwitchDelaySeconds * 1000));
    const bool finished = finishedWithin(5000);
    EXPECT_TRUE(finished) << "the devices thread would be held for hours";
    // A std::thread that is destroyed while still joinable ends the whole process, so one of the
    // two calls has to be made. Joining an unfinished worker would hang the test.
    if (finished)
        worker.join();
    else
        worker.detach(); // left asleep; the process ends with the test run
}

TEST_F(ModeSwitching, OnlyWholeMediaOfAWatchedKindTrigger) {
    const auto partition =
        SimDeviceTree::partition(cd.path, QStringLiteral("sr4p1"), QStringLiteral("/dev/sr4p1"));
    // Partition and card are really in the tree, so a row that expects no switch is not passing
    // just because its medium is unknown.
    ASSERT_TRUE(sim->add(partition));
    ASSERT_TRUE(sim->add(card));
    struct Case {
        const char* name;
        const char* storage;
        QRV_PlatformDeviceEntry medium;
        bool switches;
    } cases[] = {
        {"CD", "<Storage Type=\"CD\" Method=\"Eject\"/>", cd, true},
        {"partition of the CD", "<Storage Type=\"CD\" Method=\"Eject\"/>", partition, false},
        {"memory card of a device that is not linked", "<Storage Type=\"CD\" Method=\"Eject\"/>", card,
         false},
        {"no Storage element", "", cd, false},
        {"Type other than CD", "<Storage Type=\"Disk\" Method=\"Eject\"/>", cd, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Storage::_Reset();
        // The tree is kept from row to row and its list of ejects grows, so a row counts only what
        // it added.
        const int before = int(sim->ejected().size());
        const auto record = arm(QString::fromLatin1(c.storage));
        Storage::QRV_Framework_Device_Publish(c.medium, record);
        // Long enough for several periods of the 10 ms wait timer, so a switch that was wrongly
        // put off would still be seen.
        pump(30);
        EXPECT_EQ(int(sim->ejected().size()) - before, c.switches ? 1 : 0);
        // The wait timer belongs to media described with Other="Linked"; none of these rows has
        // that, so none may leave one in the record.
        EXPECT_FALSE(record->value(QStringLiteral("QRV Eject Timer")).isValid());
    }
}

TEST_F(ModeSwitching, EjectCDFlagEjectsAtOnceWithoutTheMethodOrItsDelays) {
    const auto record = arm(QStringLiteral("<Storage Type=\"CD\" Method=\"Run Program\" Program=\"none\" "
                                           "PreSwitchDelay=\"2\" PostSwitchDelay=\"2\"/>"),
                            QStringLiteral("EjectCD=\"yes\""));
    TestLogCapture log;
    QElapsedTimer clock;
    clock.start();
    Storage::QRV_Framework_Device_Publish(cd, record);
    // The two delays would take 4 s, so ending within one second shows that neither was observed.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(sim->ejected(), QStringList{cd.path});
    // This message is written on the way through the method, so its absence shows that the flag
    // bypassed the dispatch.
    EXPECT_EQ(log.count(QStringLiteral("triggered device switch")), 0);

    // Only the exact text "yes" sets the flag: otherwise the method runs (here: a missing program).
    Storage::_Reset();
    const auto other = arm(QStringLiteral("<Storage Type=\"CD\" Method=\"Run Program\" Program=\"none\"/>"),
                           QStringLiteral("EjectCD=\"Yes\""));
    Storage::QRV_Framework_Device_Publish(cd, other);
    // Still the one eject from the first half: the method ran this time, but its program does not
    // exist and the CD stays in.
    EXPECT_EQ(sim->ejected().size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("triggered device switch")), 1);
}

TEST_F(ModeSwitching, LinkedMemoryCardFirstThenCDSwitchesOnceWithTheCard) {
    ASSERT_TRUE(sim->add(card));
    const auto record = arm(QStringLiteral("<Storage Type=\"CD\" Method=\"Eject\" Other=\"Linked\"/>"));
    Storage::QRV_Framework_Device_Publish(card, record);
    // The card alone decides nothing yet. It is kept in the record together with a timer, and the
    // arrival of the CD completes the pair.
    EXPECT_TRUE(Storage::KeptMedium(record, QStringLiteral("QRV Other Object")).has_value());
    EXPECT_TRUE(record->value(QStringLiteral("QRV Eject Timer")).isValid());
    // The timer polls every 10 ms meanwhile without switching.
    pump(30);
    EXPECT_TRUE(sim->ejected().isEmpty());

    Storage::QRV_Framework_Device_Publish(cd, record);
    // With both media seen, the method is applied to the card and not to the CD whose arrival set
    // it off.
    EXPECT_EQ(sim->ejected(), QStringList{card.path});
    for (const char* key : {"QRV CD Object", "QRV Other Object", "QRV Eject Timer"})
        EXPECT_FALSE(record->value(QString::fromLatin1(key)).isValid()) << key;
    // About five timer periods: a timer that outlived the switch would act a second time here.
    pump(50);
    EXPECT_EQ(sim->ejected().size(), 1) << "one switch only";
}

TEST_F(ModeSwitching, LinkedCDAloneSwitchesAtTheFirstTimerFiring) {
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    const auto record = arm(QStringLiteral("<Storage Type=\"CD\" Method=\"Eject\" Other=\"Linked\"/>"));
    Storage::QRV_Framework_Device_Publish(cd, record);
    pump();
    EXPECT_TRUE(sim->ejected().isEmpty()) << "the other medium gets until the first firing";
    // Stops at 9 ms, then goes to exactly 10 ms, to pin the first firing to its period.
    clock->advance(9);
    pump();
    EXPECT_TRUE(sim->ejected().isEmpty());
    clock->advance(1);
    pump();
    EXPECT_EQ(sim->ejected(), QStringList{cd.path});
    EXPECT_FALSE(record->value(QStringLiteral("QRV Eject Timer")).isValid());
}

TEST_F(ModeSwitching, LinkedWaitEndsWhenTheDeviceLeavesOrAfterItsBound) {
    ASSERT_TRUE(sim->add(card));
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    TestLogCapture log;

    // The device leaves while only its memory card was seen: the next firing ends the wait.
    auto record = arm(QStringLiteral("<Storage Type=\"CD\" Method=\"Eject\" Other=\"Linked\"/>"));
    Storage::QRV_Framework_Device_Publish(card, record);
    // The first firing. A lone CD would be switched here, but a lone card goes on waiting.
    clock->advance(10);
    pump();
    ASSERT_TRUE(record->value(QStringLiteral("QRV Eject Timer")).isValid()) << "still waiting for the CD";
    ASSERT_TRUE(sim->remove(kStick));
    clock->advance(10);
    pump();
    EXPECT_FALSE(record->value(QStringLiteral("QRV Eject Timer")).isValid());
    EXPECT_FALSE(record->value(QStringLiteral("QRV Other Object")).isValid());
    EXPECT_TRUE(sim->ejected().isEmpty());

    // A device that never shows its CD is given up once the bound has passed.
    SetUp();
    // The stick is back in a new tree, while the manual clock and the log capture carry on from
    // the first part.
    ASSERT_TRUE(sim->add(card));
    record = arm(QStringLiteral("<Storage Type=\"CD\" Method=\"Eject\" Other=\"Linked\"/>"));
    Storage::QRV_Framework_Device_Publish(card, record);
    clock->advance(10);
    pump();
    // Together with the first 10 ms this stands 990 ms before the limit, so the wait must go on;
    // the next 1000 ms pass the limit by 10 ms.
    clock->advance(Storage::LinkedWaitLimitMs - 1000);
    pump();
    EXPECT_TRUE(record->value(QStringLiteral("QRV Eject Timer")).isValid());
    clock->advance(1000);
    pump();
    EXPECT_FALSE(record->value(QStringLiteral("QRV Eject Timer")).isValid());
    EXPECT_TRUE(sim->ejected().isEmpty());
    // The capture has run since the start of the test, so a count of one also shows that the
    // device leaving earlier did not log this message.
    EXPECT_EQ(log.count(QStringLiteral("No CD storage appeared on device")), 1);

    // A record that was dropped (its device removed) takes its timer with it: the CD alone would
    // otherwise be ejected at the first firing.
    SetUp();
    record = arm(QStringLiteral("<Storage Type=\"CD\" Method=\"Eject\" Other=\"Linked\"/>"));
    Storage::QRV_Framework_Device_Publish(cd, record);
    // Drops the test's own reference. If the timer kept the record alive, the firing at 10 ms
    // would find it and eject the CD.
    record.reset();
    clock->advance(10);
    pump();
    EXPECT_TRUE(sim->ejected().isEmpty());
}

TEST_F(ModeSwitching, EjectWaitsForTheDeviceNodeAndGivesUpWithoutOne) {
    auto nameless = SimDeviceTree::disk(SimDeviceTree::usbInterface(kStick, 0).path, QStringLiteral("sr9"),
                                        QString(), true);
    // Removes the property altogether, so the entry has no device name at all rather than an empty
    // one.
    nameless.properties.remove(QStringLiteral("DEVNAME"));
    ASSERT_TRUE(sim->add(nameless));
    const auto record = arm(QStringLiteral("<Storage Type=\"CD\" Method=\"Eject\"/>"));

    // The node gets its name while the eject waits.
    std::thread namer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        sim->setProperty(nameless.path, QStringLiteral("DEVNAME"), QStringLiteral("/dev/sr9"));
    });
    // The call blocks while it retries, which is why the name is set from another thread. The
    // local entry never receives it, so the eject has to look the property up in the tree again.
    QRV_Framework_Switching_EjectCD::QRV_Framework_Switching_Do(nameless, record);
    namer.join();
    EXPECT_EQ(sim->ejected(), QStringList{nameless.path});

    // Never named: about two seconds of retries, then nothing.
    auto never = nameless;
    never.path = SimDeviceTree::usbInterface(kStick, 0).path + QStringLiteral("/sr10");
    ASSERT_TRUE(sim->add(never));
    QElapsedTimer clock;
    clock.start();
    QRV_Framework_Switching_EjectCD::QRV_Framework_Switching_Do(never, record);
    // Slightly under the two seconds of retries, to leave room for timer precision.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_EQ(sim->ejected().size(), 1);
}

TEST_F(ModeSwitching, RunProgramRunsFromTheDriverFolderAndWaitsForIt) {
    TemporaryBundle bundle;
    QTemporaryDir out;
    const QString drivers = bundle.path() + QStringLiteral("/Contents/Resources/Drivers/Stick Drivers");
    ASSERT_TRUE(QDir().mkpath(drivers + QStringLiteral("/Switch.app")));
    // Writes an executable shell script that leaves its argument count in a marker file, which
    // shows both that it ran and how it was called.
    const auto script = [&](const QString& path, const QString& marker) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Sleeps first, so a caller that did not wait would find no marker.
        f.write(
            QStringLiteral("#!/bin/sh\nsleep 0.3\necho \"$#\" > '%1'\n").arg(out.filePath(marker)).toUtf8());
        // Closed before it is run: the text must be fully written, and a file still open for
        // writing may be refused execution.
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    script(drivers + QStringLiteral("/switch.sh"), QStringLiteral("file"));
    // For a program named Switch.app, which is a folder, the file run is the one inside it with
    // the same base name.
    script(drivers + QStringLiteral("/Switch.app/Switch"), QStringLiteral("app"));
    script(out.filePath(QStringLiteral("outside.sh")), QStringLiteral("outside"));

    struct Case {
        const char* program;
        const char* marker; // nullptr: nothing runs
        bool logged;        // "Running switching program"
    } cases[] = {
        {"switch.sh", "file", true},
        {"Switch.app", "app", true},
        {"missing.sh", nullptr, false},
        {"../../../../../outside.sh", nullptr, false},
    };
    // The outside script is reachable by a relative path from the driver folder.
    ASSERT_TRUE(
        QFile::link(out.filePath(QStringLiteral("outside.sh")), drivers + QStringLiteral("/link.sh")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // A capture per row, so the count covers that row's program alone.
        TestLogCapture log;
        const auto record = makeRecord(
            makeWatcher(QStringLiteral("<Storage Type=\"CD\" Method=\"Run Program\" Program=\"%1\"/>")
                            .arg(QLatin1String(c.program)),
                        QString(), QStringLiteral("Name=\"Stick\" Directory=\"Stick Drivers\"")));
        QRV_Framework_Switching_RunProgram::QRV_Framework_Switching_Do(cd, record);
        if (c.marker) {
            QFile marker(out.filePath(QLatin1String(c.marker)));
            // The script sleeps 0.3 s before writing, so the marker can be opened here only if the
            // call waited for it.
            ASSERT_TRUE(marker.open(QIODevice::ReadOnly)) << "the caller waits until the program has ended";
            EXPECT_EQ(marker.readAll().trimmed(), QByteArray("0")) << "no arguments";
        }
        EXPECT_EQ(log.count(QStringLiteral("Running switching program")), c.logged ? 1 : 0);
    }
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("outside"))));

    // A link in the driver folder that leads out of it is not run either.
    TestLogCapture log;
    const auto linked = makeRecord(
        makeWatcher(QStringLiteral("<Storage Type=\"CD\" Method=\"Run Program\" Program=\"link.sh\"/>"),
                    QString(), QStringLiteral("Name=\"Stick\" Directory=\"Stick Drivers\"")));
    QRV_Framework_Switching_RunProgram::QRV_Framework_Switching_Do(cd, linked);
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("outside"))));
    // The reason is checked too: a link that was merely not found would leave no marker either.
    EXPECT_EQ(log.count(QStringLiteral("leads out of its driver folder")), 1);
}

TEST_F(ModeSwitching, LongcheerSetsTheModeOnTheVendorDriverBelowTheDevice) {
    // The vendor driver sits between the USB interface and the CD.
    const QString interface = SimDeviceTree::usbInterface(kStick, 0).path;
    // Puts a driver entry into the chain, which then runs from the USB device over its interface
    // and host3 to the media sr5 and sdc.
    QRV_PlatformDeviceEntry host;
    host.path = interface + QStringLiteral("/host3");
    host.subsystem = QStringLiteral("scsi");
    host.parentPath = interface;
    host.properties.insert(QStringLiteral("DRIVER"), QStringLiteral("com_lct_driver_LJACDDriver"));
    ASSERT_TRUE(sim->add(host));
    const auto lctCD =
        SimDeviceTree::disk(host.path, QStringLiteral("sr5"), QStringLiteral("/dev/sr5"), true);
    const auto lctCard =
        SimDeviceTree::disk(host.path, QStringLiteral("sdc"), QStringLiteral("/dev/sdc"), false);
    ASSERT_TRUE(sim->add(lctCD));
    ASSERT_TRUE(sim->add(lctCard));
    const auto record =
        makeRecord(makeWatcher(QStringLiteral("<Storage Type=\"CD\" Method=\"Longcheer\"/>")));

    // Not a CD: nothing. Then the CD: the driver entry is told.
    QRV_Framework_Switching_Longcheer::QRV_Framework_Switching_Do(lctCard, record);
    EXPECT_TRUE(sim->propertiesSet().isEmpty());
    QRV_Framework_Switching_Longcheer::QRV_Framework_Switching_Do(lctCD, record);
    // ASSERT, because the lines below index the first element.
    ASSERT_EQ(sim->propertiesSet().size(), 1);
    EXPECT_EQ(sim->propertiesSet()[0].path, host.path);
    EXPECT_EQ(sim->propertiesSet()[0].name, QStringLiteral("USBModemMode"));
    EXPECT_EQ(sim->propertiesSet()[0].value.toInt(), 1);

    // The walk stops before the USB device: a driver property on the device itself is not looked at, and
    // a record without its USB device does nothing.
    sim->setProperty(kStick, QStringLiteral("DRIVER"), QStringLiteral("com_lct_driver_LJACDDriver"));
    // Taken after the property was set on the device, so just the two calls that follow are
    // measured.
    const int before = int(sim->propertiesSet().size());
    QRV_Framework_Switching_Longcheer::QRV_Framework_Switching_Do(cd, record);
    auto noDevice =
        makeRecord(makeWatcher(QStringLiteral("<Storage Type=\"CD\" Method=\"Longcheer\"/>")), QString());
    // The same CD succeeded above; the record's empty device path is the one difference, and it is
    // enough to stop the switch.
    QRV_Framework_Switching_Longcheer::QRV_Framework_Switching_Do(lctCD, noDevice);
    EXPECT_EQ(int(sim->propertiesSet().size()), before);
}

} // namespace
