// How the platform layer logs. The framework's log sits above this layer (it reads the user defaults of
// this layer for its level mask), so platform code hands its entries to a sink instead: the framework's
// log installs itself as the sink before it writes its first entry or takes a forwarder or an
// application sink (Core/QRV_Framework_Log.cpp). An Error entry that comes before any sink is written to
// the standard error stream, so a failure is never silent; other entries are then dropped.
//
//   QRV_PlatformLog(QRV_Log_Error, "Unable to watch the system clock: %s", std::strerror(errno));
#pragma once

#include "Platform/Foundation/QRV_Format.h"

#include <QtCore/QString>

#include <cstddef>

enum QRV_LogLevel {
    QRV_Log_Calls = 0,
    QRV_Log_Trace = 1,
    QRV_Log_Milestone = 2,
    QRV_Log_ATCommands = 3,
    QRV_Log_GUI = 4,
    QRV_Log_Error = 5,
};

// The sink: whether an entry of the level would be written at all, and the writing (file and function
// as the compiler gives them, threadName empty for the calling thread's, time 0 for now).
struct QRV_PlatformLogSink {
    bool (*wanted)(int level);
    void (*write)(const char* file, unsigned line, const char* function, const QString& threadName, double time,
                  int level, const char* format, const QRV_FormatArg* args, std::size_t count);
};

// Installs the sink (which must live as long as the process); nullptr removes it.
void QRV_PlatformLog_SetSink(const QRV_PlatformLogSink* sink);
const QRV_PlatformLogSink* QRV_PlatformLog_Sink();

void QRV_PlatformLog_Write(const char* file, unsigned line, const char* function, int level, const char* format,
                           const QRV_FormatArg* args, std::size_t count);

template <class... A>
inline void QRV_PlatformLog_Internal(const char* file, unsigned line, const char* function, int level,
                                     const char* format, const A&... args) {
    const QRV_PlatformLogSink* sink = QRV_PlatformLog_Sink();
    if (sink ? !sink->wanted(level) : level != QRV_Log_Error) return;
    if constexpr (sizeof...(A) == 0) {
        QRV_PlatformLog_Write(file, line, function, level, format, nullptr, 0);
    } else {
        const QRV_FormatArg list[] = {QRV_FormatArg(args)...};
        QRV_PlatformLog_Write(file, line, function, level, format, list, sizeof...(A));
    }
}

#define QRV_PlatformLog(level, ...) QRV_PlatformLog_Internal(__FILE__, __LINE__, __PRETTY_FUNCTION__, (level), __VA_ARGS__)
