// The contacts file: what an export writes, that every export reads back the same (quotes, commas,
// non-ASCII names, names a spreadsheet would run as formulas), and how lines of other forms are read.
#include "Sources/LowerPanel/Contacts/ZQRContactsCSV.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"

#include <gtest/gtest.h>

namespace {

QVariantList entries(const std::vector<std::pair<QString, QString>>& contacts) {
    QVariantList list;
    for (const auto& [name, number] : contacts)
        list.append(ZQRContacts_MakeEntry(name, number));
    return list;
}

} // namespace

TEST(ContactsCSV, ExportWritesFourQuotedFieldsPerContactAndLeavesOutIncompleteOnes) {
    QVariantList list = entries({{"Anna", "+491701234567"}, {"Bert", "0301234567"}, {"No number", ""}});
    list.append(QVariantMap{{"Name", "Only a name"}});
    EXPECT_EQ(ZQRContactsCSV_Write(list), QByteArray("\"Anna\",\"\",\"\",\"+491701234567\"\n"
                                                     "\"Bert\",\"\",\"\",\"0301234567\"\n"));
}

TEST(ContactsCSV, EveryExportReadsBackTheSame) {
    const std::vector<std::pair<QString, QString>> contacts = {
        {"Anna \"Annie\" Berg", "+491701234567"},
        {"Berg, Carl", "0301234567"},
        {QString::fromUtf8("Zoë Ångström 王"), "+4930"},
        {"=HYPERLINK(\"http://x\")", "123"},
        {"+Plus", "+15551234567"},
        {"-minus", "1"},
        {"@at", "2"},
        {"'quoted", "3"},
        {"'=already guarded", "4"},
        {"\",", "5"},
    };
    const QByteArray file = ZQRContactsCSV_Write(entries(contacts));
    // A name a spreadsheet would run opens as text; a number beginning with "+" stays a number.
    EXPECT_TRUE(file.contains("\"'=HYPERLINK(\"\"http://x\"\")\""));
    EXPECT_TRUE(file.contains("\"+15551234567\"\n"));
    const ZQRContactsCSV_ReadResult read = ZQRContactsCSV_Read(file);
    ASSERT_TRUE(read.readable);
    EXPECT_EQ(read.skipped, 0);
    ASSERT_EQ(read.contacts.size(), contacts.size());
    for (size_t i = 0; i < contacts.size(); ++i) {
        EXPECT_EQ(read.contacts[i].name, contacts[i].first) << i;
        EXPECT_EQ(read.contacts[i].number, contacts[i].second) << i;
    }
}

