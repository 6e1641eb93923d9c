// The status area of the shipped main window set, drawn from the active interface's answers: the connect
// button and its page, the state picture, the status line by connection state, the signal bars and their
// tool tip, short and long network names, the roaming rule, and operator records of the wrong kind.
// A stand-in interface answers what each row needs; the window set is the real one.
#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/GUIBuildKit.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/Interface/WLANInterfaceTestKit.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/LowerPanel/Statistics/ZQRSpeedFormat.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGlobals.h"
#include "support/TestLogCapture.h"

#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "Sources/MainWindowTestKit.h"
#include <QtWidgets/QApplication>

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace MainWindowStatusTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

TEST(MainWindowStatus, TheConnectionStateChoosesButtonPictureAndStatusLine) {
    struct Row {
        const char* what;
        std::vector<int> states; // drawn in turn; the last one is checked
        bool canConnect;
        // Page 1 holds the disconnect button and page 0 the connect button. Only state 3 selects
        // page 1; while a connection is being ended the connect page is already back, though
        // disabled.
        int buttonPage;
        // In the rows below, 0 goes with idle, 1 with both connecting and disconnecting, and 2
        // with an established connection.
        int picture;
        bool enabled;
        // Does not simply follow the page: a connection being ended keeps text 63 although page 0
        // is shown, while a failed attempt on the same page has text 64.
        int buttonText;
        QString info; // a text number as text, or the composed line
    };
    const Row rows[] = {
        {"idle and registered", {0}, true, 0, 0, true, 64, text(350)},
        {"idle, not allowed to connect", {0}, false, 0, 0, false, 64, text(350)},
        {"connecting", {0, 1}, true, 0, 1, false, 64, text(343)},
        {"connected", {0, 1, 3}, true, 1, 2, true, 63, text(220) + " SimNet"},
        {"disconnecting after a connection", {0, 1, 3, 4}, true, 0, 1, false, 63, text(345)},
        {"an attempt that failed", {0, 1, 4}, true, 0, 1, false, 64, text(576)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StatusRig rig;
        rig.interface->canConnect = row.canConnect;
        for (const int state : row.states) {
            rig.interface->state = state;
            rig.project->RefreshGUI();
        }
        EXPECT_EQ(rig.page("Connect/Disconnect Mobile Buton View"), row.buttonPage);
        EXPECT_EQ(rig.page("Mini Connect/Disconnect Buton View"), row.buttonPage);
        EXPECT_EQ(rig.page("Mobile Connected Image"), row.picture);
        EXPECT_EQ(rig.page("Mini Connection Status Image"), row.picture);
        // Checks the button on the page expected to be in front; the enabled state of the one on
        // the hidden page is left open.
        EXPECT_EQ(rig.enabled(row.buttonPage ? "Disconnect Mobile Button" : "Connect Mobile Button"),
                  row.enabled);
        EXPECT_EQ(rig.enabled(row.buttonPage ? "Mini Disconnect Button" : "Mini Connect Button"),
                  row.enabled);
        EXPECT_EQ(rig.string("Mobile Connection Button Text"), text(row.buttonText));
        EXPECT_EQ(rig.string("Connected Info Text"), row.info);
        // An active interface keeps the switch view up in every row, even when connecting is not
        // allowed. The "No Interface View" is for having no active interface at all, which another
        // test covers by removing it from the root storage.
        EXPECT_FALSE(rig.hidden("Mobile Switch View"));
        EXPECT_TRUE(rig.hidden("No Interface View"));
    }
}

// Rows vary the device state and leave the connection state as the rig set it up. The same text
// must reach both the full and the mini status line.
TEST(MainWindowStatus, TheDeviceStateSpeaksWhenTheConnectionDoesNot) {
    struct Row {
        int interfaceState;
        bool modemNode;
        int message;
    };
    const Row rows[] = {
        {ZQRModemClass::StateNoModem, false, 1},       {ZQRModemClass::StateUnknown, true, 348},
        {ZQRModemClass::StateNoSIM, true, 351},        {ZQRModemClass::StateInitialising, true, 347},
        {ZQRModemClass::StateSearching, true, 349},    {ZQRModemClass::StateRegistered, true, 350},
        {ZQRModemClass::StatePINCancelled, true, 353}, {ZQRModemClass::StatePUKCancelled, true, 354},
        {ZQRModemClass::StateDenied, true, 3},         {ZQRModemClass::StateNotResponding, true, 352},
        {ZQRModemClass::StateNotEchoing, true, 358},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.interfaceState);
        StatusRig rig;
        // Only the StateNoModem row takes the modem node away, and it must happen before the
        // redraw. That row alone expects button text 69 instead of 64, so the button depends on
        // the missing modem and not on a registration problem such as StateDenied.
        if (!row.modemNode) QRV_Framework_SetModem(nullptr);
        rig.interface->interfaceState = row.interfaceState;
        rig.project->RefreshGUI();
        EXPECT_EQ(rig.string("Connected Info Text"), text(row.message));
        EXPECT_EQ(rig.string("Mini Connection Status Text"), text(row.message));
        // Without a modem the button says the modem is not available.
        EXPECT_EQ(rig.string("Mobile Connection Button Text"), text(row.modemNode ? 64 : 69));
    }
}

