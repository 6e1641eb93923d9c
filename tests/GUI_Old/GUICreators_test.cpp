// What the creators make of descriptions, as a user sees the result: window sizes and limits, the
// keyboard loop, underlined shortcut letters, tab views, images, menus and the kinds of buttons and
// entries.
#include "GUIBuildKit.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Creators.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_Keys.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Buttons/ActionLabelButton.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Custom.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "GUI_Old/Buttons/QRV_Framework_GUI_LabelledButton.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButton.h"
#include "GUI_Old/Controls/QRV_Framework_GUI_TextField.h"
#include "GUI_Old/Toolkit/QRV_ImageView.h"
#include "GUI_Old/Toolkit/QRV_TabView.h"
#include "GUI_Old/Views/MyTextView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "GUI_Old/Windows/QRV_Framework_CustomWindow.h"
#include "GUI_Old/Windows/QRV_Framework_PositionSavingWindow.h"
#include "support/TestLogCapture.h"

#include <QtGui/QAction>
#include <QtGui/QHelpEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolTip>

namespace gui_creators_test {

// The fixture bundle exists only between SetUp and TearDown of its environment, so buildGUI can be
// called from a running test but not from a static initialiser of this file.
QRV_GUI_TEST_ENVIRONMENTS();

// Returns one Window element ready to be joined with others, so that window(...) + window(...)
// gives two siblings in the plist's array. The keys are spliced in as they are, so they must be
// whole key and value pairs, and a name or text holding & or < has to come escaped already.
// Contents is written even when empty.
QByteArray window(const char* name, const QByteArray& keys, const QByteArray& contents = {}) {
    return "<dict><key>Type</key><string>Window</string><key>Name</key><string>" + QByteArray(name) +
           "</string>" + keys + "<key>Contents</key><array>" + contents + "</array></dict>";
}

// A text entry of a fixed 120x24 at the "x,y" given, which the tabchain tests use as a stop for
// the keyboard focus. The name goes in unescaped, as in window().
QByteArray entry(const char* name, const char* location) {
    return "<dict><key>Type</key><string>TextEntry</string><key>Name</key><string>" + QByteArray(name) +
           "</string><key>Location</key><string>" + location +
           "</string><key>Size</key><string>120x24</string></dict>";
}

// The presence of a MinSize or MaxSize key makes a window resizable, not whether its value can be
// read. A limit that is absent or unreadable falls back to 100x60 for the minimum and 10000x10000
// for the maximum.
TEST(GUICreators, WindowsAreResizableBetweenTheirLimitsOnlyWithMinOrMaxSize) {
    struct Case {
        const char* name;
        QByteArray keys;
        bool resizable;
        // For a window that isn't resizable both limits equal the content size, which is what pins
        // it.
        QSize minimum;
        QSize maximum;
    };
    // "Invalid Min" has a MinSize that is no size: the window stays resizable and gets both
    // fallbacks. "Neither" has no limit key, so its minimum and maximum are both the 500x400 of
    // its Size.
    const Case cases[] = {
        {"Both", "<key>MinSize</key><string>400x300</string><key>MaxSize</key><string>800x600</string>", true,
         QSize(400, 300), QSize(800, 600)},
        {"Max Only", "<key>MaxSize</key><string>800x600</string>", true, QSize(100, 60), QSize(800, 600)},
        {"Invalid Min", "<key>MinSize</key><string>wide</string>", true, QSize(100, 60), QSize(10000, 10000)},
        {"Neither", "", false, QSize(500, 400), QSize(500, 400)},
    };
    for (const Case& c : cases) {
        // Each round writes Limits.plist again with a window named after its case, so a build that
        // still used the previous round's file would fail the lookup by name below.
        const auto objects = buildGUI(QStringLiteral("Limits.plist"),
                                      window(c.name, "<key>Size</key><string>500x400</string>" + c.keys));
        // A failed ASSERT leaves the whole test and the remaining cases are not run, while the
        // EXPECTs below let the loop go on; the case name in the message tells which round it was.
        ASSERT_TRUE(objects) << c.name;
        auto* w = objects->object<QRV_Window>(QLatin1String(c.name));
        ASSERT_TRUE(w) << c.name;
        EXPECT_EQ(w->isResizable(), c.resizable) << c.name;
        // The 500x400 asked for lies within the limits of each case, so applying the limits must
        // leave the content size alone.
        EXPECT_EQ(w->contentSize(), QSize(500, 400)) << c.name;
        EXPECT_EQ(w->minimumSize(), c.minimum) << c.name;
        EXPECT_EQ(w->maximumSize(), c.maximum) << c.name;
    }
}

// Three windows in one plist show what is taken when a key is left out: the title from the
// bundle's display name, a textured and closable style, and the size from the skin image.
TEST(GUICreators, WindowTitleStyleAndSkin) {
    const auto objects = buildGUI(
        QStringLiteral("Titles.plist"),
        window("Untitled", "<key>Size</key><string>100x100</string>") +
            window("Titled",
                   "<key>Title</key><string>STRING:1</string><key>SubType</key><string>Striped</string>"
                   "<key>Closeable</key><false/>") +
            window("Skinned", "<key>SkinImage</key><string>skin.png</string>"));
    ASSERT_TRUE(objects);
    auto* untitled = objects->object<QRV_Window>(QStringLiteral("Untitled"));
    auto* titled = objects->object<QRV_Window>(QStringLiteral("Titled"));
    auto* skinned = objects->object<QRV_Framework_CustomWindow>(QStringLiteral("Skinned"));
    ASSERT_TRUE(untitled && titled && skinned);
    // This is the CFBundleDisplayName, not the CFBundleName "Ambrel". It is there because the
    // environment's SetUp runs _QRV_Framework_ApplicationInfo_Init after making the bundle;
    // without that call the fallback title would not be read from the fixture.
    EXPECT_EQ(untitled->title(), QStringLiteral("Ambrel Test"));
    EXPECT_TRUE(untitled->styleMask() & QRV_Window::TexturedBackground);
    EXPECT_TRUE(untitled->styleMask() & QRV_Window::Closable);
    // "STRING:1" is looked up in the bundle's strings, where SetUp wrote "Connection" under 1. A
    // title without that prefix would not exercise the lookup.
    EXPECT_EQ(titled->title(), QStringLiteral("Connection"));
    // The SubType "Striped" takes away the textured background that a window without a SubType
    // has.
    EXPECT_FALSE(titled->styleMask() & QRV_Window::TexturedBackground);
    EXPECT_FALSE(titled->styleMask() & QRV_Window::Closable);
    // The description has no Size, so the content takes the 120x80 of skin.png as SetUp writes it.
    // Changing that fixture's size changes this expectation, and those of the switch view test
    // too.
    EXPECT_EQ(skinned->contentSize(), QSize(120, 80));
    // A skinned window has no title bar: its picture is all there is to see.
    EXPECT_FALSE(skinned->styleMask() & QRV_Window::Titled);
}

// The chain runs Third, First, Second, which differs from the order of the Contents, so a loop
// that merely followed creation order would fail here. "Outside" is in the window but not in the
// chain, and the focus must pass it by in both directions.
TEST(GUICreators, TheTabchainIsTheKeyboardLoopAndItsFirstViewHasTheFocus) {
    const auto objects = buildGUI(
        QStringLiteral("Tabchain.plist"),
        window("Form",
               "<key>Size</key><string>300x200</string><key>Tabchain</key><array><string>Third</string>"
               "<string>First</string><string>Second</string></array>",
               entry("First", "10,150") + entry("Outside", "10,110") + entry("Second", "10,70") +
                   entry("Third", "10,30")));
    ASSERT_TRUE(objects);
    auto* form = objects->object<QRV_Window>(QStringLiteral("Form"));
    auto* first = objects->object<QWidget>(QStringLiteral("First"));
    auto* second = objects->object<QWidget>(QStringLiteral("Second"));
    auto* third = objects->object<QWidget>(QStringLiteral("Third"));
    form->show();
    // The focus can only settle in a window that is on screen and active, so the test waits for
    // the exposure before it asks for activation.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    form->activateWindow();
    // Activation arrives through the event loop, not within activateWindow(), so the focus is
    // awaited. The loop below sends its keys to the focus widget, which therefore has to exist
    // first.
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == third; }));
    // From Third, Tab goes to First, Second and round to Third again; then Shift+Tab goes back to
    // Second, First and round to Third. Each direction thus crosses the end of the chain once.
    const struct {
        Qt::KeyboardModifiers modifiers;
        QWidget* expected;
    } steps[] = {{Qt::NoModifier, first},     {Qt::NoModifier, second},   {Qt::NoModifier, third},
                 {Qt::ShiftModifier, second}, {Qt::ShiftModifier, first}, {Qt::ShiftModifier, third}};
    for (const auto& step : steps) {
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the key changes along
        // with the modifier. The focus widget is asked for anew at each step, since the step
        // before has moved it.
        QTest::keyClick(QApplication::focusWidget(), step.modifiers ? Qt::Key_Backtab : Qt::Key_Tab,
                        step.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), step.expected) << qPrintable(step.expected->objectName());
    }
    // The window was shown, so it is removed here rather than left on screen, active and holding
    // the focus, for the tests that follow.
    delete form;
}