TEST(ContactsCSV, LinesOfOtherFormsAreReadOrSkippedAndCounted) {
    struct Row {
        const char* what;
        QByteArray file;
        QStringList names;
        QStringList numbers;
        int skipped;
    };
    const Row rows[] = {
        {"line feeds", "\"A\",\"\",\"\",\"1\"\n\"B\",\"\",\"\",\"2\"\n", {"A", "B"}, {"1", "2"}, 0},
        {"carriage returns", "\"A\",\"\",\"\",\"1\"\r\n\"B\",\"\",\"\",\"2\"\r\n", {"A", "B"}, {"1", "2"}, 0},
        {"no end of the last line", "\"A\",\"\",\"\",\"1\"", {"A"}, {"1"}, 0},
        {"empty lines", "\n\"A\",\"\",\"\",\"1\"\n\r\n\n", {"A"}, {"1"}, 0},
        {"five fields", "\"A\",\"x\",\"y\",\"1\",\"extra\"\n", {"A"}, {"1"}, 0},
        {"unquoted fields", "A,,,1\n", {"A"}, {"1"}, 0},
        {"byte order mark", "\xEF\xBB\xBF\"A\",\"\",\"\",\"1\"\n", {"A"}, {"1"}, 0},
        {"without number", "\"A\",\"\",\"\",\"\"\n\"B\",\"\",\"\",\"2\"\n", {"B"}, {"2"}, 1},
        {"without name", "\"\",\"\",\"\",\"1\"\n", {}, {}, 1},
        {"too few fields", "\"A\",\"1\"\nnonsense\n", {}, {}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ZQRContactsCSV_ReadResult read = ZQRContactsCSV_Read(row.file);
        ASSERT_TRUE(read.readable);
        QStringList names, numbers;
        for (const auto& contact : read.contacts) {
            names << contact.name;
            numbers << contact.number;
        }
        EXPECT_EQ(names, row.names);
        EXPECT_EQ(numbers, row.numbers);
        EXPECT_EQ(read.skipped, row.skipped);
    }
    EXPECT_FALSE(ZQRContactsCSV_Read(QByteArray("\"A\",\"\",\"\",\"1\"\n\xff\xfe")).readable);
}

// A quoted field left open would swallow the lines after it into one wrong contact: the file is refused
// and the line where the open field began is named.
TEST(ContactsCSV, AQuotedFieldNeverClosedRefusesTheFileAndNamesItsLine) {
    struct Row {
        const char* what;
        QByteArray file;
        qint64 line; // 0: well formed
        int contacts;
    };
    const Row rows[] = {
        {"closing quote missing, next line quoted",
         "\"Anna\",,,\"+491701\"\n\"Bob,,,+49170\n\"Carl\",,,\"+4930\"\n", 2, 0},
        {"file ends inside the field", "\"Anna\",,,\"1\"\r\n\"Bob\",,,\"2\"\r\n\"Carl,,,3\r\n", 3, 0},
        {"text after the closing quote", "\"Anna\" Berg,,,\"1\"\n", 1, 0},
        {"open number field", "\"Anna\",,,\"1\n\"Bob\",,,\"2\"\n", 1, 0},
        {"blanks after the closing quote", "\"Anna\" ,\"\" ,\"\",\"1\" \n", 0, 1},
        {"a line end inside a closed field", "\"Anna\nBerg\",,,\"1\"\n\"Bob\",,,\"2\"\n", 0, 2},
        {"doubled quotes", "\"Anna \"\"A\"\"\",,,\"1\"\n", 0, 1},
        {"a quote inside an unquoted field", "Anna \"A\" Berg,,,1\n", 0, 1},
        {"closing quote at the end of the file", "\"Anna\",,,\"1\"", 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ZQRContactsCSV_ReadResult read = ZQRContactsCSV_Read(row.file);
        EXPECT_TRUE(read.readable);
        EXPECT_EQ(read.malformedLine, row.line);
        EXPECT_EQ(int(read.contacts.size()), row.contacts);
    }
}

// A number is written as it is only when it is a phone number; anything else a spreadsheet would run is
// guarded like a name. Every one reads back the same.
TEST(ContactsCSV, NumbersThatAreNoPhoneNumbersAreGuardedLikeNames) {
    struct Row {
        QString number;
        QByteArray field;
    };
    const Row rows[] = {
        {"+491701234567", "\"+491701234567\""},
        {"+49 170 1234567", "\"+49 170 1234567\""},
        {"0301234567", "\"0301234567\""},
        {"*100#", "\"*100#\""},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"@SUM(1)", "\"'@SUM(1)\""},
        {"-2+3", "\"'-2+3\""},
        {"+1-2", "\"'+1-2\""},
        {"+", "\"'+\""},
        {"\t0301234", "\"'\t0301234\""},
        {"'123", "\"''123\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number.toStdString());
        const QByteArray file = ZQRContactsCSV_Write(entries({{"Anna", row.number}}));
        EXPECT_EQ(file, "\"Anna\",\"\",\"\"," + row.field + "\n");
        const ZQRContactsCSV_ReadResult read = ZQRContactsCSV_Read(file);
        ASSERT_EQ(read.contacts.size(), 1u);
        EXPECT_EQ(read.contacts[0].number, row.number);
    }
}

// A contact holds what a phonebook holds: a long name is cut, a number too long for one is skipped, and
// the reader keeps no more contacts than it is asked for, counting the rest.
TEST(ContactsCSV, NamesNumbersAndContactsAreBounded) {
    const QString longName(64 * 1024, QLatin1Char('n'));
    const QByteArray file = "\"" + longName.toUtf8() + "\",,,\"+491701\"\n" + "\"Bob\",,,\"" +
                            QByteArray(ZQRContacts_MaxNumberLength + 1, '1') + "\"\n" + "\"Carl\",,,\"" +
                            QByteArray(ZQRContacts_MaxNumberLength, '2') + "\"\n";
    ZQRContactsCSV_ReadResult read = ZQRContactsCSV_Read(file);
    ASSERT_EQ(read.contacts.size(), 2u);
    EXPECT_EQ(read.contacts[0].name, longName.left(ZQRContacts_MaxNameLength));
    EXPECT_EQ(read.contacts[1].name, "Carl");
    EXPECT_EQ(read.skipped, 1);
    EXPECT_EQ(read.namesShortened, 1);
    // A cut never splits a character of two code units.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString pairs = QString(ZQRContacts_MaxNameLength - 1, QLatin1Char('a')) + emoji + emoji;
    read = ZQRContactsCSV_Read("\"" + pairs.toUtf8() + "\",,,1\n");
    ASSERT_EQ(read.contacts.size(), 1u);
    EXPECT_EQ(read.contacts[0].name, pairs.left(ZQRContacts_MaxNameLength - 1));

    ZQRContactsCSV_Reader bounded(2);
    bounded.feed("A,,,1\nB,,,2\nC,,,3\nD,,,4\n");
    read = bounded.finish();
    ASSERT_EQ(read.contacts.size(), 2u);
    EXPECT_EQ(read.contacts[1].name, "B");
    EXPECT_EQ(read.notKept, 2);

    // A file of commas only is one line of many empty fields: no contact, and nothing kept of it.
    ZQRContactsCSV_Reader commas;
    const QByteArray piece(256 * 1024, ',');
    for (int i = 0; i < 4; ++i)
        commas.feed(piece);
    read = commas.finish();
    EXPECT_TRUE(read.contacts.empty());
    EXPECT_EQ(read.skipped, 1);
}

// The file arrives in pieces of any size: split anywhere (inside a character, between a carriage return
// and its line feed, between two quotes of a doubled one) it reads as the whole.
TEST(ContactsCSV, PiecesOfAnySizeReadAsTheWholeFile) {
    const QByteArray file = QString::fromUtf8("\xEF\xBB\xBF\"Zoë \"\"Z\"\"\",,,\"+4930\"\r\n"
                                              "王,,,0301\r\n\"a\rb\",,,\"1\"\n\"Ende\",,,\"2\"")
                                .toUtf8();
    const ZQRContactsCSV_ReadResult whole = ZQRContactsCSV_Read(file);
    ASSERT_EQ(whole.contacts.size(), 4u);
    EXPECT_EQ(whole.contacts[0].name, QString::fromUtf8("Zoë \"Z\""));
    EXPECT_EQ(whole.contacts[1].name, QString::fromUtf8("王"));
    EXPECT_EQ(whole.contacts[2].name, "a\rb");
    for (qsizetype size = 1; size <= 7; ++size) {
        SCOPED_TRACE(size);
        ZQRContactsCSV_Reader reader;
        for (qsizetype at = 0; at < file.size(); at += size)
            reader.feed(QByteArrayView(file).sliced(at, std::min(size, file.size() - at)));
        const ZQRContactsCSV_ReadResult read = reader.finish();
        ASSERT_TRUE(read.readable);
        ASSERT_EQ(read.contacts.size(), whole.contacts.size());
        for (size_t i = 0; i < read.contacts.size(); ++i) {
            EXPECT_EQ(read.contacts[i].name, whole.contacts[i].name);
            EXPECT_EQ(read.contacts[i].number, whole.contacts[i].number);
        }
    }
    // A file that ends inside a character is no UTF-8 text.
    EXPECT_FALSE(ZQRContactsCSV_Read(file + "\xE7\x8E").readable);
}
