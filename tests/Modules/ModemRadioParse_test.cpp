// Reading registration, signal and functionality answers, and the choices made from them: tables of real
// replies, no modem.
#include "Modules/QRV_Framework_ModemCFUN_Parse.h"
#include "Modules/QRV_Framework_ModemCREG_Parse.h"
#include "Modules/QRV_Framework_ModemCSQ_Parse.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Platform/Foundation/QRV_Value.h"

#include <gtest/gtest.h>

namespace modemradio_parse_test {

using Report = QRV_Framework_CREGReport;
using Domain = QRV_Framework_RegistrationDomain;

// Builds an expected report. Fields that are not passed keep the report's defaults, so comparing
// with it also checks that the parser leaves missing fields unset. An act of 0 differs from no
// act: "+CREG: 0011,\"0001\",\"0010\",000" must give 0.
Report reg(int state, const char* lac = nullptr, const char* ci = nullptr, std::optional<int> act = {},
           Domain domain = Domain::CS) {
    Report r;
    r.state = state;
    if (lac) r.lac = QString::fromLatin1(lac);
    if (ci) r.ci = QString::fromLatin1(ci);
    r.act = act;
    r.domain = domain;
    return r;
}

TEST(ModemRadioParse, RegistrationLinesInTheFormsModemsSend) {
    struct Case {
        QByteArray line;
        // No value means that the parser has to reject the line.
        std::optional<Report> expected;
    };
    // The first number may be the report mode or the state, and the parser has to tell which from
    // the fields after it. "+CREG: 2,1,00C3,0B2C3D4" is mode 2 and state 1, while in "+CREG:
    // 1,0012,00001F2B" the second field is already the area and the state is 1. Numbers are
    // decimal in spite of leading zeros, so 0011 is state 11. Area and cell keep the letter case
    // and zeros they were sent with. State 15 is still read, but 100 and -1 are refused.
    const Case cases[] = {
        // the answer to the query in report mode 2, with and without quotes, the access technology after
        {"+CREG: 2,1,00C3,0B2C3D4", reg(1, "00C3", "0B2C3D4")},
        {"+CREG: 2,1,\"00C3\",\"0B2C3D4\"", reg(1, "00C3", "0B2C3D4")},
        {"+CREG: 2,5,\"00C3\",\"0B2C3D4\",2", reg(5, "00C3", "0B2C3D4", 2)},
        {"+creg: 2, 1, 00c3, 0b2c3d4", reg(1, "00c3", "0b2c3d4")},
        {"+CREG: 2,1,\"31C5\",\"0083F9A1\",7", reg(1, "31C5", "0083F9A1", 7)},
        // zero-padded fields, no blank after the colon, lowercase hexadecimal
        {"+CREG:002,001,\"18d8\",\"ffff\"", reg(1, "18d8", "ffff")},
        {"+CREG: 002,005", reg(5)},
        // the unsolicited report with cell (no mode), with its access technology, zero-padded
        {"+CREG: 1,\"00C3\",\"0B2C3D4\"", reg(1, "00C3", "0B2C3D4")},
        {"+CREG: 1,C3,1F2B", reg(1, "C3", "1F2B")},
        {"+CREG: 5,\"00C3\",\"0B2C3D4\",7", reg(5, "00C3", "0B2C3D4", 7)},
        {"+CREG: 0011,\"0001\",\"0010\",000", reg(11, "0001", "0010", 0)},
        {"+CREG: 1,0012,00001F2B", reg(1, "0012", "00001F2B")},
        // the answer without cell, and the short report; states of two digits
        {"+CREG: 0,5", reg(5)},
        {"+CREG: 2,1,,", reg(1)},
        {"+CREG: 5", reg(5)},
        {"+CREG:3", reg(3)},
        {"+CREG: 1,8", reg(8)},
        {"+CREG: 2,10", reg(10)},
        {"+CREG: 11", reg(11)},
        {"+CREG: 15", reg(15)},
        {"+CREG: 3,3,\"00C3\",\"0B2C3D4\",2,0,13", reg(3, "00C3", "0B2C3D4", 2)},
        // packet and LTE registrations, with routing area or empty cell fields after
        {"+CGREG: 1", reg(1, nullptr, nullptr, {}, Domain::PS)},
        {"+CGREG: 2,1,\"00C3\",\"0B2C3D4\",7,\"01\"", reg(1, "00C3", "0B2C3D4", 7, Domain::PS)},
        {"+CGREG: 1,\"00C3\",\"0B2C3D4\",2,\"FF\"", reg(1, "00C3", "0B2C3D4", 2, Domain::PS)},
        {"+CEREG: 2,1,\"00C3\",\"0B2C3D4\",7", reg(1, "00C3", "0B2C3D4", 7, Domain::EPS)},
        {"+CEREG: 5,\"1A2B\",\"01A2B3C4\",7", reg(5, "1A2B", "01A2B3C4", 7, Domain::EPS)},
        {"+CEREG: 1,,,7", reg(1, nullptr, nullptr, 7, Domain::EPS)},
        {"+CEREG: 0,4", reg(4, nullptr, nullptr, {}, Domain::EPS)},
        // the routing area between area and cell, blanks around the fields, in the answer and the report
        {"+CEREG: 2,1, 1F00, 20 ,79D903 ,7", reg(1, "1F00", "79D903", 7, Domain::EPS)},
        {"+CEREG: 1, 1F00, 20 ,79D903 ,7", reg(1, "1F00", "79D903", 7, Domain::EPS)},
        {"+CEREG: 11, 78FE, 20 ,14419E ,7", reg(11, "78FE", "14419E", 7, Domain::EPS)},
        {"+CEREG: 2,5,\"1F00\",\"2\",\"079D903\",7", reg(5, "1F00", "079D903", 7, Domain::EPS)},
        {"+CGREG: 2,1,00C3,01,0B2C3D4,2", reg(1, "00C3", "0B2C3D4", 2, Domain::PS)},
        // a short cell is still a cell when no longer field follows
        {"+CEREG: 1,1F00,20,7", reg(1, "1F00", "20", 7, Domain::EPS)},
        // the 5G registration: three-octet area, 36-bit cell, NR access (11), slice fields after
        {"+C5GREG: 2,1,\"00A1B2\",\"0123456789\",11", reg(1, "00A1B2", "0123456789", 11, Domain::FiveGS)},
        {"+C5GREG: 1,\"00A1B2\",\"0123456789\",11,1,\"01\"",
         reg(1, "00A1B2", "0123456789", 11, Domain::FiveGS)},
        {"+C5GREG: 5, 00A1B2, 0123456789, 11", reg(5, "00A1B2", "0123456789", 11, Domain::FiveGS)},
        {"+C5GREG: 0,2", reg(2, nullptr, nullptr, {}, Domain::FiveGS)},
        {"+c5greg: 8", reg(8, nullptr, nullptr, {}, Domain::FiveGS)},
        // garbage
        {"+CREG: ", std::nullopt},
        {"+CREG: ERROR", std::nullopt},
        {"+CREG: x,1", std::nullopt},
        {"+CREG: -1", std::nullopt},
        {"+CREG: 100", std::nullopt},
        {"+C5GREG: ", std::nullopt},
        {"+C5GREG ERROR", std::nullopt},
    };
    // The line itself names the case in a failure message.
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseCREG(c.line), c.expected) << c.line.constData();
}