// One bad name in a tabchain costs the whole build: the result is empty, although the window and
// its entry "First" are described correctly. Compare an unknown button SubType, which costs just
// that button.
TEST(GUICreators, ATabchainNameWithoutObjectFailsTheBuildAndIsLogged) {
    // The capture has to stand before the build, since the message is logged while building.
    TestLogCapture log;
    EXPECT_FALSE(buildGUI(
        QStringLiteral("BadTabchain.plist"),
        window("Form", "<key>Tabchain</key><array><string>First</string><string>Nope</string></array>",
               entry("First", "0,0"))));
    // The index counts from 0: "First" is 0 and is found, "Nope" is 1. The exact count also
    // catches a message logged twice.
    EXPECT_EQ(log.count(QStringLiteral("Tabchain index 1: \"Nope\" doesn't exist")), 1);
}

// An underscore with a letter after it is taken out of the text and that letter is underlined. One
// at the end has no letter to mark, so it stays in the text, and neither an attributed title nor a
// key equivalent is made.
TEST(GUICreators, AnUnderscoreMarksTheShortcutLetterOfLabelsAndButtons) {
    // The pieces of a key split over two literals, such as "Action " and "Label", join without a
    // break into one key, so the space at the end of the first piece matters. It is the "Action
    // Label" key that turns a Text into an ActionLabelButton.
    const auto objects = buildGUI(
        QStringLiteral("Underscores.plist"),
        "<dict><key>Type</key><string>Text</string><key>Name</key><string>Label</string><key>Action "
        "Label</key>"
        "<string>Box</string><key>Contents</key><string>_Roaming</string></dict>"
        "<dict><key>Type</key><string>Text</string><key>Name</key><string>Trailing</string><key>Action "
        "Label</key>"
        "<string>Box</string><key>Contents</key><string>Roaming_</string></dict>"
        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Connect</string><key>SubType</"
        "key>"
        "<string>Push</string><key>Text</key><string>_Connect</string></dict>"
        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Plain</string><key>SubType</key>"
        "<string>Push</string><key>Text</key><string>Plain_</string></dict>");
    ASSERT_TRUE(objects);
    auto* label = objects->object<ActionLabelButton>(QStringLiteral("Label"));
    ASSERT_TRUE(label && label->attributedTitle());
    EXPECT_EQ(label->attributedTitle()->string(), QStringLiteral("Roaming"));
    // In "Roaming" position 0 is the R that followed the underscore: underlined and blue. Position
    // 1 is looked at below to see that the marking ends after one letter.
    EXPECT_TRUE(label->attributedTitle()->attributesAt(0).fontUnderline());
    EXPECT_EQ(label->attributedTitle()->attributesAt(0).foreground().color(), QColor(0, 0, 255));
    EXPECT_FALSE(label->attributedTitle()->attributesAt(1).fontUnderline());

    auto* trailing = objects->object<ActionLabelButton>(QStringLiteral("Trailing"));
    // No attributed title is the sign that nothing was marked; the plain title then keeps the
    // underscore as written.
    EXPECT_FALSE(trailing->attributedTitle());
    EXPECT_EQ(trailing->title(), QStringLiteral("Roaming_"));

    auto* connect = objects->object<QRV_Button>(QStringLiteral("Connect"));
    ASSERT_TRUE(connect->attributedTitle());
    EXPECT_EQ(connect->attributedTitle()->string(), QStringLiteral("Connect"));
    EXPECT_TRUE(connect->attributedTitle()->attributesAt(0).fontUnderline());
    // The letter is kept in lower case, 'c' for the C of "_Connect", with the command mask beside
    // it. Shift is not part of the equivalent, although the letter on the button is a capital.
    EXPECT_EQ(QRV_Framework_Keys_KeyEquivalent(connect), (QRV_KeyEquivalent{u'c', QRV_CommandKeyMask}));
    // The same equivalent as Qt sees it. Qt::CTRL stands for the Command key on macOS and for Ctrl
    // elsewhere.
    EXPECT_EQ(connect->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));

    auto* plain = objects->object<QRV_Button>(QStringLiteral("Plain"));
    EXPECT_FALSE(plain->attributedTitle());
    EXPECT_EQ(plain->title(), QStringLiteral("Plain_"));
    EXPECT_FALSE(QRV_Framework_Keys_KeyEquivalent(plain));
}

