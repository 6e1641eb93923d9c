/*
 * Passes platform log entries to the installed sink, or formats them to standard error while there
 * is none. The level is not tested here; QRV_PlatformLog_Internal does that first.
 */
#include "Platform/Foundation/QRV_PlatformLog.h"

#include <atomic>
#include <cerrno>

#include <unistd.h>

namespace {

std::atomic<const QRV_PlatformLogSink*> g_sink{nullptr};

void writeStandardError(const QByteArray& text) {
    const char* p = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        // write() may take only part of the text or be interrupted by a signal, so the loop goes
        // on with the rest.
        const ssize_t n = ::write(STDERR_FILENO, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= n;
    }
}

} // namespace

void QRV_PlatformLog_SetSink(const QRV_PlatformLogSink* sink) {
    // Pairs with the acquire load below: a thread that sees the pointer also sees the sink's
    // contents.
    g_sink.store(sink, std::memory_order_release);
}

const QRV_PlatformLogSink* QRV_PlatformLog_Sink() {
    return g_sink.load(std::memory_order_acquire);
}

void QRV_PlatformLog_Write(const char* file, unsigned line, const char* function, int level, const char* format,
                           const QRV_FormatArg* args, std::size_t count) {
    if (const QRV_PlatformLogSink* sink = QRV_PlatformLog_Sink()) {
        sink->write(file, line, function, QString(), 0.0, level, format, args, count);
        return;
    }
    const QString message = format ? QRV_FormatV(format, args, count) : QString();
    writeStandardError(QByteArray(file ? file : "") + ":" + QByteArray::number(line) + ": " + message.toUtf8() + "\n");
}
