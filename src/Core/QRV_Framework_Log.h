// The one log call of the system and its helpers. Call sites use QRV_Log(level, format, args...), which
// supplies file, line and function; the format follows QRV_Format (printf rules plus "%@").
#pragma once

#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_PlatformLog.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

// The levels (QRV_Log_Calls ... QRV_Log_Error) are those of Platform/Foundation/QRV_PlatformLog.h; the
// platform layer's entries reach this log through the sink it installs there.

// True when a call at this level would do anything (an error, which always reaches the standard error
// stream; mask bit set; an application sink; or the privileged service forwarding). After the first
// call this is one bit test.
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

#define QRV_Log(level, ...)                                                                                  \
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

// --- Log records leaving the process ----------------------------------------------------------------
// The privileged service writes no log file: with a forwarder set, every entry (whatever its level; this
// process's own mask is not consulted) is handed over as a record {"Message" (formatted, not escaped),
// "Entry class" (level), "Time" (seconds since 1970, never 0), "Function name", "Source line", "Source
// file"} and nothing else happens in this process. Given the application's mask, entries of levels that
// the application would drop are not made at all (errors always are). An empty function removes the
// forwarder.
using QRV_Framework_Log_Forwarder = std::function<void(const QVariantMap& record)>;
void QRV_Framework_Log_SetForwarder(QRV_Framework_Log_Forwarder forwarder,
                                    std::optional<quint32> applicationMask = std::nullopt);

// The level mask of this process ("Kelvaro-Logging", read once), one bit per level.
quint32 QRV_Framework_Log_Mask();

// The optional application log sink: when set, every entry of the process also goes there, whatever the
// mask. This application supplies none; the hook exists so that the log call keeps its shape.
struct QRV_Framework_Log_Entry {
    QString file;
    unsigned line = 0;
    QString function;
    QString threadName;
    double time = 0;
    int level = 0;
    QString message;
};
using QRV_Framework_Log_Sink = std::function<void(const QRV_Framework_Log_Entry& entry)>;
void QRV_Framework_Log_SetApplicationSink(QRV_Framework_Log_Sink sink);

// The names a log line shows: a source path shortened to the part below src/ without extension
// ("Core/QRV_Framework_Storage"), a pretty function shortened to "Class::method". Both leave an
// already short name as it is.
QString QRV_Framework_Log_ShortFile(const char* file);
QString QRV_Framework_Log_ShortFunction(const char* function);

// --- Masking of secrets -----------------------------------------------------------------------------
// PINs, PUKs and passwords never reach a log line. These turn a text that may hold one into a text fit
// for the log; the secret is replaced by "****".

// AT commands (also a modem's echo of them): every argument of +CPIN and ^CPIN, the password of +CLCK
// (arguments after the facility and mode), both passwords of +CPWD, and the credentials of +CGAUTH,
// ^AUTHDATA and $QCPDPP. Several commands joined with ';' are each masked.
QString QRV_Framework_Log_MaskATCommand(const QString& command);
QByteArray QRV_Framework_Log_MaskATCommand(const QByteArray& command);

// Values under secret keys of dictionaries, at any depth (through arrays too). With no keys given, the
// default set: "Password", "AuthPassword", "PIN", "PUK", "CurrentPin", "NewPin", "PukCode" (compared
// without case) and any key containing "password".
QVariant QRV_Framework_Log_MaskSecrets(const QVariant& value, const QStringList& keys = QStringList());

// The text of secret XML elements (web-interface requests and replies). With no element names given:
// "Password", "CurrentPin", "NewPin", "PukCode", "PIN", "PUK" (compared without case).
QByteArray QRV_Framework_Log_MaskXML(const QByteArray& body, const QStringList& elements = QStringList());
QString QRV_Framework_Log_MaskXML(const QString& body, const QStringList& elements = QStringList());
