// Reading a modem's identity answers and the vendor's unsolicited lines, apart from talking to it:
// plain functions of the reply lines, no I/O, no storage. The module (QRV_Framework_Module_ModemInit)
// sends the queries and publishes what these read.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// The answer to "AT+<name>" ("CGMI", "CGMM", "CGMR"): every line without a leading "+<name>:", trimmed,
// the lines joined by a newline. Bytes outside ASCII read as U+FFFD. Nothing without lines.
std::optional<QString> QRV_Framework_ParseDeviceInfo(const QList<QByteArray>& lines, QByteArrayView name);

// The first line of the "AT+CGSN" answer: the IMEI is its leading run of decimal digits (any number of
// them), after blanks, a "+CGSN:" prefix and an opening quote where the modem gives them; the serial
// number what follows a comma right after those digits and their closing quote (UTF-8). A line that
// does not begin with a digit so gives neither.
struct QRV_Framework_CGSNReading {
    std::optional<QString> imei;
    std::optional<QString> serialNumber;
    bool operator==(const QRV_Framework_CGSNReading&) const = default;
};
QRV_Framework_CGSNReading QRV_Framework_ParseCGSN(const QByteArray& line);

// The one line of a hardware-version answer, read as UTF-8 (invalid sequences become U+FFFD): with a
// prefix the line must begin with it and loses it; the rest, untrimmed, loses enclosing double quotes
// when it is longer than one character and both begins and ends with one.
std::optional<QString> QRV_Framework_ParseHardwareVersion(const QByteArray& line, QByteArrayView prefix);

// The collector key ("Huawei Unsolicited RSSI" ...) of a vendor unsolicited line: the first prefix of the
// collector table that the line begins with ("^BOOT:", "^SRVST:", "^MODE:", "^SIMST:", "^RSSI:",
// "^CSNR:", "^LTERSRP:", "^HWNAT:"). Nothing for any other line.
std::optional<QString> QRV_Framework_HuaweiUnsolicitedKeyFor(const QByteArray& line);
// The collector table's prefixes, in table order.
QList<QByteArray> QRV_Framework_HuaweiUnsolicitedPrefixes();
// The unsolicited lines a "ZTE CORPORATION" modem sends that nobody reads, swallowed by the collector.
QList<QByteArray> QRV_Framework_ZTEUnsolicitedPrefixes();
// Lines a modem with the vendor's report switch sends that are only logged.
QList<QByteArray> QRV_Framework_DiscardedUnsolicitedPrefixes();