TEST(ModemRadioParse, StatesOfNewerReleasesMapToTheRegistrationTheyAre) {
    // 6/9 registered at home (SMS only, CSFB not preferred), 7/10 roaming; 8 emergency only searches.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3},  {4, 4},  {5, 5}, {6, 1},
                                         {7, 5}, {8, 2}, {9, 1}, {10, 5}, {11, 2}, {15, 2}};
    for (const auto& [reported, published] : cases)
        EXPECT_EQ(QRV_Framework_CREGState(reported), published) << reported;
}

// The state decides first: registered, then searching, denied, unknown, and none last. Among equal
// states the order of the domains decides: circuit, packet, LTE, 5G.
TEST(ModemRadioParse, BestRegistrationOfTheFourDomains) {
    using Reports = std::optional<Report>[QRV_Framework_RegistrationDomainCount];
    const Report csNone = reg(0);
    const Report csSearching = reg(2);
    const Report csHome = reg(1, "1111", "2222");
    const Report psHome = reg(1, "3333", "4444", 2, Domain::PS);
    const Report psDenied = reg(3, nullptr, nullptr, {}, Domain::PS);
    // Roaming ranks as high as being at home: this report wins over nrHome, because LTE stands
    // before 5G in the order.
    const Report epsRoaming = reg(5, "00C3", "0B2C3D4", 7, Domain::EPS);
    const Report epsUnknown = reg(4, nullptr, nullptr, {}, Domain::EPS);
    const Report epsNone = reg(0, nullptr, nullptr, {}, Domain::EPS);
    const Report nrHome = reg(1, "00A1B2", "0123456789", 11, Domain::FiveGS);
    const Report nrSearching = reg(2, nullptr, nullptr, {}, Domain::FiveGS);
    struct Case {
        const char* what;
        Reports reports;
        std::optional<Report> expected;
    };
    // The state is ranked by the registration it stands for, but the report comes back untouched.
    // State 6 in LTE wins as registered and is still 6 in the result. Searching wins over denied
    // in whichever domain it occurs: 5G searching beats a refused packet registration.
    const Case cases[] = {
        {"nothing reported", {}, std::nullopt},
        {"LTE data only", {csNone, std::nullopt, epsRoaming}, epsRoaming},
        {"LTE data only, packet refused", {csNone, psDenied, epsRoaming}, epsRoaming},
        {"circuit first among registered", {csHome, psHome, epsRoaming}, csHome},
        {"packet registered, circuit searching", {csSearching, psHome, std::nullopt}, psHome},
        {"searching beats denied", {csSearching, psDenied, epsUnknown}, csSearching},
        {"denied beats unknown and none", {csNone, psDenied, epsUnknown}, psDenied},
        {"unknown beats none", {csNone, std::nullopt, epsUnknown}, epsUnknown},
        {"SMS only in LTE is registered",
         {csNone, std::nullopt, reg(6, nullptr, nullptr, 7, Domain::EPS)},
         reg(6, nullptr, nullptr, 7, Domain::EPS)},
        {"5G only", {csNone, std::nullopt, epsNone, nrHome}, nrHome},
        {"5G only, the others refused", {csNone, std::nullopt, std::nullopt, nrHome}, nrHome},
        {"LTE before 5G among registered", {csNone, std::nullopt, epsRoaming, nrHome}, epsRoaming},
        {"5G searching beats none", {csNone, std::nullopt, epsNone, nrSearching}, nrSearching},
        {"5G searching, packet denied", {csNone, psDenied, epsNone, nrSearching}, nrSearching},
    };
    // The whole report is compared, so a right state taken from the wrong domain fails too.
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_BestRegistration(c.reports), c.expected) << c.what;
}