// Bars and tool tip are graded separately. A signal of 0.08 draws no bar, like 0.0, yet has tip
// 248 like 0.1, which draws one bar.
TEST(MainWindowStatus, SignalBarsAndTheirToolTip) {
    struct Row {
        double signal;
        int bars;
        int tip;
        int percent;
    };
    // The close pairs pin the limits: 0.08 and 0.1 lie on either side of the first bar, and 0.74
    // and 0.75 on either side of the fifth bar and tip 251. Moving a limit past one of these
    // values breaks its row.
    const Row rows[] = {{0.0, 0, 247, 0},   {0.08, 0, 248, 8},  {0.1, 1, 248, 10}, {0.3, 2, 249, 30},
                        {0.74, 4, 250, 74}, {0.75, 5, 251, 75}, {1.0, 5, 251, 100}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.signal);
        StatusRig rig;
        rig.interface->signal = row.signal;
        rig.project->RefreshGUI();
        EXPECT_EQ(rig.page("Mobile Signal Strength Image"), row.bars);
        EXPECT_EQ(rig.page("Main Mini Signal Strength Image"), row.bars);
        // The percent sign is passed as an argument of its own after the number. The byte array
        // from toUtf8() is a temporary that lives until the end of this statement, so its
        // constData() pointer must be used within the call and not stored beforehand.
        const QString tip =
            QRV_Format(text(row.tip).toUtf8().constData(), qint64(row.percent), QStringLiteral("%"));
        EXPECT_EQ(rig.toolTip("Mobile Signal Strength Image"), tip);
        EXPECT_EQ(rig.toolTip("Main Mini Signal Strength Image"), tip);
    }
}

