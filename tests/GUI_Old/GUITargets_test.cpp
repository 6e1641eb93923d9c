// Routing the owner's target and action through a built window set, as the owner and the user see it:
// clicks reach the owner with the right sender, action labels click what they name, radio buttons
// report through their group, and buttons with an action of their own keep it.
#include "GUIBuildKit.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButtons.h"
#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "Platform/UI/QRV_PlatformUI.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTableView>

namespace gui_targets_test {

// Assembles small plists from the string helpers, builds them and hands the owner to
// QRV_Framework_SkinnedGUI_SetTargets before the user's clicks and keys are simulated. The owner's
// senders list holds, in order, the objects whose actions reached it, so its size and entries show
// both what was reported and what stayed silent. Some objects are not aimed at the owner directly:
// action labels, radio buttons and buttons with their own function get another target, and the
// tests check that link as well as its effect. Objects created after the routing call need a call
// of their own.
QRV_GUI_TEST_ENVIRONMENTS();

// Makes one description. The keys are pasted in as raw XML, so they must be complete key and value
// pairs, and a name must not contain characters that XML reserves.
QByteArray item(const char* type, const char* name, const QByteArray& keys = {}) {
    return "<dict><key>Type</key><string>" + QByteArray(type) + "</string><key>Name</key><string>" + name +
           "</string>" + keys + "</dict>";
}

// The contents are items joined end to end, without an array of their own. An item added after the
// returned text is not inside the window but stands beside it at the top level, as the radio group
// and the menu below do.
QByteArray inWindow(const char* name, const QByteArray& contents) {
    return "<dict><key>Type</key><string>Window</string><key>Name</key><string>" + QByteArray(name) +
           "</string><key>Size</key><string>300x200</string><key>Contents</key><array>" + contents +
           "</array></dict>";
}

// The target is only a name at this point, so a label can be described before the object it should
// click exists.
QByteArray label(const char* name, const char* target, const char* location) {
    return item("Text", name,
                QByteArray("<key>Action Label</key><string>") + target +
                    "</string><key>Contents</key><string>_Label "
                    "of " +
                    target + "</string><key>Location</key><string>" + location + "</string>");
}

// Clicks the widget in its middle, as the user would.
void click(QWidget* widget) {
    // The centre is taken from rect(), which is in the widget's own coordinates, as mouseClick
    // expects.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Shows a built window and waits until it is exposed, so that clicks and focus have a visible
// window to work on. The window is returned for the test to delete.
QWidget* shown(const QRV_Framework_GUIObjectsRef& objects, const char* window) {
    auto* w = objects->object<QWidget>(QLatin1String(window));
    w->show();
    // A fatal assertion is not possible in a function that returns a value, so a failed wait is
    // recorded and the test goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
}

TEST(GUITargets, AnActionLabelTogglesItsCheckBoxAndTheOwnerHearsTheBox) {
    const auto objects =
        buildGUI(QStringLiteral("LabelTarget.plist"),
                 inWindow("Window", item("Checkbox", "Roaming", "<key>Location</key><string>10,10</string>") +
                                        label("Roaming Label", "Roaming", "40,10")));
    ASSERT_TRUE(objects);
    RecordingOwner owner;
    QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
    auto* box = objects->object<QAbstractButton>(QStringLiteral("Roaming"));
    auto* roamingLabel = objects->object<QWidget>(QStringLiteral("Roaming Label"));
    QWidget* window = shown(objects, "Window");

    // The routing call was given the owner, yet the label is aimed at the shared label handler.
    // The owner hears of the click only through the check box.
    EXPECT_EQ(QRV_Framework_GUI_Target(roamingLabel), ActionLabelClass::instance());
    EXPECT_EQ(QRV_Framework_GUI_Action(roamingLabel), &ActionLabelClass::GUI_Action);
    click(roamingLabel);
    EXPECT_TRUE(box->isChecked());
    ASSERT_EQ(owner.senders.size(), 1);
    // The sender is the box and not the label, so the owner cannot tell a click on the label from
    // one on the box itself.
    EXPECT_EQ(owner.senders[0], box);
    click(roamingLabel);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(owner.senders.size(), 2);
    delete window;
}

// The label's target is looked up by name at the click and not when the window is built, so a miss
// is not final.
TEST(GUITargets, AnActionLabelWorksOnceItsTargetExists) {
    const auto objects =
        buildGUI(QStringLiteral("LabelLater.plist"), inWindow("Window", label("Early", "Later", "10,10")));
    ASSERT_TRUE(objects);
    RecordingOwner owner;
    QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
    auto* early = objects->object<QWidget>(QStringLiteral("Early"));
    QWidget* window = shown(objects, "Window");
    // No object is called Later yet: the click does nothing, and the label stays an action label.
    click(early);
    EXPECT_TRUE(owner.senders.isEmpty());
    EXPECT_TRUE(CheckActionLabel(early));

    QObject* later = QRV_Framework_CreateMyObject(
        objects, {{"Type", "Button"}, {"Name", "Later"}, {"SubType", "Push"}, {"Text", "Later"}});
    ASSERT_TRUE(later);
    // The first routing call ran before this button existed, so it needs its own. The label needs
    // no second call.
    QRV_Framework_SkinnedGUI_SetTargets(later, &owner, &QRV_Framework_GUIAction);
    click(early);
    ASSERT_EQ(owner.senders.size(), 1);
    EXPECT_EQ(owner.senders[0], later);
    delete later;
    delete window;
}

// Unlike a missing target, one that is found but cannot be clicked ends the label's role: a plain
// view will not become clickable later.
TEST(GUITargets, AnActionLabelWhoseTargetCannotBeClickedIsForgotten) {
    const auto objects =
        buildGUI(QStringLiteral("LabelView.plist"),
                 inWindow("Window", item("View", "Panel", "<key>Size</key><string>20x20</string>") +
                                        label("On View", "Panel", "40,10")));
    ASSERT_TRUE(objects);
    RecordingOwner owner;
    QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
    auto* onView = objects->object<QWidget>(QStringLiteral("On View"));
    QWidget* window = shown(objects, "Window");
    // Checked before the click, so that the change seen afterwards is known to come from the
    // click.
    ASSERT_TRUE(CheckActionLabel(onView));
    click(onView);
    EXPECT_FALSE(CheckActionLabel(onView));
    EXPECT_TRUE(owner.senders.isEmpty());
    delete window;
}

// The chain has two links: a radio button acts on its group, and the group acts on the owner. The
// group stands beside the window in the plist and finds its buttons by name.
TEST(GUITargets, RadioButtonsAreTargetedAtTheirGroupWhichReportsToTheOwner) {
    const auto objects = buildGUI(
        QStringLiteral("Radios.plist"),
        inWindow(
            "Window",
            item("Button", "Auto",
                 "<key>SubType</key><string>Radio</string><key>Location</key><string>10,10</string>") +
                item("Button", "Manual",
                     "<key>SubType</key><string>Radio</string><key>Location</key><string>10,40</string>")) +
            item("RadioButtons", "Mode",
                 "<key>Contents</key><array><string>Auto</string><string>Manual</string></array>"));
    ASSERT_TRUE(objects);
    RecordingOwner owner;
    QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
    auto* group = objects->object<QRV_Framework_RadioButtons>(QStringLiteral("Mode"));
    auto* manual = objects->object<QAbstractButton>(QStringLiteral("Manual"));
    auto* automatic = objects->object<QAbstractButton>(QStringLiteral("Auto"));
    ASSERT_TRUE(group && manual && automatic);
    for (QObject* radio : {static_cast<QObject*>(manual), static_cast<QObject*>(automatic)}) {
        EXPECT_EQ(QRV_Framework_GUI_Target(radio), group);
        EXPECT_EQ(QRV_Framework_GUI_Action(radio), &QRV_Framework_RadioButtons::RadioButtonAction);
    }
    // The owner given to the routing call ends up here, one step behind the buttons.
    EXPECT_EQ(group->target(), &owner);

    QWidget* window = shown(objects, "Window");
    click(manual);
    ASSERT_EQ(owner.senders.size(), 1);
    EXPECT_EQ(owner.senders[0], group);
    // The value is the position in the group's Contents, counted from 0: Auto is 0 and Manual is
    // 1.
    EXPECT_EQ(group->intValue(), 1);
    EXPECT_TRUE(manual->isChecked());
    // Clicking the button that is already chosen neither clears it nor reports again, so the count
    // stays at 1.
    click(manual);
    EXPECT_EQ(owner.senders.size(), 1);
    EXPECT_TRUE(manual->isChecked());
    click(automatic);
    EXPECT_EQ(owner.senders.size(), 2);
    EXPECT_FALSE(manual->isChecked());
    // With two buttons only 0 and 1 are valid. A value of 7 clears the choice and reads back as
    // -1, and a change made by code is not reported to the owner: the count stays at 2.
    group->setIntValue(7);
    EXPECT_EQ(group->intValue(), -1);
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_EQ(owner.senders.size(), 2);
    delete window;
}

TEST(GUITargets, CloseAndHelpButtonsKeepTheirOwnActions) {
    // The help button opens a page of the bundle's English Help Book, so a small one is written
    // there first.
    const QString book =
        GUIBundleEnvironment::bundle().resourcesPath() + QStringLiteral("/en.lproj/Help Book");
    QDir().mkpath(book);
    QFile page(book + QStringLiteral("/index.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><a name=\"connection\">Connection</a></body></html>");
    page.close();

    const auto objects = buildGUI(
        QStringLiteral("OwnActions.plist"),
        inWindow("Window",
                 item("Button", "Close",
                      "<key>Function</key><string>close</string><key>SubType</key><string>Push</string>"
                      "<key>Text</key><string>Close</string><key>Location</key><string>10,10</string>") +
                     item("Button", "Help",
                          "<key>Help</key><string>Help:connection</string><key>SubType</key>"
                          "<string>Push</string><key>Text</key><string>?</string>"
                          "<key>Location</key><string>100,10</string>")));
    ASSERT_TRUE(objects);
    RecordingOwner owner;
    QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
    auto* close = objects->object<QAbstractButton>(QStringLiteral("Close"));
    auto* help = objects->object<QRV_Framework_Button_Help>(QStringLiteral("Help"));
    // The routing call leaves these two buttons as their own targets, although it reaches all the
    // objects in the set.
    EXPECT_EQ(QRV_Framework_GUI_Target(close), close);
    EXPECT_EQ(help->target(), help);

    QWidget* window = shown(objects, "Window");
    // The list of opened URLs is shared by the whole process, so it is emptied to count this click
    // alone.
    QRV_PlatformUI::simClearOpenedURLs();
    click(help);
    const QList<QUrl> opened = QRV_PlatformUI::simOpenedURLs();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_TRUE(opened[0].path().endsWith(QLatin1String("/en.lproj/Help Book/index.html")))
        << opened[0].toString().toStdString();
    // The part after the colon in Help:connection becomes the anchor within the page.
    EXPECT_EQ(opened[0].fragment(), QStringLiteral("connection"));

    click(close);
    // Closing hides the window without destroying it, which is why it can still be asked here and
    // deleted below.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(owner.senders.isEmpty());
    delete window;
}

TEST(GUITargets, EveryOtherControlReportsToTheOwnerButScrollViewsAndTextViewsDoNot) {
    const auto objects = buildGUI(
        QStringLiteral("Controls.plist"),
        inWindow("Window",
                 item("Table", "Table",
                      "<key>Size</key><string>100x60</string><key>Location</key><string>10,100</string>") +
                     item("TextEntry", "Entry",
                          "<key>Size</key><string>100x24</string><key>Location</key><string>10,60</string>") +
                     item("Dropdown", "Choice",
                          "<key>Contents</key><array><string>A</string><string>B</string></array>") +
                     item("Text", "Text", "<key>Contents</key><string>Read only</string>")) +
            "<dict><key>Type</key><string>Menu</string><key>Name</key><string>Tools</string><key>Text</"
            "key><string>Tools"
            "</string><key>Contents</key><array>" +
            item("Menu", "Scan", "<key>Text</key><string>Scan</string>") + "</array></dict>");
    ASSERT_TRUE(objects);
    RecordingOwner owner;
    QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
    // The name in the plist belongs to the scroll view around the table. The table itself is its
    // document view, and that is where the target is set.
    auto* scrollView = objects->object<QRV_ScrollView>(QStringLiteral("Table"));
    ASSERT_TRUE(scrollView);
    auto* table = qobject_cast<QTableView*>(scrollView->documentView());
    ASSERT_TRUE(table);
    EXPECT_EQ(QRV_Framework_GUI_Target(table), &owner);
    // A null result means that no target and action are kept for the object at all.
    EXPECT_EQ(QRV_Framework_GUI_TargetActionOf(scrollView), nullptr);
    EXPECT_EQ(QRV_Framework_GUI_TargetActionOf(objects->object(QStringLiteral("Text"))), nullptr);

    auto* entry = objects->object<QLineEdit>(QStringLiteral("Entry"));
    QWidget* window = shown(objects, "Window");
    entry->setFocus();
    QTest::keyClicks(entry, QStringLiteral("apn"));
    // Return is what sends the entry's action. The three letters typed before it send nothing, as
    // the total of three senders shows.
    QTest::keyClick(entry, Qt::Key_Return);
    auto* choice = objects->object<QComboBox>(QStringLiteral("Choice"));
    // Emitted by hand in place of opening the list and picking the second choice, B.
    emit choice->activated(1);
    auto* scan = objects->object<QAction>(QStringLiteral("Scan"));
    scan->trigger();
    ASSERT_EQ(owner.senders.size(), 3);
    EXPECT_EQ(owner.senders[0], entry);
    EXPECT_EQ(owner.senders[1], choice);
    EXPECT_EQ(owner.senders[2], scan);
    // The plist name becomes the object name, so an owner can recognise the sender by it.
    EXPECT_EQ(owner.senders[2]->objectName(), QStringLiteral("Scan"));
    delete window;
}

// A second routing call replaces the first instead of adding to it: one click gives the new owner
// one report and the old one none.
TEST(GUITargets, RoutingAgainReplacesTheOwner) {
    const auto objects = buildGUI(QStringLiteral("Again.plist"),
                                  inWindow("Window", item("Button", "Go",
                                                          "<key>SubType</key><string>Push</string>"
                                                          "<key>Text</key><string>Go</string>")));
    ASSERT_TRUE(objects);
    RecordingOwner first;
    RecordingOwner second;
    QRV_Framework_SkinnedGUI_SetTargets(objects, &first, &QRV_Framework_GUIAction);
    QRV_Framework_SkinnedGUI_SetTargets(objects, &second, &QRV_Framework_GUIAction);
    // click() works on a button that is not on the screen, so this test shows no window.
    objects->object<QAbstractButton>(QStringLiteral("Go"))->click();
    EXPECT_TRUE(first.senders.isEmpty());
    EXPECT_EQ(second.senders.size(), 1);
}

} // namespace gui_targets_test
