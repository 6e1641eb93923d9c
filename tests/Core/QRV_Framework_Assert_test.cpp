// The fatal assertion ends the process with status 1 from any thread, with and without a display, and
// always says what failed on the standard error stream. Where it can show its alert, the alert's answer
// decides how the process ends.
#include "Core/QRV_Framework_Assert.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "support/ForkedRun.h"
#include "support/TemporaryBundle.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

// Every test starts without a log file and with empty user defaults, which means that logging is
// off until a test sets a mask.
class AssertTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_logPath = QRV_SystemPath(QStringLiteral("/tmp/Kelvaro.Log"));
        QDir().mkpath(QFileInfo(m_logPath).path());
        QFile::remove(m_logPath);
        m_bundle.writeUserDefaults({});
    }

    // The display name comes back as the title of the alert, so the tests can tell that it was
    // read from the bundle.
    TemporaryBundle m_bundle{QVariantMap{{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Ambrel Test")},
                                         {QStringLiteral("QRV Build ID"), QStringLiteral("T1")}}};
    QString m_logPath;
};

// Answers the alert that the assertion puts up once it is there: reports what it shows on the standard
// error stream, then presses the named button.
void answerAlertWith(const QString& button) {
    // The timer belongs to the application object, so a QApplication must exist before this call,
    // and the timer goes away with it.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Until the alert is up there is no modal box; the timer simply looks again at its next
        // tick.
        if (!box) return;
        std::fprintf(stderr, "ALERT title=[%s] text=[%s]\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
        for (QAbstractButton* b : box->buttons()) {
            std::fprintf(stderr, "BUTTON [%s]\n", qPrintable(b->text()));
        }
        // The report must be out before the click, because pressing a button ends the process.
        std::fflush(stderr);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) b->click();
    });
    // The timer keeps firing inside the alert's own event loop, which is what allows it to press a
    // button there.
    timer->start(20);
}

// The place is shortened on its way to the message: "/x/src/Core/Thing.cpp" and 77 become
// "Core/Thing:77".
TEST_F(AssertTest, EndsWithStatusOneAndReportsOnStandardErrorWithoutLogging) {
    EXPECT_EXIT(QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, "/x/src/Core/Thing.cpp", 77),
                ::testing::ExitedWithCode(1), "Assertion Failed:\nCore/Thing:77");
    EXPECT_FALSE(QFile::exists(m_logPath));  // "Kelvaro-Logging" absent: nothing logged, still reported
}

TEST_F(AssertTest, MacrosNameTheirPlaceAndTheObject) {
    // The pattern takes any line number, so lines added above do not break the test. The object
    // follows on a line of its own.
    EXPECT_EXIT(QRV_AssertObject(1 + 1 == 3, QStringLiteral("the object")), ::testing::ExitedWithCode(1),
                "Assertion Failed:\ntests/Core/QRV_Framework_Assert_test:[0-9]+\nthe object");
    EXPECT_EXIT(QRV_MissingImplementation(), ::testing::ExitedWithCode(1), "Missing Implementation:\n");
}

// The child waits for the worker in join(), so it can end with status 1 only if the assertion on
// the worker ends the whole process.
TEST_F(AssertTest, FromAnotherThread) {
    EXPECT_EXIT(
        {
            std::thread worker([] { QRV_Assert(false); });
            worker.join();
        },
        ::testing::ExitedWithCode(1), "Assertion Failed:\ntests/Core/QRV_Framework_Assert_test:");
}

TEST_F(AssertTest, LoggedAsErrorWhenTheMaskAdmitsIt) {
    // 32 is 1 << 5, the bit that admits errors and nothing else.
    m_bundle.writeUserDefaults({{QStringLiteral("Kelvaro-Logging"), 32}});
    EXPECT_EXIT(QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, "Misc/Regex", 5, QStringLiteral("obj")),
                ::testing::ExitedWithCode(1), "Assertion Failed:\nMisc/Regex:5\nobj");
    // The child wrote this file before it ended; the parent only reads it.
    QFile file(m_logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    // The entry takes one line, so the line breaks of the message appear as backslash and n here,
    // while the standard error stream shows real ones. The entry's own place is the assertion
    // code, and the place that failed stands inside the message.
    EXPECT_TRUE(log.contains(QLatin1String(
        "|Error||Core/Assert:27(QRV_Framework_Assert_Failed): Assertion Failed:\\nMisc/Regex:5\\nobj\n")))
        << log.toStdString();
}

