// The character sets of "AT+CSCS" as the simulated modem uses them for phonebook texts: "GSM" (the
// 7-bit default alphabet as raw bytes), "IRA" (ASCII), "UCS2" (hexadecimal UTF-16 big-endian), "HEX"
// (hexadecimal of the GSM bytes), "8859-1" and "UTF-8".
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace ModemCharset {

// Characters the set cannot hold become "?".
QByteArray encode(const QString& text, const QString& charset);
// False in ok for malformed input (odd or non-hexadecimal digits in UCS2 and HEX).
QString decode(const QByteArray& bytes, const QString& charset, bool* ok);

// GSM 7-bit default alphabet with its extension table, one octet per septet.
QByteArray toGsm(const QString& text);
QString fromGsm(const QByteArray& septets);

} // namespace ModemCharset
