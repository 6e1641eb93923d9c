// The readers of the modem's SMS answers, with the forms real modems send.
#include "Modules/SMS/QRV_Framework_SMS_LogDescription.h"
#include "Modules/SMS/QRV_Framework_SMS_Parse.h"

#include <gtest/gtest.h>

// A line is accepted only with both a store name and a non-negative index: a missing index, "-1"
// or a space inside the name gives no value. Accepted names come back in upper case and without
// quotes, so "+cmti: \"sm\",3" yields SM and 3, and "007" is read as decimal 7.
TEST(SMSParse, StoreIndications) {
    struct Row {
        const char* line;
        const char* store; // nullptr: not read
        quint32 index;
    } rows[] = {
        {"+CMTI: \"SM\",7", "SM", 7},     {"+CMTI: \"ME\", 0", "ME", 0}, {"+CMTI:\"SM\",007", "SM", 7},
        {"+CMTI: SM,12", "SM", 12},       {"+cmti: \"sm\",3", "SM", 3},  {"+CDSI: \"SR\",2", "SR", 2},
        {"+CMTI: \"MT\",4\r", "MT", 4},   {"+CMTI: \"SM\"", nullptr, 0}, {"+CMTI: \"SM\",-1", nullptr, 0},
        {"+CMTI: \"S M\",1", nullptr, 0}, {"+CMT: ,24", nullptr, 0},     {"+CDS: 25", nullptr, 0},
    };
    for (const Row& row : rows) {
        const auto indication = QRV_Framework_SMS_ParseStoreIndication(row.line);
        // The assertion ends the whole test at the first row that disagrees, because the checks
        // below dereference the result and need a value.
        ASSERT_EQ(indication.has_value(), row.store != nullptr) << row.line;
        if (!indication) continue;
        EXPECT_EQ(indication->store, row.store) << row.line;
        EXPECT_EQ(indication->index, row.index) << row.line;
    }
}

// "+CDSI" begins with the same letters as "+CDS", so the colon has to be part of the match. Only a
// header that ends in a single length, with or without an empty field before it, counts; the last
// row carries the report's own fields and is refused.
TEST(SMSParse, DirectStatusReportHeaders) {
    EXPECT_TRUE(QRV_Framework_SMS_IsDirectStatusReport("+CDS: 25"));
    EXPECT_TRUE(QRV_Framework_SMS_IsDirectStatusReport("+CDS:25"));
    EXPECT_TRUE(QRV_Framework_SMS_IsDirectStatusReport("+CDS: ,25"));
    EXPECT_FALSE(QRV_Framework_SMS_IsDirectStatusReport("+CDSI: \"SR\",1"));
    EXPECT_FALSE(QRV_Framework_SMS_IsDirectStatusReport("+CDS: 6,13,\"+4917\",145"));
}

