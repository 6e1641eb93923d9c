// The reports' parameter strings as the management server receives them: the order and form of a modem
// connection's first and final report, a WLAN name percent-encoded, the protocol numbers, the retry
// pauses, what a record needs next and which final answers deliver it.
#include "Modules/Reporting/QRV_Framework_ConnectionInfo.h"
#include "Modules/Reporting/QRV_Framework_Reporting_Keys.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// The record of a finished modem connection that the server hasn't answered yet: it has a
// disconnect reason but no server identifier, which tests add when they need it. It holds the
// values of both reports, so a test can see that each stage picks out its own.
QVariantMap modemRecord() {
    return {
        {QRV_Framework_ConnectionInfo_ConnectionID, QStringLiteral("Modem 0123456789abcdef")},
        {QRV_Framework_ConnectionInfo_OperatingSystem, QStringLiteral("Debian GNU/Linux 12")},
        {QRV_Framework_ConnectionInfo_UQEProduct, qint64(17)},
        {QRV_Framework_ConnectionInfo_UQERelease, qint64(42)},
        {QRV_Framework_ConnectionInfo_BuildID, QStringLiteral("260304.050607")},
        {QRV_Framework_ConnectionInfo_Language, QStringLiteral("1")},
        {QRV_Framework_ConnectionInfo_COPS, QVariantMap{{QStringLiteral("IMSI"), QStringLiteral("26201")},
                                                        {QStringLiteral("Name"), QStringLiteral("Op")}}},
        {QRV_Framework_ConnectionInfo_UQENetwork, qint64(7)},
        {QRV_Framework_ConnectionInfo_CIMI, QStringLiteral("262011234567890")},
        {QRV_Framework_ConnectionInfo_UQESIM, qint64(8)},
        {QRV_Framework_ConnectionInfo_IMEI, QStringLiteral("356938035643809")},
        {QRV_Framework_ConnectionInfo_StartTime, QDateTime(QDate(2026, 3, 4), QTime(11, 0, 5), Qt::UTC)},
        {QRV_Framework_ConnectionInfo_UQEModem, qint64(99)},
        {QRV_Framework_ConnectionInfo_Firmware, QStringLiteral("11.608.12.02.143")},
        {QRV_Framework_ConnectionInfo_SignalStrength, qint64(64)},
        {QRV_Framework_ConnectionInfo_Protocol, qint64(7)},
        {QRV_Framework_ConnectionInfo_APN, QStringLiteral("internet.example")},
        {QRV_Framework_ConnectionInfo_VolumeUp, quint64(100)},
        {QRV_Framework_ConnectionInfo_VolumeDown, quint64(2000)},
        {QRV_Framework_ConnectionInfo_Duration, 12.5},
        {QRV_Framework_ConnectionInfo_DisconnectReason, qint64(1)},
    };
}

class ConnectionInfo : public ::testing::Test {
protected:
    // A fixed zone an hour east of GMT, so the start time's local form and offset are known.
    void SetUp() override {
        // In this notation the sign is reversed: "CET-1" lies one hour east of GMT, which the
        // report gives as tz=3600. tzset() then makes the C library take up the changed variable.
        qputenv("TZ", "CET-1");
        tzset();
    }
};

