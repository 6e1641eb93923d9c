/*
 * Translates a generation preference, packed as 3-bit digits, to and from the vendors'
 * configuration commands, and reads their support answers into technology bits. digitsOf and
 * packDigits are the two ends of the encoding, and the tables pair vendor modes with packed
 * values. Reading goes from an answer line through a cursor to a table or a short chain of cases;
 * writing goes from a preference to a command string. The functions keep no state, so calls may
 * come in any order. Throughout, 0 means a setting that is not understood, -1 automatic, and an
 * empty optional that there is no usable answer or command.
 */
#include "Modules/QRV_Framework_NetworkModeConfiguration_Parse.h"

#include "AT/QRV_Framework_ATCursor.h"

#include <QtCore/QStringList>

#include <algorithm>
#include <cctype>
#include <span>
#include <vector>

namespace {

constexpr int kAny = -1;

// The digits of a preference from the most preferred on, up to the first 0.
std::vector<int> digitsOf(qint32 preference) {
    std::vector<int> digits;
    // Unsigned, so the shift brings in zeros and the loop ends. The value -1 would come out as ten
    // digits 7 and a 3, which is why callers deal with -1 before they get here.
    for (quint32 rest = quint32(preference); rest != 0 && (rest & 7) != 0; rest >>= 3)
        digits.push_back(int(rest & 7));
    return digits;
}

qint32 packDigits(const std::vector<int>& digits) {
    quint32 value = 0;
    // Starts from the least preferred digit, so the first ends in the lowest three bits: {3, 2, 1}
    // builds 1, then 10, then 83. An empty list gives 0.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        value = (value << 3) | quint32(*it);
    return qint32(value);
}

// Huawei acquisition codes: the technology bit and the generation digit of each.
struct AcquisitionCode {
    const char* code;
    int bit;
    int digit;
};
// Two codes share each generation digit, so reading an order loses which technology was meant;
// writing needs the modem's technology bits to choose the code again.
constexpr AcquisitionCode kAcquisitionCodes[] = {
    {"01", QRV_Technology_GSM, 1},    {"02", QRV_Technology_WCDMA, 2},   {"03", QRV_Technology_LTE, 3},
    {"04", QRV_Technology_CDMA1X, 1}, {"05", QRV_Technology_TDSCDMA, 2}, {"06", QRV_Technology_WiMAX, 3},
};

// Option "_OPSYS" and Nokia "%IPSYS" modes, indexed by the vendor mode.
constexpr qint32 kSystemModes[] = {1, 2, 17, 10, 0, -1};

// Rows of a vendor mode, a second field (kAny: any) and the preference; the first match wins.
struct ModeRow {
    int mode;
    int field;
    qint32 preference;
};
// Used in both directions: reading looks up mode and field, writing takes the first row with the
// wanted preference.
constexpr ModeRow kZSNT[] = {{0, 0, -1}, {0, 1, 17}, {0, 2, 10}, {1, kAny, 1}, {2, kAny, 2}};
// Only for reading; the write command has its own cases. 83 is 4G, 3G, 2G and 209 the reverse
// order.
constexpr ModeRow kSYSSEL[] = {{0, 0, -1},   {0, 1, 83}, {0, 2, 209}, {1, kAny, 1},
                               {2, kAny, 2}, {3, 0, -1}, {3, 1, 83},  {3, 2, 209},
                               {4, 0, 10},   {4, 1, 10}, {4, 2, 17},  {5, kAny, 3}};
// The kAny row for mode 2 has to stay last, or it would hide the rows for fields 1 and 2.
constexpr ModeRow kConfigurationERAT[] = {{0, kAny, 1}, {1, kAny, 2}, {2, 1, 17}, {2, 2, 10}, {2, kAny, -1}};

// No match gives nothing. The ZTE caller passes that on, while the Alcatel and D-Link callers turn
// it into 0.
std::optional<qint32> preferenceOfMode(std::span<const ModeRow> table, int mode, int field) {
    for (const ModeRow& row : table)
        if (row.mode == mode && (row.field == kAny || row.field == field)) return row.preference;
    return std::nullopt;
}

std::optional<int> nextInt(QRV_Framework_ATCursor& cursor) {
    const std::optional<qint64> value = cursor.nextUnsigned();
    // The cursor delivers 64 bits; a number too large for int is refused instead of being wrapped
    // by the cast.
    if (!value || *value > 0x7fffffff) return std::nullopt;
    return int(*value);
}

// Gives nothing only when the prefix is wrong; a malformed order under the right prefix gives 0.
std::optional<qint32> readSYSCFGEX(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("^SYSCFGEX:")) return std::nullopt;
    const std::optional<QByteArray> order = cursor.nextString();
    if (!order || order->isEmpty() || !cursor.skipField()) return 0;
    for (char c : *order)
        if (c < '0' || c > '9') return 0;
    // Tested before the pairs are looked up, because "00" is in no row and would otherwise end as
    // 0.
    if (*order == "00") return -1;
    if (order->size() % 2 != 0) return 0;
    // Read from the end, so the first pair of the order ends as the least significant digit.
    std::vector<int> digits; // most significant first
    // For "030201" the loop collects 1, 2, 3, and the reversed copy below packs 3, 2, 1 into 83.
    // Unknown pairs are skipped and a generation enters once; if no pair is known, the result is
    // 0.
    for (qsizetype at = order->size() - 2; at >= 0; at -= 2) {
        const QByteArray pair = order->mid(at, 2);
        for (const AcquisitionCode& code : kAcquisitionCodes) {
            if (pair != code.code) continue;
            if (std::find(digits.begin(), digits.end(), code.digit) == digits.end())
                digits.push_back(code.digit);
            break;
        }
    }
    return packDigits(std::vector<int>(digits.rbegin(), digits.rend()));
}

