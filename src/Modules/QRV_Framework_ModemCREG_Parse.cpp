#include "Modules/QRV_Framework_ModemCREG_Parse.h"

#include "AT/QRV_Framework_ATCursor.h"
#include "Modules/QRV_Framework_Network_Keys.h"

#include <QtCore/QList>

namespace {

// A field as text: a quoted one without its quotes, a bare one as it is.
std::optional<QByteArray> nextField(QRV_Framework_ATCursor& cursor) {
    if (const std::optional<QByteArray> quoted = cursor.nextString()) return quoted;
    return cursor.nextUnquoted();
}

bool isDigitField(const QByteArray& field) {
    return field.size() == 1 && field.at(0) >= '0' && field.at(0) <= '9';
}

bool isHexField(const QByteArray& field) {
    if (field.isEmpty()) return false;
    for (const char c : field)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace

std::optional<QRV_Framework_CREGReport> QRV_Framework_ParseCREG(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("+CREG:")) return std::nullopt;
    // Four fields are all any form reads; what follows (the access technology) is left alone.
    QList<QByteArray> f;
    while (f.size() < 4) {
        const std::optional<QByteArray> field = nextField(cursor);
        if (!field) break;
        f.append(*field);
    }
    const auto digit = [&](int i) { return i < f.size() && isDigitField(f[i]); };
    const auto hex = [&](int i) { return i < f.size() && isHexField(f[i]); };
    const auto state = [&](int i) { return f[i].at(0) - '0'; };
    if (digit(0) && digit(1) && hex(2) && hex(3))
        return QRV_Framework_CREGReport{state(1), QString::fromLatin1(f[2]), QString::fromLatin1(f[3])};
    if (digit(0) && hex(1) && hex(2))
        return QRV_Framework_CREGReport{state(0), QString::fromLatin1(f[1]), QString::fromLatin1(f[2])};
    if (digit(0) && digit(1)) return QRV_Framework_CREGReport{state(1), std::nullopt, std::nullopt};
    if (digit(0)) return QRV_Framework_CREGReport{state(0), std::nullopt, std::nullopt};
    return std::nullopt;
}

int QRV_Framework_CREGState(int reported) {
    return reported >= 0 && reported <= 5 ? reported : 2;
}

std::optional<QVariantMap> QRV_Framework_MakeCREGCell(const QString& lac, const QString& ci) {
    if (lac.size() < 4 || ci.size() < 4) return std::nullopt;
    return QVariantMap{{QRV_Framework_CREGCell_LAC, lac.right(4)}, {QRV_Framework_CREGCell_CI, ci.right(4)}};
}
