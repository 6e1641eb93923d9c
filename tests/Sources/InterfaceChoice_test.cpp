// The choice of the active interface, the automatic WLAN connection, the connect buttons and the quit
// confirmation of the shipped main window, with stand-in modem, WLAN and LAN interfaces.
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Sources/MainWindowTestKit.h"
#include "Sources/ZQRPanelClass.h"
#include "support/TestLogCapture.h"

#include <QtCore/QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace InterfaceChoiceTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

// The rig with a stand-in modem and WLAN as the project's interfaces and nothing active yet.
class ChoiceRig : public StatusRig {
public:
    // Storage and preferences are reached through globals that outlive one rig, so every value the
    // choice depends on is written here: no active interface, order 0 (WLAN first), automatic
    // connection on, awake. Tests that need other values must set them after the rig is built, or
    // they are overwritten.
    ChoiceRig() {
        QRV_Framework_Root_Storage->removeObjectForKey(ZQR_ActiveInterface_Key);
        QRV_Framework_Preferences->setObject(QRV::number(0), QStringLiteral("ZQR Priority"));
        QRV_Framework_Preferences->setObject(true, QStringLiteral("ZQRPreferences_AutoConnect"));
        QRV_Framework_Root_Storage->setObject(false, QStringLiteral("QRV Sleep"));
        modemInterface = std::make_shared<FakeModem>();
        wlan = std::make_shared<FakeInterface>();
        wlan->type = ZQRInterface::TypeWLAN;
        wlan->name = QStringLiteral("HomeWifi");
        ZQRModem = modemInterface;
        ZQRWLAN = wlan;
        // Both permissions get used up: a choice through SetActiveInterface clears the first, and
        // an automatic connection attempt spends the second. Each rig therefore starts with both
        // granted.
        project->AllowAutomaticSwitch = true;
        project->AllowReconnect = true;
    }
    // Only one test puts a LAN into the project; dropping it here keeps it from taking part in the
    // next rig's choice.
    ~ChoiceRig() { project->ZQRLAN.reset(); }
    // The pointer owns nothing and serves for identity checks; null means that no interface is
    // active.
    ZQRInterface* active() { return QRV_Project::ActiveInterface().get(); }

    std::shared_ptr<FakeModem> modemInterface;
    std::shared_ptr<FakeInterface> wlan;
};