std::optional<qint32> readSYSCFG(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("^SYSCFG:")) return std::nullopt;
    const std::optional<int> mode = nextInt(cursor);
    const std::optional<int> order = mode ? nextInt(cursor) : std::nullopt;
    // The line must go on after the two numbers, otherwise it is not taken as an answer.
    if (!order || cursor.atEnd()) return std::nullopt;
    // Modes 13 and 14 settle the result alone; mode 2 needs the order, so "2,2" gives 10. Other
    // combinations give nothing.
    if (*mode == 13) return 1;
    if (*mode == 14) return 2;
    if (*mode == 2 && *order == 0) return -1;
    if (*mode == 2 && *order == 1) return 17;
    if (*mode == 2 && *order == 2) return 10;
    return std::nullopt;
}

std::optional<qint32> readSystemMode(const QByteArray& line, QByteArrayView prefix) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine(prefix)) return std::nullopt;
    const std::optional<int> mode = nextInt(cursor);
    const std::optional<int> second = mode ? nextInt(cursor) : std::nullopt;
    // The second number must be there though its value is not used. The limit 5 is the last index
    // of kSystemModes and has to follow its size.
    if (!second || *mode > 5) return std::nullopt;
    return kSystemModes[*mode];
}

// "<prefix> <n1>,<n2>,<n3>[,<n4>]": the numbers.
std::optional<std::vector<int>> numbers(const QByteArray& line, QByteArrayView prefix, int count) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine(prefix)) return std::nullopt;
    std::vector<int> values;
    // Demands at least count numbers; whatever comes after them is not looked at.
    for (int i = 0; i < count; ++i) {
        const std::optional<int> value = nextInt(cursor);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

// Writes the codes in order of preference, leaving out technologies the modem lacks. 83 with GSM,
// WCDMA and LTE gives "030201"; with only GSM and CDMA1X it gives "0104". An empty result means
// that nothing fits, and the caller then builds no command.
QByteArray huaweiAcquisitionOrder(qint32 preference, int technologyBits) {
    if (preference == -1) return "00";
    QByteArray order;
    for (int digit : digitsOf(preference)) {
        if (digit == 1) {
            if (technologyBits & QRV_Technology_GSM) order += "01";
            if (technologyBits & QRV_Technology_CDMA1X) order += "04";
        } else if (digit == 2) {
            if (technologyBits & QRV_Technology_WCDMA) order += "02";
            if (technologyBits & QRV_Technology_TDSCDMA) order += "05";
        } else if (digit == 3) {
            // LTE takes the place of WiMAX when both are supported, unlike the lower generations,
            // which list both of their codes.
            if (technologyBits & QRV_Technology_LTE)
                order += "03";
            else if (technologyBits & QRV_Technology_WiMAX)
                order += "06";
        }
    }
    return order;
}

std::optional<QByteArray> huaweiSYSCFGMode(qint32 preference) {
    switch (preference) {
    case 2:
        return "14,0";
    case 1:
        return "13,0";
    case 17:
        return "2,1";
    case 10:
        return "2,2";
    // Unknown is written like automatic here. Orders that include 4G, such as 83, have no form in
    // this command and give nothing.
    case -1:
    case 0:
        return "2,0";
    default:
        return std::nullopt;
    }
}

std::optional<int> systemModeIndex(qint32 preference) {
    for (int i = 0; i < int(std::size(kSystemModes)); ++i)
        if (kSystemModes[i] == preference) return i;
    return std::nullopt;
}

QByteArray number(qint64 n) {
    return QByteArray::number(n);
}

} // namespace