// With an Alignment the label shrinks to the width of its text and is placed in the box its Size
// gives; without one it keeps the full box. The Location is added afterwards as an offset.
TEST(GUICreators, AnActionLabelSitsInItsBoxByAlignmentAndItsLocationMovesItFromThere) {
    const auto objects = buildGUI(
        QStringLiteral("LabelBox.plist"),
        "<dict><key>Type</key><string>View</string><key>Size</key><string>300x100</string><key>Contents</"
        "key><array>"
        "<dict><key>Type</key><string>Text</string><key>Name</key><string>Right</string><key>Action "
        "Label</key>"
        "<string>X</string><key>Contents</key><string>Go</string><key>Alignment</key><string>Right</string>"
        "<key>Size</key><string>200x20</string><key>Location</key><string>5,0</string></dict>"
        "<dict><key>Type</key><string>Text</string><key>Name</key><string>Left</string><key>Action "
        "Label</key>"
        "<string>X</string><key>Contents</key><string>Go</string><key>Alignment</key><string>Left</string>"
        "<key>Size</key><string>200x20</string><key>Location</key><string>5,30</string></dict>"
        "<dict><key>Type</key><string>Text</string><key>Name</key><string>Centre</string><key>Action "
        "Label</key>"
        "<string>X</string><key>Contents</key><string>Go</string>"
        "<key>Size</key><string>200x20</string><key>Location</key><string>5,60</string></dict>"
        "</array></dict>");
    ASSERT_TRUE(objects);
    auto* right = objects->object<ActionLabelButton>(QStringLiteral("Right"));
    // The width of "Go" depends on the font of the machine, so it is measured rather than written
    // down. It must be below the box's 200, or right and left alignment would give the same place
    // and the test would show nothing.
    const double fitted = right->sizeHint().width();
    ASSERT_LT(fitted, 200);
    // The slack of the box comes first, then the Location: with a text 30 wide, x would be 200 -
    // 30 + 5 = 175. The height stays the 20 of the box.
    EXPECT_EQ(QRV_Geometry::frame(right), QRectF(200 - fitted + 5, 0, fitted, 20));
    // The same text "Go" in the same kind of label, so the width measured on "Right" holds here as
    // well; x is just the Location's 5.
    EXPECT_EQ(QRV_Geometry::frame(objects->object<QWidget>(QStringLiteral("Left"))),
              QRectF(5, 30, fitted, 20));
    // This one has no Alignment key, so neither its width of 200 nor its x of 5 is adjusted to the
    // text.
    EXPECT_EQ(QRV_Geometry::frame(objects->object<QWidget>(QStringLiteral("Centre"))),
              QRectF(5, 60, 200, 20));
}

