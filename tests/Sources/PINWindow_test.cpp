// The PIN window over the modem simulator, as a user meets it: a SIM that asks for its PIN opens the
// window as soon as its modem is the current one; a wrong PIN brings it back, the right one unlocks the
// SIM; a PIN saved with the box on is in the secret store only once the SIM took it and is filled in (not
// sent) the next time; three wrong PINs ask for the PUK, which takes a new PIN typed twice alike. The
// PINs never appear in the log.
#include "AT/QRV_Framework_Modem.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_PIN_Save.h"
#include "Modules/QRV_Framework_PIN_Window.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_SIM_RegisterClasses.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Security/QRV_Security.h"
#include "Project/ProjectTestKit.h"
#include "Sources/QRV_Project.h"
#include "support/ModemModulesTestRig.h"
#include "support/TestLogCapture.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

namespace PINWindowTest {

// The application's project without its main window: the framework makes the PIN window through the
// project's class list and the project's hooks fill in the attempts.
class PINTestProject : public QRV_Project {
public:
    void QRV_Framework_Thread_PrepareRun() override {
        QRV_Framework_Project::QRV_Framework_Thread_PrepareRun();
    }
};

// A modem whose SIM asks for its PIN (or as told), started once the project runs; the project's device
// selection makes it the current modem.
class PINRig {
public:
    explicit PINRig(const QString& pin = QStringLiteral("1234")) {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.simStatus = QStringLiteral("pin");
        scenario.pin = pin;
        modem = std::make_unique<ModemModulesTestRig>(scenario);
        QString error;
        EXPECT_TRUE(modem->start(&error)) << error.toStdString();
        window = QRV_Framework_PIN_Window::shared();
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QRV_Framework_GetModem() == modem->node(); }, 20000));
        modem->node()->setBool(true, QRV_Framework_Modem_Initialized_Key);
    }
    ~PINRig() {
        if (window) window->ClosePINWindow();
        const QString path = modem->node() ? modem->node()->GetPath() : QString();
        modem->stop();
        if (!path.isEmpty()) QRV_Framework_Storage::Class_RemoveNode(path);
    }
    QString text(const char* name) {
        auto* view = window->GUIObjects()->object<QRV_Framework_GUI_TextView>(QString::fromLatin1(name));
        return view ? view->string() : QStringLiteral("<missing>");
    }
    QLineEdit* field(const char* name) {
        return window->GUIObjects()->object<QLineEdit>(QString::fromLatin1(name));
    }
    QWidget* widget(const char* name) {
        return window->GUIObjects()->object<QWidget>(QString::fromLatin1(name));
    }
    bool waitOpen(int mode) {
        return QTest::qWaitFor(
            [&] {
                return window->IsOpen() && window->Mode() == mode && window->GUIObjects() &&
                       widget(mode == 1 ? "PUK Entry: Window" : "PIN Entry: Window")->isVisible();
            },
            30000);
    }
    bool waitCPIN(int state) {
        return QTest::qWaitFor(
            [&] {
                return QRV::toInt64(modem->node()->objectForKey(QRV_Framework_SIM_CPIN_Key), -1) == state;
            },
            30000);
    }
    // Types the PIN as a user does and presses OK.
    void submitPIN(const QString& pin, bool save = false) {
        field("PIN Entry: Entry")->clear();
        QTest::keyClicks(field("PIN Entry: Entry"), pin);
        auto* box = window->GUIObjects()->object<QRV_Button>(QStringLiteral("PIN Entry: Save PIN Checkbox"));
        if (box && box->state() != int(save)) box->click();
        ASSERT_TRUE(widget("PIN Entry: OK Button")->isEnabled());
        qobject_cast<QAbstractButton*>(widget("PIN Entry: OK Button"))->click();
    }
    int pinCommands() {
        int count = 0;
        for (const QByteArray& command : modem->sim().receivedCommands())
            if (command.startsWith("AT+CPIN=")) ++count;
        return count;
    }

    std::unique_ptr<ModemModulesTestRig> modem;
    QRV_Framework_PIN_Window* window = nullptr;
};

// The state text as the window shows it: the count filled in, the brackets gone.
QString stateText(int number, int remaining) {
    return QRV_Format(QRV_Framework_GetString(number).toUtf8().constData(), qint64(remaining))
        .remove(u'[')
        .remove(u']');
}

std::optional<QByteArray> savedPIN() {
    return QRV_Security::findSecret(QRV_Framework_PIN_Save::ServiceName(), QRV_Framework_PIN_Save::Account());
}

// Runs the scenario in the project's event loop and ends it afterwards.
template <class F> void runInProject(F scenario) {
    ProjectTestKit<PINTestProject> kit([] { QRV_Framework_SIM_RegisterClasses(); });
    EXPECT_TRUE(kit.runToEnd([&](PINTestProject&) { scenario(); }));
}