// The two encodings reuse the same numbers: 8 is CDMA1X in the argument but 3G in the result. GSM,
// WCDMA and LTE, 4 + 16 + 128 = 148, become 4 + 8 + 16 = 28.
int QRV_Framework_GenerationBits(int technologyBits) {
    int bits = 0;
    if (technologyBits & (QRV_Technology_GSM | QRV_Technology_CDMA1X)) bits |= 4;
    if (technologyBits & (QRV_Technology_WCDMA | QRV_Technology_TDSCDMA)) bits |= 8;
    if (technologyBits & (QRV_Technology_WiMAX | QRV_Technology_LTE)) bits |= 16;
    return bits;
}

QString QRV_Framework_ConfiguedTechnologyGenerationString(qint32 preference) {
    if (preference == 0) return QStringLiteral("Unknown");
    if (preference == -1) return QStringLiteral("Auto");
    QStringList parts;
    // The shown generation is one above the digit, so 83 reads "4G/3G/2G". A value whose lowest
    // digit is 0, such as 8, gives an empty text.
    for (int digit : digitsOf(preference))
        parts.append(digit >= 1 && digit <= 3 ? QStringLiteral("%1G").arg(digit + 1) : QStringLiteral("?"));
    return parts.join(QLatin1Char('/'));
}

qint32 QRV_Framework_RestrictTechnologyPreference(qint32 preference, std::optional<int> generationBits) {
    if (preference == -1 || preference == 0) return preference;
    if (!generationBits) return -1;
    std::vector<int> kept;
    for (int digit : digitsOf(preference)) {
        // Digits 4 to 7 need no known bit and are dropped too. The order of the rest is kept: 83
        // on a modem with bits 12, 2G and 3G, becomes 10.
        const int needed = digit == 1 ? 4 : digit == 2 ? 8 : digit == 3 ? 16 : 0;
        if (needed && (*generationBits & needed)) kept.push_back(digit);
    }
    return kept.empty() ? -1 : packDigits(kept);
}

bool QRV_Framework_IsTechnologyPreference(qint64 value) {
    // The second form is -1 carried as an unsigned 32-bit number in a 64-bit value.
    if (value == -1 || value == 0xffffffffLL) return true;
    if (value <= 0 || value > 0xffffffffLL) return false;
    // One known generation is enough: 12, digits 4 and 1, passes, while 4 fails, and so does 8,
    // whose first digit is already 0.
    for (int digit : digitsOf(qint32(quint32(value))))
        if (digit >= 1 && digit <= 3) return true;
    return false;
}