TEST(ModemRadioParse, CellRecordKeepsTheLastFourCharactersOfEach) {
    // The area 00C3 already has four characters and stays as it is, while the cell 0B2C3D4 is cut
    // at the front to C3D4.
    EXPECT_EQ(QRV_Framework_MakeCREGCell(QStringLiteral("00C3"), QStringLiteral("0B2C3D4")),
              (QVariantMap{{QStringLiteral("lac"), QStringLiteral("00C3")},
                           {QStringLiteral("ci"), QStringLiteral("C3D4")}}));
    // Both records come out the same, so a longer area such as 1A00C3 cannot be told from 00C3
    // afterwards.
    EXPECT_EQ(QRV_Framework_MakeCREGCell(QStringLiteral("1A00C3"), QStringLiteral("C3D4")),
              (QVariantMap{{QStringLiteral("lac"), QStringLiteral("00C3")},
                           {QStringLiteral("ci"), QStringLiteral("C3D4")}}));
    // A field shorter than four characters is not padded with zeros. It makes the whole record
    // empty, even if the other field is long enough.
    EXPECT_EQ(QRV_Framework_MakeCREGCell(QStringLiteral("C3"), QStringLiteral("1F2B")), std::nullopt);
    EXPECT_EQ(QRV_Framework_MakeCREGCell(QStringLiteral("00C3"), QStringLiteral("F2B")), std::nullopt);
}