// The boundary is tested from both sides: "Operator" has 8 characters and uses the short objects,
// "Operators" has 9 and uses the long ones. Roaming then decides whether the name appears at all.
TEST(MainWindowStatus, NamesUseTheLongObjectsFromNineCharactersAndRoamingNeedsPermission) {
    struct Row {
        QString name;
        int roaming; // 1 home, 2 roaming
        bool allowRoaming;
        // Held as a QVariant so that a row can supply a plain string where the others supply a
        // map.
        QVariant operatorRecord; // "QRV COPS" of the modem node
        // Empty when roaming is not permitted or the record is of the wrong kind. Case matters as
        // well: "Wug" is expected as "wug", while "SimNet" and "Operator" keep their capitals.
        QString shown;
        bool longObjects;
        bool roamingMark;
    };
    const QVariantMap cops{{"IMSI", "26201"}, {"Short Name", "SimNet"}};
    const Row rows[] = {
        {"Operator", 1, false, cops, "Operator", false, false},
        {"Operators", 1, false, cops, "Operators", true, false},
        {"Wug", 1, false, cops, "wug", false, false},
        {"SimNet", 2, false, cops, "", false, false},
        {"SimNet", 2, true, cops, "SimNet", false, true},
        // A record of the wrong kind from the modem is not shown, and nothing worse happens.
        {"SimNet", 2, true, QStringLiteral("26201"), "", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString() + (row.allowRoaming ? " allowed" : ""));
        StatusRig rig;
        rig.interface->name = row.name;
        rig.interface->roaming = row.roaming;
        rig.modem->setObject(row.operatorRecord, QStringLiteral("QRV COPS"));
        // Written in every row, false included, so that no row depends on what the preference held
        // before.
        QRV_Framework_Preferences->setObject(row.allowRoaming, ZQR_AllowRoaming_Key);
        rig.project->RefreshGUI();
        // One object of the pair is visible and the other hidden, whatever the text. In the rows
        // with an empty name the short object is still visible, just without text, so an empty
        // name must not be drawn by hiding both.
        const char* picked = row.longObjects ? "Long Network Name" : "Network Name";
        const char* other = row.longObjects ? "Network Name" : "Long Network Name";
        EXPECT_EQ(rig.string(picked), row.shown);
        EXPECT_FALSE(rig.hidden(picked));
        EXPECT_TRUE(rig.hidden(other));
        EXPECT_EQ(rig.string(row.longObjects ? "Long Mini Network Name" : "Mini Network Name"), row.shown);
        EXPECT_EQ(rig.hidden("Roaming Info Text"), !row.roamingMark);
        EXPECT_EQ(rig.hidden("Mini Roaming Info Text"), !row.roamingMark);
        // Roaming where it is not allowed keeps the connect button off.
        if (row.roaming == 2) {
            // Among the roaming rows the mark is expected only with permission and a proper
            // operator record. The button is therefore also off in the last row, where roaming is
            // allowed but the record is a string.
            EXPECT_EQ(rig.enabled("Connect Mobile Button"), row.roamingMark);
        }
    }
}

TEST(MainWindowStatus, WithoutAnActiveInterfaceTheCardSaysThereIsNoConnection) {
    StatusRig rig;
    // The redraw takes the active interface from this storage key and updates CurrentInterface to
    // match, so changing the key has no checked effect until RefreshGUI runs. Storing the same
    // interface again brings back the same pointer, not a copy.
    QRV_Framework_Root_Storage->removeObjectForKey(ZQR_ActiveInterface_Key);
    rig.project->RefreshGUI();
    EXPECT_FALSE(rig.hidden("No Interface View"));
    EXPECT_EQ(CurrentInterface, nullptr);
    QRV_Framework_Root_Storage->setObject(QRV::wrap(rig.interface), ZQR_ActiveInterface_Key);
    rig.project->RefreshGUI();
    EXPECT_TRUE(rig.hidden("No Interface View"));
    EXPECT_EQ(CurrentInterface, rig.interface);
}

