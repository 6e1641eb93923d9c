/*
 * Moves log records from the root service to the application, and makes requests and settings fit
 * to be logged. In the service, the installed forwarder turns each record into a dictionary with
 * one key and writes it to the socket. In the application, a received dictionary is tested for
 * that key, and the record inside it is written to the local log. Strings that become C string
 * arguments there travel as zero-terminated data, so the encoding and decoding helpers must stay
 * in step.
 */
#include "Privileged/QRV_Framework_Privileged_Log.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_Privileged_Frame.h"

#include <cmath>

const char* const QRV_Framework_Privileged_ProcessThreadName = "Privileged Process";

namespace {

const QString kLogging = QStringLiteral("Logging");

// Rebuilds dictionaries and lists from the inside out, so long data is found at any depth; the
// caller's value is not changed. Data of 64 bytes stays as it is, while 65 bytes become a text
// with the first 16 bytes in hex and "(65 bytes)".
QVariant shortenData(const QVariant& value) {
    if (QRV::isDictionary(value)) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) it.value() = shortenData(it.value());
        return map;
    }
    if (QRV::isArray(value)) {
        QVariantList list = value.toList();
        for (QVariant& item : list) item = shortenData(item);
        return list;
    }
    if (QRV::isData(value)) {
        const QByteArray data = value.toByteArray();
        if (data.size() > QRV_Framework_Privileged_LogDataLimit)
            return QStringLiteral("<%1 ... (%2 bytes)>")
                .arg(QString::fromLatin1(data.left(16).toHex(' ')))
                .arg(data.size());
    }
    return value;
}

// Data is taken byte for byte and anything else as UTF-8 text. Data that already ends in a zero
// gets a second one, which does no harm because fromCString cuts at the first.
QByteArray cString(const QVariant& v) {
    QByteArray bytes = QRV::isData(v) ? v.toByteArray() : v.toString().toUtf8();
    bytes.append('\0');
    return bytes;
}

// The text of a C string carried as data (up to its first zero byte), or of a plain string.
QByteArray fromCString(const QVariant& v) {
    if (QRV::isString(v)) return v.toString().toUtf8();
    // A missing field or one of another kind gives an empty array, whose constData() is still a
    // valid empty C string for the log call.
    if (!QRV::isData(v)) return QByteArray();
    QByteArray bytes = v.toByteArray();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    return bytes;
}

// One flag for each thread: it stops a log call made inside this thread's own send, while records
// of other threads still go out.
thread_local bool t_forwarding = false;

} // namespace

QVariant QRV_Framework_Privileged_LogValue(const QVariant& value) {
    return shortenData(QRV_Framework_Log_MaskSecrets(value));
}

QVariantMap QRV_Framework_Privileged_LogFrame(const QVariantMap& record) {
    QVariantMap out;
    out.insert(QStringLiteral("Message"), record.value(QStringLiteral("Message")).toString());
    out.insert(QStringLiteral("Source file"), cString(record.value(QStringLiteral("Source file"))));
    out.insert(QStringLiteral("Source line"), QRV::number(QRV::toInt64(record.value(QStringLiteral("Source line")))));
    out.insert(QStringLiteral("Function name"), cString(record.value(QStringLiteral("Function name"))));
    out.insert(QStringLiteral("Entry class"), QRV::number(QRV::toInt64(record.value(QStringLiteral("Entry class")))));
    // Rounds down, so 12.9 is sent as 12.
    out.insert(QStringLiteral("Time"),
               QRV::number(qint64(std::floor(QRV::toDouble(record.value(QStringLiteral("Time")))))));
    return QVariantMap{{kLogging, out}};
}

void QRV_Framework_Privileged_ForwardLogTo(int fd, std::optional<quint32> applicationMask) {
    // The lambda keeps only the descriptor's number, so the descriptor must stay open as long as
    // this forwarder is installed.
    QRV_Framework_Log_SetForwarder(
        [fd](const QVariantMap& record) {
            if (t_forwarding) return;
            t_forwarding = true;
            const auto status =
                QRV_Framework_Privileged_WriteFrame(fd, QRV_Framework_Privileged_LogFrame(record));
            t_forwarding = false;
            // A record too large for a frame is lost (the service has only this one way to report it);
            // a peer that has gone ends the service as every other failed write does.
            if (status == QRV_Framework_Privileged_FrameStatus::EndOfFile ||
                status == QRV_Framework_Privileged_FrameStatus::IOError)
                QRV_Framework_Privileged_Exit(1);
        },
        applicationMask);
}

bool QRV_Framework_Privileged_IsLogFrame(const QVariant& frame) {
    return QRV::isDictionary(frame) && frame.toMap().contains(kLogging);
}

// Takes the inner dictionary, the value under "Logging", not the whole frame, in which none of
// these fields would be found.
void QRV_Framework_Privileged_LogRecord(const QVariantMap& record) {
    // Both arrays must outlive the log call below, which gets pointers into them.
    const QByteArray file = fromCString(record.value(QStringLiteral("Source file")));
    const QByteArray function = fromCString(record.value(QStringLiteral("Function name")));
    const unsigned line = unsigned(QRV::toInt64(record.value(QStringLiteral("Source line"))));
    qint64 level = QRV::toInt64(record.value(QStringLiteral("Entry class")), QRV_Log_Error);
    // The level came over the socket: one outside the table is shown as an error, never asserted on here.
    if (level < QRV_Log_Calls || level > QRV_Log_Error) level = QRV_Log_Error;
    const double time = QRV::toDouble(record.value(QStringLiteral("Time")));
    const QString message = record.value(QStringLiteral("Message")).toString();
    // The message is passed as an argument to "%@" and never as the format, so a percent sign in
    // it is not read as a placeholder.
    QRV_Framework_Log_Internal(file.constData(), line, function.constData(),
                               QString::fromLatin1(QRV_Framework_Privileged_ProcessThreadName), time,
                               int(level), "%@", message);
}
