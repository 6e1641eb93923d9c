// The profile editor with PIN protection over the modem simulator, as a user meets it: while the SIM's
// PIN lock is on, New, Edit and Delete open the PIN window and run only after the modem accepted the PIN;
// a wrong PIN asks again, Cancel forgets the command; the lock switched off while the window asks closes
// it and runs the command, the lock state gone closes it only. The SIM's IMSI, read from the modem,
// chooses the predefined profile. The answers are logged at level Trace, never the PIN.
#include "SubApp/ProfileEditor/QRV_Framework_Profile_Editor.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Module_ModemCLCK.h"
#include "Modules/QRV_Framework_PIN_Window.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_SIM_RegisterClasses.h"
#include "Project/ProjectTestKit.h"
#include "Sources/QRV_Project.h"
#include "support/ModemModulesTestRig.h"
#include "support/TestLogCapture.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace profile_editor_pin_test {

using List = _QRV_Framework_ProfileEditor_ProfileList;

// The application's project without its main window: its class list makes the PIN window.
class PINTestProject : public QRV_Project {
public:
    void QRV_Framework_Thread_PrepareRun() override {
        QRV_Framework_Project::QRV_Framework_Thread_PrepareRun();
    }
};

const QString kPIN = QStringLiteral("1357");

// A modem with a ready SIM whose PIN lock is on, the current modem of the project, and the editor's
// window over it with PIN protection on.
class Rig {
public:
    Rig() {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.pin = kPIN;
        scenario.pinLockEnabled = true;
        scenario.simStatus = QStringLiteral("ready");
        modem = std::make_unique<ModemModulesTestRig>(scenario);
        QString error;
        EXPECT_TRUE(modem->start(&error)) << error.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QRV_Framework_GetModem() == modem->node(); }, 20000));
        modem->node()->setBool(true, QRV_Framework_Modem_Initialized_Key);
        pinWindow = QRV_Framework_PIN_Window::shared();
        EXPECT_NE(pinWindow, nullptr);
    }
    ~Rig() {
        editor.reset();
        if (pinWindow) pinWindow->ClosePINWindow();
        const QString path = modem->node() ? modem->node()->GetPath() : QString();
        modem->stop();
        if (!path.isEmpty()) QRV_Framework_Storage::Class_RemoveNode(path);
    }
    void open() {
        editor = QRV_Framework_Profile_Editor::OpenWindow(nullptr, true);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->IsPINProtected());
    }
    template <class T = QWidget> T* control(const char* shortName) const {
        return editor->GetGUIObjects()->object<T>(QStringLiteral("QRV Profile Editor: ") +
                                                  QLatin1String(shortName));
    }
    QWidget* pinControl(const char* name) const {
        return pinWindow->GUIObjects() ? pinWindow->GUIObjects()->object<QWidget>(QString::fromLatin1(name))
                                       : nullptr;
    }
    bool asking() const {
        return pinWindow->IsOpen() && pinWindow->Mode() == QRV_Framework_PIN_Window::ModeQuery &&
               pinControl("PIN Entry: Window") && pinControl("PIN Entry: Window")->isVisible();
    }
    bool waitAsking() const {
        return QTest::qWaitFor([&] { return asking(); }, 20000);
    }
    bool waitClosed() const {
        return QTest::qWaitFor([&] { return !pinWindow->IsOpen(); }, 20000);
    }
    void submit(const QString& pin) {
        auto* entry = qobject_cast<QLineEdit*>(pinControl("PIN Entry: Entry"));
        ASSERT_TRUE(entry);
        entry->clear();
        QTest::keyClicks(entry, pin);
        auto* ok = qobject_cast<QAbstractButton*>(pinControl("PIN Entry: OK Button"));
        ASSERT_TRUE(ok && ok->isEnabled());
        ok->click();
    }
    QVariant lock() const { return modem->node()->objectForKey(QRV_Framework_SIM_PINEnabled_Key); }
    // Switches the SIM's PIN lock as the settings do, and waits until the modem node says so.
    void switchLock(bool on) {
        bool finished = false;
        QRV_Framework_Modem_ChangePINState(modem->node(), on, kPIN,
                                           [&](const QVariant&) { finished = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished && lock() == QVariant(on); }, 20000));
    }
    int attemptsOfPIN() { return int(modem->commandsStartingWith("AT+CPWD=").size()); }

    std::unique_ptr<ModemModulesTestRig> modem;
    QRV_Framework_PIN_Window* pinWindow = nullptr;
    std::unique_ptr<QRV_Framework_Profile_Editor> editor;
};

// Runs the scenario in the project's event loop and ends it afterwards.
template <class F> void runInProject(F scenario) {
    ProjectTestKit<PINTestProject> kit([] { QRV_Framework_SIM_RegisterClasses(); });
    EXPECT_TRUE(kit.runToEnd([&](PINTestProject&) { scenario(); }));
}