// The length may stand alone or follow one name field. A comma inside quotes belongs to the name:
// "Doe, Jane",24 is two fields, not three, while a further field after the length, as in ,24,1,
// makes the header unacceptable.
TEST(SMSParse, DirectMessageHeaders) {
    struct Row {
        const char* line;
        bool pduMode;
    } rows[] = {
        {"+CMT: ,24", true},        {"+CMT:,24", true},
        {"+CMT: 24", true},         {"+CMT: ,024", true},
        {"+CMT: \"\",24", true},    {"+CMT: \"Doe, Jane\",24", true},
        {"+CMT: Jane,24", true},    {"+CMT: , 24 ", true},
        {"+CMTI: \"SM\",1", false}, {"+CMT: \"+491701234567\",,\"24/01/01,12:00:00+04\"", false}, // text mode
        {"+CMT: ,", false},         {"+CMT: ,24,1", false},
        {"+CDS: 25", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(QRV_Framework_SMS_IsDirectMessage(row.line), row.pduMode) << row.line;
}

// This answer holds bare pairs without store names, so a line that names a store belongs to the
// query reader and gives an empty list here.
TEST(SMSParse, StoreSelectionAnswers) {
    struct Row {
        const char* line;
        QList<qint64> numbers; // used, total of each store in order
    } rows[] = {
        {"+CPMS: 3,20,3,20,3,20", {3, 20, 3, 20, 3, 20}},
        {"+CPMS: 3, 20, 0, 100, 0, 100", {3, 20, 0, 100, 0, 100}},
        {"+CPMS: 003,020", {3, 20}},
        {"+CPMS: 1,30,1,30", {1, 30, 1, 30}},
        {"+CPMS: \"SM\",3,20", {}},
        {"+CPMS: ", {}},
        {"ERROR", {}},
    };
    for (const Row& row : rows) {
        QList<qint64> numbers;
        // Flattening the pairs lets one comparison check their number, order and values; a refused
        // line simply leaves the list empty.
        for (const auto& c : QRV_Framework_SMS_ParseCPMSSelection(row.line))
            numbers << c.used << c.total;
        EXPECT_EQ(numbers, row.numbers) << row.line;
    }
}

// The counterpart of the selection reader: every pair needs its store name, and bare numbers give
// nothing. A store named twice stays twice, since the position in the answer matters and entries
// must not be merged.
TEST(SMSParse, StoreQueryAnswers) {
    struct Row {
        const char* line;
        QStringList stores;
        QList<qint64> numbers;
    } rows[] = {
        {"+CPMS: \"SM\",3,20,\"SM\",3,20,\"ME\",0,100", {"SM", "SM", "ME"}, {3, 20, 3, 20, 0, 100}},
        {"+CPMS: \"ME\", 1, 255, \"ME\", 1, 255, \"MT\", 4, 275",
         {"ME", "ME", "MT"},
         {1, 255, 1, 255, 4, 275}},
        {"+CPMS: SM,20,20,SM,20,20,SM,20,20", {"SM", "SM", "SM"}, {20, 20, 20, 20, 20, 20}},
        {"+CPMS: \"SM\",3,20", {"SM"}, {3, 20}},
        {"+CPMS: 3,20,3,20,3,20", {}, {}},
    };
    for (const Row& row : rows) {
        QStringList stores;
        QList<qint64> numbers;
        for (const auto& c : QRV_Framework_SMS_ParseCPMSQuery(row.line)) {
            stores << c.store;
            numbers << c.used << c.total;
        }
        EXPECT_EQ(stores, row.stores) << row.line;
        EXPECT_EQ(numbers, row.numbers) << row.line;
    }
}

// A reference fits one octet, so 255 is accepted and 300 is not. Whatever follows the number after
// a comma is ignored.
TEST(SMSParse, MessageReferenceOfASentMessage) {
    struct Row {
        QList<QByteArray> lines;
        int reference; // -1: none
    } rows[] = {
        {{"+CMGS: 17", "OK"}, 17},
        {{"+CMGS: 017"}, 17},
        {{"+CMGS: 255,\"07913366003000F1\""}, 255},
        {{"+CMGS: 4,\"19/03/01,10:00:00+04\""}, 4},
        {{"+CMGS:0"}, 0},
        {{"OK"}, -1},
        {{"+CMGS: 300"}, -1},
        {{"+CMGS: x"}, -1},
    };
    for (const Row& row : rows) {
        const auto reference = QRV_Framework_SMS_ParseCMGS(row.lines);
        EXPECT_EQ(reference.value_or(-1), row.reference) << row.lines.join('|').toStdString();
    }
}

// The type is reported as given, not derived from the number: 12345 keeps 145 though it has no
// plus sign. A number sent as UCS-2 hexadecimal is decoded, 002B 0034 0039 0031 becoming +491.
// Unquoted numbers and a plus sign in the middle are refused.
TEST(SMSParse, ServiceCentreAnswers) {
    struct Row {
        const char* line;
        bool read;
        const char* number;
        int type; // -1: not given
    } rows[] = {
        {"+CSCA: \"+491720000000\",145", true, "+491720000000", 145},
        {"+CSCA: \"12345\", 129", true, "12345", 129},
        {"+CSCA: \"12345\",145", true, "12345", 145},
        {"+CSCA: \"+31653131316\"", true, "+31653131316", -1},
        {"+CSCA: \"\",129", true, "", 129},
        {"+CSCA: \"002B003400390031\",145", true, "+491", 145},
        {"+CSCA: 12345,145", false, "", 0},
        {"+CSCA: \"12+345\",145", false, "", 0},
    };
    for (const Row& row : rows) {
        const auto csca = QRV_Framework_SMS_ParseCSCA(row.line);
        ASSERT_EQ(csca.has_value(), row.read) << row.line;
        // Rows that must not be read end here; their number and type are only fillers and are not
        // compared.
        if (!csca) continue;
        EXPECT_EQ(csca->number, row.number) << row.line;
        EXPECT_EQ(csca->type.value_or(-1), row.type) << row.line;
    }
}

// What the log says of a PDU it cannot use: its length and type, read safely from whatever came, and of a
// line that is none, why.
TEST(SMSParse, LogDescriptionsOfPDUsAndLines) {
    // The first octet gives the length of the service-centre field, and the type is read from the
    // octet after that field. With 07 the seven octets that follow are skipped and the ninth, 06,
    // is described; its two lowest bits select the type. A length of 0 in a one-octet PDU already
    // points past the end.
    struct Row {
        QByteArray octets;
        const char* described;
    } pdus[] = {
        {QByteArray(), "0 octets"},
        {QByteArray::fromHex("00"), "1 octet, service-centre length 0 past the end"},
        {QByteArray::fromHex("FF0102"), "3 octets, service-centre length 255 past the end"},
        {QByteArray::fromHex("0004"), "2 octets, first octet 04 (SMS-DELIVER)"},
        {QByteArray::fromHex("07911326060032F006"), "9 octets, first octet 06 (SMS-STATUS-REPORT)"},
        {QByteArray::fromHex("0041"), "2 octets, first octet 41 (SMS-SUBMIT)"},
        {QByteArray::fromHex("0003"), "2 octets, first octet 03 (reserved type)"},
    };
    for (const Row& row : pdus)
        EXPECT_EQ(QRV_Framework_SMS_DescribePDU(row.octets), QString::fromLatin1(row.described))
            << row.octets.toHex().constData();
    // Positions count from 1, so the space in "00 04" is reported at 3. That line also has an odd
    // length, yet the character that is not hexadecimal is what gets named; oddness is reported
    // only when all characters are digits.
    struct Line {
        const char* line;
        const char* described;
    } lines[] = {
        {"", "an empty line"},
        {"0004F", "5 hexadecimal digits, an odd number"},
        {"00 04", "5 characters, not hexadecimal at 3"},
        {"Hi there", "8 characters, not hexadecimal at 1"},
    };
    for (const Line& row : lines)
        EXPECT_EQ(QRV_Framework_SMS_DescribePDULine(row.line), QString::fromLatin1(row.described))
            << row.line;
}
