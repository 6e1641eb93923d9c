/*
 * Turns the modem thread's reply record into typed lines and flags, and answers questions about
 * them by position: the last line is taken as the final result and everything before it as
 * information.
 */
#include "AT/QRV_Framework_ATReply.h"

#include "AT/QRV_Framework_ATFinalResult.h"
#include "Platform/Foundation/QRV_Value.h"

QRV_Framework_ATReply QRV_Framework_ATReply::fromRecord(const QVariantMap& record) {
    QRV_Framework_ATReply reply;
    // Set even when the record holds no lines, which separates an empty reply from no reply at
    // all.
    reply.m_hasReply = true;
    reply.m_error = QRV::toBool(record.value(QStringLiteral("Error")));
    const QVariantList lines = record.value(QStringLiteral("Response")).toList();
    reply.m_lines.reserve(lines.size());
    for (const QVariant& line : lines)
        reply.m_lines.append(line.toByteArray());
    for (const QVariant& line : record.value(QStringLiteral("Without Echo")).toList())
        reply.m_withoutEcho.append(line.toByteArray());
    return reply;
}

QList<QByteArray> QRV_Framework_ATReply::informationLines() const {
    return m_lines.isEmpty() ? QList<QByteArray>() : m_lines.first(m_lines.size() - 1);
}

QByteArray QRV_Framework_ATReply::finalLine() const {
    return m_lines.isEmpty() ? QByteArray() : m_lines.constLast();
}

std::optional<QByteArray> QRV_Framework_ATReply::singleLine() const {
    // Two lines are one information line plus the final result, as in "+CPIN: READY" followed by
    // "OK".
    if (!isOK() || m_lines.size() != 2) return std::nullopt;
    return m_lines.constFirst();
}

std::optional<int> QRV_Framework_ATReply::cmeError() const {
    return QRV_Framework_Modem_CMECode(finalLine());
}

std::optional<int> QRV_Framework_ATReply::cmsError() const {
    return QRV_Framework_Modem_CMSCode(finalLine());
}
