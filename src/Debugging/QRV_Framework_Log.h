// The one log call of the system and its helpers. Call sites use QRV_Log(level, format, args...), which
// supplies file, line and function; the format follows QRV_Format (printf rules plus "%@").
#pragma once

#include "Platform/Foundation/QRV_Format.h"

#include <QtCore/QString>

enum QRV_LogLevel {
    QRV_Log_Calls = 0,
    QRV_Log_Trace = 1,
    QRV_Log_Milestone = 2,
    QRV_Log_ATCommands = 3,
    QRV_Log_GUI = 4,
    QRV_Log_Error = 5,
};

// True when a call at this level would do anything (mask bit set, an application sink, or the
// privileged service forwarding). After the first call this is one bit test.
bool QRV_Framework_Log_Wanted(int level);

// The log call proper. file is __FILE__ (shortened to the path below src/ without extension), function
// the compiler's pretty function (shortened to "Class::method"), threadName empty for the calling
// thread's name, time in seconds since 1970 or 0 for now, format NULL for an empty message.
void QRV_Framework_Log_Write(const char* file, unsigned line, const char* function, const QString& threadName,
                             double time, int level, const char* format, const QRV_FormatArg* args,
                             std::size_t count);

template <class... A>
inline void QRV_Framework_Log_Internal(const char* file, unsigned line, const char* function,
                                       const QString& threadName, double time, int level, const char* format,
                                       const A&... args) {
    if (!QRV_Framework_Log_Wanted(level)) return;
    if constexpr (sizeof...(A) == 0) {
        QRV_Framework_Log_Write(file, line, function, threadName, time, level, format, nullptr, 0);
    } else {
        const QRV_FormatArg list[] = {QRV_FormatArg(args)...};
        QRV_Framework_Log_Write(file, line, function, threadName, time, level, format, list, sizeof...(A));
    }
}

#define QRV_Log(level, ...) \
    QRV_Framework_Log_Internal(__FILE__, __LINE__, __PRETTY_FUNCTION__, QString(), 0.0, (level), __VA_ARGS__)

// Renders raw modem bytes for a log argument ("Logging Disabled" when level 3 is not wanted).
QString QRV_Framework_Log_ModemData(const QByteArray& data);

// Sets (or, with an empty name, removes) the calling thread's log name.
void QRV_Framework_SetThreadName(const QString& name);
QString QRV_Framework_GetThreadName();

// Where the log learns the calling thread's framework registry ID ("Main" on the main thread); set by
// the thread registry so that logging does not depend on it.
using QRV_Framework_Log_ThreadIDProvider = QString (*)();
void QRV_Framework_Log_SetThreadIDProvider(QRV_Framework_Log_ThreadIDProvider provider);
