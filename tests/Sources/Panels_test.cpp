// The panels of the main window over a built window set with nested switch views: switching changes
// only the nearest switch view, states follow what is really visible, the panel buttons stay on, the
// active panel is recorded, delayed hooks run after the current event, and unsaved profile changes are
// asked about with the confirmation sheet before a page is left.
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButtons.h"
#include "GUI_Old/GUIBuildKit.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "Sources/ZQRButtonScroller.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"
#include "Sources/ZQRPanelClass.h"
#include "Sources/ZQRPanelHelpClass.h"
#include "support/ForkedRun.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <functional>
#include <memory>

namespace PanelsTest {

QRV_GUI_TEST_ENVIRONMENTS();

// Builds one window set entry as property list XML. The keys are put in as they come, so they must
// already be whole key and value pairs, and names go in unescaped, so they must hold no XML
// special characters. The builders below nest by passing one another's results in as contents.
QByteArray item(const char* type, const char* name, const QByteArray& keys = {}) {
    return "<dict><key>Type</key><string>" + QByteArray(type) + "</string><key>Name</key><string>" + name +
           "</string>" + keys + "</dict>";
}
// Contents are entries simply joined together, as in view("One") + view("Two"); without them the
// array is there but empty.
QByteArray view(const char* name, const QByteArray& contents = {}) {
    return item("View", name,
                "<key>Size</key><string>200x100</string><key>Contents</key><array>" + contents + "</array>");
}
// The order of the pages matters: a page's place in the array, from 0, is the number that
// QRV_Framework_SwitchView_Display takes and intValue gives back.
QByteArray switchView(const char* name, const QByteArray& pages) {
    return item("SwitchView", name, "<key>Contents</key><array>" + pages + "</array>");
}
// As a toggle the button keeps a state of its own, 1 for on and 0 for off, which the tests read to
// see which panel it shows as active.
QByteArray toggle(const char* name) {
    return item("Button", name,
                "<key>SubType</key><string>Toggle</string><key>UpImage</key><string>radio-off.png</string>"
                "<key>DownImage</key><string>radio-on.png</string>");
}
QByteArray text(const char* name) {
    return item("Text", name, "<key>Contents</key><string>x</string>");
}
QByteArray push(const char* name) {
    return item("Button", name, "<key>Text</key><string>b</string>");
}

// A view whose contents are built when first needed.
QByteArray deferred(const char* name, const QByteArray& contents) {
    // The Deferred key leaves "C Text" and "Sub C" unbuilt along with the rest of the contents,
    // until something asks for one of them or for the page.
    return item("View", name,
                "<key>Size</key><string>200x100</string><key>Deferred</key><integer>1</integer>"
                "<key>Contents</key><array>" +
                    contents + "</array>");
}

// "Outer" shows "Page A" (holding "Inner" with "One" and "Two") or "Page B"; a toggle button per panel
// with its text; "Page C" (with its subpanel "Sub C"), built when first needed; the confirmation sheet; the
// profile editor's switch view.
QByteArray windowSet() {
    // In "Outer", page 0 is "Page A", 1 is "Page B" and 2 is "Page C"; in "Inner", 0 is "One" and
    // 1 is "Two"; in the profile switch, 1 is the editor. A button's label bears the button's name
    // with " Text" added. "Button B" has no label, so a panel must cope with a button without one.
    const QByteArray main = item(
        "Window", "Main Window",
        "<key>Size</key><string>400x300</string><key>Contents</key><array>" +
            switchView("Outer", view("Page A", switchView("Inner", view("One") + view("Two"))) +
                                    view("Page B") + deferred("Page C", view("Sub C") + text("C Text"))) +
            toggle("Button One") + text("Button One Text") + toggle("Button Two") + text("Button Two Text") +
            toggle("Button B") + toggle("Button C") + text("Button C Text") +
            switchView("Connection Profile Switch", view("Profile List") + view("Editor")) + "</array>");
    // The sheet holds an OK button next to Yes and No, because the same sheet can also just
    // inform. When it asks about unsaved changes, OK has to be hidden and Yes shown, which the
    // test of unsaved changes checks.
    const QByteArray sheet =
        item("Window", "Conformation Entry: Sheet",
             "<key>Size</key><string>300x120</string><key>Contents</key><array>" +
                 text("Information Alert Text") + text("InfoRoamingTitle") +
                 push("Information Alert: OK Button") + push("Information Alert: Yes Button") +
                 push("Information Alert: No Button") + push("closebuttonConformationSheet") + "</array>");
    return main + sheet;
}

// A profile editor without a page of its own: a test sets what it answers through changed and
// valid, and reads from the two counters whether the panel switch saved or discarded. Saving and
// discarding both clear changed, as the changes are gone either way.
class FakeEditor : public ZQRPanelProfileEditor {
public:
    bool IsChangeDone() override { return changed; }
    // The argument is ignored; the answer is what the test has set. When it is false, a Yes on the
    // sheet must not get as far as saving, so saves stays 0.
    bool Validations(bool) override { return valid; }
    bool SaveProfileButtonClick() override {
        ++saves;
        changed = false;
        return true;
    }
    void DiscardChangesProtected() override {
        ++discards;
        changed = false;
    }
    bool changed = false;
    bool valid = true;
    int saves = 0;
    int discards = 0;
};

// A real panel that counts its hooks. Constructing it registers it under its view name, and
// destroying it frees the name again, so a loop can make "Page B" anew in each round. Two living
// panels of one name are fatal.
class Recording : public ZQRPanelClass {
public:
    using ZQRPanelClass::ZQRPanelClass;
    // Counts calls and not changes: an update calls this again for a panel that was active before.
    // The base version still runs, so that button, label and recorded name are really updated.
    void PanelActive() override {
        ++active;
        ZQRPanelClass::PanelActive();
    }
    void PanelInactive() override {
        ++inactive;
        ZQRPanelClass::PanelInactive();
    }
    // The delayed hook has to be asked for: a panel that answers true here gets DelayedPanelActive
    // from the event loop after it became active.
    bool HasDelayedPanelActive() const override { return true; }
    void DelayedPanelActive() override { ++delayedActive; }
    int active = 0;
    int inactive = 0;
    int delayedActive = 0;
};

// Puts the window set into the global GUIObjects, where ZQR_GUIObject looks names up. Declare the
// rig before the panels of a test: locals are destroyed in reverse order, so the panels then go
// while their views still exist.
class PanelRig {
public:
    PanelRig() {
        QRV_Framework_Storage::QRV_Framework_Init();
        GUIObjects = buildGUI(QStringLiteral("Panels.plist"), windowSet());
        EXPECT_TRUE(GUIObjects);
        // The update paints a button's label in one of these two colours, so white in a test means
        // active and gray inactive.
        GUIColors = {{QStringLiteral("Main Panel Buttons Text Active"), QColor(Qt::white)},
                     {QStringLiteral("Main Panel Buttons Text Inactive"), QColor(Qt::gray)}};
        // Every test starts with "Page B" in front and "One" chosen out of sight behind it. A test
        // that needs "One" or "Two" visible first switches "Outer" to 0.
        outer()->QRV_Framework_SwitchView_Display(1);
        inner()->QRV_Framework_SwitchView_Display(0);
        profileSwitch()->QRV_Framework_SwitchView_Display(0);
        // The panel class is given the address of a member of this rig, so the destructor has to
        // take it back.
        ZQRPanelClass::SetProfileEditor(&editor);
    }
    ~PanelRig() {
        // The editor is withdrawn first, so that nothing reaches it while the window set is taken
        // down or after the rig is gone.
        ZQRPanelClass::SetProfileEditor(nullptr);
        GUIObjects.reset();
    }
    QRV_Framework_SwitchView* sv(const char* name) { return ZQR_GUIObject<QRV_Framework_SwitchView>(name); }
    QRV_Framework_SwitchView* outer() { return sv("Outer"); }
    QRV_Framework_SwitchView* inner() { return sv("Inner"); }
    QRV_Framework_SwitchView* profileSwitch() { return sv("Connection Profile Switch"); }
    QRV_Button* button(const char* name) { return ZQR_GUIObject<QRV_Button>(name); }
    QString activePanelName() {
        return QRV_Framework_Preferences->stringForKey(QStringLiteral("ZQR Active Panel Name"));
    }
    QWidget* sheet() { return ZQR_GUIObject<QWidget>("Conformation Entry: Sheet"); }
    FakeEditor editor;
};

TEST(Panels, SwitchingChangesOnlyTheNearestSwitchViewAndStatesFollowWhatIsVisible) {
    PanelRig rig;
    Recording one(QStringLiteral("One"), QStringLiteral("Button One"));
    Recording two(QStringLiteral("Two"), QStringLiteral("Button Two"));
    Recording pageB(QStringLiteral("Page B"), QStringLiteral("Button B"));

    // "Two" lies below both switch views; only the inner one is changed, so it is not visible yet.
    two.MakeActive();
    // "Inner" went from 0 to 1, while "Outer" still stands at 1, "Page B". Being chosen in the
    // nearest switch view is thus not enough to be active: each switch view above has to show the
    // branch too.
    EXPECT_EQ(rig.inner()->intValue(), 1);
    EXPECT_EQ(rig.outer()->intValue(), 1);
    EXPECT_FALSE(two.IsActive());
    EXPECT_FALSE(one.IsActive());
    EXPECT_TRUE(pageB.IsActive());
    EXPECT_EQ(rig.button("Button Two")->state(), 0);
    EXPECT_EQ(rig.button("Button B")->state(), 1);
    EXPECT_EQ(rig.activePanelName(), QStringLiteral("Page B"));

    // Showing the outer branch makes "Two" visible: the code that switched directly updates the states.
    rig.outer()->QRV_Framework_SwitchView_Display(0);
    ZQRPanelClass::UpdatePanelStates();
    EXPECT_TRUE(two.IsActive());
    EXPECT_FALSE(pageB.IsActive());
    EXPECT_EQ(rig.button("Button Two")->state(), 1);
    EXPECT_EQ(ZQR_GUIObject<QRV_Framework_GUI_TextView>("Button Two Text")->textColor(), QColor(Qt::white));
    EXPECT_EQ(ZQR_GUIObject<QRV_Framework_GUI_TextView>("Button One Text")->textColor(), QColor(Qt::gray));
    EXPECT_EQ(rig.activePanelName(), QStringLiteral("Two"));
    // The answer is the panel shown in the switch view that holds the asked one, and that may be
    // the asked panel itself: "Inner" shows "Two", so "Two" names itself.
    EXPECT_EQ(two.GetOtherActive(), QStringLiteral("Two"));
    EXPECT_EQ(pageB.GetOtherActive(), QString()); // "Outer" shows "Page A", which is no panel

    // Every update tells every panel, and records the active one again.
    const int before = two.active;
    // The active panel stays the same here, so an update that wrote the name only upon a change
    // would leave "elsewhere" standing.
    QRV_Framework_Preferences->setObject(QStringLiteral("elsewhere"),
                                         QStringLiteral("ZQR Active Panel Name"));
    ZQRPanelClass::UpdatePanelStates();
    EXPECT_EQ(two.active, before + 1);
    EXPECT_EQ(rig.activePanelName(), QStringLiteral("Two"));

    // A panel is found by its view's name or by the widget itself. No widget gives no panel,
    // whereas an unknown name is fatal, as the test of faults below shows.
    EXPECT_EQ(ZQRPanelClass::PanelForView(QStringLiteral("One")), &one);
    EXPECT_EQ(ZQRPanelClass::PanelForNSView(ZQR_GUIObject<QWidget>("Page B")), &pageB);
    EXPECT_EQ(ZQRPanelClass::PanelForNSView(nullptr), nullptr);
}

// A declared panel is made, with its part of the window set, the first time anything needs it, once; until
// then its button shows it inactive, and the project's other panels switch as before.
TEST(Panels, ADeclaredPanelIsMadeWithItsPartOfTheWindowSetWhenFirstNeeded) {
    // What first needs the panel, and whether that also brings it to the front. Looking up a name
    // or asking for the subpanel makes the panel but must leave "Page B" where it is.
    struct Case {
        const char* how;
        std::function<void(PanelRig&)> need;
        bool shown;
    };
    const Case cases[] = {
        {"its button clicked", [](PanelRig& rig) { rig.button("Button C")->click(); }, true},
        {"asked for", [](PanelRig&) { ZQRPanelClass::PanelForView(QStringLiteral("Page C"))->MakeActive(); },
         true},
        {"a name of its part looked up", [](PanelRig&) { ZQR_GUIObject<QWidget>(QStringLiteral("C Text")); },
         false},
        {"its subpanel asked for", [](PanelRig&) { ZQRPanelClass::Panel(QStringLiteral("Sub C")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        PanelRig rig;
        Recording b(QStringLiteral("Page B"), QStringLiteral("Button B"));
        // The maker fills these two through references, so it has to run before this round ends.
        // They are declared after the rig and therefore go before it.
        std::unique_ptr<Recording> made;
        std::unique_ptr<Recording> sub;
        int makes = 0;
        // As the project routes them: a part built because something looked into it makes its panel.
        GUIObjects->SetDeferredBuiltHandler([](const QString& view) { ZQRPanelClass::Panel(view); });
        // Declaring notes the maker without running it, so makes is still 0 below. The maker
        // itself updates the states while "Page C" is half made; that must not start the maker a
        // second time, or makes would reach 2.
        ZQRPanelClass::Declare(QStringLiteral("Page C"), QStringLiteral("Button C"), [&] {
            ++makes;
            made = std::make_unique<Recording>(QStringLiteral("Page C"), QStringLiteral("Button C"));
            sub = std::make_unique<Recording>(QStringLiteral("Sub C"));
            // As real panels do while they are made (a subpanel shown): every button is redrawn.
            ZQRPanelClass::UpdatePanelStates();
        });
        EXPECT_TRUE(ZQRPanelClass::IsDeclared(QStringLiteral("Page C")));
        b.MakeActive();
        EXPECT_EQ(rig.outer()->intValue(), 1);
        EXPECT_EQ(rig.button("Button C")->state(), 0);
        EXPECT_EQ(ZQR_GUIObject<QRV_Framework_GUI_TextView>("Button C Text")->textColor(), QColor(Qt::gray));
        // builtObject looks without building. ZQR_GUIObject would build the part by asking for "C
        // Text" and so undo what is being checked.
        EXPECT_FALSE(GUIObjects->builtObject(QStringLiteral("C Text")));
        EXPECT_EQ(makes, 0);

        c.need(rig);
        EXPECT_EQ(makes, 1);
        ASSERT_TRUE(made && sub);
        EXPECT_TRUE(GUIObjects->builtObject(QStringLiteral("C Text")));
        EXPECT_EQ(ZQRPanelClass::PanelForView(QStringLiteral("Page C")), made.get());
        EXPECT_EQ(ZQRPanelClass::Panel(QStringLiteral("Sub C")), sub.get());
        // With the button clicked, shown is true: "Page C" is active, "Page B" is not, and "Outer"
        // stands at 2. With "C Text" looked up, shown is false: the panel exists, but "Outer"
        // stays at 1.
        EXPECT_EQ(made->IsActive(), c.shown);
        EXPECT_EQ(b.IsActive(), !c.shown);
        EXPECT_EQ(rig.button("Button C")->state(), c.shown ? 1 : 0);
        EXPECT_EQ(rig.outer()->intValue(), c.shown ? 2 : 1);
        // Made once: its button now goes to the panel itself.
        rig.button("Button B")->click();
        rig.button("Button C")->click();
        EXPECT_EQ(makes, 1);
        EXPECT_TRUE(made->IsActive());
        EXPECT_EQ(rig.outer()->intValue(), 2);
        GUIObjects->SetDeferredBuiltHandler(nullptr);
    }
}

TEST(Panels, APanelButtonClickedAgainStaysOnAndAnotherButtonSwitches) {
    PanelRig rig;
    rig.outer()->QRV_Framework_SwitchView_Display(0);
    Recording one(QStringLiteral("One"), QStringLiteral("Button One"));
    Recording two(QStringLiteral("Two"), QStringLiteral("Button Two"));
    ZQRPanelClass::UpdatePanelStates();
    ASSERT_TRUE(one.IsActive());

    // "Button One" is already on, and a toggle clicked while on turns itself off. The panel has to
    // switch it on again even though no page changes, or no button would be lit.
    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(rig.button("Button One")));
    EXPECT_EQ(rig.button("Button One")->state(), 1);
    EXPECT_EQ(rig.inner()->intValue(), 0);

    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(rig.button("Button Two")));
    EXPECT_EQ(rig.inner()->intValue(), 1);
    EXPECT_TRUE(two.IsActive());
    EXPECT_FALSE(one.IsActive());
    EXPECT_EQ(rig.button("Button One")->state(), 0);
    EXPECT_EQ(rig.button("Button Two")->state(), 1);
}

TEST(Panels, DelayedActivationRunsAfterTheCurrentEvent) {
    PanelRig rig;
    rig.outer()->QRV_Framework_SwitchView_Display(0);
    Recording one(QStringLiteral("One"));
    ZQRPanelClass::UpdatePanelStates();
    // PanelActive runs inside the update, the delayed hook does not: its count is still 0 until
    // pumpUntil lets the event loop run. This panel has no button, which is allowed.
    EXPECT_EQ(one.active, 1);
    EXPECT_EQ(one.delayedActive, 0);
    EXPECT_TRUE(pumpUntil([&] { return one.delayedActive == 1; }));
}

// With unsaved profile changes a panel switch asks first; each row answers the sheet differently.
TEST(Panels, UnsavedProfileChangesAreAskedAboutBeforeThePageChanges) {
    // Closing the sheet counts as No: the changes are dropped and the switch goes on. Yes with
    // invalid entries neither saves nor discards, and the page stays, so the user can correct
    // them.
    struct Row {
        const char* answer;
        bool valid;
        int discards;
        int saves;
        bool switched;
    };
    const Row rows[] = {
        {"Information Alert: No Button", true, 1, 0, true},
        {"closebuttonConformationSheet", true, 1, 0, true},
        {"Information Alert: Yes Button", true, 0, 1, true},
        {"Information Alert: Yes Button", false, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.answer << (row.valid ? " valid" : " invalid"));
        // Each row runs in a process of its own, which tells the parent by its exit code which
        // check failed; 0 means that the body ran to its end.
        const ForkedRun run = ForkedRun::run([&row] {
            PanelRig rig;
            rig.outer()->QRV_Framework_SwitchView_Display(0);
            // The sheet asks while the editor's page is up, so page 1 is shown here before the
            // change is marked.
            rig.profileSwitch()->QRV_Framework_SwitchView_Display(1);
            Recording one(QStringLiteral("One"), QStringLiteral("Button One"));
            Recording two(QStringLiteral("Two"), QStringLiteral("Button Two"));
            ZQRPanelClass::UpdatePanelStates();
            rig.editor.changed = true;
            rig.editor.valid = row.valid;

            // The call returns with the sheet still open and does not wait for the answer. The
            // switch stays pending until a button of the sheet carries it out or drops it.
            two.MakeActive();
            // Nothing switched yet: the sheet asks.
            if (rig.inner()->intValue() != 0 || !rig.sheet()->isVisible()) _exit(10);
            if (!ZQR_GUIObject<QWidget>("Information Alert: OK Button")->isHidden()) _exit(11);
            if (ZQR_GUIObject<QWidget>("Information Alert: Yes Button")->isHidden()) _exit(12);
            if (!QRV_Framework_GUI_PerformClick(ZQR_GUIObject<QObject>(row.answer))) _exit(13);
            if (rig.sheet()->isVisible()) _exit(14);
            if (rig.editor.discards != row.discards || rig.editor.saves != row.saves) _exit(15);
            // The page and the panel's state must agree with the row: for No, "Inner" is at 1 and
            // "Two" is active; for an invalid Yes, "Inner" is still at 0 and "Two" is inactive.
            if ((rig.inner()->intValue() == 1) != row.switched || two.IsActive() != row.switched) _exit(16);
        });
        EXPECT_TRUE(run.exited) << run.standardError.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    }
}

// The editor reports no change, so there is nothing to ask, yet leaving its page still discards
// once. That call comes without the sheet and the switch is done when MakeActive returns.
TEST(Panels, WithoutChangesTheEditorPageIsDiscardedBeforeSwitching) {
    PanelRig rig;
    rig.outer()->QRV_Framework_SwitchView_Display(0);
    rig.profileSwitch()->QRV_Framework_SwitchView_Display(1);
    Recording one(QStringLiteral("One"));
    Recording two(QStringLiteral("Two"));
    two.MakeActive();
    EXPECT_EQ(rig.editor.discards, 1);
    EXPECT_FALSE(rig.sheet()->isVisible());
    EXPECT_TRUE(two.IsActive());
}

// These faults end the process with status 1 and a message on standard error, so each body runs in
// a child and the test itself lives on.
TEST(Panels, RegistryAndGrabFaultsAreFatal) {
    struct Row {
        const char* what;
        std::function<void()> body;
        const char* stderrText;
    };
    const Row rows[] = {
        {"second panel of a name",
         [] {
             PanelRig rig;
             Recording a(QStringLiteral("One"));
             Recording b(QStringLiteral("One"));
         },
         "Assertion Failed"},
        {"unknown panel", [] { ZQRPanelClass::PanelForView(QStringLiteral("Nowhere")); }, "Assertion Failed"},
        {"missing object",
         [] {
             // "Button One" exists and "No Such Button" does not, so the message has to name the
             // second, the one that is really missing.
             PanelRig rig;
             RecordingOwner owner;
             GrabGUIObjects({QStringLiteral("Button One"), QStringLiteral("No Such Button")}, &owner);
         },
         "GUI object \"No Such Button\" does not exist"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ForkedRun run = ForkedRun::run(row.body);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.standardError.contains(row.stderrText)) << run.standardError.toStdString();
    }
}

TEST(Panels, GrabbedControlsReachTheOwnerAndRadioDefaultsKeepAChoice) {
    PanelRig rig;
    RecordingOwner owner;
    // After the grab, a click on the button is reported to the owner with the button as its
    // sender, which is how one owner can tell several controls apart.
    GrabGUIObjects({QStringLiteral("Button B")}, &owner);
    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(rig.button("Button B")));
    ASSERT_EQ(owner.senders.size(), 1);
    EXPECT_EQ(owner.senders.first(), rig.button("Button B"));

    // A default counts just where nothing is chosen. From -1, no page, a default of 1 gives 1;
    // from 0 the same default leaves 0, and from 1 a default of 0 leaves 1.
    struct Row {
        int before;
        int value;
        int after;
    };
    for (const Row& row : {Row{-1, 1, 1}, Row{0, 1, 0}, Row{1, 0, 1}}) {
        rig.inner()->QRV_Framework_SwitchView_Display(row.before);
        SetRadioDefault(QStringLiteral("Inner"), row.value);
        EXPECT_EQ(rig.inner()->intValue(), row.after) << row.before;
    }

    // Enabling works down from the view given: the window is switched, and the button inside it
    // follows both ways.
    EnableView(ZQR_GUIObject<QWidget>("Main Window"), false);
    EXPECT_FALSE(rig.button("Button B")->isEnabled());
    EnableView(ZQR_GUIObject<QWidget>("Main Window"), true);
    EXPECT_TRUE(rig.button("Button B")->isEnabled());
}

TEST(Panels, TheScrollerMovesTheButtonStripTwoPointsPerRepetitionAndTheHelpButtonOpensHelp) {
    // This test builds its own window set without the rig: a strip 200 points wide in a scroll
    // view 120 wide, so about 80 points can be scrolled.
    GUIObjects = buildGUI(
        QStringLiteral("Strip.plist"),
        item("Window", "Strip Window",
             "<key>Size</key><string>300x100</string><key>Contents</key><array>" +
                 item("ScrollviewPlain", "Main Button Scrollview",
                      "<key>Location</key><string>40,20</string><key>Size</key><string>120x60</string>"
                      "<key>Contents</key>" +
                          view("Panel Buttons View")) +
                 item("Button", "Main Button Scroller: Left",
                      "<key>UpImage</key><string>radio-off.png</string><key>Location</key><string>10,30</"
                      "string>") +
                 item("Button", "Main Button Scroller: Right",
                      "<key>UpImage</key><string>radio-off.png</string><key>Location</key><string>170,30</"
                      "string>") +
                 item("Button", "Lower Panel Help Button",
                      "<key>Help</key><string>elsewhere</string><key>Text</key><string>?</string>") +
                 "</array>"));
    ASSERT_TRUE(GUIObjects);
    // The window set goes before the application object does, whatever the test's outcome.
    const std::shared_ptr<void> release(nullptr, [](void*) { GUIObjects.reset(); });
    // Both helpers take no arguments and find their controls in GUIObjects, so the window set has
    // to be built first. Declared after release, they are destroyed before the window set is.
    ZQRButtonScroller scroller;
    ZQRPanelHelpClass help;
    auto* scroll = ZQR_GUIObject<QScrollArea>("Main Button Scrollview");
    auto* right = ZQR_GUIObject<QRV_Button>("Main Button Scroller: Right");
    auto* left = ZQR_GUIObject<QRV_Button>("Main Button Scroller: Left");
    // A child widget counts as visible only once its window is shown, and the checks of the arrows
    // below depend on that.
    ZQR_GUIObject<QWidget>("Strip Window")->show();
    // Held down, each arrow repeats from the first moment, 60 times a second.
    for (QRV_Button* arrow : {left, right}) {
        EXPECT_TRUE(arrow->autoRepeat());
        EXPECT_EQ(arrow->autoRepeatDelay(), 0);
        // The interval is in whole milliseconds: 1000 / 60 is 16.67, cut to 16.
        EXPECT_EQ(arrow->autoRepeatInterval(), 16);
    }
    QScrollBar* bar = scroll->horizontalScrollBar();
    // Three steps of two need a range of at least 6. With less, the bar would stop at its maximum
    // and the values below would not show the step.
    ASSERT_GE(bar->maximum(), 10);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(QRV_Framework_GUI_PerformClick(right));
        EXPECT_EQ(bar->value(), 2 * i);
    }
    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(left));
    EXPECT_EQ(bar->value(), 4);
    // The arrows show while the strip (200 points) is wider than its view; once it fits they would do
    // nothing and are hidden, and they come back when it no longer fits.
    EXPECT_TRUE(left->isVisible() && right->isVisible());
    // At 240 the strip of 200 fits, at 120 it does not. The arrows may follow the resize a little
    // later, hence the waits.
    scroll->resize(240, scroll->height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return left->isHidden() && right->isHidden(); }, 5000));
    scroll->resize(120, scroll->height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return left->isVisible() && right->isVisible(); }, 5000));

    // The panels' help button opens the application's general help page.
    const QString book = GUIBundleEnvironment::bundle().resourcesPath() + "/en.lproj/Help Book";
    // Opening a file for writing does not create its folders, so they are made first.
    QDir().mkpath(book);
    QFile page(book + "/index.html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html></html>");
    page.close();
    // Emptied first, so that the one link counted below comes from this click.
    QRV_PlatformUI::simClearOpenedURLs();
    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(ZQR_GUIObject<QObject>("Lower Panel Help Button")));
    const QList<QUrl> opened = QRV_PlatformUI::simOpenedURLs();
    ASSERT_EQ(opened.size(), 1);
    // The button's own Help key says "elsewhere", yet the general page is opened: the help class
    // takes over the click from the target in the window set.
    EXPECT_EQ(opened[0].fragment(), QStringLiteral("ZQRConnectionManager"));
}

} // namespace PanelsTest
