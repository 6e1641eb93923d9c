// The phonebook's AT texts as real modems send them: +CPBS lists, counts and ranges, +CPBR entries with
// blanks, padding and unquoted fields, names in each character set; and the texts a write may carry.
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"
#include "Modules/QRV_Framework_Encoding.h"
#include "Platform/Foundation/QRV_Value.h"

#include <gtest/gtest.h>

namespace {

// A set makes the comparison independent of the order in which the modem lists its storages.
QSet<QString> names(std::initializer_list<const char*> list) {
    QSet<QString> set;
    for (const char* n : list)
        set.insert(QString::fromLatin1(n));
    return set;
}

} // namespace

TEST(PhonebookParse, StorageListsInTheFormsModemsSend) {
    struct Row {
        const char* line;
        bool parses;
        QSet<QString> storages;
    };
    // Blanks inside the brackets are dropped and lower-case names come out in capitals, so "sm"
    // and "SM" are one storage. "()" is a good answer that lists nothing, which differs from a
    // line that can't be parsed. The form with counts, a missing closing bracket and a semicolon
    // as separator are all refused as a whole; no partial set comes back.
    const Row rows[] = {
        {"+CPBS: (\"SM\",\"ME\",\"ON\")", true, names({"SM", "ME", "ON"})},
        {"+CPBS: ( \"SM\", \"ME\" )", true, names({"SM", "ME"})},
        {"+CPBS: (\"sm\",\"me\",\"DC\",\"MC\",\"RC\")", true, names({"SM", "ME", "DC", "MC", "RC"})},
        {"+CPBS:(\"SM\")", true, names({"SM"})},
        {"+CPBS: ()", true, {}},
        {"+CPBS: \"SM\",3,250", false, {}},
        {"+CPBS: (\"SM\",\"ME\"", false, {}},
        {"+CPBS: (\"SM\";\"ME\")", false, {}},
        {"OK", false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const auto storages = QRV_Framework_Phonebook_ParseStorages(row.line);
        // This has to be an ASSERT: going on with an empty optional would dereference nothing two
        // lines below.
        ASSERT_EQ(storages.has_value(), row.parses);
        if (row.parses) {
            EXPECT_EQ(*storages, row.storages);
        }
    }
}

TEST(PhonebookParse, CountsAndRanges) {
    const auto counts = QRV_Framework_Phonebook_ParseCounts("+CPBS: \"SM\",12,250");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->used, 12);
    EXPECT_EQ(counts->total, 250);
    EXPECT_TRUE(QRV_Framework_Phonebook_ParseCounts("+CPBS: \"SM\" , 3 , 100"));
    // A line without counts gives no result at all, so a caller can't mistake it for a book with 0
    // of 0 entries.
    EXPECT_FALSE(QRV_Framework_Phonebook_ParseCounts("+CPBS: \"SM\""));

    struct Row {
        const char* line;
        bool parses;
        int first, last, numberLength, textLength;
    };
    // Padding zeros don't change a value: "001" is 1. A length that is left out or empty becomes
    // -1, which keeps it apart from a real length of 0. Fields after the first two lengths are
    // ignored, so ",80,14,20,40,14" gives 80 and 14. The bracketed range is required and must
    // ascend: "250-1" is refused and not swapped.
    const Row rows[] = {
        {"+CPBR: (1-250),40,18", true, 1, 250, 40, 18},
        {"+CPBR: (001-250), 40, 18", true, 1, 250, 40, 18},
        {"+CPBR: ( 1 - 100 ) ,20 ,14", true, 1, 100, 20, 14},
        {"+CPBR: (0-99),,", true, 0, 99, -1, -1},
        {"+CPBR: (1-250),40", true, 1, 250, 40, -1},
        {"+CPBR: (1-250)", true, 1, 250, -1, -1},
        {"+CPBR: (1-250),80,14,20,40,14", true, 1, 250, 80, 14},
        {"+CPBR: (250-1),40,18", false, 0, 0, 0, 0},
        {"+CPBR: 1-250,40,18", false, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const auto range = QRV_Framework_Phonebook_ParseRange(row.line);
        ASSERT_EQ(range.has_value(), row.parses);
        // A refused line has no range to look into; the zeros in its row are filler.
        if (!row.parses) continue;
        EXPECT_EQ(range->first, row.first);
        EXPECT_EQ(range->last, row.last);
        EXPECT_EQ(range->numberLength, row.numberLength);
        EXPECT_EQ(range->textLength, row.textLength);
    }
}

TEST(PhonebookParse, EntriesInTheFormsModemsSend) {
    struct Row {
        const char* line;
        bool parses;
        qint64 index;
        const char* number;
        qint64 type;
        const char* name; // raw bytes
    };
    // A comma inside quotes belongs to the name, so "a,b" stays one field, while unquoted fields
    // end at the comma. Fields after the name are ignored. An entry needs its index, its type and
    // a closed quote, or the whole line is refused. The prefix must match exactly: "+CPBF" and the
    // lower-case "+cpbr" don't count. The name "00410042" comes out as sent, since the parser
    // doesn't know the character set; decoding is the next test's subject.
    const Row rows[] = {
        {"+CPBR: 3,\"+15551234567\",145,\"Anna\"", true, 3, "+15551234567", 145, "Anna"},
        {"+CPBR:3,\"5551234567\",129,\"Anna\"", true, 3, "5551234567", 129, "Anna"},
        {"+CPBR: 003 , \"0301234\" , 129 , \"Office\"", true, 3, "0301234", 129, "Office"},
        {"+CPBR: 7,0301234,129,Office", true, 7, "0301234", 129, "Office"},
        {"+CPBR: 8,\"112\",129,\"Emergency\",0", true, 8, "112", 129, "Emergency"},
        {"+CPBR: 9,\"\",129,\"\"", true, 9, "", 129, ""},
        {"+CPBR: 10,\"123\",129,\"a,b\"", true, 10, "123", 129, "a,b"},
        {"+CPBR: 11,\"123\",129,\"00410042\",0,\"\",0", true, 11, "123", 129, "00410042"},
        {"+CPBR: ,\"123\",129,\"x\"", false, 0, "", 0, ""},
        {"+CPBR: 1,\"123\",\"x\"", false, 0, "", 0, ""},
        {"+CPBR: 1,\"123\",129,\"x", false, 0, "", 0, ""},
        {"+CPBF: 1,\"123\",129,\"x\"", false, 0, "", 0, ""},
        {"+cpbr: 1,\"123\",129,\"x\"", false, 0, "", 0, ""},
        {"OK", false, 0, "", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const auto entry = QRV_Framework_Phonebook_ProcessEntry(row.line);
        ASSERT_EQ(entry.has_value(), row.parses);
        if (!row.parses) continue;
        EXPECT_EQ(QRV::toInt64(entry->value("Index")), row.index);
        const QVariantMap number = entry->value("Number").toMap();
        // Number and name are still bytes at this stage and are compared as bytes. They become
        // text in the two convert steps.
        EXPECT_EQ(number.value("Number").toByteArray(), QByteArray(row.number));
        EXPECT_EQ(QRV::toInt64(number.value("Type-of-number")), row.type);
        EXPECT_EQ(entry->value("Name").toByteArray(), QByteArray(row.name));
    }
}

TEST(PhonebookParse, AnEntryConvertsToItsTextsInEachCharacterSet) {
    struct Row {
        const char* what;
        // The line is a QByteArray because the GSM row holds a zero byte, at which a plain C
        // string would end.
        QByteArray line;
        int charset;
        bool ok;
        QString name;
        QString number;
    };
    // Type 145 marks an international number, so "5551234567" gains a "+", while type 129 leaves
    // the digits alone. UCS2 takes four hex digits a character in either case: 0041 is "A" and
    // 0042 is "B", so seven digits or a "G" fail the whole name. In the GSM set byte 0 is "@" and
    // the pair 1B 65 is the euro sign; an escape with nothing after it fails. Without a character
    // set even a plain "A" is refused.
    const Row rows[] = {
        {"IRA", "+CPBR: 3,\"+15551234567\",145,\"Anna\"", QRV_Framework_Encoding_IRA, true, "Anna",
         "+15551234567"},
        {"international without +", "+CPBR: 3,\"5551234567\",145,\"Anna\"", QRV_Framework_Encoding_IRA, true,
         "Anna", "+5551234567"},
        {"national", "+CPBR: 3,\"5551234567\",129,\"Anna\"", QRV_Framework_Encoding_IRA, true, "Anna",
         "5551234567"},
        {"UCS2", "+CPBR: 1,\"1\",129,\"00410042\"", QRV_Framework_Encoding_UCS2, true, "AB", "1"},
        {"UCS2 lower case", "+CPBR: 1,\"1\",129,\"00e900df\"", QRV_Framework_Encoding_UCS2, true,
         QString::fromUtf8("éß"), "1"},
        {"UCS2 seven digits", "+CPBR: 1,\"1\",129,\"0041004\"", QRV_Framework_Encoding_UCS2, false, "", ""},
        {"UCS2 not hex", "+CPBR: 1,\"1\",129,\"0041004G\"", QRV_Framework_Encoding_UCS2, false, "", ""},
        {"GSM with @ and euro", QByteArray("+CPBR: 1,\"1\",129,\"A") + '\0' + "\x1b\x65\"",
         QRV_Framework_Encoding_GSM, true, QString::fromUtf8("A@€"), "1"},
        {"GSM escape last", "+CPBR: 1,\"1\",129,\"A\x1b\"", QRV_Framework_Encoding_GSM, false, "", ""},
        {"IRA not ASCII", "+CPBR: 1,\"1\",129,\"\xe9\"", QRV_Framework_Encoding_IRA, false, "", ""},
        {"empty", "+CPBR: 1,\"1\",129,\"\"", QRV_Framework_Encoding_UCS2, true, "", "1"},
        {"no charset", "+CPBR: 1,\"1\",129,\"A\"", QRV_Framework_Encoding_None, false, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto entry = QRV_Framework_Phonebook_ProcessEntry(row.line);
        ASSERT_TRUE(entry);
        // Both steps change the entry in place, the name first. If the name fails, the number
        // isn't converted, so a failed entry may be left half done and must not be used.
        const bool ok = QRV_Framework_Phonebook_ConvertEntryName(*entry, row.charset) &&
                        QRV_Framework_Phonebook_ConvertEntryNumber(*entry);
        ASSERT_EQ(ok, row.ok);
        if (!ok) continue;
        EXPECT_EQ(entry->value("Name").toString(), row.name);
        EXPECT_EQ(entry->value("Number").toMap().value("Number").toString(), row.number);
        // toString() would turn a byte array into text as well, so the comparison of names above
        // can't show that the stored value itself is now a string.
        EXPECT_TRUE(QRV::isString(entry->value("Name")));
    }
}

TEST(PhonebookParse, WhatAWriteMayCarry) {
    struct Row {
        const char* what;
        QString name;
        int charset;
        bool exports;
        QByteArray bytes;
    };
    // The rows follow the bytes that would go between the quotes of a command. In the GSM set "Ä"
    // is 5B, "§" is 5F and "ü" is 7E, which read as "[", "_" and "~" and may pass. "Å" is 0F, a
    // control byte, "Ö" is 5C, a backslash, and "@" is 0, so those names are refused whole. The
    // emoji needs two UTF-16 units and is refused even in UCS2. A quote would end the field early
    // and let the rest run as a command.
    const Row rows[] = {
        {"UCS2", "AB", QRV_Framework_Encoding_UCS2, true, "00410042"},
        {"UCS2 accent", QString::fromUtf8("é"), QRV_Framework_Encoding_UCS2, true, "00E9"},
        {"UCS2 surrogate", QString::fromUtf8("😀"), QRV_Framework_Encoding_UCS2, false, ""},
        {"IRA", "Anna", QRV_Framework_Encoding_IRA, true, "Anna"},
        {"IRA accent", QString::fromUtf8("é"), QRV_Framework_Encoding_IRA, false, ""},
        {"GSM letters", QString::fromUtf8("Anna Ä§ü"), QRV_Framework_Encoding_GSM, true, "Anna [_~"},
        {"GSM letter coded as a control byte", QString::fromUtf8("Åsa"), QRV_Framework_Encoding_GSM, false,
         ""},
        {"GSM letter coded as a backslash", QString::fromUtf8("Öl"), QRV_Framework_Encoding_GSM, false, ""},
        {"GSM euro needs the escape byte", QString::fromUtf8("€"), QRV_Framework_Encoding_GSM, false, ""},
        {"GSM @ (the zero byte)", "a@b", QRV_Framework_Encoding_GSM, false, ""},
        {"IRA quote", "x\";+CFUN=0;\"", QRV_Framework_Encoding_IRA, false, ""},
        {"empty", "", QRV_Framework_Encoding_UCS2, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto bytes = QRV_Framework_Phonebook_ExportString(row.name, row.charset);
        ASSERT_EQ(bytes.has_value(), row.exports);
        if (row.exports) {
            EXPECT_EQ(*bytes, row.bytes);
        }
    }

    // An empty number passes, as do "*", "#" and the dial pauses "p", "w" and ",".
    for (const char* number : {"+15551234567", "5551234567", "*100#", "0301234p12w3,4", ""})
        EXPECT_TRUE(QRV_Framework_Phonebook_IsValidNumber(QString::fromLatin1(number))) << number;
    // A "+" may stand only once and only in front. A semicolon, quote, carriage return or blank
    // refuses the number, because each could break up the command it is written into.
    for (const char* number : {"123;D5", "1+2", "++1", "12\"3", "12\r", "12 34", "x"})
        EXPECT_FALSE(QRV_Framework_Phonebook_IsValidNumber(QString::fromLatin1(number))) << number;
    // This check takes no character set, so "Ö" passes here although the GSM export above refuses
    // it. A name needs both checks before it is written.
    EXPECT_TRUE(QRV_Framework_Phonebook_IsValidName(QString::fromUtf8("Anna Berg-Öström")));
    // Quotes, backslashes and control characters are refused whatever set is used later.
    for (const char* name : {"x\";+CFUN=0;\"", "a\\b", "a\rATD1", "tab\there"})
        EXPECT_FALSE(QRV_Framework_Phonebook_IsValidName(QString::fromLatin1(name))) << name;
}
