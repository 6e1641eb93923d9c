// Reading a modem's registration reports ("+CREG:"), apart from talking to it: plain functions, no I/O,
// no storage. The module (QRV_Framework_Module_ModemCREG) registers for the lines and publishes.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

// One "+CREG:" line in any of its four forms, tried in this order:
//   +CREG: <n>,<stat>,<lac>,<ci>[,...]   the answer to "AT+CREG?" in report mode 2
//   +CREG: <stat>,<lac>,<ci>[,...]       the unsolicited report with cell
//   +CREG: <n>,<stat>[,...]              the answer without cell
//   +CREG: <stat>[,...]                  the short unsolicited report
// <n> and <stat> are single digits; <lac> and <ci> hexadecimal digits, quoted or not.
struct QRV_Framework_CREGReport {
    int state = 0;              // as reported, 0-9
    std::optional<QString> lac; // both given or neither
    std::optional<QString> ci;
    bool operator==(const QRV_Framework_CREGReport&) const = default;
};
std::optional<QRV_Framework_CREGReport> QRV_Framework_ParseCREG(const QByteArray& line);

// The state to publish: 0-5 as they are; the 6-9 that modems of newer releases report (registered for
// SMS only, emergency only...) count as 2, searching.
int QRV_Framework_CREGState(int reported);

// The cell record {"lac", "ci"} with the last four characters of each; nothing when either has fewer
// than four characters.
std::optional<QVariantMap> QRV_Framework_MakeCREGCell(const QString& lac, const QString& ci);
