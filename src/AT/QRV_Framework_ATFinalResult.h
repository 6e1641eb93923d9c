// Reading a modem's reply lines, apart from talking to the modem: the final-result table that decides
// when a command without its own completion checker is complete, and the number readers of the AT
// client calls. Plain functions of the line text: no I/O, no state.
#pragma once

#include <QtCore/QByteArray>

#include <optional>

enum class QRV_Framework_ATFinalResult {
    NotFinal,   // the command goes on collecting lines
    OK,         // complete, no error
    Error,      // complete, "Error" YES
    SIMBusy,    // "+CME ERROR: 14": the command is sent again after a pause
};

// The final-result table, tested in this order against the last line's text; the first row that
// matches decides:
//   exactly "OK"                                                  -> OK
//   exactly "ERROR", "COMMAND NOT SUPPORT", "TOO MANY PARAMETERS" -> Error
//   begins with "CMS ERROR" or "+CMS ERROR"                       -> Error
//   exactly "+CME ERROR: 14"                                      -> SIMBusy
//   begins with "+CME ERROR"                                      -> Error
//   anything else (also "NO CARRIER")                             -> NotFinal
QRV_Framework_ATFinalResult QRV_Framework_ATFinalResult_Classify(const QByteArray& line);

// The code of a line "+CME ERROR: " followed by one or more decimal digits and nothing else; nothing for
// any other line (and for a code too large for an int).
std::optional<int> QRV_Framework_Modem_CMECode(const QByteArray& line);
// The same for "+CMS ERROR: ".
std::optional<int> QRV_Framework_Modem_CMSCode(const QByteArray& line);

// The line's whole text read as a decimal integer with an optional sign; 0 when it is not entirely a
// number (or does not fit an int).
int QRV_Framework_IntFromData(const QByteArray& line);