// The Size in the description is that of the pages, and the tab bar comes on top. An item that
// lacks both Label and View still makes a tab.
TEST(GUICreators, ATabViewStandsATabBarTallerThanItsSize) {
    const auto objects = buildGUI(
        QStringLiteral("Tabs.plist"),
        "<dict><key>Type</key><string>TabView</string><key>Name</key><string>Tabs</string><key>Size</key>"
        "<string>300x200</string><key>Contents</key><array>"
        "<dict><key>Type</key><string>TabItem</string><key>Label</key><string>STRING:1</string><key>View</"
        "key>"
        "<dict><key>Type</key><string>View</string><key>Name</key><string>Page</string><key>Location</key>"
        "<string>50,50</string></dict></dict>"
        "<dict><key>Type</key><string>TabItem</string></dict></array></dict>");
    ASSERT_TRUE(objects);
    auto* tabs = objects->object<QRV_TabView>(QStringLiteral("Tabs"));
    ASSERT_TRUE(tabs);
    // 200 for the page and 22 for the tab bar; the width is not changed.
    EXPECT_EQ(QRV_Geometry::frame(tabs).size(), QSizeF(300, 222));
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Connection"));
    // The second item has no Label, and its tab shows this placeholder instead of being left out.
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("???"));
    // The tab holds the described view itself, not a container around it, so looking up "Page" and
    // asking the tab view give the same object.
    EXPECT_EQ(tabs->widget(0), objects->object(QStringLiteral("Page")));
}

