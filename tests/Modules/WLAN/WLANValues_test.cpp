// The values of the WLAN module that need no thread: signal records and SSIDs as storage names.
#include "Modules/WLAN/QRV_Framework_WLAN_Interface.h"
#include "Modules/WLAN/QRV_Framework_WLAN_SSID.h"

#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

namespace wlan_values_test {

// The percentage is the distance from the minimum divided by the width of the range. For -90 in
// [-154,-27] that is 64 / 127, and for -27 in [-154,-10] it is 127 / 144.
TEST(WLANSignal, RawValuesAreKeptAndPercentIsClampedToTheRange) {
    struct Case {
        int raw, minimum, maximum;
        double percent;
        bool logged;
    } cases[] = {
        // The current network's range.
        {-160, -154, -27, 0.0, true},
        {-154, -154, -27, 0.0, false},
        {-27, -154, -27, 1.0, false},
        {-90, -154, -27, 64.0 / 127.0, false},
        {-10, -154, -27, 1.0, true}, // a scan's best value, clamped for the current network
        {0, -154, -27, 1.0, true},
        // The scan range.
        {-10, -154, -10, 1.0, false},
        {-27, -154, -10, 127.0 / 144.0, false},
        {-200, -154, -10, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.raw << " in [" << c.minimum << "," << c.maximum << "]");
        // A new capture for each case, so that the count below covers this case's message only.
        TestLogCapture log;
        const QVariantMap record = QRV_Framework_WLAN_SignalStrength(c.raw, c.minimum, c.maximum);
        // The raw value is kept even when it lies outside the range: -200 stays -200 while its
        // percentage becomes 0.
        EXPECT_EQ(record.value("Raw").toLongLong(), c.raw);
        EXPECT_DOUBLE_EQ(record.value("Percent").toDouble(), c.percent);
        const QString line =
            QStringLiteral("Value %1 not in [%2,%3]").arg(c.raw).arg(c.minimum).arg(c.maximum);
        // Both ends belong to the range: -154 and -27 log nothing, and a value beyond them logs
        // one line.
        EXPECT_EQ(log.count(line), c.logged ? 1 : 0);
    }
}

TEST(WLANSSID, EveryOctetStringHasItsOwnNameWithoutSlash) {
    struct Case {
        // Octets rather than text: an SSID may hold a zero octet, which is why some cases give
        // their length explicitly.
        QByteArray ssid;
        QString name;
        // Octets that are valid UTF-8 are read as such, others as Latin-1. So ff and c3 bf both
        // show as the same letter, and only the name tells them apart.
        QString text;
    } cases[] = {
        {"", "%", ""},
        {"Home", "Home", "Home"},
        {"/", "%2F", "/"},
        {"a/b", "a%2Fb", "a/b"},
        {"%", "%25", "%"},
        {"%2F", "%252F", "%2F"},
        {"..", "..", ".."},
        {"two words", "two words", "two words"},
        {QByteArray("a/b\xff", 4), "a%2Fb%FF", QString::fromLatin1("a/b\xff", 4)},
        {"caf\xc3\xa9", "caf%C3%A9", QString::fromUtf8("caf\xc3\xa9")},
        {QByteArray("\x00\x01", 2), "%00%01", QString::fromLatin1("\x00\x01", 2)},
        {"\xff", "%FF", QString::fromLatin1("\xff")},
        {"\xc3\xbf", "%C3%BF", QString::fromUtf8("\xc3\xbf")}, // the same text as the octet above
        {QByteArray(32, 'x'), QString(32, 'x'), QString(32, 'x')},
    };
    QSet<QString> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ssid.toHex().constData());
        // The empty SSID gets a lone percent sign, which is free because a real percent sign is
        // written as %25.
        const QString name = QRV_Framework_WLAN_SSIDName(c.ssid);
        EXPECT_EQ(name, c.name);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_FALSE(name.contains('/'));
        EXPECT_EQ(QRV_Framework_WLAN_SSIDOfName(name), std::optional<QByteArray>(c.ssid));
        EXPECT_EQ(QRV_Framework_WLAN_SSIDText(c.ssid), c.text);
        // The value form gives the octets back.
        EXPECT_EQ(QRV_Framework_WLAN_SSIDOfValue(QRV_Framework_WLAN_SSIDValue(c.ssid)),
                  std::optional<QByteArray>(c.ssid));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), int(std::size(cases))) << "two SSIDs share a name";

    // Only the one spelling that the encoder produces is accepted. Lower-case %2f is refused, and
    // so is %4A, because the letter J needs no escape; otherwise one SSID could have two names.
    for (const QString& bad : QStringList{"", "a/b", "%2", "%G0", "%2f", "%4A", QString(33, QLatin1Char('x')),
                                          QString::fromUtf8("é")})
        EXPECT_FALSE(QRV_Framework_WLAN_SSIDOfName(bad)) << qPrintable(bad);
    EXPECT_FALSE(QRV_Framework_WLAN_SSIDOfValue(QByteArray(33, 'x'))) << "no SSID is longer than 32 octets";
    EXPECT_FALSE(QRV_Framework_WLAN_SSIDOfValue(42));
}

} // namespace wlan_values_test
