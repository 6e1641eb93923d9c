// The log side of the privileged protocol: the service's log records travel to the application as
// {"Logging": record} frames and are written there under the thread name "Privileged Process"; requests,
// replies and settings are logged with their secrets masked and large data shortened.
#pragma once

#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <optional>

// The thread name under which the service's records are logged in the application.
extern const char* const QRV_Framework_Privileged_ProcessThreadName;   // "Privileged Process"

// Data values longer than this are shown shortened in the log.
inline constexpr int QRV_Framework_Privileged_LogDataLimit = 64;

// A request, reply or settings dictionary made fit for the log: the values under "Password" and
// "AuthPassword" (and the log's other secret keys) are masked at any depth; data longer than the limit is
// replaced by a text giving its first bytes and its length.
QVariant QRV_Framework_Privileged_LogValue(const QVariant& value);

// Root side: the "Logging" frame for a record of the log's forwarder (message, level, time, function,
// line, file), in the form the protocol carries it: the source file and function as data holding a C
// string with its terminating zero byte, the time as whole seconds since 1970.
QVariantMap QRV_Framework_Privileged_LogFrame(const QVariantMap& record);

// Root side: sends every log entry of this process to the application on the descriptor instead of
// writing it (QRV_Framework_Log_Internal_Privileged's job); with the application's mask, only entries of
// the levels it keeps (and errors). A log call made while a record is being sent (the send itself
// failing) is dropped rather than sent into the middle of a frame.
void QRV_Framework_Privileged_ForwardLogTo(int fd, std::optional<quint32> applicationMask = std::nullopt);

// Application side: whether a frame is a log record, and writing it to the log with the service's file,
// line, function, time and level under "Privileged Process".
bool QRV_Framework_Privileged_IsLogFrame(const QVariant& frame);
void QRV_Framework_Privileged_LogRecord(const QVariantMap& record);
