// Reading a modem's signal strength, apart from talking to it: the "AT+CSQ" answer and the three vendor
// reports, the `SignalStrength` record and the choice of the next poll. Plain functions, no I/O, no
// storage; the module (QRV_Framework_Module_ModemCSQ) decides what to send and publishes.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QVariantMap>

#include <cstdint>
#include <optional>

// The received-signal value ("Raw": 0-31, 99 not known) of each form; nothing when the line does not
// read as its form or the value does not fit 32 bits.
//   "+CSQ: <rssi>,<ber>"               the answer to "AT+CSQ"
//   "^RSSI:<rssi>"                     a collected vendor report: a plain number, nothing after it
//   "*TSQN: <rssi>,<ber>"              reports after "AT*TUNSOL=\"SQ\",1"
//   "+ECSQ: <rssi>,<ber>[,...]"        reports after "AT+ECSQ=1"
std::optional<std::uint32_t> QRV_Framework_ParseCSQ(const QByteArray& line);
std::optional<std::uint32_t> QRV_Framework_ParseHuaweiRSSI(const QByteArray& line);
std::optional<std::uint32_t> QRV_Framework_ParseNokiaTSQN(const QByteArray& line);
std::optional<std::uint32_t> QRV_Framework_ParseDLinkECSQ(const QByteArray& line);

// {"Raw"} and, for Raw 0-31, "dBm" = 2 × Raw − 113 and "Percent" = Raw / 31.0 (a fraction 0.0-1.0).
QVariantMap QRV_Framework_MakeSignalStrength(std::uint32_t raw);

// Milliseconds to the next poll: 2500 when the value moved by 5 or more since the previous poll (a failed
// poll counts as 0xFFFFFFFF, so the first poll and a change between a reading and a failure are large),
// else 5000.
int QRV_Framework_CSQ_NextPollMs(std::uint32_t previous, std::uint32_t current);