// An image that can't be loaded does not fail the build: the view gets a see-through picture of
// 10x10, or keeps its own Size if it has one. A description that names no image at all is a
// different case, with a view of 1x1 and no such message.
TEST(GUICreators, AMissingImageShowsAnEmptyPlaceholder) {
    TestLogCapture log;
    const auto objects = buildGUI(
        QStringLiteral("Images.plist"),
        "<dict><key>Type</key><string>Image</string><key>Name</key><string>Missing</string><key>Image</key>"
        "<string>nowhere.png</string></dict>"
        "<dict><key>Type</key><string>Image</string><key>Name</key><string>Missing "
        "Sized</string><key>Image</key>"
        "<string>nowhere.png</string><key>Size</key><string>30x20</string></dict>"
        "<dict><key>Type</key><string>Image</string><key>Name</key><string>Present</string><key>Image</key>"
        "<string>signal.png</string></dict>"
        "<dict><key>Type</key><string>Image</string><key>Name</key><string>None</string></dict>");
    ASSERT_TRUE(objects);
    auto* missing = objects->object<QRV_ImageView>(QStringLiteral("Missing"));
    EXPECT_EQ(QRV_Geometry::frame(missing).size(), QSizeF(10, 10));
    EXPECT_EQ(missing->image().size(), QSize(10, 10));
    // An alpha of 0 in the middle shows that the placeholder is transparent rather than a coloured
    // or uninitialised block.
    EXPECT_EQ(missing->image().toImage().pixelColor(5, 5).alpha(), 0);
    EXPECT_EQ(QRV_Geometry::frame(objects->object<QWidget>(QStringLiteral("Missing Sized"))).size(),
              QSizeF(30, 20));
    auto* present = objects->object<QRV_ImageView>(QStringLiteral("Present"));
    EXPECT_EQ(QRV_Geometry::frame(present).size(), QSizeF(40, 40));
    EXPECT_EQ(present->image().toImage().pixelColor(20, 20), QColor(80, 200, 120));
    EXPECT_EQ(QRV_Geometry::frame(objects->object<QWidget>(QStringLiteral("None"))).size(), QSizeF(1, 1));
    // One message for each of the two views that name nowhere.png; the second is not silenced by
    // the first, and "None" adds nothing.
    EXPECT_EQ(log.count(QStringLiteral("Unable to load image: nowhere.png")), 2);
}

TEST(GUICreators, MenuItemsJoinTheMainMenu) {
    // The menu bar belongs to the shared application and not to this build, so it may hold items
    // already. Counting them first lets the test look at just what this build appended.
    QMenuBar* menuBar = QRV_Framework_Application::shared()->mainMenu();
    const qsizetype before = menuBar->actions().size();
    const auto objects = buildGUI(
        QStringLiteral("Menus.plist"),
        "<dict><key>Type</key><string>Menu</string><key>Text</key><string>Tools</string><key>Contents</"
        "key><array>"
        "<dict><key>Type</key><string>Menu</string><key>Name</key><string>Scan</string><key>Text</key>"
        "<string>Scan</string><key>Key</key><string>command "
        "k</string><key>KeyModifier</key><string>Alternate</string></dict>"
        "<dict><key>Type</key><string>Menu</string></dict></array></dict>"
        "<dict><key>Type</key><string>Menu</string></dict>");
    ASSERT_TRUE(objects);
    const QList<QAction*> added = menuBar->actions().mid(before);
    ASSERT_EQ(added.size(), 2);
    EXPECT_EQ(added[0]->text(), QStringLiteral("Tools"));
    // A Menu without a Text becomes a separator, in the menu bar as well as inside a menu.
    EXPECT_TRUE(added[1]->isSeparator());
    // Both top-level items are unnamed: entered under generated names so that routing reaches them.
    const QStringList names = objects->names();
    // The unnamed separator inside "Tools" gets no generated name, or there would be three.
    EXPECT_EQ(names.filter(QStringLiteral("[Autogenerated] 0x")).size(), 2) << names.join(u',').toStdString();
    ASSERT_TRUE(added[0]->menu());
    const QList<QAction*> items = added[0]->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0], objects->object(QStringLiteral("Scan")));
    // Key says "command k" but the KeyModifier "Alternate" decides: the shortcut is Alt+K, with no
    // Ctrl added from the word in Key.
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_K));
    EXPECT_TRUE(items[1]->isSeparator());
}