// The Wi-Fi card says "ready to connect" only of a network it can join without asking: a stranger's
// locked network (its password never given, the sheet cancelled) says that it needs one.
TEST(MainWindowStatus, ALockedNetworkWithoutItsPasswordIsNotReadyToConnect) {
    struct Row {
        const char* what;
        // Works together with joinedBefore: state 1 is paired with an earlier join, while state 2
        // is ready without one. State 0 with no join is the row that must ask for the password.
        int known;         // the network's known-network state
        bool joinedBefore; // the system has it from an earlier join
        bool ready;
    };
    const Row rows[] = {
        {"a stranger's locked network", 0, false, false},
        {"a locked network joined before", 1, true, true},
        {"a locked network with a readable password", 2, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StatusRig rig;
        // The interfaces are made on the main thread only, as the program makes them.
        _QRV_Framework_MarkMainThread();
        rig.project->BecomeMainThread();
        // Network storage is cleared before the row fills it and again at its end, so a network
        // published for one row cannot be found by the next.
        clearWLANStorage();
        wlanNode()->setObject(qint64(2), QRV_Framework_WLAN_State_Key);
        publishNetwork("Stranger", 0.8, 5);
        auto wlan = ZQRInterface::Make<RecordingWLAN>();
        QSet<QString> joined;
        // The set takes the name in the form QRV_Framework_WLAN_SSIDName returns, not the plain
        // text that publishNetwork is given.
        if (row.joinedBefore) joined.insert(QRV_Framework_WLAN_SSIDName("Stranger"));
        wlan->SetKnownNetworks(knownByName({{"Stranger", row.known}}), joined);
        // The cast makes the stored value a pointer to the base class ZQRInterface instead of to
        // the recording class used by this test.
        QRV_Framework_Root_Storage->setObject(QRV::wrap(std::static_pointer_cast<ZQRInterface>(wlan)),
                                              ZQR_ActiveInterface_Key);
        rig.project->RefreshGUI();
        // A ready network gets text 350, the same one the mobile card uses for a registered
        // device. Otherwise text 1226 is filled in with the network's name, so the name must reach
        // the message too.
        EXPECT_EQ(rig.string("Wlan Connected Info Text"),
                  row.ready ? text(350)
                            : QRV_Format(text(1226).toUtf8().constData(), QStringLiteral("Stranger")));
        // Both the storage entry and CurrentInterface refer to this row's interface. Both are
        // released here, or it would outlive the row and still be the current one when the next
        // rig is built.
        QRV_Framework_Root_Storage->removeObjectForKey(ZQR_ActiveInterface_Key);
        CurrentInterface.reset();
        clearWLANStorage();
    }
}

// Before any configuration is selected neither view counts as active, so the two queries are not
// opposites of each other and a false from one does not imply a true from the other.
TEST(MainWindowStatus, AskingWhichViewIsShownLeavesTheWindowWhereItIs) {
    StatusRig rig;
    QRV_Framework_MultipartWindow* window = QRV_Project::MainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(QRV_Project::ExtendedMainActive());
    EXPECT_FALSE(QRV_Project::MiniMainActive());
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
    window->move(37, 41);
    // The position is read back from the window rather than taken as 37, 41, so the later
    // comparison is against where the window really ended up.
    const QPoint placed = window->pos();
    EXPECT_TRUE(QRV_Project::ExtendedMainActive());
    EXPECT_FALSE(QRV_Project::MiniMainActive());
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Mini Main View"));
    EXPECT_FALSE(QRV_Project::ExtendedMainActive());
    EXPECT_TRUE(QRV_Project::MiniMainActive());
    // Compares x only; a different y after the change of view does not fail the test.
    EXPECT_EQ(window->pos().x(), placed.x());

    // The window's own buttons switch between the two views (through the sliding panel, which carries
    // its state over).
    rig.project->MakeAdvertisementPanel();
    // The window is in the mini view at this point, so the click to the main version has to come
    // first to cause a change. The asserts stop the test if a click was not carried out, since the
    // view checks after it would then mean nothing.
    ASSERT_TRUE(
        QRV_Framework_GUI_PerformClick(ZQR_GUIObject<QObject>(QStringLiteral("SwitchToMainVersion"))));
    EXPECT_TRUE(QRV_Project::ExtendedMainActive());
    ASSERT_TRUE(
        QRV_Framework_GUI_PerformClick(ZQR_GUIObject<QObject>(QStringLiteral("SwitchToMiniVersion"))));
    EXPECT_TRUE(QRV_Project::MiniMainActive());
}

// Two separate limits apply. The full line keeps 21 characters whole and cuts a name of 22 to its
// first 21 plus "...". The mini line shows a name of 5 characters, but from 6 on it falls back to
// text 219 without any name.
TEST(MainWindowStatus, ConnectedNamesAreCutFrom22CharactersAndTheMiniStatusTakesOnlyShortOnes) {
    struct Row {
        QString name;
        QString info;
        QString mini;
    };
    const QString lead = text(220) + " ";
    const Row rows[] = {
        {"ABCDEFGHIJKLMNOPQRSTU", lead + "ABCDEFGHIJKLMNOPQRSTU", text(219)},
        {"ABCDEFGHIJKLMNOPQRSTUV", lead + "ABCDEFGHIJKLMNOPQRSTU...", text(219)},
        {"Abcde", lead + "Abcde", lead + "Abcde"},
        {"Abcdef", lead + "Abcdef", text(219)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        StatusRig rig;
        rig.interface->name = row.name;
        rig.interface->state = ZQRInterface::Connected;
        rig.project->RefreshGUI();
        EXPECT_EQ(rig.string("Connected Info Text"), row.info);
        // The tool tip carries the uncut name, so the 22-character name can still be read in full
        // there.
        EXPECT_EQ(rig.toolTip("Connected Info Text"), lead + row.name);
        EXPECT_EQ(rig.string("Mini Connection Status Text"), row.mini);
    }
}

// The same four obstacles, a scan, an operator change, an active LAN and forbidden roaming, are
// tried at state 0 and at state 3. Each disables the connect button and none disables the
// disconnect button, so a check added for one button must not be shared with the other.
TEST(MainWindowStatus, WhatBlocksConnectingNeverBlocksEndingAConnection) {
    struct Row {
        const char* what;
        int state;
        bool scanning;
        int operatorChange;
        bool lanUp;
        bool roamingWithoutPermission;
        bool enabled;
    };
    const Row rows[] = {
        {"idle", 0, false, 0, false, false, true},
        {"idle while a scan runs", 0, true, 0, false, false, false},
        {"idle while the operator changes", 0, false, 1, false, false, false},
        {"idle with the LAN up", 0, false, 0, true, false, false},
        {"idle roaming without permission", 0, false, 0, false, true, false},
        {"connected while a scan runs", 3, true, 0, false, false, true},
        {"connected while the operator changes", 3, false, 2, false, false, true},
        {"connected with the LAN up", 3, false, 0, true, false, true},
        {"connected roaming without permission", 3, false, 0, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StatusRig rig;
        auto lan = std::make_shared<FakeInterface>();
        lan->type = ZQRInterface::TypeLAN;
        // The LAN interface exists in every row and only its state differs, so it is the LAN being
        // connected, not its presence, that blocks connecting.
        lan->state = row.lanUp ? ZQRInterface::Connected : ZQRInterface::Disconnected;
        rig.project->ZQRLAN = lan;
        rig.interface->state = row.state;
        if (row.scanning)
            rig.modem->setObject(QVariantMap{{"Status", 1}}, QStringLiteral("QRV COPS Networks"));
        rig.modem->setObject(QRV::number(row.operatorChange),
                             QStringLiteral("Guessed operator change status"));
        rig.modem->setObject(QVariantMap{{"IMSI", "20801"}}, QStringLiteral("QRV COPS"));
        // Permission is off in all rows. What sets the roaming rows apart is the interface's
        // roaming value of 2, so the missing permission alone must not disable the button at home.
        QRV_Framework_Preferences->setObject(false, ZQR_AllowRoaming_Key);
        if (row.roamingWithoutPermission) rig.interface->roaming = 2;
        rig.project->RefreshGUI();
        const char* button = row.state == 3 ? "Disconnect Mobile Button" : "Connect Mobile Button";
        EXPECT_EQ(rig.page("Connect/Disconnect Mobile Buton View"), row.state == 3 ? 1 : 0);
        EXPECT_EQ(rig.enabled(button), row.enabled);
        EXPECT_EQ(rig.enabled(row.state == 3 ? "Mini Disconnect Button" : "Mini Connect Button"),
                  row.enabled);
        rig.project->ZQRLAN.reset();
    }
}

// The information popups the project has open.
int informationPopups() {
    // Goes through the application's top-level widgets and counts by popup ID and open state, so a
    // popup that still exists but has been closed is not included.
    int shown = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<QRV_Framework_PopupWindow*>(widget))
            if (popup->popupID() == QLatin1String("OnInformation") &&
                popup->QRV_Framework_PopupWindow_IsOpen())
                ++shown;
    return shown;
}

// The state after a failure is drawn many times, so the text must be repeatable while the popup is
// tied to the attempt. The log capture lives for the whole test and its counts add up across the
// attempts: 1, then 2, then still 2.
TEST(MainWindowStatus, AFailedAttemptShowsItsTextAtEveryRedrawAndThePopupOnce) {
    StatusRig rig;
    TestLogCapture log;
    rig.interface->state = ZQRInterface::Connecting;
    rig.project->RefreshGUI();
    rig.interface->state = ZQRInterface::Disconnecting;
    // Three redraws in an unchanged state: the status text must survive them, and neither a second
    // popup nor a second log line may appear.
    for (int redraw = 0; redraw < 3; ++redraw)
        rig.project->RefreshGUI();
    EXPECT_EQ(rig.string("Connected Info Text"), text(576));
    EXPECT_EQ(rig.string("Mini Connection Status Text"), text(576));
    EXPECT_EQ(informationPopups(), 1);
    EXPECT_EQ(log.count(QStringLiteral("Information: ") + text(576)), 1);

    // The next attempt that fails is told again.
    rig.interface->state = ZQRInterface::Connecting;
    // This redraw while connecting is what makes the next failure a new one. Without it the
    // project would see only one unbroken disconnecting state, and the count would stay at 1.
    rig.project->RefreshGUI();
    rig.interface->state = ZQRInterface::Disconnecting;
    rig.project->RefreshGUI();
    EXPECT_EQ(log.count(QStringLiteral("Information: ") + text(576)), 2);

    // A connection that was up and is ended normally shows no popup.
    rig.interface->state = ZQRInterface::Connected;
    rig.project->RefreshGUI();
    rig.interface->state = ZQRInterface::Disconnecting;
    rig.project->RefreshGUI();
    EXPECT_EQ(rig.string("Connected Info Text"), text(345));
    // Searches for the prefix alone, so an information message with any other text would also
    // raise the count above 2.
    EXPECT_EQ(log.count(QStringLiteral("Information: ")), 2);
}

TEST(MainWindowStatus, TheSpeedIsTheChangeOverTheKeptSamples) {
    auto clock = std::make_shared<QRV_ManualClock>();
    // Installed before the rig is built, so the project runs on the manual clock from its start
    // and sample times move only when a step sets them.
    QRV_Clock::install(clock);
    StatusRig rig;
    QRV_Framework_Preferences->setObject(QRV::number(1), QStringLiteral("ZQR DataRate")); // kByte
    rig.interface->state = ZQRInterface::Connected;
    rig.project->SetActiveInterface(rig.interface, QStringLiteral("test"));
    struct Step {
        qint64 seconds; // since the first sample
        // Only the incoming bytes enter the checked speed. Adding the 20480 outgoing ones in the
        // second step would give about 987 kByte/s instead of 977.
        quint64 in, out;
        QString download; // "Connection Mobile MBits Text"
        QString highest;  // "Statistics/Active/MaxSpeed"
    };
    // One kByte is 1024 bytes: 2,000,000 bytes in 2 s are 1,000,000 per second, or 976.6, shown as
    // 977. Over 3 s it is 666,667 per second, shown as 651. In the last step the counter falls by
    // 2,000,000; taken as an unsigned difference that would be a huge number and would spoil the
    // maximum.
    const Step steps[] = {
        {0, 1000, 0, "0.0 kByte/s", "0.0 kByte/s"},        // the first sample: no speed yet
        {2, 2001000, 20480, "977 kByte/s", "977 kByte/s"}, // 2,000,000 bytes in 2 s
        {3, 2001000, 20480, "651 kByte/s", "977 kByte/s"}, // averaged over 3 s
        {5, 1000, 0, "0.0 kByte/s", "977 kByte/s"},        // a counter that went back: no wrap
    };
    // Read once, because each step is an offset from the first sample and not from the step
    // before: the third sample comes 1 s after the second.
    const QDateTime start = clock->now();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.seconds);
        clock->setWallClock(start.addSecs(step.seconds));
        rig.interface->traffic = QVariantMap{{"Bytes In", step.in}, {"Bytes Out", step.out}};
        rig.project->UpdateTraffic(rig.interface.get());
        EXPECT_EQ(rig.string("Connection Mobile MBits Text"), step.download);
        EXPECT_EQ(rig.string("Mini MBits Text"), step.download);
        EXPECT_EQ(rig.string("Statistics/Active/MaxSpeed"), step.highest);
    }
    // The maximum is kept in bytes per second, unrounded, and does not sink with the later, slower
    // averages.
    EXPECT_DOUBLE_EQ(GetModemConnectionMaxSpeed(), 1000000.0);
    // Another interface's traffic is not shown; a redraw outside the connected state starts anew.
    auto other = std::make_shared<FakeInterface>();
    other->traffic = QVariantMap{{"Bytes In", 1}};
    rig.project->UpdateTraffic(other.get());
    EXPECT_EQ(rig.string("Connection Mobile MBits Text"), "0.0 kByte/s");
    rig.interface->state = ZQRInterface::Disconnected;
    rig.project->RefreshGUI();
    EXPECT_EQ(rig.string("Connection Mobile MBits Text"), "0.0 kByte/s");
    EXPECT_EQ(GetModemConnectionMaxSpeed(), 0.0);
    // The installed clock is shared beyond this test, so the manual one is taken out again;
    // otherwise the tests that follow would run on a clock that stands still.
    QRV_Clock::install(nullptr);
}