TEST_F(AssertTest, OffscreenApplicationHasNoAlertAndEndsAtOnce) {
    // The application is created inside the statement, so it exists in the child only and not in
    // the test process.
    auto run = [] {
        int argc = 1;
        char name[] = "test";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        // Fires once the event loop is running, so the assertion is met inside a live application.
        QTimer::singleShot(0, [] { QRV_Assert(false); });
        app.exec();
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "Assertion Failed");
}

// The alert itself, with the offscreen platform standing in for a display.
ForkedRun alertRun(bool fromWorker, const QString& button) {
    // Runs an application in a child, lets it fail on the main thread or on a worker, and has the
    // timer press the named button. The caller reads from the result how the child ended and what
    // it reported.
    return ForkedRun::run([fromWorker, button] {
        int argc = 1;
        char name[] = "test";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        // Without this switch the offscreen platform would get no alert, as the test before shows.
        QRV_Framework_Assert_ShowAlertOnAnyPlatform(true);
        // The timer must be running before the assertion fails, since the failing call does not
        // return to start one.
        answerAlertWith(button);
        std::thread worker;
        if (fromWorker) {
            // The worker fails while the main thread enters its event loop, so the main thread is
            // free to show the alert for it.
            worker = std::thread([] { QRV_AssertObject(false, QStringLiteral("%d is no format")); });
        } else {
            QTimer::singleShot(0, [] { QRV_AssertObject(false, QStringLiteral("%d is no format")); });
        }
        app.exec();
        // Destroying a thread that is still joinable would end the child by std::terminate and
        // blur the result.
        if (worker.joinable()) worker.join();
    });
}

TEST_F(AssertTest, AlertOnMainThreadQuitsWithStatusOne) {
    const ForkedRun run = alertRun(false, QStringLiteral("Quit"));
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains("ALERT title=[Ambrel Test] text=[Assertion Failed:\ntests/Core/"
                                           "QRV_Framework_Assert_test:"))
        << run.standardError.constData();
    // The object holds a percent sequence, which would be garbled if the text were used as a
    // format.
    EXPECT_TRUE(run.standardError.contains("\n%d is no format]"));  // shown literally
    EXPECT_TRUE(run.standardError.contains("BUTTON [Quit]"));
    EXPECT_TRUE(run.standardError.contains("BUTTON [Crash Me]"));
}

// This button ends the child by a signal and not by an exit status, so exited is false and the
// signal is SIGABRT.
TEST_F(AssertTest, AlertCrashMeAborts) {
    const ForkedRun run = alertRun(false, QStringLiteral("Crash Me"));
    EXPECT_FALSE(run.exited);
    EXPECT_EQ(run.signal, SIGABRT);
}

TEST_F(AssertTest, AlertFromWorkerThreadIsShownByMainThread) {
    const ForkedRun run = alertRun(true, QStringLiteral("Quit"));
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains("ALERT title=[Ambrel Test]")) << run.standardError.constData();
}

TEST_F(AssertTest, WorkerDoesNotWaitForeverForABlockedMainThread) {
    // The main thread waits for the failing worker and so never shows the alert.
    const ForkedRun run = ForkedRun::run([] {
        int argc = 1;
        char name[] = "test";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        QRV_Framework_Assert_ShowAlertOnAnyPlatform(true);
        std::thread worker([] { QRV_Assert(false); });
        // The main thread waits here without an event loop, so nobody can show the alert. The run
        // ends only because the worker gives up waiting and ends the process itself.
        worker.join();
    });
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains("Assertion Failed")) << run.standardError.constData();
}

}  // namespace