std::optional<QRV_Framework_TechnologySupport> QRV_Framework_ParseSYSCFGEXTest(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("^SYSCFGEX:") || !cursor.openList()) return std::nullopt;
    // Each listed order is one code or several joined ("030201": 4G, then 3G, then 2G); every code in
    // any of them is supported. Codes may come without quotes.
    QList<QByteArray> codes;
    while (!cursor.closeList()) {
        std::optional<QByteArray> order = cursor.nextString();
        if (!order) order = cursor.nextUnquoted();
        if (!order) return std::nullopt;
        const QByteArray text = order->trimmed();
        // Cuts the order into pairs and ignores an odd last character. "00" may be collected as
        // well, but has no row below and so adds no bit.
        for (qsizetype at = 0; at + 1 < text.size(); at += 2)
            codes.append(text.mid(at, 2));
    }
    QRV_Framework_TechnologySupport support;
    for (const AcquisitionCode& code : kAcquisitionCodes) {
        // The mask grows with every row, listed or not, so a clear bit under it means tested and
        // unsupported rather than unknown.
        support.mask |= code.bit;
        if (codes.contains(code.code)) support.bits |= code.bit;
    }
    return support;
}

std::optional<QRV_Framework_TechnologySupport> QRV_Framework_ParseSYSSELTest(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("+SYSSEL:") || !cursor.openList()) return std::nullopt;
    const std::optional<QByteArray> range = cursor.nextUnquoted();
    if (!range || !range->startsWith("0-") || !cursor.closeList()) return std::nullopt;
    bool ok = false;
    const int highest = range->mid(2).toInt(&ok);
    // toInt would also accept a sign, so the first character after "0-" must be a digit. The size
    // is tested before at(2) reads it.
    if (!ok || range->size() < 3 || !std::isdigit(static_cast<unsigned char>(range->at(2))))
        return std::nullopt;
    const int gsmAndWcdma = QRV_Technology_GSM | QRV_Technology_WCDMA;
    // "0-5" gives bits 20, GSM and WCDMA, and "0-40" gives 148; the mask is 148 in both cases.
    return QRV_Framework_TechnologySupport{gsmAndWcdma | QRV_Technology_LTE,
                                           highest > 39 ? gsmAndWcdma | QRV_Technology_LTE : gsmAndWcdma};
}

// These numbers differ from the Vendor enum of the network mode module, where Huawei is 3 and ZTE
// 2, so the two must not be mixed.
int QRV_Framework_TechnologyVendorType(QRV_Framework_TechnologyVendor vendor) {
    using V = QRV_Framework_TechnologyVendor;
    switch (vendor) {
    case V::HuaweiSYSCFGEX:
    case V::HuaweiSYSCFG:
        return 1;
    case V::Option:
        return 2;
    case V::ZTE:
        return 3;
    case V::Nokia:
        return 4;
    case V::Alcatel:
        return 5;
    case V::DLink:
        return 6;
    }
    return 0;
}

QByteArray QRV_Framework_TechnologyReadCommand(QRV_Framework_TechnologyVendor vendor) {
    using V = QRV_Framework_TechnologyVendor;
    switch (vendor) {
    case V::HuaweiSYSCFGEX:
        return "AT^SYSCFGEX?";
    case V::HuaweiSYSCFG:
        return "AT^SYSCFG?";
    case V::Option:
        return "AT_OPSYS?";
    case V::ZTE:
        return "AT+ZSNT?";
    case V::Nokia:
        return "AT%IPSYS?";
    case V::Alcatel:
        return "AT+SYSSEL?";
    case V::DLink:
        return "AT+ERAT?";
    }
    return {};
}

