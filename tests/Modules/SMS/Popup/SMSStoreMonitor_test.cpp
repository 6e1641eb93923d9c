// The full-store popup over the simulated modem: the counts the modem reports, the window a user sees
// (offscreen) and what the modem receives when the user switches the receiving store.
#include "Modules/SMS/QRV_Framework_Module_CPMS.h"
#include "Modules/SMS/QRV_Framework_SMS_MessageStoreMonitor.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Project/QRV_Framework_Application.h"
#include "Project/QRV_Framework_Project.h"
#include "support/ModemModulesTestRig.h"
#include "support/QtTestSupport.h"
#include "support/TestFileEnvironment.h"
#include "support/TestPaths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

// Widgets need an application object, so one is provided for the whole test program and not by
// each fixture.
QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);

namespace {

// One PDU serves for all occupied locations, since these tests depend on how many messages a store
// holds and not on what they say.
const QByteArray kPdu = "07919471227000F0040B919471123456F700003210522100004005E8329BFD06";

// SIM store "SM" of 20 locations with `simUsed` messages, device store "ME" of 100 with `deviceUsed`; new
// messages go to the SIM.
ModemScenario storeScenario(int simUsed, int deviceUsed) {
    ModemScenario s = ModemThreadTestRig::twoPortScenario();
    s.smsStorages = {{QStringLiteral("SM"), 20, 1}, {QStringLiteral("ME"), 100, 1}};
    // The three stores the modem uses, in the order of the "AT+CPMS" parameters; the third one
    // receives new messages and is read back later as mem3.
    s.smsMemories = {QStringLiteral("SM"), QStringLiteral("SM"), QStringLiteral("SM")};
    // Locations count from 1, so 20 messages occupy 1 to 20 and fill the SIM store exactly.
    for (int i = 0; i < simUsed; ++i)
        s.smsMessages.append({QStringLiteral("SM"), i + 1, 1, kPdu});
    for (int i = 0; i < deviceUsed; ++i)
        s.smsMessages.append({QStringLiteral("ME"), i + 1, 1, kPdu});
    return s;
}

// The bound is reached only by a test that fails; it leaves room for a loaded machine.
bool waitOnMain(const std::function<bool()>& condition, int timeoutMs = 60000) {
    // The popup lives on the main thread, which is also the test's thread, so a plain blocking
    // wait would keep the window from ever appearing. Events are handled between the checks
    // instead.
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds without a
    // wait.
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// A project that words the popup (only while a test asks it to): it records each call and names the
// stores and the mode on the OK button.
class StoreMonitorProject : public QRV_Framework_Project {
public:
    // What the hook was given, along with whether the window was visible at that moment. This has
    // to be noted during the call, as the window opens afterwards.
    struct Call {
        QRV_Framework_GUIObjectsRef objects;
        int mode;
        int storage;
        bool windowWasShown;
    };
    // Claims the popup hook just while a test has switched it on. The project stays installed for
    // the rest of the program, so otherwise it would reword the window in other tests too. Other
    // hooks are left to the base class.
    bool RespondsTo(QRV_Framework_ProjectHook hook) const override {
        if (answering &&
            hook == QRV_Framework_ProjectHook::SMS_MessageStoreMonitor_UpdateGUI_PopupMode_Storage)
            return true;
        return QRV_Framework_Project::RespondsTo(hook);
    }
    void QRV_Framework_SMS_MessageStoreMonitor_UpdateGUI_PopupMode_Storage(
        const QRV_Framework_GUIObjectsRef& objects, int mode, int storage) override {
        // The set may be null or lack the window; in both cases the call is still recorded, with
        // the window noted as not shown.
        auto* window = objects ? objects->object<QWidget>(QStringLiteral("Alert Window")) : nullptr;
        calls.append({objects, mode, storage, window && window->isVisible()});
        // The lowest bit of the storage value stands for the SIM store, so 1 and 3 both give 1
        // here, and 2 gives 0.
        if (auto* ok = objects ? objects->object(QStringLiteral("OK Button")) : nullptr)
            ok->setProperty("text", QStringLiteral("SIM full: %1 mode %2").arg(storage & 1).arg(mode));
    }

    // Atomic so that the flag may be read on another thread than the one that sets it; the list of
    // calls has no such protection.
    std::atomic<bool> answering{false};
    QList<Call> calls; // main thread
};

// The project of this test program, made once (a program has one project).
StoreMonitorProject& installStoreMonitorProject() {
    // The static's initialiser runs on the first call alone; later calls go straight to the
    // current project.
    static const bool made = [] {
        _QRV_Framework_MarkMainThread();
        return QRV_Framework_Project::QRV_Framework_Init(
            QRV_Framework_Project::ProjectClass<StoreMonitorProject>(QStringLiteral("StoreMonitorProject")));
    }();
    EXPECT_TRUE(made);
    return *std::dynamic_pointer_cast<StoreMonitorProject>(QRV_Framework_Project::CurrentProject());
}

} // namespace

// Joins a simulated modem with the two modules under test: one reads the store counts onto the
// modem's node, the other turns them into the popup. The tests follow the popup's mode and
// storage, the widgets and the simulator's own state.
class SMSStoreMonitor : public ::testing::Test {
protected:
    void SetUp() override {
        QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
        _QRV_Framework_ApplicationInfo_Init();
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        // Both modules are registered before a test starts its modem, so they are in place when
        // the modem's node gets its values.
        QRV_Framework_Module_CPMS::RegisterModule();
        QRV_Framework_SMS_MessageStoreMonitor::RegisterModule();
    }
    void TearDown() override {
        // The modem stops first, then events already posted to the main thread are handled, and
        // the monitor is reset last, so none of them meets a monitor that is half gone. A test
        // that made no rig has nothing to stop.
        if (rig) rig->stop();
        QCoreApplication::processEvents();
        QRV_Framework_SMS_MessageStoreMonitor::_Reset();
    }
    // Returns once the SIM's state is 3. The popup may not be there yet, which is why the tests
    // wait for its mode afterwards.
    void startModem(const ModemScenario& scenario) {
        rig = std::make_unique<ModemModulesTestRig>(scenario);
        QString error;
        ASSERT_TRUE(rig->start(&error)) << error.toStdString();
        rig->node()->setBool(true, QStringLiteral("Initialized"));
        ASSERT_TRUE(rig->waitFor(QStringLiteral("QRV SIM"), qint64(3)));
    }
    // Looks the widget up in the current window set at each call, so no pointer from an earlier
    // set is kept. Without a set the result is null.
    QWidget* object(const QString& name) {
        const auto set = QRV_Framework_SMS_MessageStoreMonitor::WindowSet();
        return set ? set->object<QWidget>(name) : nullptr;
    }
    // A widget that does not exist counts as not shown, so a negative check also holds when no
    // popup was made.
    bool shown(const QString& name) {
        QWidget* widget = object(name);
        return widget && widget->isVisible();
    }
    // Has the counts read again in a client of the modem instead of on the test's thread. The node
    // is captured by value, so the task holds its own reference.
    void readCountsAgain() {
        auto client = rig->modem().makeClient();
        const QRV_Framework_StorageRef node = rig->node();
        client->run([node] { QRV_Framework_Module_CPMS::UpdateCPMS(node); });
        client->stop();
    }