TEST_F(ConnectionInfo, ModemFirstAndFinalReportsCarryTheirParametersInOrder) {
    QVariantMap record = modemRecord();
    // The start, 11:00:05 UTC, is sent in local time as 20260304120005 together with its offset.
    // Of the operator just the numeric code goes out. Volumes, duration and disconnect reason are
    // in the record already, yet the first report leaves them out.
    EXPECT_EQ(QRV_Framework_ConnectionInfo_MakeParamString(record, QRV_Framework_ConnectionInfo_Stage1),
              "uid=Modem%200123456789abcdef&os=Debian%20GNU%2FLinux%2012&pID=17&vID=42&b=260304.050607&loc=1"
              "&Network=26201&c=7&i=262011234567890&s=8&e=356938035643809&tw=20260304120005&tz=3600&m=99"
              "&fw=11.608.12.02.143&ss=64&prot=7&apn=internet.example");

    record.insert(QRV_Framework_ConnectionInfo_UQEID, QStringLiteral("A1b2"));
    // The final report names the connection by the server's identifier alone, without "uid". The
    // duration has three decimals, so 12.5 becomes "12.500".
    EXPECT_EQ(QRV_Framework_ConnectionInfo_MakeParamString(record, QRV_Framework_ConnectionInfo_Stage2),
              "id=A1b2&vu=100&vd=2000&d=12.500&dr=1");
    // A first report sent again after the identifier arrived would carry it; the table says so.
    EXPECT_TRUE(QRV_Framework_ConnectionInfo_MakeParamString(record, QRV_Framework_ConnectionInfo_Stage1)
                    .startsWith("id=A1b2&uid="));

    // Absent values leave their rows out; an operator without a numeric code sends no "Network".
    QVariantMap sparse{
        {QRV_Framework_ConnectionInfo_ConnectionID, QStringLiteral("Modem 1")},
        {QRV_Framework_ConnectionInfo_COPS, QVariantMap{{QStringLiteral("Name"), QStringLiteral("Op")}}},
        {QRV_Framework_ConnectionInfo_Duration, 0.0},
        {QRV_Framework_ConnectionInfo_DisconnectReason, qint64(0)}};
    EXPECT_EQ(QRV_Framework_ConnectionInfo_MakeParamString(sparse, QRV_Framework_ConnectionInfo_Stage1),
              "uid=Modem%201");
    // Zero is a value like any other: a duration of 0.0 and a reason of 0 are sent. Whether a row
    // appears depends on the key being present, not on its value.
    EXPECT_EQ(QRV_Framework_ConnectionInfo_MakeParamString(sparse, QRV_Framework_ConnectionInfo_Stage2),
              "d=0.000&dr=0");
}

TEST_F(ConnectionInfo, WLANReportsEncodeTheNameAndMarkBothStages) {
    const QVariantMap record{{QRV_Framework_ConnectionInfo_UQEID, QStringLiteral("77")},
                             {QRV_Framework_ConnectionInfo_ConnectionID, QStringLiteral("WLAN 5")},
                             {QRV_Framework_ConnectionInfo_SSID, QStringLiteral("Café & Bar=1 2~x")},
                             {QRV_Framework_ConnectionInfo_SignalStrength, qint64(80)},
                             {QRV_Framework_ConnectionInfo_WLAN, qint64(1)},
                             {QRV_Framework_ConnectionInfo_Duration, 3.0},
                             {QRV_Framework_ConnectionInfo_DisconnectReason, qint64(0)}};
    // Encoding works on UTF-8 bytes, so "é" becomes the two codes C3 and A9. A blank is "%20" and
    // not "+", and "&" and "=" have to be encoded or they would split the parameter.
    EXPECT_EQ(QRV_Framework_ConnectionInfo_MakeParamString(record, QRV_Framework_ConnectionInfo_Stage1),
              "id=77&uid=WLAN%205&SSID=Caf%C3%A9%20%26%20Bar%3D1%202~x&ss=80&w=1");
    // "w=1" is in both reports, while the name, "uid" and signal strength belong to the first one
    // alone.
    EXPECT_EQ(QRV_Framework_ConnectionInfo_MakeParamString(record, QRV_Framework_ConnectionInfo_Stage2),
              "id=77&w=1&d=3.000&dr=0");
}