TEST(ModemRadioParse, SignalFormsGiveTheRawValue) {
    using Parse = std::optional<std::uint32_t> (*)(const QByteArray&);
    struct Case {
        const char* what;
        Parse parse;
        QByteArray line;
        std::optional<std::uint32_t> expected;
    };
    // The number of fields matters. CSQ and TSQN need a second value after the signal, while RSSI
    // refuses one. 4294967296 is one more than 32 bits can hold and must give no value instead of
    // wrapping around to 0. 99 passes as an ordinary number here; that it carries no level is
    // decided when the record is made.
    const Case cases[] = {
        {"CSQ", QRV_Framework_ParseCSQ, "+CSQ: 20,99", 20u},
        {"CSQ, blank after comma", QRV_Framework_ParseCSQ, "+CSQ: 31, 0", 31u},
        {"CSQ not known", QRV_Framework_ParseCSQ, "+CSQ: 99,99", 99u},
        {"CSQ without error rate", QRV_Framework_ParseCSQ, "+CSQ: 20", std::nullopt},
        {"CSQ beyond 32 bits", QRV_Framework_ParseCSQ, "+CSQ: 4294967296,99", std::nullopt},
        {"CSQ negative", QRV_Framework_ParseCSQ, "+CSQ: -1,99", std::nullopt},
        {"RSSI", QRV_Framework_ParseHuaweiRSSI, "^RSSI:17", 17u},
        {"RSSI with blanks", QRV_Framework_ParseHuaweiRSSI, "^RSSI: 17", 17u},
        {"RSSI negative", QRV_Framework_ParseHuaweiRSSI, "^RSSI:-5", std::nullopt},
        {"RSSI with more after", QRV_Framework_ParseHuaweiRSSI, "^RSSI:17,3", std::nullopt},
        {"RSSI not a number", QRV_Framework_ParseHuaweiRSSI, "^RSSI:high", std::nullopt},
        {"TSQN", QRV_Framework_ParseNokiaTSQN, "*TSQN: 14,0", 14u},
        {"TSQN one value", QRV_Framework_ParseNokiaTSQN, "*TSQN: 14", std::nullopt},
        {"ECSQ", QRV_Framework_ParseDLinkECSQ, "+ECSQ: 22, 99, -75", 22u},
        {"ECSQ other prefix", QRV_Framework_ParseDLinkECSQ, "+CSQ: 22,99", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.parse(c.line), c.expected) << c.what;
}

// For raw values from 0 to 31 the level is -113 + 2 * raw dBm, so 31 gives -113 + 62 = -51.
TEST(ModemRadioParse, SignalRecordHasDBmAndFractionOnlyForKnownValues) {
    const QVariantMap strong = QRV_Framework_MakeSignalStrength(31);
    // "Percent" holds a fraction from 0.0 to 1.0, the raw value divided by 31, and not a number up
    // to 100.
    EXPECT_TRUE(QRV::equal(strong, QVariantMap{{QStringLiteral("Raw"), 31},
                                               {QStringLiteral("dBm"), -51},
                                               {QStringLiteral("Percent"), 1.0}}))
        << QRV::description(strong).toStdString();
    const QVariantMap none = QRV_Framework_MakeSignalStrength(0);
    EXPECT_TRUE(QRV::equal(none, QVariantMap{{QStringLiteral("Raw"), 0},
                                             {QStringLiteral("dBm"), -113},
                                             {QStringLiteral("Percent"), 0.0}}))
        << QRV::description(none).toStdString();
    const QVariantMap middle = QRV_Framework_MakeSignalStrength(20);
    // 20 / 31 has no exact binary form, so this comparison allows for rounding.
    EXPECT_DOUBLE_EQ(middle.value(QStringLiteral("Percent")).toDouble(), 20.0 / 31.0);
    EXPECT_TRUE(QRV::equal(QRV_Framework_MakeSignalStrength(99), QVariantMap{{QStringLiteral("Raw"), 99}}));
    // 32 is the first value past the scale. Like 99 it keeps its raw number and gets neither dBm
    // nor a fraction.
    EXPECT_TRUE(QRV::equal(QRV_Framework_MakeSignalStrength(32), QVariantMap{{QStringLiteral("Raw"), 32}}));
}

TEST(ModemRadioParse, LargeSignalChangesPollSooner) {
    // The largest 32-bit number stands for a reading that failed. Taken as a signal value it would
    // be an enormous one, so the cases below check it on either side.
    constexpr std::uint32_t failed = 0xFFFFFFFFu;
    struct Case {
        std::uint32_t previous, current;
        int expectedMs;
    };
    // A change of 5 or more halves the wait, up or down: 30 to 25 gives 2500 ms and 30 to 26 gives
    // 5000. The values are unsigned, so a fall must not be computed as current minus previous: 25
    // - 30 would wrap to 4294967291. Losing the signal or getting it back counts as a large
    // change, two failures in a row do not.
    const Case cases[] = {
        {failed, 20, 2500}, {20, 22, 5000},     {22, 30, 2500},         {30, 25, 2500},
        {30, 26, 5000},     {20, failed, 2500}, {failed, failed, 5000}, {0, 0, 5000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_CSQ_NextPollMs(c.previous, c.current), c.expectedMs)
            << c.previous << " -> " << c.current;
}

TEST(ModemRadioParse, RawFunctionalityLevelsMapToPublishedLevels) {
    using L = QRV_Framework_CFUNLevel;
    // Levels 4 and 5 are both published as flight mode. Numbers outside the known ones, negative
    // ones included, give Unknown instead of being taken for on or off.
    const std::pair<int, L> cases[] = {{1, L::On},      {0, L::Off},      {4, L::Flight},   {5, L::Flight},
                                       {7, L::Unknown}, {14, L::Unknown}, {19, L::Unknown}, {-1, L::Unknown}};
    for (const auto& [raw, level] : cases)
        EXPECT_EQ(QRV_Framework_CFUNLevelFromRaw(raw), level) << raw;
}

} // namespace modemradio_parse_test
