// A question opened over its window on a real screen with a window manager (openbox on the test's own X
// server): the question names its window in WM_TRANSIENT_FOR, opens centred on it and above it, also when
// that window is kept in front of all others; a real click on the question's button answers it.
#include "GUI_Old/Windows/WindowsTestKit.h"

#include "GUI_Old/Toolkit/QRV_Window.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"
#include "support/QtTestSupport.h"
#include "support/WindowManagerSession.h"

#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

namespace question_windows_xvfb_test {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace window_manager_session;

} // namespace question_windows_xvfb_test

TEST(QuestionWindowsXvfb, AQuestionNamesItsWindowOpensCentredAndAboveItAndAnswersARealClick) {
    using namespace question_windows_xvfb_test;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    WindowManager manager;
    ASSERT_TRUE(manager.running()) << "openbox did not start";
    struct Case {
        const char* label;
        bool keptInFront;
    };
    for (const Case& c :
         {Case{"a window of the normal level", false}, Case{"a window kept in front", true}}) {
        SCOPED_TRACE(c.label);
        // Sizes that fit the screen at 200 % too (QT_SCALE_FACTOR=2: 720x450 of the 1440x900 pixels).
        QRV_Window main(QSizeF(320, 300));
        main.setTitle(QStringLiteral("Main"));
        main.setWindowFlag(Qt::WindowStaysOnTopHint, c.keptInFront);
        main.move(120, 60);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, 60000)) << manager.said().toStdString();

        QRV_Window question(QSizeF(260, 120));
        question.setTitle(QStringLiteral("Save the changes?"));
        auto* yes = new QPushButton(QStringLiteral("Yes"), question.contentView());
        yes->setGeometry(150, 80, 100, 30);
        int answers = 0;
        QObject::connect(yes, &QPushButton::clicked, [&] { ++answers; });
        question.setWindowModality(Qt::ApplicationModal);
        QRV_Framework_OpenOver(&question, &main);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&question, 60000));

        EXPECT_TRUE(run("xprop", {"-id", xId(&question), "WM_TRANSIENT_FOR"}).contains(xId(&main)))
            << run("xprop", {"-id", xId(&question), "WM_TRANSIENT_FOR"}).toStdString();
        EXPECT_TRUE(pumpUntil([&] { return above(&question, &main); }, std::chrono::seconds(20)))
            << stacking().join(' ').toStdString();
        // Centred on the window, frames included (the window manager's frames settle after the mapping).
        EXPECT_TRUE(pumpUntil(
            [&] {
                const QPoint offset = question.frameGeometry().center() - main.frameGeometry().center();
                return std::abs(offset.x()) <= 2 && std::abs(offset.y()) <= 2;
            },
            std::chrono::seconds(20)))
            << question.frameGeometry().x() << "," << question.frameGeometry().y() << " over "
            << main.frameGeometry().x() << "," << main.frameGeometry().y();

        // The click is in the X server's pixels: the button's place in the window, scaled.
        ASSERT_TRUE(
            click(&question, yes->mapTo(&question, yes->rect().center()) * question.devicePixelRatio()));
        EXPECT_TRUE(pumpUntil([&] { return answers == 1; }, std::chrono::seconds(20)));
        question.hide();
        main.hide();
    }
}