// Which class and type of button comes out depends on the keys present, not on SubType alone:
// UpImage, Help, UpText, On/Off and Function each lead somewhere else. The first element has no
// Type; its Attributes name the two radio images.
TEST(GUICreators, ButtonKindsFollowTheirDescription) {
    const auto objects = buildGUI(
        QStringLiteral("Buttons.plist"),
        "<dict><key>Attributes</key><dict><key>Radio Unchecked Image</key><string>radio-off.png</string>"
        "<key>Radio Checked Image</key><string>radio-on.png</string></dict></dict>"
        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Toggle</string><key>SubType</key>"
        "<string>Push</string><key>UpImage</key><string>skin.png</string></dict>"
        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Plain</string></dict>"
        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Help</string><key>Help</key>"
        "<string></string></dict>"
        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Custom</string><key>UpText</key>"
        "<string>Up</string><key>OverText</key><string>Over</string><key>UpColor</key><string>RGBA:1:2:3</"
        "string></dict>"
        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Unknown</string><key>SubType</"
        "key>"
        "<string>Fancy</string></dict>"
        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Radio</string><key>SubType</key>"
        "<string>Radio</string></dict>"
        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Default</string><key>SubType</"
        "key>"
        "<string>Mac Default Button</string><key>Text</key><string>OK</string></dict>"
        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Switch</string><key>On/Off</key>"
        "<integer>1</integer></dict>"
        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Function</string><key>Function</"
        "key>"
        "<string>open</string></dict>"
        "<dict><key>Type</key><string>Checkbox</string><key>Name</key><string>Check</string></dict>");
    ASSERT_TRUE(objects);
    auto* toggle = objects->object<QRV_Button>(QStringLiteral("Toggle"));
    // Of the two "Push" buttons in this file's tests that differ by it, the one with an UpImage
    // becomes a borderless, checkable toggle.
    EXPECT_EQ(toggle->buttonType(), QRV_Button::Toggle);
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_FALSE(toggle->isBordered());
    auto* plain = objects->object<QRV_Button>(QStringLiteral("Plain"));
    // What a button gets when its description holds nothing but Type and Name.
    EXPECT_EQ(plain->buttonType(), QRV_Button::MomentaryLight);
    EXPECT_EQ(plain->bezelStyle(), QRV_Button::TexturedSquare);
    auto* help = objects->object<QRV_Framework_Button_Help>(QStringLiteral("Help"));
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->anchor().isNull());
    // A help button brings its own shortcut; the description names none.
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Question));
    auto* custom = objects->object<QRV_Framework_Button_Custom>(QStringLiteral("Custom"));
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->lookText(QRV_Framework_Button_Custom::Look::Up), QStringLiteral("Up"));
    EXPECT_EQ(custom->lookText(QRV_Framework_Button_Custom::Look::Over), QStringLiteral("Over"));
    // "RGBA:1:2:3" has three numbers and no alpha. QColor(1, 2, 3) is opaque and the comparison
    // includes alpha, so a missing fourth number must mean fully opaque.
    EXPECT_EQ(custom->lookColor(QRV_Framework_Button_Custom::Look::Up), QColor(1, 2, 3));
    // An unknown SubType leaves out this one button while the build succeeds, so code that looks
    // such a button up has to expect that it isn't there.
    EXPECT_FALSE(objects->contains(QStringLiteral("Unknown")));
    EXPECT_TRUE(objects->object<QRV_Framework_RadioButton>(QStringLiteral("Radio")));
    auto* okay = objects->object<QRV_Button>(QStringLiteral("Default"));
    // The default button answers to a carriage return with no modifier, which Qt knows as
    // Key_Return; Key_Enter is the one on the keypad.
    EXPECT_EQ(QRV_Framework_Keys_KeyEquivalent(okay), (QRV_KeyEquivalent{u'\r', 0}));
    EXPECT_EQ(okay->shortcut(), QKeySequence(Qt::Key_Return));
    EXPECT_EQ(objects->object<QRV_Button>(QStringLiteral("Switch"))->buttonType(), QRV_Button::OnOff);
    // The Function key marks the object as a custom action in the built set, which is asked here
    // through the set and not through the button.
    EXPECT_TRUE(objects->isCustomAction(objects->object(QStringLiteral("Function"))));
    // A check box is made as a button together with its label, hence this class and not a plain
    // QRV_Button.
    auto* check = objects->object<QRV_Framework_GUI_LabelledButton>(QStringLiteral("Check"));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->buttonType(), QRV_Button::Switch);
    EXPECT_TRUE(check->isCheckable());
}

