#include "Core/QRV_Framework_Assert.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/UI/QRV_PlatformAlert.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <unistd.h>

const char* const _QRV_Framework_Text_AssertionFailed = "Assertion Failed";
const char* const _QRV_Framework_Text_MissingImplementation = "Missing Implementation";

namespace {

std::atomic<bool> g_alertOnAnyPlatform{false};
std::atomic<bool> g_failing{false};

// How long a thread other than the main thread waits for the main thread to put the alert up. A main
// thread that is itself blocked (waiting for the failing thread, say) never will.
constexpr auto kAlertWait = std::chrono::seconds(5);

void writeStandardError(const QByteArray& text) {
    const char* p = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, size_t(left));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        p += n;
        left -= n;
    }
}

QString alertTitle() {
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        const QVariant value = QRV_Bundle::infoValue(QString::fromLatin1(key));
        if (QRV::isString(value) && !value.toString().isEmpty()) return value.toString();
    }
    return QStringLiteral("Unknown QRV App");
}

// A display exists when the process runs a widget application on a real screen (not "offscreen" or
// "minimal", where nobody could answer the alert).
bool haveDisplay() {
    switch (QRV_PlatformAlert::display()) {
    case QRV_PlatformAlert::Display::None:
        return false;
    case QRV_PlatformAlert::Display::Virtual:
        return g_alertOnAnyPlatform.load();
    case QRV_PlatformAlert::Display::Screen:
        return true;
    }
    return false;
}

// Runs on the main thread; never returns: both answers end the process.
[[noreturn]] void runAlert(const QString& message) {
    const int answer =
        QRV_PlatformAlert::runCritical(alertTitle(), message, {QStringLiteral("Quit"), QStringLiteral("Crash Me")});
    if (answer == 1) std::abort();
    ::_exit(1);
}

struct AlertHandOver {
    std::mutex mutex;
    std::condition_variable shown;
    bool isShown = false;
};

}  // namespace

void QRV_Framework_Assert_ShowAlertOnAnyPlatform(bool enable) { g_alertOnAnyPlatform.store(enable); }

void QRV_Framework_Assert_Failed(const char* text, const char* file, unsigned line, const QVariant& object) {
    // A failure while failing (in the log, say) only reports itself: the first one is already on its way.
    if (g_failing.exchange(true)) {
        writeStandardError(QByteArray(text ? text : "") + ":\n" + QByteArray(file ? file : "") + ":" +
                           QByteArray::number(line) + "\n");
        if (QThread::currentThread() == (QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                                                        : nullptr)) {
            ::_exit(1);
        }
        // Another thread is showing the alert; this one waits for the process to end.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
    }

    const QString fileName = QRV_Framework_Log_ShortFile(file);
    QString message = QRV_Format("%s:\n%s:%u", text ? text : "", fileName, line);
    if (object.isValid()) message += QRV_Format("\n%@", object);

    QRV_Framework_Log_Internal("Core/Assert", 27, "QRV_Framework_Assert_Failed", QString(), 0.0, QRV_Log_Error,
                               "%@", message);
    // Always on the standard error stream, whatever the log mask: the failure must be visible without
    // a display and without logging.
    writeStandardError(message.toUtf8() + "\n");

    if (!haveDisplay()) ::_exit(1);

    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread()) runAlert(message);

    auto handOver = std::make_shared<AlertHandOver>();
    QMetaObject::invokeMethod(
        app,
        [handOver, message] {
            {
                std::lock_guard<std::mutex> lock(handOver->mutex);
                handOver->isShown = true;
            }
            handOver->shown.notify_all();
            runAlert(message);
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(handOver->mutex);
    if (!handOver->shown.wait_for(lock, kAlertWait, [&] { return handOver->isShown; })) ::_exit(1);
    // The main thread owns the answer now; both of its buttons end the process.
    for (;;) handOver->shown.wait(lock);
}
