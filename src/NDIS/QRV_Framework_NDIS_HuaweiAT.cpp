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
    if (!line.startsWith(prefix)) return std::nullopt;
    const QList<QByteArray> fields = line.mid(prefix.size()).split(',');
    if (fields.size() >= 4) {
        QByteArray type = fields[3].trimmed();
        if (type.startsWith('"') && type.endsWith('"') && type.size() >= 2)
            type = type.mid(1, type.size() - 2);
        if (!type.isEmpty() && type.toUpper() != "IPV4") return std::nullopt;
    }
    bool ok = false;
    const int state = fields.value(0).trimmed().toInt(&ok);
    return ok ? state : -1;
}
