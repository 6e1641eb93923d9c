// The user's choice of radio generations ("QRV Configured Technology Generation") and what a modem
// supports ("QRV Network Type Support"), apart from talking to the modem: the encoding and its text, the
// restriction of a choice to the modem, the support tests' answers, and each vendor's read and write
// command as a row of one table. No I/O, no storage.
//
// A preference is a 32-bit value: -1 automatic, 0 unknown, otherwise 3-bit digits from the least
// significant end (1 2G, 2 3G, 3 4G), the first the most preferred, ending at the first digit 0.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

// Technology bits of "QRV Network Type Support".
enum QRV_Framework_TechnologyBit : int {
    QRV_Technology_GSM = 4,
    QRV_Technology_CDMA1X = 8,
    QRV_Technology_WCDMA = 16,
    QRV_Technology_TDSCDMA = 32,
    QRV_Technology_WiMAX = 64,
    QRV_Technology_LTE = 128,
};
// Generation bits: 4 2G, 8 3G, 16 4G.
int QRV_Framework_GenerationBits(int technologyBits);

// "Auto", "Unknown", or the generations joined with "/" ("3G/2G"); digits 4-7 show as "?".
QString QRV_Framework_ConfiguedTechnologyGenerationString(qint32 preference);
// The preference restricted to the supported generation bits: digits of generations the modem lacks
// are dropped; none left gives -1. -1 and 0 stay; without support bits every choice becomes -1.
qint32 QRV_Framework_RestrictTechnologyPreference(qint32 preference, std::optional<int> generationBits);
// A preference a request may carry: -1, or one naming at least one generation.
bool QRV_Framework_IsTechnologyPreference(qint64 value);

struct QRV_Framework_TechnologySupport {
    int mask = 0;
    int bits = 0;
    bool operator==(const QRV_Framework_TechnologySupport&) const = default;
};
// "^SYSCFGEX: ("00","01",...),...": every acquisition code is tested; the listed ones are supported, also
// inside a combined order ("030201" lists 4G, 3G and 2G), quoted or not.
std::optional<QRV_Framework_TechnologySupport> QRV_Framework_ParseSYSCFGEXTest(const QByteArray& line);
// "+SYSSEL: (0-<highest mode>),...": GSM and WCDMA, and LTE from mode 40 on.
std::optional<QRV_Framework_TechnologySupport> QRV_Framework_ParseSYSSELTest(const QByteArray& line);

// The vendors' configuration commands, in the order they are tried. Huawei has two forms.
enum class QRV_Framework_TechnologyVendor {
    HuaweiSYSCFGEX,
    HuaweiSYSCFG,
    Option,
    ZTE,
    Nokia,
    Alcatel,
    DLink
};
// `ModemType` of the configuration module: 1 Huawei, 2 Option, 3 ZTE, 4 Nokia, 5 Alcatel, 6 D-Link.
int QRV_Framework_TechnologyVendorType(QRV_Framework_TechnologyVendor vendor);
// The vendor's read command ("AT^SYSCFGEX?").
QByteArray QRV_Framework_TechnologyReadCommand(QRV_Framework_TechnologyVendor vendor);
// The preference of the vendor's one answer line; nothing when the vendor's form reports nothing.
std::optional<qint32> QRV_Framework_ParseTechnologySetting(QRV_Framework_TechnologyVendor vendor,
                                                           const QByteArray& line);
// The command that sets the (restricted) preference; nothing when the vendor cannot express it.
// The Nokia command is the setting alone (the radio must be off around it).
std::optional<QByteArray> QRV_Framework_TechnologyWriteCommand(QRV_Framework_TechnologyVendor vendor,
                                                               qint32 preference, int technologyBits);
