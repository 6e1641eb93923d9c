// The application object as the project sets it up: the application and edit menus from their text
// tables, hiding and showing the windows, the about panel, and quitting through the menu.
#include "ProjectTestKit.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace {

// RespondsTo() does not fall back to the base class, so ModifyAbout is the one hook this project
// claims and the other hooks get false.
class TestProject : public QRV_Framework_Project {
public:
    // Counts the notifications, so the test can tell one from none and also from a second one.
    int willTerminate = 0;
    bool RespondsTo(QRV_Framework_ProjectHook hook) const override {
        return hook == QRV_Framework_ProjectHook::ModifyAbout;
    }
    // The map is changed in place. The inserted text must turn up in the about panel, where
    // checkAboutPanel() looks for it.
    void QRV_Framework_Project_ModifyAbout(QVariantMap* options) override {
        options->insert("Copyright", "Made for the test");
    }
    // Counts first and then passes the call on, so that the base class still does its own part at
    // termination.
    void applicationWillTerminate() override {
        ++willTerminate;
        QRV_Framework_Project::applicationWillTerminate();
    }
};

// Shared by both tests, so menus made at the start and menus made later are held to the same list.
// A failed ASSERT leaves only this function, not the calling test.
void checkApplicationMenu(QRV_Framework_Application& application) {
    QMenuBar* menu = application.mainMenu();
    ASSERT_GE(menu->actions().size(), 2);
    struct Row {
        const char* title; // nullptr: separator
        QKeySequence key;
    } rows[] = {
        {"About Ambrel", QKeySequence()},
        {nullptr, QKeySequence()},
        {"Hide Ambrel", QKeySequence(Qt::CTRL | Qt::Key_H)},
        {"Hide Others", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H)},
        {"Show All", QKeySequence()},
        {nullptr, QKeySequence()},
        {"Quit Ambrel", QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    // Action 0 of the menu bar is the application menu and action 1 the edit menu. The size check
    // above makes both indexes valid.
    const QList<QAction*> items = menu->actions().at(0)->menu()->actions();
    // Has to stop here on a mismatch: the loop indexes rows with the position in items, so an
    // eighth item would read past the seven rows.
    ASSERT_EQ(items.size(), int(std::size(rows)));
    for (int i = 0; i < items.size(); ++i) {
        if (!rows[i].title) {
            EXPECT_TRUE(items[i]->isSeparator()) << i;
            continue;
        }
        EXPECT_EQ(items[i]->text(), rows[i].title) << i;
        EXPECT_EQ(items[i]->shortcut(), rows[i].key) << rows[i].title;
    }

    // The five known titles are translated; others and the separator stay as they are.
    QStringList edit;
    // Separators become "-", so one comparison covers titles, order and the separator's position.
    for (QAction* item : menu->actions().at(1)->menu()->actions())
        edit << (item->isSeparator() ? "-" : item->text());
    EXPECT_EQ(edit, (QStringList{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"}));
}

// The window state is polled after each action, because the window system may apply a change only
// after the call has returned.
void checkHideAndShow(QRV_Framework_Application& application) {
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(application.performAction("hide:"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isMinimized(); }, 2000));
    EXPECT_TRUE(application.performAction("unhideAllApplications:"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isMinimized(); }, 2000));
    // Minimized a second time so that the next action has something to undo; on a window already
    // showing, its check would pass without any effect.
    EXPECT_TRUE(application.performAction("hide:"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isMinimized(); }, 2000));
    EXPECT_TRUE(application.performAction("hideOtherApplications:"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isMinimized(); }, 2000));
    EXPECT_FALSE(application.performAction("noSuchAction:"));
}

void checkAboutPanel(QRV_Framework_Application& application) {
    EXPECT_TRUE(application.performAction("orderFrontStandardAboutPanel:"));
    QMessageBox* about = application.aboutPanel();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(about->text().contains("Ambrel"));
    EXPECT_TRUE(about->text().contains("Made for the test")); // the project's change
    about->close();
}

} // namespace

// The checks run inside the event loop that run() starts. What termination leaves behind is read
// only after run() has returned.
TEST(ApplicationObject, MenusWindowsAboutAndQuit) {
    ProjectTestKit<TestProject> kit;
    // Without this flag, a run that never called the body would pass, as none of the body's checks
    // would have been made.
    bool reached = false;
    const bool ran = kit.run([&](TestProject&) {
        reached = true;
        checkApplicationMenu(kit.application());
        checkHideAndShow(kit.application());
        checkAboutPanel(kit.application());
        // The menu's quit item asks for termination; with no participant it happens at once.
        QAction* quit = kit.application().mainMenu()->actions().at(0)->menu()->actions().last();
        // Goes through the menu item instead of calling terminate(), so the link from the menu to
        // the application is tested too.
        quit->trigger();
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(reached);
    EXPECT_EQ(kit.project().willTerminate, 1);
    EXPECT_TRUE(kit.application().isTerminating());
}

namespace {

// A project whose window would be drawn: it makes its menus then.
class MenusLaterProject : public QRV_Framework_Project {
public:
    bool QRV_Framework_Project_MenusAfterFirstPaint() const override { return true; }
};

} // namespace

// The plain menu is examined first, then the project's menus are made by a direct call, without a
// window being painted.
TEST(ApplicationObject, MenusMadeAfterTheFirstPaintAreTheProjectsOnceMade) {
    ProjectTestKit<MenusLaterProject> kit;
    bool reached = false;
    const bool ran = kit.run([&](MenusLaterProject& project) {
        reached = true;
        // Until then the menu bar holds the application's plain menus: nothing of the project's was made.
        const QList<QAction*> before = kit.application().mainMenu()->actions();
        ASSERT_GE(before.size(), 1);
        QStringList titles;
        for (QAction* item : before.at(0)->menu()->actions())
            titles << item->text();
        EXPECT_EQ(titles, QStringList{"Quit"});
        project.QRV_Framework_Project_MakeMenus();
        checkApplicationMenu(kit.application());
        // The actions are fetched again from the menu bar, because the list in "before" was taken
        // ahead of MakeMenus().
        kit.application().mainMenu()->actions().at(0)->menu()->actions().last()->trigger();
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(reached);
    EXPECT_TRUE(kit.application().isTerminating());
}
