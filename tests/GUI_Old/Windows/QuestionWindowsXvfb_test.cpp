// A question opened over its window on a real screen with a window manager (openbox on the test's own X
// server): the question names its window in WM_TRANSIENT_FOR, opens centred on it and above it, also when
// that window is kept in front of all others; a real click on the question's button answers it.
#include "GUI_Old/Windows/WindowsTestKit.h"

#include "GUI_Old/Toolkit/QRV_Window.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"
#include "support/QtTestSupport.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

namespace question_windows_xvfb_test {

QRV_GUI_TEST_ENVIRONMENTS();

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString xId(const QWidget* window) {
    return QStringLiteral("0x%1").arg(quint64(window->winId()), 0, 16);
}

// The client windows from the bottom of the stack to its top, as the window manager lists them.
QStringList stacking() {
    const QString listed = run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    QStringList ids;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-f]+"));
    for (auto it = id.globalMatch(listed.section(u'#', 1)); it.hasNext();)
        ids << it.next().captured(0);
    return ids;
}

bool above(const QWidget* upper, const QWidget* lower) {
    const QStringList ids = stacking();
    const qsizetype up = ids.indexOf(xId(upper));
    const qsizetype down = ids.indexOf(xId(lower));
    return up >= 0 && down >= 0 && up > down;
}

// A left click at the point (pixels from the window's top-left corner) through the X server's test
// extension, as a user's mouse makes it.
bool click(const QWidget* window, QPoint at) {
    return QProcess::execute("/usr/bin/python3",
                             {TestPaths::sourceDir() + "/tests/support/xclick.py", xId(window),
                              QString::number(at.x()), QString::number(at.y())}) == 0;
}

// openbox on the test's X server, with folders of the test's own, ended with the test.
class WindowManager {
public:
    WindowManager() {
        // Only what a window manager needs: the display, and folders of the test's own.
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        QProcessEnvironment env;
        for (const char* name : {"DISPLAY", "PATH", "LANG"})
            if (own.contains(QString::fromLatin1(name)))
                env.insert(QString::fromLatin1(name), own.value(QString::fromLatin1(name)));
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.insert(QString::fromLatin1(name), m_dir.path());
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // Running once it manages a window: a window mapped while it starts may be passed over, so a probe
        // is shown again until it gets its frame.
        if (!m_process.waitForStarted(20000)) return;
        QWidget probe;
        probe.setWindowTitle(QStringLiteral("Probe"));
        probe.resize(40, 40);
        for (int attempt = 0; attempt < 12 && !m_running; ++attempt) {
            probe.show();
            m_running = pumpUntil(
                [&] {
                    return run("xprop", {"-id", xId(&probe), "_NET_FRAME_EXTENTS"})
                        .contains(QStringLiteral("="));
                },
                std::chrono::seconds(5));
            probe.hide();
        }
    }
    ~WindowManager() {
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished(20000);
        }
    }
    bool running() const { return m_running; }
    // What openbox said, and whether it still runs: for failure messages.
    QString said() {
        return QString::fromUtf8(m_process.readAllStandardError() + m_process.readAllStandardOutput()) +
               (m_process.state() == QProcess::Running ? QStringLiteral(" [running]")
                                                       : QStringLiteral(" [ended]"));
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_running = false;
};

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
        QRV_Window main(QSizeF(460, 560));
        main.setTitle(QStringLiteral("Main"));
        main.setWindowFlag(Qt::WindowStaysOnTopHint, c.keptInFront);
        main.move(400, 120);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, 60000)) << manager.said().toStdString();

        QRV_Window question(QSizeF(380, 150));
        question.setTitle(QStringLiteral("Save the changes?"));
        auto* yes = new QPushButton(QStringLiteral("Yes"), question.contentView());
        yes->setGeometry(260, 100, 100, 30);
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

        ASSERT_TRUE(click(&question, yes->geometry().center()));
        EXPECT_TRUE(pumpUntil([&] { return answers == 1; }, std::chrono::seconds(20)));
        question.hide();
        main.hide();
    }
}
