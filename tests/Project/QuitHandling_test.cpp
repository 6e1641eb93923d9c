// Quitting with participants: a "No" cancels, "Later" makes the application wait with its windows dimmed
// until every clean-up has completed, and then every participant hears "will quit".
#include "Project/QuitHandler.h"
#include "ProjectTestKit.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

class Participant : public QRV_Framework_QuitParticipant {
public:
    explicit Participant(int answer, bool hooks = true) : answer(answer), hooks(hooks) {}
    int answer;
    bool hooks;
    int asked = 0;
    int cleanups = 0;
    int willQuit = 0;
    std::weak_ptr<QuitHandler> lastKey; // weak: the record holds its participant

    bool RespondsToQuitHook(QRV_Framework_QuitHook) const override { return hooks; }
    int QRV_Frmaework_Project_ShouldQuit(const QVariant&) override {
        ++asked;
        return answer;
    }
    void QRV_Frmaework_Project_CleanupForQuit_Key(const QVariant&, const QuitHandlerRef& key) override {
        ++cleanups;
        lastKey = key;
    }
    void QRV_Frmaework_Project_WillQuit(const QVariant&) override { ++willQuit; }
};

class QuitProject : public QRV_Framework_Project {};

bool allOpacities(const std::vector<std::unique_ptr<QWidget>>& windows, qreal opacity) {
    // The widget keeps its opacity in 1/255 steps.
    for (const auto& window : windows)
        if (std::abs(window->windowOpacity() - opacity) > 0.01) return false;
    return !windows.empty();
}

} // namespace

TEST(QuitHandling, NoCancelsLaterWaitsForEveryCleanUp) {
    ProjectTestKit<QuitProject> kit;
    auto no = std::make_shared<Participant>(QRV_Framework_Quit_No);
    auto later1 = std::make_shared<Participant>(QRV_Framework_Quit_Later);
    auto later2 = std::make_shared<Participant>(QRV_Framework_Quit_Later);
    auto silent = std::make_shared<Participant>(QRV_Framework_Quit_No, /*hooks=*/false); // counts as Yes
    std::vector<std::unique_ptr<QWidget>> windows;
    std::vector<QuitHandlerRef> registered; // taken off at the end, so a repeated run starts afresh

    const bool ran = kit.run([&](QuitProject& project) {
        QRV_Framework_Application& application = kit.application();
        for (int i = 0; i < 2; ++i) {
            windows.push_back(std::make_unique<QWidget>());
            windows.back()->resize(160, 90);
            windows.back()->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(windows.back().get()));
        }

        // Nobody registered: the answer is "now", and nothing is dimmed.
        EXPECT_EQ(project.CurrentQuitStatus(), QRV_Framework_TerminateNow);
        EXPECT_TRUE(allOpacities(windows, 1.0));

        // {No, Later, Later}: cancelled; no clean-up starts; every participant was asked once.
        const QuitHandlerRef hNo = QRV_Framework_Project::AddQuitHandler_UserData(no, QVariant());
        const QuitHandlerRef h1 = QRV_Framework_Project::AddQuitHandler_UserData(later1, QVariant("one"));
        const QuitHandlerRef h2 = QRV_Framework_Project::AddQuitHandler_UserData(later2, QVariant("two"));
        EXPECT_EQ(QRV_Framework_Project::AddQuitHandler_UserData(later1, QVariant("one")), h1); // same record
        const QuitHandlerRef hSilent = QRV_Framework_Project::AddQuitHandler_UserData(silent, QVariant());
        registered = {h1, h2, hSilent};
        application.terminate();
        EXPECT_FALSE(application.isTerminationPending());
        EXPECT_FALSE(application.isTerminating());
        EXPECT_EQ(no->asked, 1);
        EXPECT_EQ(later1->asked, 1);
        EXPECT_EQ(later2->asked, 1);
        EXPECT_EQ(silent->asked, 0);
        EXPECT_EQ(later1->cleanups + later2->cleanups, 0);
        EXPECT_TRUE(allOpacities(windows, 1.0));

        // {Later, Later}: both clean up, the windows dim to half and the quit waits.
        QRV_Framework_Project::RemoveQuitHandler(hNo);
        application.terminate();
        EXPECT_TRUE(application.isTerminationPending());
        EXPECT_EQ(later1->cleanups, 1);
        EXPECT_EQ(later2->cleanups, 1);
        EXPECT_EQ(later1->lastKey.lock(), h1);
        EXPECT_TRUE(allOpacities(windows, 0.5));

        // The first completes from a worker thread: it takes effect on "Main"; the second is told to clean
        // up again and the quit still waits.
        std::thread worker(
            [h1] { QRV_Framework_Project::QuitCleanupComplete_withStatus(h1, QRV_Framework_Quit_Yes); });
        worker.join();
        EXPECT_TRUE(QTest::qWaitFor([&] { return later2->cleanups == 2; }, 5000));
        EXPECT_TRUE(application.isTerminationPending());
        EXPECT_EQ(later1->cleanups, 1);

        // A second request meanwhile: the busy participant is not asked again but cleans up again; the
        // one that has finished is asked afresh.
        later1->answer = QRV_Framework_Quit_Yes;
        const int asked2 = later2->asked;
        application.terminate();
        EXPECT_EQ(later2->asked, asked2);
        EXPECT_EQ(later1->asked, 2);
        EXPECT_EQ(later2->cleanups, 3);
        EXPECT_TRUE(application.isTerminationPending());

        // The last completion ends the wait: the application terminates.
        QRV_Framework_Project::QuitCleanupComplete_withStatus(h2, QRV_Framework_Quit_Yes);
        EXPECT_TRUE(application.isTerminating());
        (void)hSilent;
    });
    EXPECT_TRUE(ran);
    // Every participant with the hook heard "will quit", once.
    EXPECT_EQ(later1->willQuit, 1);
    EXPECT_EQ(later2->willQuit, 1);
    EXPECT_EQ(no->willQuit, 0);     // removed before the quit
    EXPECT_EQ(silent->willQuit, 0); // has no hooks
    for (const QuitHandlerRef& handler : registered)
        QRV_Framework_Project::RemoveQuitHandler(handler);
}