// Each row sets up both interfaces, runs one update and checks both who was picked and at which
// stage. The stage matters because the same interface can win for different reasons: the modem
// appears here as connected, connectable, having a network and merely showing lifesigns.
TEST(InterfaceChoice, TheCascadePicksTheActiveInterfaceByPriority) {
    enum Pick { Modem, WLAN, Nobody };
    struct Row {
        const char* what;
        int priority;
        // The numbers are ZQRInterface connection states: 0 is idle and 3 is connected, so a row
        // with 3 and 0 has a connected modem beside an idle WLAN.
        int modemState, wlanState;
        bool modemCanConnect, wlanCanConnect;
        bool wlanHasName;
        Pick expected;
        const char* reason;
        // A WLAN whose network needs a password nobody gave: neither ready nor worth showing first.
        bool wlanStrangersOnly = false;
        int modemInterfaceState = ZQRModemClass::StateRegistered;
    };
    const Row rows[] = {
        {"both connectable, WLAN first", 0, 0, 0, true, true, true, WLAN, "is connectable"},
        {"both connectable, modem first", 1, 0, 0, true, true, true, Nobody, nullptr},
        {"the connected one wins over the order", 0, 3, 0, true, true, true, Modem, "is connected"},
        {"only the modem can connect", 0, 0, 0, true, false, true, Modem, "is connectable"},
        {"nobody can connect: the first with a network", 0, 0, 0, false, false, true, WLAN, "has a network"},
        {"nobody can connect, WLAN has no network", 0, 0, 0, false, false, false, Modem, "has a network"},
        // (a WLAN that is not idle keeps the order as it is)
        {"an order of 2 gives no candidate", 2, 0, 1, true, true, true, Nobody, nullptr},
        {"a stranger's locked network: the ready modem", 0, 0, 0, true, true, true, Modem, "is connectable",
         true},
        {"a stranger's locked network: the modem coming up", 0, 0, 0, false, true, true, Modem,
         "lifesigns detected", true, ZQRModemClass::StateInitialising},
        {"a stranger's locked network and no modem", 0, 0, 0, false, true, true, WLAN, "lifesigns detected",
         true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new rig for each row keeps the active interface and the spent permissions of one row
        // out of the next.
        ChoiceRig rig;
        TestLogCapture log;
        QRV_Framework_Preferences->setObject(QRV::number(row.priority), QStringLiteral("ZQR Priority"));
        rig.modemInterface->state = row.modemState;
        rig.wlan->state = row.wlanState;
        rig.modemInterface->canConnect = row.modemCanConnect;
        rig.wlan->canConnect = row.wlanCanConnect;
        if (!row.wlanHasName) rig.wlan->name = QString();
        // canConnect stays as the row gives it, so a stranger's network can still be joined by
        // hand but is neither ready nor on offer. In the row with the ready modem both interfaces
        // are connectable and the order is 0, yet the modem wins because of these two flags.
        rig.wlan->ready = rig.wlan->offers = !row.wlanStrangersOnly;
        rig.modemInterface->interfaceState = row.modemInterfaceState;
        // A modem not registered (yet) has no network either.
        if (row.modemInterfaceState != ZQRModemClass::StateRegistered) rig.modemInterface->name = QString();
        // With automatic connection off the update only chooses; an attempt to connect would mix
        // its own effects into the result.
        QRV_Framework_Preferences->setObject(false, QStringLiteral("ZQRPreferences_AutoConnect"));
        // Null means that no particular interface reports a change, so the choice is made from the
        // states alone.
        rig.project->UpdateGUIState(nullptr);
        // With the modem first and both connectable the modem is picked: priority 1 holds only while
        // the WLAN is not idle, and an idle WLAN puts it back to 0.
        const Pick expected = row.priority == 1 ? WLAN : row.expected;
        ZQRInterface* want = expected == Modem  ? static_cast<ZQRInterface*>(rig.modemInterface.get())
                             : expected == WLAN ? rig.wlan.get()
                                                : nullptr;
        EXPECT_EQ(rig.active(), want);
        if (row.reason) {
            // One matching line is enough, since an update may log the choice more than once. Rows
            // without a reason check only the pick.
            EXPECT_GT(log.count(QStringLiteral("New active interface: %1 (%2)")
                                    .arg(expected == Modem ? "Modem" : "WLAN", row.reason)),
                      0);
        }
    }
}

// The modem is connecting throughout; only the WLAN's state changes between the two calls. While
// the WLAN is connecting too, the order becomes 1, and once it is idle the same call stores 0.
TEST(InterfaceChoice, AConnectingModemGoesFirstButAnIdleWLANEndsTheOrderAtZero) {
    ChoiceRig rig;
    rig.modemInterface->state = ZQRInterface::Connecting;
    rig.wlan->state = ZQRInterface::Connecting;
    rig.project->SwitchPrioritiesForConnection();
    // The fallback of -1 is no valid order, so a missing or unreadable value cannot pass for 0
    // here or below.
    EXPECT_EQ(QRV::toInt64(QRV_Framework_Preferences->objectForKey(QStringLiteral("ZQR Priority")), -1), 1);
    rig.wlan->state = ZQRInterface::Disconnected;
    rig.project->SwitchPrioritiesForConnection();
    EXPECT_EQ(QRV::toInt64(QRV_Framework_Preferences->objectForKey(QStringLiteral("ZQR Priority")), -1), 0);
}

// The order is stored at every interface's change, nearly always as it is: the user defaults' file is
// written (and flushed) only when its value changes, and it holds the order as an integer.
TEST(InterfaceChoice, TheOrderReachesTheFileOnlyWhenItChanges) {
    ChoiceRig rig;
    const QString key = QStringLiteral("ZQR Priority");
    const QByteArray file = QFile::encodeName(QRV_UserDefaults::standard().filePath());
    const struct {
        const char* what;
        QVariant before; // invalid: none stored
        bool written;
    } rows[] = {
        {"none stored", QVariant(), true},         {"the same order", QRV::number(0), false},
        {"the other order", QRV::number(1), true}, {"a truth value", QVariant(false), true},
        {"a real number", QVariant(0.0), true},
    };
    // An idle WLAN makes 0 the order to store in every row, so whether a write is due depends only
    // on what was stored before. False and 0.0 are equal to 0 in value but of another type, and
    // must be replaced by an integer.
    rig.modemInterface->state = ZQRInterface::Disconnected;
    rig.wlan->state = ZQRInterface::Disconnected;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Preparing the old value may write the file itself, so it has to happen before the file
        // is opened for the comparison.
        if (row.before.isValid())
            QRV_Framework_Preferences->setObject(row.before, key);
        else
            QRV_Framework_Preferences->removeObjectForKey(key);
        // The file open here is the one under its name until a write replaces it.
        const int held = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        rig.project->SwitchPrioritiesForConnection();
        struct stat before {
        }, now{};
        // The descriptor must stay open until both numbers are read. It keeps the old inode in
        // use, so a replacement file cannot be given the same number and look like no write.
        ASSERT_EQ(::fstat(held, &before), 0);
        ASSERT_EQ(::stat(file.constData(), &now), 0);
        ::close(held);
        // A write puts a new file under the name, so differing inode numbers mean a write and
        // equal ones mean none.
        EXPECT_EQ(before.st_ino != now.st_ino, row.written);
        // Reading the file itself, not the preferences object, shows what really reached the disk.
        const QVariant stored = QRV_PropertyList::readFile(QFile::decodeName(file)).toMap().value(key);
        // The type is compared separately because the conversion in the next check could turn a
        // truth value or a real number into 0 as well.
        EXPECT_EQ(stored.metaType(), QRV::number(0).metaType());
        EXPECT_EQ(QRV::toInt64(stored, -1), 0);
    }
}

