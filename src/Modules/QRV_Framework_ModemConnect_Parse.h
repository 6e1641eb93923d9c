// The AT side of a modem's data link, apart from talking to the modem: the PDP context answers of
// "AT+CGDCONT=?" and "AT+CGDCONT?", the choice of the context for a connection, the texts that may go
// into a command, the dial and context commands, and the final results of the dial. No I/O, no storage,
// no logging: QRV_Framework_Module_ModemConnect sends and publishes.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// The context numbers the modem offers for type IP ("+CGDCONT: (1-16),\"IP\",..." or with the type in a
// list; the numbers as a range, one number "(1)", or several items "(1-17,101-116)" of which the first
// counts); the last line that reads so wins. Nothing when no line does.
struct QRV_Framework_PDPRange {
    int low = 0;
    int high = 0;
    bool operator==(const QRV_Framework_PDPRange&) const = default;
};
std::optional<QRV_Framework_PDPRange> QRV_Framework_ParsePDPRange(const QList<QByteArray>& lines);

// The contexts the modem has defined ("+CGDCONT: 3,\"IP\",\"internet\",...").
struct QRV_Framework_PDPDefinition {
    int context = 0;
    QByteArray type;
    QByteArray apn;
    bool operator==(const QRV_Framework_PDPDefinition&) const = default;
};
QList<QRV_Framework_PDPDefinition> QRV_Framework_ParsePDPDefinitions(const QList<QByteArray>& lines);

// The context for a connection to the APN within a valid range (low and high non-zero, low < high): the
// highest context already defined as "IP" with exactly this APN; otherwise the lowest free number from 2,
// then 1 when free; 1 when the range is full.
int QRV_Framework_ChoosePDPContext(QRV_Framework_PDPRange range,
                                   const QList<QRV_Framework_PDPDefinition>& defined, const QByteArray& apn);

// A text that may stand in an AT command line: no quote, carriage return, line feed or other control
// character (any of them could end the command or its quoted argument and add commands of its own).
bool QRV_Framework_IsATCommandText(const QString& text);

// "AT+CGDCONT=<context>,\"IP\",\"<apn>\"".
QByteArray QRV_Framework_PDPContextCommand(int context, const QByteArray& apn);

// "ATD" + the number (the profile's, or "*99***%d#" when it has none) with every "%d" replaced by the
// context number, as text, + carriage return.
QByteArray QRV_Framework_DialCommand(const QString& number, int context);

// How the dial stands after the reply lines so far: open (keep waiting), connected (a line beginning
// "CONNECT"), or failed (a final result that ends a dial: "NO CARRIER", "BUSY", "ERROR", "NO DIALTONE",
// "NO ANSWER", "+CME ERROR: ...").
enum class QRV_Framework_DialState { Open, Connected, Failed };
QRV_Framework_DialState QRV_Framework_ReadDialState(const QList<QByteArray>& lines);