TEST(ProfileEditorPIN, NewEditAndDeleteNeedTheSIMPINWhileTheLockIsOn) {
    // What the user does while the PIN window asks: a PIN typed, Cancel, or the lock switched meanwhile.
    enum Step { Right, Wrong, Cancel, LockOff, LockGone };
    struct Row {
        const char* what;
        const char* button;
        bool lockOn;
        std::vector<Step> steps;
        bool runs;
        QStringList logged;
    };
    const Row rows[] = {
        {"the right PIN", "New Profile Button", true, {Right}, true, {"Ok"}},
        {"a wrong PIN asks again", "New Profile Button", true, {Wrong, Right}, true, {"Wrong", "Ok"}},
        {"cancelled", "New Profile Button", true, {Cancel}, false, {"Cancel"}},
        {"a wrong PIN, then cancelled",
         "New Profile Button",
         true,
         {Wrong, Cancel},
         false,
         {"Wrong", "Cancel"}},
        {"the lock switched off while asking", "New Profile Button", true, {LockOff}, true, {}},
        {"the lock state gone while asking", "New Profile Button", true, {LockGone}, false, {}},
        {"the lock off: nothing asked", "New Profile Button", false, {}, true, {}},
        {"Edit with the right PIN", "Edit Profile Button", true, {Right}, true, {"Ok"}},
        {"Delete, cancelled", "Delete Profile Button", true, {Cancel}, false, {"Cancel"}},
        {"Delete with the right PIN", "Delete Profile Button", true, {Right}, true, {"Ok"}},
    };
    runInProject([&] {
        ASSERT_TRUE(List::init()->StoreProfile(
            {{"Profile ID", "00000000000000a1"}, {"Name", "Work"}, {"GPRS", QVariantMap{{"APN", "work"}}}}));
        Rig rig;
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.lock() == QVariant(true); }, 20000));
        rig.open();
        auto* dropdown = rig.control<QComboBox>("Profiles Dropdown");
        // The IMSI the modem reported picks its network's profile.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return dropdown->count() == 2 && dropdown->itemText(0) == "Nordwelle Mobil Data"; },
            20000));

        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            if (rig.editor->IsEditMode()) rig.editor->DiscardProfileChanges();
            if (rig.lock() != QVariant(row.lockOn)) rig.switchLock(row.lockOn);
            dropdown->setCurrentIndex(dropdown->findText("Work"));
            rig.editor->GUIAction(dropdown);
            auto* button = rig.control<QAbstractButton>(row.button);
            ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 20000));
            const int attempts = rig.attemptsOfPIN();
            TestLogCapture log;
            button->click();
            for (const Step step : row.steps) {
                ASSERT_TRUE(rig.waitAsking()) << "the PIN window asks";
                EXPECT_FALSE(rig.editor->IsEditMode()) << "nothing runs before the PIN";
                EXPECT_TRUE(rig.editor->IsPINQueryPending());
                switch (step) {
                case Right:
                    rig.submit(kPIN);
                    break;
                case Wrong:
                    rig.submit(QStringLiteral("9999"));
                    // Asked again once the modem refused it: the window closes and opens again.
                    ASSERT_TRUE(QTest::qWaitFor([&] { return log.count("Wrong") == 1; }, 20000));
                    break;
                case Cancel:
                    qobject_cast<QAbstractButton*>(rig.pinControl("PIN Entry: Cancel Button"))->click();
                    break;
                case LockOff:
                    rig.switchLock(false);
                    break;
                case LockGone:
                    rig.modem->node()->removeObjectForKey(QRV_Framework_SIM_PINEnabled_Key);
                    break;
                }
            }
            const bool ran = QTest::qWaitFor(
                [&] {
                    const QString button = QString::fromLatin1(row.button);
                    if (button.startsWith("Delete")) return dropdown->findText("Work") < 0;
                    return rig.editor->IsEditMode();
                },
                row.runs ? 20000 : 300);
            EXPECT_EQ(ran, row.runs);
            EXPECT_TRUE(rig.waitClosed());
            EXPECT_FALSE(rig.editor->IsPINQueryPending());
            if (row.runs || row.steps.empty() || row.steps.back() == Cancel) {
                EXPECT_FALSE(rig.editor->HasPendingAction());
            }
            QStringList answers;
            for (const QString& message : log.messages(QRV_Log_Trace))
                if (message == "Ok" || message == "Wrong" || message == "Cancel") answers << message;
            EXPECT_EQ(answers, row.logged);
            EXPECT_EQ(log.count(kPIN), 0) << "the PIN is never logged";
            const int rightOrWrong = int(std::count_if(row.steps.begin(), row.steps.end(),
                                                       [](Step s) { return s == Right || s == Wrong; }));
            EXPECT_EQ(rig.attemptsOfPIN() - attempts, rightOrWrong)
                << "each PIN typed is checked by the modem";
            if (std::find(row.steps.begin(), row.steps.end(), LockGone) != row.steps.end()) {
                EXPECT_FALSE(rig.control("New Profile Button")->isEnabled())
                    << "nothing is allowed while the lock state is unknown";
                rig.modem->node()->setBool(true, QRV_Framework_SIM_PINEnabled_Key);
            }
        }
        // A wrong PIN did not cost the SIM an attempt for good: the right one reset the count.
        EXPECT_EQ(rig.modem->sim().state().pin, kPIN);

        // An answer the query never gives runs nothing.
        TestLogCapture log;
        rig.editor->PINProtectedAction(&QRV_Framework_Profile_Editor::CreateNewProfile);
        ASSERT_TRUE(rig.waitAsking());
        rig.editor->PINQueryComplete(7);
        EXPECT_FALSE(rig.editor->IsEditMode());
        EXPECT_FALSE(rig.editor->HasPendingAction());
        EXPECT_TRUE(log.messages(QRV_Log_Trace).contains("???"));
    });
}

} // namespace profile_editor_pin_test