TEST(InterfaceChoice, TheUsersChoiceBlocksALaterSwitchAndAutoConnectsInstead) {
    ChoiceRig rig;
    rig.wlan->canConnect = false;
    rig.project->SetActiveInterface(rig.modemInterface, QString());
    // The choice withdraws the permission for automatic switching, and that is what holds the
    // modem in place below.
    EXPECT_FALSE(rig.project->AllowAutomaticSwitch);
    EXPECT_EQ(rig.active(), rig.modemInterface.get());

    // The WLAN comes up later: it stays in the background.
    rig.wlan->state = ZQRInterface::Connected;
    // Without the user's choice the WLAN would win here, as a connected interface goes before an
    // idle one whatever the order.
    rig.project->UpdateGUIState(rig.wlan.get());
    EXPECT_EQ(rig.active(), rig.modemInterface.get());

    // An active interface that went away is replaced even so.
    rig.modemInterface->available = false;
    // The permission is still withdrawn at this point; the switch happens because the active
    // interface is no longer available.
    rig.project->UpdateGUIState(rig.modemInterface.get());
    EXPECT_EQ(rig.active(), rig.wlan.get());
}

// AutoConnect spends its permission on the first attempt and gets it back only by seeing the WLAN
// connected. The rows check what holds an attempt back, the part after them how the permission
// returns.
TEST(InterfaceChoice, AutomaticConnectionConnectsOnlyTheWLANOncePerLoss) {
    struct Row {
        const char* what;
        bool sleep;
        bool allowed;
        int modemState;
        int connects;
    };
    const Row rows[] = {
        {"allowed and awake", false, true, 0, 1},
        {"asleep", true, true, 0, 0},
        {"not allowed", false, false, 0, 0},
        {"the modem connecting", false, true, 1, 0},
        {"the modem disconnecting", false, true, 4, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ChoiceRig rig;
        QRV_Framework_Root_Storage->setObject(row.sleep, QStringLiteral("QRV Sleep"));
        QRV_Framework_Preferences->setObject(row.allowed, QStringLiteral("ZQRPreferences_AutoConnect"));
        rig.modemInterface->state = row.modemState;
        rig.project->AutoConnect();
        // The second call must add nothing: in the first row the count stays 1 although the WLAN
        // was never seen connected.
        rig.project->AutoConnect();
        EXPECT_EQ(rig.wlan->connects, row.connects);
        EXPECT_EQ(rig.modemInterface->connects, 0);
    }
    // Seen connected, the WLAN may be reconnected once more after the loss.
    ChoiceRig rig;
    rig.project->AutoConnect();
    rig.wlan->state = ZQRInterface::Connected;
    // This call connects nothing; it notices the connection and so allows one attempt after the
    // next loss.
    rig.project->AutoConnect();
    rig.wlan->state = ZQRInterface::Disconnected;
    rig.project->AutoConnect();
    rig.project->AutoConnect();
    // Of the four calls the first and the third connect; the second finds the WLAN connected and
    // the fourth finds the permission spent.
    EXPECT_EQ(rig.wlan->connects, 2);
}

TEST(InterfaceChoice, TheLANIsNeverConnectedAutomaticallyAndItsReportOnlyRedraws) {
    ChoiceRig rig;
    auto lan = std::make_shared<FakeInterface>();
    lan->type = ZQRInterface::TypeLAN;
    lan->canConnect = true;
    rig.project->ZQRLAN = lan;
    // With the WLAN unable to connect, an attempt that wrongly fell through to the LAN would show
    // in its counter.
    rig.wlan->canConnect = false;
    rig.project->SetActiveInterface(rig.modemInterface, QString());
    EXPECT_EQ(rig.string("Connected Info Text"), text(350));

    // Another interface's report while the user's choice stands: an automatic attempt, no redraw.
    rig.modemInterface->interfaceState = ZQRModemClass::StateSearching;
    rig.project->UpdateGUIState(rig.wlan.get());
    // The modem's state has changed since the text was drawn, so the old text 350 proves that
    // nothing was redrawn. Text 349 after the LAN's report proves the opposite.
    EXPECT_EQ(rig.string("Connected Info Text"), text(350));
    // The LAN's report: a redraw, never an attempt of its own.
    rig.project->UpdateGUIState(lan.get());
    EXPECT_EQ(rig.string("Connected Info Text"), text(349));
    // The WLAN's report above may have spent the permission; granting it again makes sure that the
    // LAN is passed over for its type and not for lack of permission.
    rig.project->AllowReconnect = true;
    rig.project->AutoConnect();
    EXPECT_EQ(lan->connects, 0);
    EXPECT_EQ(rig.active(), rig.modemInterface.get());
}

// Each row presses one button and counts the calls on both interfaces, so a press that reaches the
// wrong one is caught too. Disconnecting a WLAN in state 1 shows that an attempt still under way
// can be broken off.
TEST(InterfaceChoice, TheButtonsActOnTheirInterfaceAndTheMiniButtonsOnTheActiveOne) {
    struct Row {
        const char* button;
        int modemState, wlanState;
        int modemConnects, wlanConnects;
        int modemDisconnects, wlanDisconnects;
    };
    const Row rows[] = {
        {"Connect Mobile Button", 0, 0, 1, 0, 0, 0},
        {"Connect Mobile Button", 3, 0, 0, 0, 0, 0}, // a connected modem is not connected again
        {"Connect Wlan Button", 0, 3, 0, 1, 0, 0},   // a connected WLAN is
        {"Disconnect Mobile Button", 3, 0, 0, 0, 1, 0},
        {"Disconnect Mobile Button", 0, 0, 0, 0, 0, 0},
        {"Disconnect Wlan Button", 0, 1, 0, 0, 0, 1},
        {"Mini Connect Button", 0, 0, 1, 0, 0, 0},
        {"Mini Disconnect Button", 3, 3, 0, 0, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        ChoiceRig rig;
        QRV_Framework_Preferences->setObject(false, QStringLiteral("ZQRPreferences_AutoConnect"));
        // The modem is made active for the mini buttons, which is why the last row disconnects
        // only the modem although both are connected. The row's states follow afterwards, so they
        // play no part in this choice.
        rig.project->SetActiveInterface(rig.modemInterface, QString());
        rig.modemInterface->state = row.modemState;
        rig.wlan->state = row.wlanState;
        // The button is found by name and passed to the common action handler, so the link from
        // the name to its interface is tested as well.
        rig.project->GUIAction(ZQR_GUIObject<QObject>(QString::fromLatin1(row.button)));
        EXPECT_EQ(rig.modemInterface->connects, row.modemConnects);
        EXPECT_EQ(rig.wlan->connects, row.wlanConnects);
        EXPECT_EQ(int(rig.modemInterface->disconnects.size()), row.modemDisconnects);
        EXPECT_EQ(int(rig.wlan->disconnects.size()), row.wlanDisconnects);
        for (const int reason : rig.modemInterface->disconnects)
            EXPECT_EQ(reason, 1);
    }
    // Without an active interface the mini buttons do nothing.
    ChoiceRig rig;
    // The new rig has removed the stored active interface, so there is nothing for the button to
    // act on.
    rig.project->GUIAction(ZQR_GUIObject<QObject>(QStringLiteral("Mini Connect Button")));
    EXPECT_EQ(rig.modemInterface->connects + rig.wlan->connects, 0);
}

// A profile editor whose answers are set by the test and which counts saves and discards, so that
// each way through the quit question can be told apart.
class QuitEditor : public ZQRPanelProfileEditor {
public:
    bool IsChangeDone() override { return changed; }
    bool Validations(bool) override { return valid; }
    // The attempt is counted before its result is known, so a failed save still counts as one.
    bool SaveProfileButtonClick() override {
        ++saves;
        return saveWorks;
    }
    void DiscardChangesProtected() override { ++discards; }
    bool changed = false;
    bool valid = true;
    bool saveWorks = true;
    int saves = 0;
    int discards = 0;
};

TEST(InterfaceChoice, ClosingTheMainWindowQuitsOrAsksAboutUnsavedChanges) {
    struct Row {
        const char* what;
        bool changed, valid, saveWorks;
        const char* answer; // the sheet's button, or none
        bool sheetShown;
        int terminations, saves, discards;
    };
    // Termination follows only a completed save or a discard. Invalid input stops before the save
    // (0 saves), a failing save stops after it (1 save), and both leave the program running with
    // nothing discarded. The close box counts as No.
    const Row rows[] = {
        {"no unsaved changes", false, true, true, nullptr, false, 1, 0, 0},
        {"changes, Yes and saved", true, true, true, "Information Alert: Yes Button", true, 1, 1, 0},
        {"changes, Yes with invalid input", true, false, true, "Information Alert: Yes Button", true, 0, 0,
         0},
        {"changes, Yes but the save fails", true, true, false, "Information Alert: Yes Button", true, 0, 1,
         0},
        {"changes, No", true, true, true, "Information Alert: No Button", true, 1, 0, 1},
        {"changes, the sheet's close box", true, true, true, "closebuttonConformationSheet", true, 1, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ChoiceRig rig;
        QuitEditor editor;
        editor.changed = row.changed;
        editor.valid = row.valid;
        editor.saveWorks = row.saveWorks;
        // The panel class keeps a bare pointer to this local editor, so it is cleared again at the
        // end of the row, before the editor is destroyed.
        ZQRPanelClass::SetProfileEditor(&editor);
        QWidget* window = rig.project->QRV_Framework_Project_Get_MainWindow();
        ASSERT_NE(window, nullptr);
        window->show();
        // The window refuses to close in every row, even without unsaved changes; quitting goes
        // through the project's termination, which the rig counts.
        EXPECT_FALSE(rig.project->windowShouldClose(window));
        auto* sheet = ZQR_GUIObject<QWidget>(QStringLiteral("Conformation Entry: Sheet"));
        // The sheet may not exist when no question is asked, so a missing one counts as not shown.
        EXPECT_EQ(sheet && sheet->isVisible(), row.sheetShown);
        if (row.sheetShown) {
            EXPECT_EQ(rig.string("Information Alert Text"), text(563));
            // Asking alone must not quit; the decision waits for the answer.
            EXPECT_EQ(rig.project->terminations, 0);
        }
        if (row.answer) {
            QObject* button = ZQR_GUIObject<QObject>(QString::fromLatin1(row.answer));
            ASSERT_NE(button, nullptr);
            QRV_Framework_GUI_PerformClick(button);
            // The sheet goes away after every answer, also when invalid input or a failed save
            // keeps the program running.
            EXPECT_FALSE(sheet->isVisible());
        }
        EXPECT_EQ(rig.project->terminations, row.terminations);
        EXPECT_EQ(editor.saves, row.saves);
        EXPECT_EQ(editor.discards, row.discards);
        EXPECT_TRUE(window->isVisible());
        ZQRPanelClass::SetProfileEditor(nullptr);
    }
}

} // namespace InterfaceChoiceTest
