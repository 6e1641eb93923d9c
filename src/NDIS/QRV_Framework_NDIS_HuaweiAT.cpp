#include "NDIS/QRV_Framework_NDIS_HuaweiAT.h"

#include <QtCore/QList>

#include <cstring>

namespace {

// The text of a field up to its NUL; nothing without a NUL or with a character that would end or bend the
// quoted parameter.
std::optional<QByteArray> quotedField(const char (&field)[128]) {
    const void* end = std::memchr(field, '\0', sizeof field);
    if (!end) return std::nullopt;
    const QByteArray text(field, int(static_cast<const char*>(end) - field));
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\' || byte < 0x20 || byte == 0x7f) return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<QByteArray>
QRV_Framework_NDIS_HuaweiAT_DialCommand(const QRV_Framework_NDIS_tagNDISDIALPARAMS& block) {
    const auto apn = quotedField(block.strApnName);
    const auto user = quotedField(block.strUsername);
    const auto password = quotedField(block.strPassword);
    if (!apn || !user || !password || block.iAuthPref < 0 || block.iAuthPref > 3) return std::nullopt;
    return "AT^NDISDUP=1,1,\"" + *apn + "\",\"" + *user + "\",\"" + *password + "\"," +
           QByteArray::number(block.iAuthPref);
}

std::optional<int> QRV_Framework_NDIS_HuaweiAT_ParseState(const QByteArray& line, const QByteArray& prefix) {
    // Modems differ in the case of the prefix ("^NDISSTATQry:").
    if (line.size() < prefix.size() ||
        QByteArrayView(line).first(prefix.size()).compare(prefix, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // One group "<stat>,<error>,<wx_state>,"<PDP type>"" per PDP type, IPv4 and IPv6 in either order; a
    // group without a type is the IPv4 one.
    const QList<QByteArray> fields = line.mid(prefix.size()).split(',');
    for (qsizetype group = 0; group < fields.size(); group += 4) {
        if (group + 3 < fields.size()) {
            QByteArray type = fields[group + 3].trimmed();
            if (type.startsWith('"') && type.endsWith('"') && type.size() >= 2)
                type = type.mid(1, type.size() - 2);
            if (!type.isEmpty() && type.toUpper() != "IPV4") continue;
        }
        bool ok = false;
        const int state = fields[group].trimmed().toInt(&ok);
        return ok ? state : -1;
    }
    return std::nullopt;
}

std::optional<int> QRV_Framework_NDIS_HuaweiAT_ParseQueryState(const QList<QByteArray>& lines) {
    // Some modems answer with a line per PDP type.
    for (const QByteArray& line : lines)
        if (const std::optional<int> state = QRV_Framework_NDIS_HuaweiAT_ParseState(line, "^NDISSTATQRY:"))
            return state;
    return std::nullopt;
}