std::optional<qint32> QRV_Framework_ParseTechnologySetting(QRV_Framework_TechnologyVendor vendor,
                                                           const QByteArray& line) {
    using V = QRV_Framework_TechnologyVendor;
    switch (vendor) {
    case V::HuaweiSYSCFGEX:
        return readSYSCFGEX(line).value_or(0);
    case V::HuaweiSYSCFG:
        return readSYSCFG(line);
    case V::Option:
        return readSystemMode(line, "_OPSYS:");
    case V::Nokia:
        return readSystemMode(line, "%IPSYS:");
    case V::ZTE:
        // Mode and field sit at different places for each vendor: first and third number here,
        // second and third for +SYSSEL, third and fourth for +ERAT. "+SYSSEL: 0,4,2,0" therefore
        // looks up mode 4, field 2 and gives 17.
        if (const auto n = numbers(line, "+ZSNT:", 3)) return preferenceOfMode(kZSNT, (*n)[0], (*n)[2]);
        return std::nullopt;
    case V::Alcatel:
        if (const auto n = numbers(line, "+SYSSEL:", 4))
            return preferenceOfMode(kSYSSEL, (*n)[1], (*n)[2]).value_or(0);
        return std::nullopt;
    case V::DLink:
        if (const auto n = numbers(line, "+ERAT:", 4))
            return preferenceOfMode(kConfigurationERAT, (*n)[2], (*n)[3]).value_or(0);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QByteArray> QRV_Framework_TechnologyWriteCommand(QRV_Framework_TechnologyVendor vendor,
                                                               qint32 preference, int technologyBits) {
    using V = QRV_Framework_TechnologyVendor;
    switch (vendor) {
    case V::HuaweiSYSCFGEX: {
        const QByteArray order = huaweiAcquisitionOrder(preference, technologyBits);
        if (order.isEmpty()) return std::nullopt;
        return "AT^SYSCFGEX=\"" + order + "\",3fffffff,2,4,7fffffffffffffff,,";
    }
    case V::HuaweiSYSCFG:
        if (const std::optional<QByteArray> mode = huaweiSYSCFGMode(preference))
            return "AT^SYSCFG=" + *mode + ",2000004F80380,2,4";
        return std::nullopt;
    case V::Option:
        // The position in kSystemModes is the mode to send: -1 becomes "AT_OPSYS=5,4", while 83 is
        // not in the table and gives no command.
        if (const std::optional<int> index = systemModeIndex(preference))
            return "AT_OPSYS=" + number(*index) + ",4";
        return std::nullopt;
    case V::Nokia:
        if (const std::optional<int> index = systemModeIndex(preference))
            return "AT%IPSYS=" + number(*index) + ",4";
        return std::nullopt;
    case V::ZTE:
        for (const ModeRow& row : kZSNT)
            if (row.preference == preference)
                return "AT+ZSNT=" + number(row.mode) + ",0," + number(row.field == kAny ? 0 : row.field);
        return std::nullopt;
    case V::Alcatel: {
        const bool lte = technologyBits & QRV_Technology_LTE;
        // Stays as it is for -1 and for any preference without a case, so Alcatel gets a command
        // for every input.
        std::pair<int, int> setting{0, 0};
        switch (preference) {
        case 1:
            setting = {1, 0};
            break;
        case 2:
            setting = {2, 0};
            break;
        case 3:
            setting = {5, 0};
            break;
        case 83:
            setting = {3, 1};
            break;
        case 209:
            setting = {3, 2};
            break;
        case 10:
            setting = lte ? std::pair{4, 1} : std::pair{0, 1};
            break;
        case 17:
            setting = lte ? std::pair{4, 2} : std::pair{0, 2};
            break;
        default:
            break;
        }
        return "AT+SYSSEL=," + number(setting.first) + "," + number(setting.second) + ",0";
    }
    case V::DLink:
        switch (preference) {
        case 1:
            return QByteArray("AT+ERAT=0");
        case 2:
            return QByteArray("AT+ERAT=1");
        case 17:
            return QByteArray("AT+ERAT=2,1");
        case 10:
            return QByteArray("AT+ERAT=2,2");
        // Like Alcatel, D-Link has no failing input: a preference it cannot name, such as 3 or 83,
        // is sent as "2,0", which reads back as -1.
        default:
            return QByteArray("AT+ERAT=2,0");
        }
    }
    return std::nullopt;
}
