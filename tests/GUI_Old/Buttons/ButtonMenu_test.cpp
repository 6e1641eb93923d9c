// The button menu as its owner and the user see it: the column of buttons with the active one's view
// unfolded below it, one action per change sent after the click, proxies in the named objects, hiding
// that closes the gap, and indices that name no entry.
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Buttons/ButtonsKit.h"
#include "GUI_Old/Controls/QRV_Framework_GUI_ButtonMenu.h"
#include "GUI_Old/Toolkit/QRV_Button.h"

namespace button_menu_test {

using namespace buttons_kit;

QRV_GUI_TEST_ENVIRONMENTS();

// A menu of 300 points with three 30-point buttons; the second has a 100-point child.
QByteArray menu(const QByteArray& secondExtra = {}, const QByteArray& thirdExtra = {}) {
    // The two extra arguments land inside the second and third entries, so a test can add a key
    // such as Default without writing out a new menu. The frames the tests expect follow from the
    // numbers here: height 300, buttons 30 high, 2 between buttons and 5 around an unfolded child.
    // Changing one of them changes the expected positions.
    return "<dict><key>Type</key><string>ButtonMenu</string><key>Name</key><string>Menu</string>"
           "<key>Location</key><string>10,0</string><key>Size</key><string>200x300</string>"
           "<key>Button Spacing</key><real>2</real><key>Child Spacing</key><real>5</real>"
           "<key>Button Template</key><dict><key>Type</key><string>Button</string><key>SubType</key>"
           "<string>Toggle</string><key>UpImage</key><string>btn-up.png</string><key>DownImage</key>"
           "<string>btn-down.png</string><key>Size</key><string>180x30</string></dict>"
           "<key>Buttons</key><array>"
           "<dict><key>Name</key><string>Network</string></dict>"
           "<dict><key>Name</key><string>SMS</string><key>Child</key><dict><key>Type</key><string>View</"
           "string>"
           "<key>Name</key><string>SMS Options</string><key>Size</key><string>180x100</string>"
           "<key>Location</key><string>10,0</string></dict>" +
           secondExtra +
           "</dict>"
           "<dict><key>Name</key><string>Statistics</string>" +
           thirdExtra + "</dict></array></dict>";
}

// Builds the menu in a window, makes the recording owner its target and shows it. If the build
// fails, menu and window stay null, so tests check the menu or the proxies they need before they
// go on.
struct MenuWindow {
    QRV_Framework_GUIObjectsRef objects;
    QWidget* window = nullptr;
    RecordingOwner owner;
    QRV_Framework_GUI_ButtonMenu* menu = nullptr;