TEST(PINWindow, AWrongPINThenTheRightOneUnlocksTheSIMAndNoPINIsLogged) {
    TestLogCapture log;
    runInProject([&] {
        QRV_Security::removeSecret(QRV_Framework_PIN_Save::ServiceName(), QRV_Framework_PIN_Save::Account());
        PINRig rig(QStringLiteral("5791"));
        ASSERT_TRUE(rig.waitOpen(QRV_Framework_PIN_Window::ModePIN));
        EXPECT_EQ(rig.text("PIN State"), stateText(55, 3));
        EXPECT_EQ(rig.text("PIN Error"), QString());
        // Masked, and OK only for 4 to 8 digits.
        EXPECT_EQ(rig.field("PIN Entry: Entry")->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(rig.widget("PIN Entry: OK Button")->isEnabled());
        QTest::keyClicks(rig.field("PIN Entry: Entry"), "123");
        EXPECT_FALSE(rig.widget("PIN Entry: OK Button")->isEnabled());

        rig.submitPIN(QStringLiteral("9876"), true);
        EXPECT_FALSE(rig.window->IsOpen());
        // Judged by the modem: it asks again, with an empty field; the wrong PIN was not saved.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.pinCommands() == 1; }, 30000));
        ASSERT_TRUE(rig.waitOpen(QRV_Framework_PIN_Window::ModePIN));
        EXPECT_TRUE(rig.field("PIN Entry: Entry")->text().isEmpty());
        // The project's hook tells the attempts left and that the last entry was wrong.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig.text("PIN State") == stateText(56, 2); }, 5000))
            << rig.text("PIN State").toStdString();
        EXPECT_EQ(rig.text("PIN Error"), QRV_Framework_GetString(47));
        EXPECT_FALSE(savedPIN());

        rig.submitPIN(QStringLiteral("5791"), true);
        ASSERT_TRUE(rig.waitCPIN(2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return savedPIN().has_value(); }, 30000));
        EXPECT_EQ(*savedPIN(), QByteArray("5791"));
        EXPECT_TRUE(QRV_Framework_Root_Storage->boolForKey(QRV_Framework_SavedPIN_Key));
        EXPECT_FALSE(rig.window->IsOpen());
        EXPECT_TRUE(rig.modem->sim().receivedCommands().contains("AT+CPIN=\"5791\""));
        for (const QString& line : log.messages()) {
            EXPECT_FALSE(line.contains("9876")) << line.toStdString();
            EXPECT_FALSE(line.contains("5791")) << line.toStdString();
        }
    });
}

TEST(PINWindow, ASavedPINIsFilledInAtTheNextStartButNotSent) {
    runInProject([&] {
        ASSERT_TRUE(QRV_Framework_PIN_Save::StorePIN(QStringLiteral("1234")));
        PINRig rig;
        ASSERT_TRUE(rig.waitOpen(QRV_Framework_PIN_Window::ModePIN));
        EXPECT_EQ(rig.field("PIN Entry: Entry")->text(), QStringLiteral("1234"));
        auto* box =
            rig.window->GUIObjects()->object<QRV_Button>(QStringLiteral("PIN Entry: Save PIN Checkbox"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->state(), 1);
        EXPECT_TRUE(rig.widget("PIN Entry: OK Button")->isEnabled());
        // Nothing goes to the modem until the user presses OK.
        QTest::qWait(300);
        EXPECT_EQ(rig.pinCommands(), 0);
        EXPECT_TRUE(rig.window->IsOpen());
        // Switching the box off forgets the saved PIN at once.
        box->click();
        EXPECT_FALSE(savedPIN());
    });
}

TEST(PINWindow, ThreeWrongPINsAskForThePUKWhichTakesANewPINTypedTwiceAlike) {
    runInProject([&] {
        ASSERT_TRUE(QRV_Framework_PIN_Save::StorePIN(QStringLiteral("1234")));
        PINRig rig;
        for (const char* wrong : {"1111", "2222", "3333"}) {
            ASSERT_TRUE(rig.waitOpen(QRV_Framework_PIN_Window::ModePIN)) << wrong;
            rig.submitPIN(QString::fromLatin1(wrong));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !rig.window->IsOpen() || rig.window->Mode() == 1; }, 30000));
        }
        ASSERT_TRUE(rig.waitOpen(QRV_Framework_PIN_Window::ModePUK));
        EXPECT_EQ(rig.text("PUK State"), stateText(57, 10));
        // A blocked SIM forgets the saved PIN.
        EXPECT_FALSE(savedPIN());
        QWidget* ok = rig.widget("PUK Entry: OK Button");
        QTest::keyClicks(rig.field("PUK Entry: PUK Entry"), "1234567");
        QTest::keyClicks(rig.field("PUK Entry: PIN Entry"), "4321");
        QTest::keyClicks(rig.field("PUK Entry: Verify PIN Entry"), "4321");
        EXPECT_FALSE(ok->isEnabled()); // a PUK of 7 digits
        QTest::keyClicks(rig.field("PUK Entry: PUK Entry"), "8");
        EXPECT_TRUE(ok->isEnabled());
        QTest::keyClicks(rig.field("PUK Entry: Verify PIN Entry"), "9");
        EXPECT_FALSE(ok->isEnabled()); // the two new PINs differ
        EXPECT_FALSE(rig.widget("PUK Entry: Mismatch Message")->isHidden());
        EXPECT_EQ(rig.window->ValidateFields(), int(QRV_Framework_PIN_Window::NewPINsDiffer));
        QTest::keyClick(rig.field("PUK Entry: Verify PIN Entry"), Qt::Key_Backspace);
        ASSERT_TRUE(ok->isEnabled());
        EXPECT_TRUE(rig.widget("PUK Entry: Mismatch Message")->isHidden());
        qobject_cast<QAbstractButton*>(ok)->click();
        ASSERT_TRUE(rig.waitCPIN(2));
        EXPECT_FALSE(rig.window->IsOpen());
        EXPECT_TRUE(rig.modem->sim().receivedCommands().contains("AT+CPIN=\"12345678\",\"4321\""));
        EXPECT_EQ(rig.modem->sim().state().pin, QStringLiteral("4321"));
    });
}

