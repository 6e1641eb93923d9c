/*
 * Turns a single report line into a raw signal value, a raw value into a record, and two raw
 * values into a polling delay. Each line reader uses a fresh cursor and nextValue, and nothing is
 * kept between calls.
 */
#include "Modules/QRV_Framework_ModemCSQ_Parse.h"

#include "AT/QRV_Framework_ATCursor.h"
#include "Modules/QRV_Framework_Network_Keys.h"

#include <limits>

namespace {

std::optional<std::uint32_t> nextValue(QRV_Framework_ATCursor& cursor) {
    const std::optional<qint64> value = cursor.nextUnsigned();
    // Tested before the cast: 4294967296 gives nothing instead of wrapping to 0.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return std::uint32_t(*value);
}

// "<prefix> <rssi>,<ber>": the first value, when both read.
std::optional<std::uint32_t> readPair(const QByteArray& line, const char* prefix) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine(prefix)) return std::nullopt;
    const std::optional<std::uint32_t> rssi = nextValue(cursor);
    // The second number is dropped but must read, so a line cut short gives nothing.
    if (!rssi || !nextValue(cursor)) return std::nullopt;
    return rssi;
}

} // namespace

std::optional<std::uint32_t> QRV_Framework_ParseCSQ(const QByteArray& line) {
    return readPair(line, "+CSQ:");
}

std::optional<std::uint32_t> QRV_Framework_ParseHuaweiRSSI(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("^RSSI:")) return std::nullopt;
    const std::optional<std::uint32_t> rssi = nextValue(cursor);
    if (!rssi || !cursor.atEnd()) return std::nullopt;
    return rssi;
}

std::optional<std::uint32_t> QRV_Framework_ParseNokiaTSQN(const QByteArray& line) {
    return readPair(line, "*TSQN:");
}

std::optional<std::uint32_t> QRV_Framework_ParseDLinkECSQ(const QByteArray& line) {
    return readPair(line, "+ECSQ:");
}

QVariantMap QRV_Framework_MakeSignalStrength(std::uint32_t raw) {
    QVariantMap record{{QRV_Framework_SignalStrength_Raw_Key, qint64(raw)}};
    // Raw 17 gives 2 × 17 − 113 = −79 dBm and 17 / 31, about 0.55. Unsigned arithmetic would wrap
    // below zero, hence the signed 64 bits.
    if (raw <= 31) {
        record.insert(QRV_Framework_SignalStrength_dBm_Key, qint64(2 * qint64(raw) - 113));
        record.insert(QRV_Framework_SignalStrength_Percent_Key, double(raw) / 31.0);
    }
    return record;
}

int QRV_Framework_CSQ_NextPollMs(std::uint32_t previous, std::uint32_t current) {
    // From 10 to 14 is 4, so 5000 ms; from 10 to 15 is 5, so 2500.
    const std::uint32_t change = previous > current ? previous - current : current - previous;
    return change >= 5 ? 2500 : 5000;
}