    explicit MenuWindow(const QByteArray& contents) {
        writeButtonSkins();
        objects = buildGUI(QStringLiteral("Menu.plist"), inWindow(contents, "220x320"));
        EXPECT_TRUE(objects);
        if (!objects) return;
        // The targets must be set before the window is shown: waiting for the window to be exposed
        // runs the event loop, and an action delayed since the build, such as that of a default
        // entry, would go out then without reaching the owner.
        QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
        menu = objects->object<QRV_Framework_GUI_ButtonMenu>(QStringLiteral("Menu"));
        window = shownWindow(objects);
    }
    // The window is deleted in the destructor's body, before the members go, so the owner is still
    // alive while the widgets that target it are destroyed.
    ~MenuWindow() { delete window; }
    double buttonY(int index) const { return QRV_Geometry::frame(menu->buttonAt(index)).y(); }
    QRV_Framework_GUI_ButtonMenu_ButtonProxy* proxy(const char* name) const {
        return objects->object<QRV_Framework_GUI_ButtonMenu_ButtonProxy>(QLatin1String(name));
    }
    // What the owner heard once the delayed sends have run.
    QList<QPointer<QObject>> heard() {
        // The menu queues its actions, so one pass of the event loop is needed before they can be
        // read. The list is not cleared here: it grows over the whole test, and callers compare
        // running totals.
        QCoreApplication::processEvents();
        return owner.senders;
    }
};

TEST(ButtonMenu, LaysOutTheButtonsFromTheTopWithTheActiveChildBelowItsButton) {
    MenuWindow w(menu());
    ASSERT_TRUE(w.menu);
    EXPECT_EQ(w.menu->intValue(), QRV_Framework_GUI_ButtonMenu::NotFound);
    // Frames count y upward from the menu's bottom edge: the first button is at 300 - 30 = 270,
    // the next at 270 - 2 - 30 = 238, the third at 238 - 2 - 30 = 206.
    EXPECT_EQ(w.buttonY(0), 270);
    EXPECT_EQ(w.buttonY(1), 238);
    EXPECT_EQ(w.buttonY(2), 206);
    EXPECT_FALSE(w.menu->childAt(1)->isVisible());

    w.menu->setIntValue(1);
    EXPECT_EQ(w.buttonY(0), 270);
    EXPECT_EQ(w.buttonY(1), 238);
    // The unfolded child takes the child spacing on both sides instead of the button spacing. It
    // sits at 238 - 5 - 100 = 133, and the third button at 133 - 5 - 30 = 98.
    EXPECT_EQ(w.buttonY(2), 98);
    EXPECT_EQ(QRV_Geometry::frame(w.menu->childAt(1)).y(), 133);
    EXPECT_EQ(QRV_Geometry::frame(w.menu->childAt(1)).x(), 10) << "the child keeps its x";
    EXPECT_TRUE(w.menu->childAt(1)->isVisible());
    EXPECT_EQ(w.menu->buttonAt(1)->state(), 1);

    w.menu->setIntValue(0);
    // Choosing another entry folds the old child away, so the third button returns to 206 and the
    // old button is released.
    EXPECT_FALSE(w.menu->childAt(1)->isVisible());
    EXPECT_EQ(w.buttonY(2), 206);
    EXPECT_EQ(w.menu->buttonAt(1)->state(), 0);
    EXPECT_EQ(w.menu->buttonAt(0)->state(), 1);
}

TEST(ButtonMenu, AClickSendsTheProxysActionThenTheMenusOnceAfterTheClick) {
    MenuWindow w(menu());
    auto* network = w.proxy("Menu: Network");
    auto* sms = w.proxy("Menu: SMS");
    ASSERT_TRUE(network && sms);
    // The owner's target reached the proxies and the menu, not the real buttons.
    EXPECT_EQ(network->target(), &w.owner);
    EXPECT_EQ(w.menu->target(), &w.owner);
    // The real button reports to the menu, which updates itself first and then sends on behalf of
    // the proxy. If the owner were the button's target, it would hear from an object that has no
    // name in the build.
    EXPECT_EQ(QRV_Framework_GUI_Target(sms->GetButton()), w.menu);

    QRV_Button* button = sms->GetButton();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_TRUE(w.owner.senders.isEmpty()) << "sent only after the click has been handled";
    auto heard = w.heard();
    // Each change adds two senders, the proxy and then the menu. The running total is therefore 2
    // here, still 2 after the repeated click, and 4 after the next real change.
    ASSERT_EQ(heard.size(), 2);
    EXPECT_EQ(heard[0], sms);
    EXPECT_EQ(heard[1], w.menu);
    EXPECT_EQ(w.menu->intValue(), 1u);

    // The active button again: it stays pressed and nothing is sent.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(w.heard().size(), 2);
    EXPECT_EQ(button->state(), 1);
    EXPECT_TRUE(w.menu->childAt(1)->isVisible());

    // Activating through the proxy in code sends the same pair of actions as a click does.
    network->MakeActive();
    heard = w.heard();
    ASSERT_EQ(heard.size(), 4);
    EXPECT_EQ(heard[2], network);
    EXPECT_EQ(w.menu->intValue(), 0u);
}

TEST(ButtonMenu, AnIndexOfNoEntryIsIgnored) {
    MenuWindow w(menu());
    w.menu->setIntValue(2);
    // Runs the sends queued by the selection above before the list is cleared. Otherwise they
    // would arrive later and be taken for the effect of a bad index.
    w.heard();
    w.owner.senders.clear();
    // With three entries, 3 is the first index past the end. A bad index leaves the selection as
    // it was, unlike the radio group, which clears itself.
    for (unsigned index : {3u, 100u, QRV_Framework_GUI_ButtonMenu::NotFound, unsigned(-1)}) {
        SCOPED_TRACE(index);
        w.menu->setIntValue(index);
        EXPECT_EQ(w.menu->intValue(), 2u);
        EXPECT_EQ(w.menu->buttonAt(2)->state(), 1);
    }
    EXPECT_TRUE(w.heard().isEmpty());
    // Something that is no entry's button or proxy activates nothing either.
    QObject stranger;
    w.menu->MakeActive(&stranger);
    w.menu->GUIAction(&stranger);
    EXPECT_EQ(w.menu->intValue(), 2u);
}

TEST(ButtonMenu, HidingAProxyClosesTheGapAtOnce) {
    MenuWindow w(menu());
    auto* network = w.proxy("Menu: Network");
    network->setHidden(true);
    EXPECT_TRUE(network->isHidden());
    EXPECT_FALSE(network->GetButton()->isVisible());
    // No events are processed between the hiding and this check, so the layout has to happen
    // inside setHidden. The second button moves up into the first one's place at 270, and the
    // third follows to 238.
    EXPECT_EQ(w.buttonY(1), 270);
    EXPECT_EQ(w.buttonY(2), 238);
    network->setHidden(false);
    EXPECT_EQ(w.buttonY(1), 238);
}

TEST(ButtonMenu, TheLaterDefaultWinsAndOnlyProxiesAreNamed) {
    MenuWindow w(menu("<key>Default</key><true/>", "<key>Default</key><true/>"));
    // The second and third entries both ask to be the default, and the third is read last. The two
    // requests still lead to one pair of actions, as the count of 2 below shows.
    EXPECT_EQ(w.menu->intValue(), 2u);
    EXPECT_EQ(w.objects->names(), (QStringList{"Menu", "Menu: Network", "Menu: SMS", "Menu: Statistics",
                                               "SMS Options", "Window"}));
    EXPECT_EQ(w.menu->GetProxies().size(), 3);
    EXPECT_EQ(w.menu->GetChildren(), (QList<QObject*>{w.objects->object(QStringLiteral("SMS Options"))}));
    // The default's action is sent too, once the build is done.
    const auto heard = w.heard();
    ASSERT_EQ(heard.size(), 2);
    EXPECT_EQ(heard[0], w.proxy("Menu: Statistics"));
}

TEST(ButtonMenu, AButtonElementThatMakesNoButtonFailsTheBuild) {
    writeButtonSkins();
    // The template makes a View, and an entry cannot work without a button. The whole build gives
    // back nothing instead of a menu with an entry missing.
    const auto objects = buildGUI(
        QStringLiteral("BadMenu.plist"),
        inWindow("<dict><key>Type</key><string>ButtonMenu</string><key>Name</key><string>Menu</string>"
                 "<key>Button Template</key><dict><key>Type</key><string>View</string></dict>"
                 "<key>Buttons</key><array><dict><key>Name</key><string>A</string></dict></array></dict>"));
    EXPECT_FALSE(objects);
}

} // namespace button_menu_test
