// The shipped main window stays in front of other windows exactly while "ZQR AlwaysInFront" reads YES:
// from the project's first report of the preference, and after every later change, whoever makes it.
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "GUI_Old/GUIBuildKit.h"
#include "Sources/MainWindowTestKit.h"
#include "Sources/QRV_Project.h"

#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

namespace MainWindowLevelTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

const QString kAlwaysInFrontKey = QStringLiteral("ZQR AlwaysInFront");

bool staysOnTop(const QWidget* window) {
    return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// Runs the main thread's notifications (no event loop of its own runs the project here) until the
// window's level is the one asked for.
bool levelBecomes(const QWidget* window, bool inFront) {
    return QTest::qWaitFor(
        [&] {
            if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
                main->QRV_Framework_Thread_Process();
            return staysOnTop(window) == inFront;
        },
        10000);
}

TEST(MainWindowLevel, FollowsAlwaysInFrontFromTheStartAndOnEveryChange) {
    StatusRig rig;
    rig.project->BecomeMainThread();
    QWidget* window = rig.project->QRV_Framework_Project_Get_MainWindow();
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    ASSERT_FALSE(staysOnTop(window));

    // Stored by an earlier run: the first report of the subscription puts the window in front.
    QRV_Framework_Preferences->setObject(true, kAlwaysInFrontKey);
    rig.project->MakeSubscriptions();
    EXPECT_TRUE(levelBecomes(window, true));
    // The user still sees the window after its flags changed.
    EXPECT_TRUE(window->isVisible());

    struct Step {
        const char* what;
        QVariant value; // invalid: the key is removed
        bool inFront;
    };
    const Step steps[] = {
        {"turned off", false, false},
        {"turned on again", true, true},
        // Without a value of the user's the window is a normal one (the default).
        {"removed", QVariant(), false},
        {"an integer 1", qint64(1), true},
        {"an integer 0", qint64(0), false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.value.isValid())
            QRV_Framework_Preferences->setObject(step.value, kAlwaysInFrontKey);
        else
            QRV_Framework_Preferences->removeObjectForKey(kAlwaysInFrontKey);
        EXPECT_TRUE(levelBecomes(window, step.inFront));
        EXPECT_TRUE(window->isVisible());
    }
    QRV_Framework_Preferences->removeObjectForKey(kAlwaysInFrontKey);
}

TEST(MainWindowLevel, AWindowNotYetShownStaysHidden) {
    StatusRig rig;
    rig.project->BecomeMainThread();
    QWidget* window = rig.project->QRV_Framework_Project_Get_MainWindow();
    ASSERT_TRUE(window);
    ASSERT_FALSE(window->isVisible());
    QRV_Framework_Preferences->setObject(true, kAlwaysInFrontKey);
    rig.project->MakeSubscriptions();
    EXPECT_TRUE(levelBecomes(window, true));
    // The level is set for when the window opens; setting it opens nothing.
    EXPECT_FALSE(window->isVisible());
    QRV_Framework_Preferences->removeObjectForKey(kAlwaysInFrontKey);
}

} // namespace MainWindowLevelTest
