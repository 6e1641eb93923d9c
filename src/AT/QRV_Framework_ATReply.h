// A modem's reply to one AT command as a value: the lines as they came (the final result line last), whether
// the modem thread counted the command as failed, and the numbers of a final "+CME ERROR" or "+CMS ERROR".
// Made from the modem thread's reply record {"Response", "Error", "Without Echo"}; a command that got no
// reply at all (no current modem thread, an empty command, a modem thread that ended) is the default value.
//
//   const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send("AT+CPIN?");
//   if (const auto line = reply.singleLine()) ...      // exactly one information line, final result OK
//   else if (reply.cmeError() == 10) ...               // "+CME ERROR: 10"
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QVariantMap>

#include <optional>

class QRV_Framework_ATReply {
public:
    QRV_Framework_ATReply() = default;
    static QRV_Framework_ATReply fromRecord(const QVariantMap& record);

    // A reply came (possibly a failed one).
    bool hasReply() const { return m_hasReply; }
    // A reply came and the modem thread did not mark it as failed ("Error" absent or NO).
    bool isOK() const { return m_hasReply && !m_error; }

    // Every line of the reply, the final result line (or the modem thread's "TIMEOUT", "UNAVAILABLE") last.
    const QList<QByteArray>& lines() const { return m_lines; }
    // The lines before the last one: the information lines of an answered command.
    QList<QByteArray> informationLines() const;
    // The last line, or an empty text without lines.
    QByteArray finalLine() const;
    // The only information line of an answered command; nothing for a failed one and for any other count.
    std::optional<QByteArray> singleLine() const;

    // Of a command that timed out before its echo came: the lines the modem sent meanwhile, which were not
    // taken for the answer (a modem that does not echo answers "OK" alone).
    const QList<QByteArray>& linesWithoutEcho() const { return m_withoutEcho; }

    // The code of a final "+CME ERROR: n" / "+CMS ERROR: n" line, else nothing.
    std::optional<int> cmeError() const;
    std::optional<int> cmsError() const;

private:
    QList<QByteArray> m_lines;
    QList<QByteArray> m_withoutEcho;
    bool m_hasReply = false;
    bool m_error = false;
};