    std::unique_ptr<ModemModulesTestRig> rig;
};

// Follows the offer to its end: the full SIM store opens the window, the switch button changes the
// receiving store, and OK closes the window.
TEST_F(SMSStoreMonitor, AFullSIMStoreOffersTheSwitchAndTheModemReceivesIntoTheDeviceStore) {
    startModem(storeScenario(20, 3));
    // Mode 1 is the state in which the switch is offered, and storage 1 below says that the SIM
    // store alone is full.
    ASSERT_TRUE(waitOnMain([] { return QRV_Framework_SMS_MessageStoreMonitor::PopupMode() == 1; }));
    EXPECT_EQ(QRV_Framework_SMS_MessageStoreMonitor::PopupStorage(), 1);
    EXPECT_TRUE(QRV::equal(rig->node()->objectForKey("QRV CPMS"),
                           QVariantMap{{"Current Receive", "SM"},
                                       {"SM", QVariantMap{{"Used", qint64(20)}, {"Max", qint64(20)}}},
                                       {"ME", QVariantMap{{"Used", qint64(3)}, {"Max", qint64(100)}}}}));
    ASSERT_TRUE(shown("Alert Window"));
    EXPECT_TRUE(shown("Switch Button"));
    EXPECT_TRUE(shown("Noswitch Button"));

    auto* button = qobject_cast<QAbstractButton*>(object("Switch Button"));
    ASSERT_TRUE(button);
    button->click();
    // Checked straight after the click without handling events, so the mode has to change within
    // the click and not wait for the modem's answer.
    EXPECT_EQ(QRV_Framework_SMS_MessageStoreMonitor::PopupMode(), 2);
    // The modem keeps its read and write stores (the counts' reading left "ME" as the read store); only new
    // messages go elsewhere.
    ASSERT_TRUE(rig->sim().waitForCommand("AT+CPMS=\"ME\",\"SM\",\"ME\"", 5000))
        << rig->commandsStartingWith("AT+CPMS").join(' ').toStdString();
    // The node's value follows the modem's answer, so it is awaited here; the simulator's own
    // stores are compared after that.
    ASSERT_TRUE(waitOnMain([&] {
        return rig->node()->objectForKey("QRV CPMS").toMap().value("Current Receive") == QVariant("ME");
    }));
    EXPECT_EQ(rig->sim().state().mem3, "ME");
    EXPECT_EQ(rig->sim().state().mem2, "SM");
    EXPECT_FALSE(shown("Switch Button"));
    // The mode stays at 2 after the success: the window is still open, without the switch button,
    // until the user presses OK.
    EXPECT_EQ(QRV_Framework_SMS_MessageStoreMonitor::PopupMode(), 2);

    // OK closes the window.
    auto* ok = qobject_cast<QAbstractButton*>(object("OK Button"));
    ASSERT_TRUE(ok);
    ok->click();
    EXPECT_FALSE(shown("Alert Window"));
}

// With no room in either store a switch would gain nothing, so the window has to appear without
// the button.
TEST_F(SMSStoreMonitor, BothStoresFullTellsWithoutOfferingASwitch) {
    ModemScenario s = storeScenario(20, 0);
    // Entry 1 is the device store. It shrinks from 100 locations to 4, and the loop below fills
    // those four.
    s.smsStorages[1].size = 4;
    for (int i = 0; i < 4; ++i)
        s.smsMessages.append({QStringLiteral("ME"), i + 1, 1, kPdu});
    startModem(s);
    ASSERT_TRUE(waitOnMain([] { return QRV_Framework_SMS_MessageStoreMonitor::PopupMode() == 3; }));
    // The full stores add up as bits, 1 for the SIM and 2 for the device, so both together give 3.
    EXPECT_EQ(QRV_Framework_SMS_MessageStoreMonitor::PopupStorage(), 3);
    EXPECT_TRUE(shown("Alert Window"));
    EXPECT_FALSE(shown("Switch Button"));
    EXPECT_TRUE(rig->commandsStartingWith("AT+CPMS=\"SM\",").isEmpty());
}

TEST_F(SMSStoreMonitor, DeletingMessagesWhileTheSwitchIsOfferedClosesThePopup) {
    startModem(storeScenario(20, 3));
    ASSERT_TRUE(waitOnMain([] { return QRV_Framework_SMS_MessageStoreMonitor::PopupMode() == 1; }));
    ASSERT_TRUE(shown("Alert Window"));
    // Empties location 20 directly in the simulator, which leaves 19 of 20 in use.
    rig->sim().modifyState([](ModemSimulatorState& state) {
        state.smsStorage("SM")->location(20) = ModemSimulatorState::SmsSlot();
    });
    // The edit sends the program no message, so the counts have to be read again before the
    // monitor can learn of the free location.
    readCountsAgain();
    // Mode 0 means that there is no popup: one free location is enough to withdraw the offer.
    ASSERT_TRUE(waitOnMain([] { return QRV_Framework_SMS_MessageStoreMonitor::PopupMode() == 0; }));
    EXPECT_FALSE(shown("Alert Window"));
}

// Lets the modem refuse the switch and expects mode 3, the same mode in which no switch is
// offered.
TEST_F(SMSStoreMonitor, ARefusedSwitchEndsAsNotSwitched) {
    ModemScenario s = storeScenario(20, 3);
    // The rule has to spell the command just as the switch sends it, with the read and write
    // stores unchanged.
    s.overrides.append(
        ModemReplyRule::answer("AT+CPMS=\"ME\",\"SM\",\"ME\"", {}, QStringLiteral("+CMS ERROR: 302")));
    startModem(s);
    ASSERT_TRUE(waitOnMain([] { return QRV_Framework_SMS_MessageStoreMonitor::PopupMode() == 1; }));
    qobject_cast<QAbstractButton*>(object("Switch Button"))->click();
    ASSERT_TRUE(waitOnMain([] { return QRV_Framework_SMS_MessageStoreMonitor::PopupMode() == 3; }));
    // The refusal must leave the simulator receiving into the SIM store as before.
    EXPECT_EQ(rig->sim().state().mem3, "SM");
}

// An empty store can still be useless: with no locations, 0 used of 0 counts as full, so the
// storage value is 1 + 2 = 3 although the device holds no message.
TEST_F(SMSStoreMonitor, ADeviceStoreWithoutLocationsIsNotOfferedWhenTheSIMIsFull) {
    ModemScenario s = storeScenario(20, 0);
    s.smsStorages[1].size = 0;
    startModem(s);
    ASSERT_TRUE(waitOnMain([] { return QRV_Framework_SMS_MessageStoreMonitor::PopupMode() == 3; }));
    EXPECT_EQ(QRV_Framework_SMS_MessageStoreMonitor::PopupStorage(), 3);
    EXPECT_TRUE(shown("Alert Window"));
    EXPECT_FALSE(shown("Switch Button"));
    EXPECT_TRUE(rig->commandsStartingWith("AT+CPMS=\"SM\",").isEmpty());
}

// The application words the window: it is asked before the window opens, with the window set, the mode
// and the full stores, and what it changes is what the user sees.
TEST_F(SMSStoreMonitor, TheProjectWordsTheWindowBeforeItOpens) {
    StoreMonitorProject& project = installStoreMonitorProject();
    // Switched on before the modem starts, so the project is already answering when the first
    // popup is prepared.
    project.answering = true;
    // Undoes the switch in its destructor, so a failed assertion that leaves the test early cannot
    // leave the project answering in the next one. Clearing the calls also lets go of the window
    // sets they hold.
    struct Answering {
        StoreMonitorProject& project;
        ~Answering() {
            project.answering = false;
            project.calls.clear();
        }
    } answering{project};
    startModem(storeScenario(20, 3));
    ASSERT_TRUE(waitOnMain([&] { return !project.calls.isEmpty(); }));
    // A copy, because the list grows with the next call and a reference into it might not survive
    // that.
    const StoreMonitorProject::Call first = project.calls.front();
    EXPECT_EQ(first.objects, QRV_Framework_SMS_MessageStoreMonitor::WindowSet());
    EXPECT_EQ(first.mode, 1);
    EXPECT_EQ(first.storage, 1);
    EXPECT_FALSE(first.windowWasShown) << "asked before the window opens";
    ASSERT_TRUE(shown("Alert Window"));
    // The text shows the hook's arguments: storage 1 gives 1 & 1 = 1, and the mode is 1.
    EXPECT_EQ(object("OK Button")->property("text").toString(), "SIM full: 1 mode 1");

    // The user declines: the window is shown again in the new mode, worded anew.
    qobject_cast<QAbstractButton*>(object("Noswitch Button"))->click();
    // There is no wait after the click, so declining has to call the project within the click
    // itself.
    ASSERT_EQ(project.calls.size(), 2);
    EXPECT_EQ(project.calls[1].mode, 3);
    // Declining leads to mode 3 too, but the storage stays 1, since the device store still has
    // room. The mode alone therefore does not tell that both stores are full.
    EXPECT_EQ(project.calls[1].storage, 1);
    EXPECT_EQ(object("OK Button")->property("text").toString(), "SIM full: 1 mode 3");
}

// Checks the judgement by itself, without modem or window, from a map shaped like the "QRV CPMS"
// value.
TEST(SMSStoreFullness, WhatCountsAsFull) {
    const auto store = [](qint64 used, qint64 max) { return QVariantMap{{"Used", used}, {"Max", max}}; };
    // One case per row. The receiving store is 1 for "SM", 2 for "ME" and 0 for another name; the
    // full stores are the sum of 1 for the SIM and 2 for the device. With two slots set, 2 used of
    // 50 is already full, while 1 of 100 and 1 of 2 are not.
    struct Row {
        const char* name;
        QVariantMap cpms;
        bool twoSlots;
        int receiving; // -1: not judged
        int full;
    } rows[] = {
        {"SIM full", {{"Current Receive", "SM"}, {"SM", store(20, 20)}, {"ME", store(3, 100)}}, false, 1, 1},
        {"device full",
         {{"Current Receive", "ME"}, {"SM", store(2, 20)}, {"ME", store(100, 100)}},
         false,
         2,
         2},
        {"both", {{"Current Receive", "SM"}, {"SM", store(20, 20)}, {"ME", store(4, 4)}}, false, 1, 3},
        {"over full", {{"Current Receive", "SM"}, {"SM", store(21, 20)}}, false, 1, 1},
        // A store without locations takes nothing: it is full.
        {"no locations", {{"Current Receive", "ME"}, {"SM", store(0, 0)}, {"ME", store(0, 0)}}, false, 2, 3},
        {"SIM full, no device locations",
         {{"Current Receive", "SM"}, {"SM", store(20, 20)}, {"ME", store(0, 0)}},
         false,
         1,
         3},
        {"SIM without locations",
         {{"Current Receive", "ME"}, {"SM", store(0, 0)}, {"ME", store(3, 100)}},
         false,
         2,
         1},
        {"other receiving store", {{"Current Receive", "MT"}, {"SM", store(20, 20)}}, false, 0, 1},
        {"two slots", {{"Current Receive", "SM"}, {"SM", store(2, 50)}, {"ME", store(1, 100)}}, true, 1, 1},
        {"two slots, small store", {{"Current Receive", "SM"}, {"SM", store(1, 2)}}, true, 1, 0},
        {"no receiving store", {{"SM", store(20, 20)}}, false, -1, 0},
    };
    for (const Row& row : rows) {
        const auto fullness = QRV_Framework_SMS_JudgeCPMS(row.cpms, row.twoSlots);
        // A row with -1 expects no judgement at all: without a receiving store the result is empty
        // even though the SIM store holds 20 of 20.
        ASSERT_EQ(fullness.has_value(), row.receiving >= 0) << row.name;
        // An empty result has no fields to compare, and reading them would be undefined.
        if (!fullness) continue;
        EXPECT_EQ(fullness->receiving, row.receiving) << row.name;
        EXPECT_EQ(fullness->full, row.full) << row.name;
    }
}
