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
