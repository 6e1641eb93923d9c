// The profile editor with its PIN protection switched on (the build has it off), over the modem simulator:
// while the SIM's PIN lock is on, New opens the PIN window and runs only after the modem accepted the
// PIN; Cancel forgets the command; with the lock off nothing is asked.
#include "Sources/LowerPanel/Profiles/ZQR_Profile_Editor.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_PIN_Window.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_SIM_RegisterClasses.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Project/ProjectTestKit.h"
#include "Sources/QRV_Project.h"
#include "support/ModemModulesTestRig.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

namespace profile_pin_test {

// The tests run on this project instead of QRV_Project itself. The qualified call in its override
// goes straight to QRV_Framework_Project, so anything QRV_Project adds to this step is left out.
class PINTestProject : public QRV_Project {
public:
    void QRV_Framework_Thread_PrepareRun() override {
        QRV_Framework_Project::QRV_Framework_Thread_PrepareRun();
    }
};

const QString kPIN = QStringLiteral("2468");

class Rig {
public:
    // Brings up the simulated modem with the lock on or off, then builds the editor. The waits in
    // between keep that order: the editor is initialised only once the framework has the modem and
    // its node shows the wanted lock state.
    explicit Rig(bool lockOn) {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.pin = kPIN;
        scenario.pinLockEnabled = lockOn;
        scenario.simStatus = QStringLiteral("ready");
        modem = std::make_unique<ModemModulesTestRig>(scenario);
        QString error;
        EXPECT_TRUE(modem->start(&error)) << error.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QRV_Framework_GetModem() == modem->node(); }, 20000));
        modem->node()->setBool(true, QRV_Framework_Modem_Initialized_Key);
        // Waiting here keeps the editor from being initialised before the lock state is known,
        // which would leave the test's result to timing.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return modem->node()->objectForKey(QRV_Framework_SIM_PINEnabled_Key) == QVariant(lockOn); },
            20000));
        pinWindow = QRV_Framework_PIN_Window::shared();
        QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
        editor = std::make_unique<ZQR_Profile_Editor>();
        editor->SetPINProtected(true);
        // The set of controls is empty: the tests call the editor's commands directly and watch
        // its state instead of clicking its buttons.
        editor->InitWithGUIObjects(std::make_shared<QRV_Framework_GUIObjects>(), nullptr);
    }
    // The editor goes first, while the modem and the PIN window still exist. The node's path is
    // copied before stop(), because it is needed afterwards to take the node out of the storage,
    // so that the next rig does not meet it.
    ~Rig() {
        editor.reset();
        if (pinWindow) pinWindow->ClosePINWindow();
        const QString path = modem->node() ? modem->node()->GetPath() : QString();
        modem->stop();
        if (!path.isEmpty()) QRV_Framework_Storage::Class_RemoveNode(path);
        QFile::remove(QRV_Framework_UserFilePath(QStringLiteral("Profiles")));
    }
    // Null while the window has no controls, so callers either poll for the control or assert on
    // it.
    QWidget* pinControl(const char* name) const {
        return pinWindow->GUIObjects() ? pinWindow->GUIObjects()->object<QWidget>(QString::fromLatin1(name))
                                       : nullptr;
    }
    bool waitAsking() const {
        return QTest::qWaitFor(
            [&] {
                // Being open is not enough: the window must be in query mode and visible. The
                // pointer is tested before isVisible(), as the control may not exist yet while
                // this is polled.
                return pinWindow->IsOpen() && pinWindow->Mode() == QRV_Framework_PIN_Window::ModeQuery &&
                       pinControl("PIN Entry: Window") && pinControl("PIN Entry: Window")->isVisible();
            },
            20000);
    }
    // Types the PIN with key events, as a user would, and needs an enabled OK button. A failed
    // ASSERT leaves only this helper, so the calling test still goes on to its next wait.
    void submit(const QString& pin) {
        auto* entry = qobject_cast<QLineEdit*>(pinControl("PIN Entry: Entry"));
        ASSERT_TRUE(entry);
        entry->clear();
        QTest::keyClicks(entry, pin);
        auto* ok = qobject_cast<QAbstractButton*>(pinControl("PIN Entry: OK Button"));
        ASSERT_TRUE(ok && ok->isEnabled());
        ok->click();
    }
    bool waitNewForm() const {
        return QTest::qWaitFor([&] { return editor->IsNewProfile(); }, 20000);
    }

    std::unique_ptr<ModemModulesTestRig> modem;
    // Not owned: the window is shared and may be null, so the destructor only closes it.
    QRV_Framework_PIN_Window* pinWindow = nullptr;
    std::unique_ptr<ZQR_Profile_Editor> editor;
};

