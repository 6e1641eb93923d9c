/*
 * Decides from a line's text whether a command has ended and extracts the numbers such lines
 * carry. Classification compares text only, while the three number functions share one digit
 * reader that rejects the whole text at the first character that is not a digit.
 */
#include "AT/QRV_Framework_ATFinalResult.h"

#include <climits>

namespace {

// Digits only, at least one, within int range.
std::optional<int> readDigits(const char* p, const char* end, bool negative) {
    if (p == end) return std::nullopt;
    long long value = 0;
    for (; p != end; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        value = value * 10 + (*p - '0');
        // One more than INT_MAX is let through here because the sign is applied later: 2147483648
        // is a valid magnitude for INT_MIN, and without the minus sign the range check below
        // refuses it. Stopping this early also keeps the long long from overflowing on long input.
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return std::nullopt;
    return int(value);
}

} // namespace

QRV_Framework_ATFinalResult QRV_Framework_ATFinalResult_Classify(const QByteArray& line) {
    if (line == "OK") return QRV_Framework_ATFinalResult::OK;
    if (line == "ERROR" || line == "COMMAND NOT SUPPORT" || line == "TOO MANY PARAMETERS")
        return QRV_Framework_ATFinalResult::Error;
    if (line.startsWith("CMS ERROR") || line.startsWith("+CMS ERROR")) return QRV_Framework_ATFinalResult::Error;
    // Must stand before the prefix test below, which would otherwise report this line as a plain
    // Error.
    if (line == "+CME ERROR: 14") return QRV_Framework_ATFinalResult::SIMBusy;
    if (line.startsWith("+CME ERROR")) return QRV_Framework_ATFinalResult::Error;
    return QRV_Framework_ATFinalResult::NotFinal;
}

std::optional<int> QRV_Framework_Modem_CMECode(const QByteArray& line) {
    static const QByteArray prefix("+CME ERROR: ");
    if (!line.startsWith(prefix)) return std::nullopt;
    // A worded error such as "+CME ERROR: SIM busy" has no code here, although the classification
    // still counts it as Error.
    return readDigits(line.constData() + prefix.size(), line.constData() + line.size(), false);
}

std::optional<int> QRV_Framework_Modem_CMSCode(const QByteArray& line) {
    static const QByteArray prefix("+CMS ERROR: ");
    if (!line.startsWith(prefix)) return std::nullopt;
    return readDigits(line.constData() + prefix.size(), line.constData() + line.size(), false);
}

int QRV_Framework_IntFromData(const QByteArray& line) {
    const char* p = line.constData();
    const char* end = p + line.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    return readDigits(p, end, negative).value_or(0);
}
