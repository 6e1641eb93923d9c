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

TEST(ModemRadioParse, CREGReadsItsFourForms) {
    struct Case {
        QByteArray line;
        std::optional<Report> expected;
    };
    const QString lac = QStringLiteral("00C3"), ci = QStringLiteral("0B2C3D4");
    const Case cases[] = {
        // the answer in report mode 2, with and without quotes, with the access technology after
        {"+CREG: 2,1,00C3,0B2C3D4", Report{1, lac, ci}},
        {"+CREG: 2,1,\"00C3\",\"0B2C3D4\"", Report{1, lac, ci}},
        {"+CREG: 2,5,\"00C3\",\"0B2C3D4\",2", Report{5, lac, ci}},
        {"+creg: 2, 1, 00c3, 0b2c3d4", Report{1, QStringLiteral("00c3"), QStringLiteral("0b2c3d4")}},
        // the report with cell (no mode)
        {"+CREG: 1,\"00C3\",\"0B2C3D4\"", Report{1, lac, ci}},
        {"+CREG: 1,C3,1F2B", Report{1, QStringLiteral("C3"), QStringLiteral("1F2B")}},
        {"+CREG: 5,\"00C3\",\"0B2C3D4\",7", Report{5, lac, ci}},
        // the answer without cell, and the short report
        {"+CREG: 0,5", Report{5, std::nullopt, std::nullopt}},
        {"+CREG: 2,1,,", Report{1, std::nullopt, std::nullopt}},
        {"+CREG: 5", Report{5, std::nullopt, std::nullopt}},
        {"+CREG:3", Report{3, std::nullopt, std::nullopt}},
        {"+CREG: 1,8", Report{8, std::nullopt, std::nullopt}},
        // garbage
        {"+CREG: ", std::nullopt},
        {"+CREG: ERROR", std::nullopt},
        {"+CREG: 15", std::nullopt},
        {"+CREG: x,1", std::nullopt},
        {"+CGREG: 1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ParseCREG(c.line), c.expected) << c.line.constData();
}

TEST(ModemRadioParse, CREGStatesAboveFiveCountAsSearching) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4},
                                         {5, 5}, {6, 2}, {7, 2}, {9, 2}};
    for (const auto& [reported, published] : cases)
        EXPECT_EQ(QRV_Framework_CREGState(reported), published) << reported;
}

TEST(ModemRadioParse, CellRecordKeepsTheLastFourCharactersOfEach) {
    EXPECT_EQ(QRV_Framework_MakeCREGCell(QStringLiteral("00C3"), QStringLiteral("0B2C3D4")),
              (QVariantMap{{QStringLiteral("lac"), QStringLiteral("00C3")},
                           {QStringLiteral("ci"), QStringLiteral("C3D4")}}));
    EXPECT_EQ(QRV_Framework_MakeCREGCell(QStringLiteral("1A00C3"), QStringLiteral("C3D4")),
              (QVariantMap{{QStringLiteral("lac"), QStringLiteral("00C3")},
                           {QStringLiteral("ci"), QStringLiteral("C3D4")}}));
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

TEST(ModemRadioParse, SignalRecordHasDBmAndFractionOnlyForKnownValues) {
    const QVariantMap strong = QRV_Framework_MakeSignalStrength(31);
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
    EXPECT_DOUBLE_EQ(middle.value(QStringLiteral("Percent")).toDouble(), 20.0 / 31.0);
    EXPECT_TRUE(QRV::equal(QRV_Framework_MakeSignalStrength(99), QVariantMap{{QStringLiteral("Raw"), 99}}));
    EXPECT_TRUE(QRV::equal(QRV_Framework_MakeSignalStrength(32), QVariantMap{{QStringLiteral("Raw"), 32}}));
}

TEST(ModemRadioParse, LargeSignalChangesPollSooner) {
    constexpr std::uint32_t failed = 0xFFFFFFFFu;
    struct Case {
        std::uint32_t previous, current;
        int expectedMs;
    };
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
    const std::pair<int, L> cases[] = {{1, L::On},     {0, L::Off},     {4, L::Flight},
                                       {5, L::Flight}, {7, L::Unknown}, {-1, L::Unknown}};
    for (const auto& [raw, level] : cases)
        EXPECT_EQ(QRV_Framework_CFUNLevelFromRaw(raw), level) << raw;
}

} // namespace modemradio_parse_test