TEST(PINWindow, CancellingMarksTheSIMAsCancelledAndAQueryIsAnsweredTwo) {
    runInProject([&] {
        PINRig rig;
        ASSERT_TRUE(rig.waitOpen(QRV_Framework_PIN_Window::ModePIN));
        // A query waiting while the SIM asks for its PIN is answered "cancelled".
        int answer = -1;
        const auto client = QRV_Framework_PINWindow_QueryPIN([&](int result) { answer = result; });
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return rig.window->Mode() == QRV_Framework_PIN_Window::ModeQuery; }, 5000));
        rig.window->OpenPINWindow(QRV_Framework_PIN_Window::ModePIN);
        EXPECT_EQ(answer, 2);
        qobject_cast<QAbstractButton*>(rig.widget("PIN Entry: Cancel Button"))->click();
        EXPECT_FALSE(rig.window->IsOpen());
        EXPECT_EQ(QRV::toInt64(rig.modem->node()->objectForKey(QRV_Framework_SIM_State_Key), -1), 7);

        // The window's close box, routed by the project, cancels as well.
        rig.window->OpenPINWindow(QRV_Framework_PIN_Window::ModePIN);
        ASSERT_TRUE(rig.window->IsOpen());
        rig.modem->node()->setObject(QRV::number(3), QRV_Framework_SIM_State_Key);
        QRV_Framework_GUI_PerformClick(
            rig.window->GUIObjects()->object(QStringLiteral("closebuttonPINSheet")));
        EXPECT_FALSE(rig.window->IsOpen());
        EXPECT_EQ(QRV::toInt64(rig.modem->node()->objectForKey(QRV_Framework_SIM_State_Key), -1), 7);
    });
}

TEST(PINWindow, TheAttemptsLeftNeverGoBelowZeroAndAMissingCounterStillAsks) {
    struct Row {
        const char* what;
        QVariant record;
        int mode;
        QString state;
        bool wrongShown;
    };
    const auto count = [](qint64 used, qint64 max) { return QVariantMap{{"Used", used}, {"Max", max}}; };
    const Row rows[] = {
        {"PIN, none used", count(0, 3), 0, stateText(55, 3), false},
        {"PIN, one used", count(1, 3), 0, stateText(56, 2), true},
        {"PIN, more used than allowed", count(5, 3), 0, stateText(56, 0), true},
        {"PUK, none used", count(0, 10), 1, stateText(57, 10), false},
        {"PUK, two used", count(2, 10), 1, stateText(58, 8), true},
        {"no counter", QVariant(), 0, QRV_Framework_GetString(1050), false},
        {"a counter of another kind", QStringLiteral("3"), 1, QRV_Framework_GetString(1051), false},
        {"a counter without numbers", QVariantMap{{"Used", "x"}}, 0, QRV_Framework_GetString(1050), false},
    };
    runInProject([&] {
        QRV_Framework_SIM_RegisterClasses();
        const QRV_Framework_StorageRef node =
            QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/Counter"));
        QRV_Framework_SetModem(node);
        const QRV_Framework_GUIObjectsRef objects =
            QRV_Framework_SkinnedGUI_Create(QStringLiteral("PINEntry.plist"));
        ASSERT_TRUE(objects);
        PINTestProject project;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            const QString key =
                row.mode == 1 ? QStringLiteral("QRV PUK Count") : QStringLiteral("QRV PIN Count");
            if (row.record.isValid())
                node->setObject(row.record, key);
            else
                node->removeObjectForKey(key);
            project.QRV_Framework_Project_PINWindow_WillOpen_Mode(objects, row.mode);
            const char* prefix = row.mode == 1 ? "PUK" : "PIN";
            auto* state = objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("%1 State").arg(prefix));
            auto* error = objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("%1 Error").arg(prefix));
            ASSERT_TRUE(state && error);
            EXPECT_EQ(state->string(), row.state);
            EXPECT_EQ(error->string(), row.wrongShown ? QRV_Framework_GetString(47) : QString());
        }
        QRV_Framework_SetModem(nullptr);
    });
}

} // namespace PINWindowTest