// An unknown Class is treated differently by kind: the combo entry is left out, while the secure
// entry is still made as a password field. In neither case does the build fail.
TEST(GUICreators, EntriesAndTexts) {
    const auto objects = buildGUI(
        QStringLiteral("Entries.plist"),
        "<dict><key>Type</key><string>TextEntry</string><key>Name</key><string>Combo</string><key>Combo</key>"
        "<true/><key>Class</key><string>NoSuchClass</string></dict>"
        "<dict><key>Type</key><string>TextEntry</string><key>Name</key><string>Secret</string><key>Secure</"
        "key>"
        "<true/><key>Class</key><string>NoSuchClass</string></dict>"
        "<dict><key>Type</key><string>TextEntry</string><key>Name</key><string>Phone</string><key>SubType</"
        "key>"
        "<string>PhoneNumber</string></dict>"
        "<dict><key>Type</key><string>TextEdit</string><key>Name</key><string>Log</string><key>Editable</key>"
        "<integer>0</integer></dict>"
        "<dict><key>Type</key><string>Text</string><key>Name</key><string>Rich</string><key>Contents</key>"
        "<string>HTML:&lt;b&gt;Bold&lt;/b&gt; text</string></dict>");
    ASSERT_TRUE(objects);
    EXPECT_FALSE(objects->contains(QStringLiteral("Combo")));
    auto* secret = objects->object<QRV_Framework_GUI_TextField>(QStringLiteral("Secret"));
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);

    auto* phone = objects->object<QRV_Framework_GUI_TextField>(QStringLiteral("Phone"));
    ASSERT_TRUE(phone && phone->validator());
    // A phone number may be empty or start with one plus sign, with digits after it; a space, a
    // second plus or a plus after a digit is refused.
    const struct {
        QString text;
        bool accepted;
    } typed[] = {{"+", true},      {"+4930123", true}, {"", true},
                 {"12 34", false}, {"++1", false},     {"1+", false}};
    for (const auto& t : typed) {
        // validate() takes the text and the position by reference and may change them, so it gets
        // copies and the table stays as it is.
        QString text = t.text;
        int position = int(text.size());
        // Anything but Invalid counts as accepted, because a line edit refuses typing only on
        // Invalid. A lone "+" has to pass, or nobody could begin to type "+49".
        EXPECT_EQ(phone->validator()->validate(text, position) != QValidator::Invalid, t.accepted)
            << t.text.toStdString();
    }

    auto* log = objects->object<MyTextView>(QStringLiteral("Log"));
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->isReadOnly());
    // Not editable, yet still selectable with the mouse, so the text can be copied. The "Rich"
    // text below is neither and lets the mouse through.
    EXPECT_TRUE(log->textInteractionFlags() & Qt::TextSelectableByMouse);

    auto* rich = objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("Rich"));
    ASSERT_TRUE(rich);
    // The plist reader first turns &lt;b&gt; into a tag, then the "HTML:" prefix has the rest read
    // as HTML. So string() gives the words without prefix or tags.
    EXPECT_EQ(rich->string(), QStringLiteral("Bold text"));
    QTextCursor cursor(rich->document());
    // charFormat() describes the character before the cursor, so position 1 reads the B of "Bold".
    cursor.setPosition(1);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    // Neither editable nor selectable: clicks pass through to what lies beneath.
    EXPECT_TRUE(rich->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The text and the button share the rectangle 10,10 of 120x40, and the text comes later in the
// Contents, so it lies on top. Clicks must reach the button, while the tip shown there is still
// that of the text.
TEST(GUICreators, AReadOnlyTextLetsClicksPassToWhatLiesBeneathAndStillShowsItsToolTip) {
    const auto objects = buildGUI(
        QStringLiteral("Overlay.plist"),
        window(
            "Window", "<key>Size</key><string>200x100</string>",
            "<dict><key>Type</key><string>Button</string><key>Name</key><string>Under</string><key>SubType</"
            "key>"
            "<string>Push</string><key>Text</key><string>Under</string><key>Location</key><string>10,10</"
            "string>"
            "<key>Size</key><string>120x40</string></dict>"
            "<dict><key>Type</key><string>Text</string><key>Name</key><string>Over</string><key>Contents</"
            "key>"
            "<string>Over</string><key>ToolTip</key><string>Explains the button</string><key>Location</key>"
            "<string>10,10</string><key>Size</key><string>120x40</string></dict>"));
    ASSERT_TRUE(objects);
    RecordingOwner owner;
    // From here on the actions of the built objects go to the owner, which records their senders.
    // It is a local, so it has to live until the window is deleted at the end.
    QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
    auto* w = objects->object<QRV_Window>(QStringLiteral("Window"));
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QPoint middle = objects->object<QWidget>(QStringLiteral("Over"))->geometry().center();
    // childAt() skips widgets that are transparent for mouse events, which is how it finds the
    // button although the text covers it. The point is in the coordinates of the content view, as
    // is the text's geometry.
    QWidget* under = w->contentView()->childAt(middle);
    EXPECT_EQ(under, objects->object(QStringLiteral("Under")));
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(w->contentView(), middle));
    ASSERT_EQ(owner.senders.size(), 1);
    EXPECT_EQ(owner.senders[0], under);

    // The tip is asked of the button, since that is the widget under the mouse for Qt. The button
    // has no ToolTip of its own, so the words must come from the text above it.
    QHelpEvent help(QEvent::ToolTip, under->mapFrom(w->contentView(), middle),
                    under->mapToGlobal(under->rect().center()));
    QApplication::sendEvent(under, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Explains the button"));
    // The tip is shared by the whole program and would otherwise still be up in later tests.
    QToolTip::hideText();
    delete w;
}

// A switch view without a Size becomes as large as its pages reach, their Location included, and
// no page is shown until one is asked for.
TEST(GUICreators, SwitchViewsGrowToHoldTheirPagesAndShowNoneAtFirst) {
    const auto objects =
        buildGUI(QStringLiteral("Switch.plist"),
                 "<dict><key>Type</key><string>SwitchView</string><key>Name</key><string>Pages</"
                 "string><key>Contents</key>"
                 "<array><dict><key>Type</key><string>View</string><key>Name</key><string>P1</"
                 "string><key>Location</key>"
                 "<string>10,20</string><key>Size</key><string>200x100</string></dict>"
                 "<dict><key>Type</key><string>View</string><key>Name</key><string>P2</string><key>Size</key>"
                 "<string>50x150</string></dict>"
                 // A check box brings its label along, but in a switch view it is a page like any view.
                 "<dict><key>Type</key><string>Checkbox</string><key>Name</key><string>P3</string></dict>"
                 "</array></dict>"
                 "<dict><key>Type</key><string>ImageSwitchView</string><key>Name</key><string>Icons</"
                 "string><key>Contents</key>"
                 "<array><string>signal.png</string><string>skin.png</string></array></dict>");
    ASSERT_TRUE(objects);
    auto* pages = objects->object<QRV_Framework_SwitchView>(QStringLiteral("Pages"));
    ASSERT_TRUE(pages);
    // The width is the larger of 10 + 200 and 50, so 210; the height is the larger of 20 + 100 and
    // 150, so 150. The two come from different pages.
    EXPECT_EQ(QRV_Geometry::frame(pages).size(), QSizeF(210, 150));
    // -1 means that no page is chosen; pages count from 0.
    EXPECT_EQ(pages->intValue(), -1);
    // isHidden() tells the page's own state. isVisible() would be false for each page here anyway,
    // as no window is on screen.
    EXPECT_TRUE(objects->object<QWidget>(QStringLiteral("P1"))->isHidden());
    EXPECT_EQ(pages->QRV_Framework_SwitchView_Subviews().size(), 3);
    EXPECT_TRUE(objects->object<QWidget>(QStringLiteral("P3"))->isHidden());
    // Display() takes the index and returns the page it now shows. Going on to index 2 must hide
    // P2 again, which is checked below.
    EXPECT_EQ(pages->QRV_Framework_SwitchView_Display(1), objects->object(QStringLiteral("P2")));
    EXPECT_EQ(pages->QRV_Framework_SwitchView_Display(2), objects->object(QStringLiteral("P3")));
    EXPECT_TRUE(objects->object<QWidget>(QStringLiteral("P2"))->isHidden());
    auto* icons = objects->object<QRV_Framework_SwitchView>(QStringLiteral("Icons"));
    ASSERT_EQ(icons->QRV_Framework_SwitchView_Subviews().size(), 2);
    // signal.png is 40x40 and skin.png 120x80, so the view takes the size of the larger one.
    EXPECT_EQ(QRV_Geometry::frame(icons).size(), QSizeF(120, 80));
}

TEST(GUICreators, TheRegistryHasTheThirtyThreeTypes) {
    // Fills the registry here, so that this test also works when run alone, with no build before
    // it.
    QRV_Framework_GUI_CreationFunctions::MakeCreationFunctions();
    const QStringList types = QRV_Framework_GUI_CreationFunctions::types();
    // The count and the list below belong together: 33 different names found in a list of 33 leave
    // no room for an extra type or a duplicate. A new type therefore needs both changed.
    EXPECT_EQ(types.size(), 33);
    // The names are compared with their case, so "Scrollview" and "Listview" must keep their small
    // v.
    for (const char* type : {"Window",
                             "MultiskinWindow",
                             "MultipartWindow",
                             "PopupWindow",
                             "View",
                             "Box",
                             "TabView",
                             "TabItem",
                             "SwitchView",
                             "ImageSwitchView",
                             "Scrollview",
                             "ScrollviewPlain",
                             "Ignore",
                             "Menu",
                             "Button",
                             "Checkbox",
                             "RadioButtons",
                             "Text",
                             "TextEdit",
                             "TextEntry",
                             "Dropdown",
                             "Image",
                             "Table",
                             "Listview",
                             "OutlineView",
                             "Level",
                             "ProgressIndicator",
                             "DatePicker",
                             "WebView",
                             "CollectionView",
                             "ButtonMenu",
                             "WarningLevel",
                             "BubbleBox"})
        EXPECT_TRUE(types.contains(QLatin1String(type))) << type;
}

} // namespace gui_creators_test