TEST(MainWindowStatus, SpeedsAreWrittenInTheChosenUnit) {
    struct Row {
        int unit;
        double rate;
        QString shown;
    };
    // Rates are bytes per second: 2000 * 8 / 1024 = 15.625, written 15.6kbit. The larger unit is
    // used before 1024 is reached: 128000 gives exactly 1000 kbit and is written 0.977Mbit, and
    // 1023 kByte becomes 0.999MByte. A negative rate counts as zero, and the unknown unit 7 is
    // treated like unit 0.
    const Row rows[] = {{0, 2000, "15.6kbit"},
                        {0, 128000, "0.977Mbit"},
                        {3, 2 * 1048576.0, "2MByte"},
                        {1, 1023.0 * 1024, "0.999MByte"},
                        {0, -5, "0kbit"},
                        {7, 2000, "15.6kbit"}};
    StatusRig rig;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown.toStdString());
        // The unit is not an argument of the formatting functions; they read it from this
        // preference, so it has to be set before each call.
        QRV_Framework_Preferences->setObject(QRV::number(row.unit), QStringLiteral("ZQR DataRate"));
        EXPECT_EQ(SpeedStringFromSize(row.rate), row.shown);
    }
    // Every speed text has one form; no speed reads the same whether measured or not yet known.
    const Row texts[] = {{0, 2000, "15.6 kbit/s"},
                         {0, 0, "0.0 kbit/s"},
                         {0, -5, "0.0 kbit/s"},
                         {1, 0, "0.0 kByte/s"},
                         {3, 2 * 1048576.0, "2 MByte/s"}};
    for (const Row& row : texts) {
        SCOPED_TRACE(row.shown.toStdString());
        QRV_Framework_Preferences->setObject(QRV::number(row.unit), QStringLiteral("ZQR DataRate"));
        // Unlike SpeedStringFromSize, this form puts a space before the unit, adds "/s" and writes
        // zero as "0.0". A rate of -5 gives "0kbit" there and "0.0 kbit/s" here.
        EXPECT_EQ(SpeedText(row.rate), row.shown);
    }
}

} // namespace MainWindowStatusTest