// Runs a scenario inside a running project. The scenario must return void, because the ASSERT
// macros in it leave with a plain return; that ends the scenario but not the project.
template <class F> void runInProject(F scenario) {
    ProjectTestKit<PINTestProject> kit([] { QRV_Framework_SIM_RegisterClasses(); });
    EXPECT_TRUE(kit.runToEnd([&](PINTestProject&) { scenario(); }));
}

} // namespace profile_pin_test

using namespace profile_pin_test;

TEST(ProfileEditorPINProtection, NewWaitsForTheRightPINWhileTheLockIsOn) {
    runInProject([] {
        Rig rig(true);
        ASSERT_NE(rig.pinWindow, nullptr);
        // Capturing starts after the rig is built, so the count at the end covers asking for the
        // PIN and submitting it, not the start of the modem.
        TestLogCapture log;
        rig.editor->PINProtectedAction(&ZQR_Profile_Editor::CreateNewProfile);
        ASSERT_TRUE(rig.waitAsking());
        EXPECT_FALSE(rig.editor->IsNewProfile()) << "nothing runs before the PIN";
        // The lock's state told again (still on) proves nothing: the command still waits for the PIN.
        rig.editor->PINStateChanged(QVariant(true));
        // Two rounds of events give a command that was wrongly queued the chance to run; without
        // them the check below could pass too early.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_FALSE(rig.editor->IsNewProfile());
        EXPECT_TRUE(rig.pinWindow->IsOpen());
        rig.submit(kPIN);
        EXPECT_TRUE(rig.waitNewForm());
        EXPECT_EQ(rig.editor->GetEditMode(), ZQR_Profile_Editor::EditModeProfile);
        EXPECT_EQ(log.count(kPIN), 0) << "the PIN is never logged";
    });
}

TEST(ProfileEditorPINProtection, CancelForgetsTheCommand) {
    runInProject([] {
        Rig rig(true);
        ASSERT_NE(rig.pinWindow, nullptr);
        TestLogCapture log;
        rig.editor->PINProtectedAction(&ZQR_Profile_Editor::CreateNewProfile);
        ASSERT_TRUE(rig.waitAsking());
        auto* cancel = qobject_cast<QAbstractButton*>(rig.pinControl("PIN Entry: Cancel Button"));
        ASSERT_TRUE(cancel);
        cancel->click();
        // The log line is the sign that the click was handled. The short wait after it leaves time
        // for a command that was not forgotten to show itself.
        ASSERT_TRUE(log.waitFor(QStringLiteral("Cancel"), 20000));
        QTest::qWait(50);
        EXPECT_FALSE(rig.editor->IsNewProfile());
    });
}

TEST(ProfileEditorPINProtection, WithTheLockOffNothingIsAsked) {
    runInProject([] {
        Rig rig(false);
        rig.editor->PINProtectedAction(&ZQR_Profile_Editor::CreateNewProfile);
        EXPECT_TRUE(rig.waitNewForm());
        // A null window counts as not asked. The check comes after the form has appeared, when the
        // command has already run.
        EXPECT_FALSE(rig.pinWindow && rig.pinWindow->IsOpen());
    });
}
