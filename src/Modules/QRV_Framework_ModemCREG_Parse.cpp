#include "Modules/QRV_Framework_ModemCREG_Parse.h"

#include "AT/QRV_Framework_ATCursor.h"
#include "Modules/QRV_Framework_Network_Keys.h"

#include <QtCore/QList>

namespace {

struct Field {
    QByteArray text;
    bool quoted = false;
};

bool isDecimal(const Field& field) {
    if (field.quoted || field.text.isEmpty() || field.text.size() > 8) return false;
    for (const char c : field.text)
        if (c < '0' || c > '9') return false;
    return true;
}

int decimal(const Field& field) {
    return field.text.toInt();
}

bool isHex(const Field& field) {
    if (field.text.isEmpty()) return false;
    for (const char c : field.text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// A field that can be a registration state: a bare decimal number of at most two digits' value.
bool isState(const Field& field) {
    return isDecimal(field) && decimal(field) <= 99;
}

} // namespace

std::optional<QRV_Framework_CREGReport> QRV_Framework_ParseCREG(const QByteArray& line) {
    using Domain = QRV_Framework_RegistrationDomain;
    const std::pair<const char*, Domain> prefixes[] = {{"+CREG:", Domain::CS},
                                                       {"+CGREG:", Domain::PS},
                                                       {"+CEREG:", Domain::EPS},
                                                       {"+C5GREG:", Domain::FiveGS}};
    QRV_Framework_ATCursor cursor({line});
    std::optional<Domain> domain;
    for (const auto& [prefix, which] : prefixes) {
        if (cursor.nextLine(prefix)) {
            domain = which;
            break;
        }
    }
    if (!domain) return std::nullopt;

    // Six fields are all any shape reads; what follows is left alone.
    QList<Field> f;
    while (f.size() < 6) {
        if (const std::optional<QByteArray> quoted = cursor.nextString()) {
            f.append({*quoted, true});
        } else if (const std::optional<QByteArray> bare = cursor.nextUnquoted()) {
            f.append({*bare, false});
        } else {
            break;
        }
    }
    if (f.isEmpty() || !isState(f[0])) return std::nullopt;

    // The answer to the query leads with the report mode; the unsolicited report with the state, and its
    // second field is then the area code: quoted, hexadecimal or of four digits.
    bool answer = false;
    if (f.size() >= 2 && isState(f[1])) {
        answer = f.size() == 2 || f[2].quoted || f[2].text.isEmpty() || f[1].text.size() <= 3;
    }
    const qsizetype first = answer ? 1 : 0;
    QRV_Framework_CREGReport report;
    report.domain = *domain;
    report.state = decimal(f[first]);
    // Some modems put the routing area (one octet) between the area code and the cell: a field of at most
    // two hexadecimal digits followed by a cell of four or more.
    const bool routingArea = first + 3 < f.size() && isHex(f[first + 1]) && isHex(f[first + 2]) &&
                             f[first + 2].text.size() <= 2 && isHex(f[first + 3]) &&
                             f[first + 3].text.size() >= 4;
    const qsizetype ci = first + (routingArea ? 3 : 2);
    if (ci < f.size() && isHex(f[first + 1]) && isHex(f[ci])) {
        report.lac = QString::fromLatin1(f[first + 1].text);
        report.ci = QString::fromLatin1(f[ci].text);
    }
    if (ci + 1 < f.size() && isDecimal(f[ci + 1])) report.act = decimal(f[ci + 1]);
    return report;
}

int QRV_Framework_CREGState(int reported) {
    switch (reported) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return reported;
    case 6:
    case 9:
        return 1;
    case 7:
    case 10:
        return 5;
    default:
        return 2;
    }
}

namespace {

// Higher is better: registered, searching, denied, unknown, not registered.
int rank(int reported) {
    switch (QRV_Framework_CREGState(reported)) {
    case 1:
    case 5:
        return 5;
    case 2:
        return 4;
    case 3:
        return 3;
    case 4:
        return 2;
    default:
        return 1;
    }
}

} // namespace

std::optional<QRV_Framework_CREGReport> QRV_Framework_BestRegistration(
    const std::optional<QRV_Framework_CREGReport> (&reports)[QRV_Framework_RegistrationDomainCount]) {
    std::optional<QRV_Framework_CREGReport> best;
    for (const std::optional<QRV_Framework_CREGReport>& report : reports)
        if (report && (!best || rank(report->state) > rank(best->state))) best = report;
    return best;
}

std::optional<QVariantMap> QRV_Framework_MakeCREGCell(const QString& lac, const QString& ci) {
    if (lac.size() < 4 || ci.size() < 4) return std::nullopt;
    return QVariantMap{{QRV_Framework_CREGCell_LAC, lac.right(4)}, {QRV_Framework_CREGCell_CI, ci.right(4)}};
}
