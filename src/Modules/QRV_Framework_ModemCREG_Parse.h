// Reading a modem's registration reports ("+CREG:", "+CGREG:", "+CEREG:", "+C5GREG:"), apart from talking to
// it: plain functions, no I/O, no storage. The module (QRV_Framework_Module_ModemCREG) registers for the
// lines and publishes.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

// The registrations a modem reports: circuit-switched ("+CREG"), packet-switched ("+CGREG"), EPS, the LTE
// one ("+CEREG"), and 5GS ("+C5GREG"). An LTE modem registered for data only reports "+CREG" 0; a modem
// on a 5G core may report its registration only as "+C5GREG".
enum class QRV_Framework_RegistrationDomain { CS = 0, PS = 1, EPS = 2, FiveGS = 3 };
inline constexpr int QRV_Framework_RegistrationDomainCount = 4;

// One registration line in either of its two shapes:
//   +CREG: <n>,<stat>[,<lac>,<ci>[,<AcT>[,...]]]   the answer to "AT+CREG?"
//   +CREG: <stat>[,<lac>,<ci>[,<AcT>[,...]]]       the unsolicited report
// the same for "+CGREG", "+CEREG" and "+C5GREG" (whose <lac> is the tracking area code). Numbers may have
// several digits and leading zeros ("+CREG: 2,10", "+CREG:002,001"); <lac> and <ci> are hexadecimal,
// quoted or not, and may be left empty. The answer is told from the report by its second field: a quoted
// one, or a bare one that is not a small decimal number, is an area code. Some modems put the routing
// area between area and cell ("+CEREG: 2,1, 1F00, 20 ,79D903 ,7"): a field of one or two hexadecimal
// digits followed by one of four or more is taken for it. What follows the access technology (routing
// area, reject cause, slice information) is left alone.
struct QRV_Framework_CREGReport {
    int state = 0;              // as reported, 0-99
    std::optional<QString> lac; // both given or neither
    std::optional<QString> ci;
    std::optional<int> act; // the access technology (27.007 <AcT>) when the line names it
    QRV_Framework_RegistrationDomain domain = QRV_Framework_RegistrationDomain::CS;
    bool operator==(const QRV_Framework_CREGReport&) const = default;
};
std::optional<QRV_Framework_CREGReport> QRV_Framework_ParseCREG(const QByteArray& line);

// The state to publish, in the numbering of "+CREG" 0-5. The states of newer releases that are a
// registration (6 and 9: registered for SMS only, or with circuit-switched fallback not preferred, in the
// home network; 7 and 10 the same roaming) count as 1 and 5; the others (8 emergency services only, 11
// and above) as 2, searching.
int QRV_Framework_CREGState(int reported);

// Of the latest report of each domain (nothing where a domain has not reported), the one to publish: the
// best state (registered at home or roaming, then searching, denied, unknown, not registered), the
// first domain in the order CS, PS, EPS, 5GS among equals. Its cell is the registered domain's.
std::optional<QRV_Framework_CREGReport> QRV_Framework_BestRegistration(
    const std::optional<QRV_Framework_CREGReport> (&reports)[QRV_Framework_RegistrationDomainCount]);

// The cell record {"lac", "ci"} with the last four characters of each; nothing when either has fewer
// than four characters.
std::optional<QVariantMap> QRV_Framework_MakeCREGCell(const QString& lac, const QString& ci);