TEST_F(ConnectionInfo, ValuesTakeOneFormWhateverTheirKind) {
    // Letters, digits and "-._~" pass unchanged and other characters are encoded. Doubles get
    // three decimals and no exponent: 86400.0004 gives "86400.000", and 1e20 is written out in
    // full. The largest quint64 shows that unsigned values don't pass through a signed type, where
    // they would turn negative. Lists and byte arrays have no text form; nullopt sets that apart
    // from an empty text.
    struct Case {
        QVariant value;
        std::optional<QString> text;
    } cases[] = {
        {QStringLiteral("a-b.c_d~e"), QStringLiteral("a-b.c_d~e")},
        {QStringLiteral("/?#[]@!$'()*+,;%"),
         QStringLiteral("%2F%3F%23%5B%5D%40%21%24%27%28%29%2A%2B%2C%3B%25")},
        {QStringLiteral("Ж"), QStringLiteral("%D0%96")},
        {qint64(-5), QStringLiteral("-5")},
        {quint64(18446744073709551615ULL), QStringLiteral("18446744073709551615")},
        {true, QStringLiteral("1")},
        {0.1, QStringLiteral("0.100")},
        {86400.0004, QStringLiteral("86400.000")},
        {1e20, QStringLiteral("100000000000000000000.000")},
        {QVariant(QVariantList{1}), std::nullopt},
        {QVariant(QByteArray("x")), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ConnectionInfo_ValueText(c.value), c.text)
            << c.value.toString().toStdString();
}

TEST_F(ConnectionInfo, ProtocolNumbersOfNetworkTypes) {
    std::map<qint64, int> expected{{2, 1},  {3, 3},  {4, 4},  {16, 5}, {24, 5}, {17, 6},
                                   {25, 6}, {18, 7}, {19, 7}, {20, 7}, {21, 7}, {22, 7},
                                   {23, 7}, {26, 7}, {27, 7}, {28, 7}, {30, 8}};
    // The loop runs past both ends of the table, from -1 to 40, and through its gaps, so an
    // unknown type is shown to give no number and not a default.
    for (qint64 type = -1; type <= 40; ++type) {
        const std::optional<int> protocol = QRV_Framework_ConnectionInfo_ProtocolOf(type);
        // count() comes first because operator[] would insert a missing type with the value 0.
        if (expected.count(type))
            EXPECT_EQ(protocol, expected[type]) << type;
        else
            EXPECT_FALSE(protocol.has_value()) << type << " (29 among them) sends no prot";
    }
    QVariantMap record{{QRV_Framework_ConnectionInfo_ConnectionID, QStringLiteral("Modem 2")}};
    EXPECT_FALSE(QRV_Framework_ConnectionInfo_MakeParamString(record, QRV_Framework_ConnectionInfo_Stage1)
                     .contains("prot"));
}

TEST_F(ConnectionInfo, RetryPausesGrowFromTenToThirtyToThreeHundredSeconds) {
    // The index is the number of attempts made before: 0 to 2 give 10 seconds, 3 to 9 give 30, and
    // from 10 on it is 300.
    const int expected[] = {10, 10, 10, 30, 30, 30, 30, 30, 30, 30, 300, 300, 300};
    for (int before = 0; before < int(std::size(expected)); ++before)
        EXPECT_EQ(QRV_Framework_ConnectionInfo_RetryDelaySeconds(before), expected[before]) << before;
    // The pause stays at its top value however many attempts have failed.
    EXPECT_EQ(QRV_Framework_ConnectionInfo_RetryDelaySeconds(100000), 300);
}

TEST_F(ConnectionInfo, NextActionAndFinalAnswers) {
    using A = QRV_Framework_ConnectionInfo_Action;
    // The reason is 0 on purpose: a connection counts as ended once the key is there, whatever its
    // value.
    const QVariant reason = qint64(0);
    // Without a server identifier the first report is due, even if the connection has already
    // ended, since the final report needs that identifier. With it, the record waits for the
    // disconnect reason and then sends the final report. A private record sends neither: it waits
    // while the connection lasts and is deleted once the reason arrives.
    struct Case {
        QVariantMap record;
        A action;
    } cases[] = {
        {{}, A::SendStage1},
        {{{QRV_Framework_ConnectionInfo_DisconnectReason, reason}}, A::SendStage1},
        {{{QRV_Framework_ConnectionInfo_UQEID, QStringLiteral("1")}}, A::Wait},
        {{{QRV_Framework_ConnectionInfo_UQEID, QStringLiteral("1")},
          {QRV_Framework_ConnectionInfo_DisconnectReason, reason}},
         A::SendStage2},
        {{{QRV_Framework_ConnectionInfo_Private, true}}, A::Wait},
        {{{QRV_Framework_ConnectionInfo_Private, true},
          {QRV_Framework_ConnectionInfo_DisconnectReason, reason}},
         A::DeleteUnsent},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_ConnectionInfo_NextAction(c.record), c.action)
            << QVariant(c.record).toString().toStdString();

    // Leading blanks, tabs and line ends are skipped; then the next two characters must be "OK" in
    // either case, and what follows is ignored. So "oK done" counts as delivered, but an "OK"
    // further inside a page, as in "<html>OK</html>", doesn't. An empty answer or one of line ends
    // alone isn't a delivery.
    struct Answer {
        QByteArray body;
        bool delivered;
    } answers[] = {
        {"OK", true},
        {"OK\r\n<s>1</s>", true},
        {"ok", true},
        {"Ok\n", true},
        {"oK done", true},
        {" OK", true},
        {"\r\n\t ok\r\n", true},
        {"token error", false},
        {"<html>token error OK</html>", false},
        {"<html>OK</html>", false},
        {"NOK", false},
        {"O", false},
        {" o k", false},
        {"\r\n", false},
        {"", false},
    };
    for (const Answer& a : answers)
        EXPECT_EQ(QRV_Framework_ConnectionInfo_IsFinalAnswerOK(a.body), a.delivered) << a.body.toStdString();
}

} // namespace
