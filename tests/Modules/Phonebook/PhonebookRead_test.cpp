// Reading a modem's books over the modem simulator (real bytes on a pty): the storages the modem lists,
// ranges of 25 locations, the one-at-a-time fallback after "+CME ERROR: 25", names in the best character
// set, and the books' sources. Then the whole road: the phonebook thread reads when "CSCS" arrives, the
// merged phonebook writes the book files and answers number lookups.
#include "Modules/Phonebook/QRV_Framework_Phonebook.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Modules/ModemModuleTestKit.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Widgets/QRV_Framework_Phonebook_LookupNumber.h"
#include "support/ModemThreadTestRig.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Locations in the unreadable list make the simulated modem refuse a read that touches them, which
// is how a test brings on the one-at-a-time fallback.
ModemPhonebook simBook(int size, QList<ModemPhonebookEntry> entries, QList<int> unreadable = {}) {
    ModemPhonebook book;
    book.name = QStringLiteral("SM");
    book.size = size;
    book.entries = std::move(entries);
    book.unreadable = std::move(unreadable);
    return book;
}

// The book has a size but no entries, so it shows up in the storage list and in the ranges without
// adding any name.
ModemPhonebook namedBook(const char* name, int size = 10) {
    ModemPhonebook book;
    book.name = QString::fromLatin1(name);
    book.size = size;
    return book;
}

// The fields are location, number, type and name. A type of -1 leaves the type to the simulator:
// Anna's "+" number comes back as 145. Carl has 145 but no "+", to test that one is added. The
// locations matter too: 40 and 41 share the second range of 25, and 200 lies outside any book of
// 50.
const QList<ModemPhonebookEntry> kSimEntries = {
    {3, QStringLiteral("+15551234567"), -1, QStringLiteral("Anna")},
    {40, QStringLiteral("0301234"), -1, QString::fromUtf8("Bérénice")},
    {41, QStringLiteral("5551234567"), 145, QStringLiteral("Carl")},
    {200, QStringLiteral("112"), -1, QStringLiteral("AB")},
};

// The AT+CPBR range reads the modem saw, in order.
QList<QByteArray> rangeReads(const ModemSimulator& sim) {
    QList<QByteArray> reads;
    // The query for the supported range has the same prefix as a read but reads no entry, so it is
    // left out.
    for (const QByteArray& line : modem_module_kit::commandsStartingWith(sim, "AT+CPBR="))
        if (line != "AT+CPBR=?") reads.append(line);
    return reads;
}

// The names keep the order of the book, so a comparison with this list also checks the sorting.
QStringList entryNames(const QVariantMap& book) {
    QStringList names;
    for (const QVariant& e : book.value("Entries").toList())
        names << e.toMap().value("Name").toString();
    return names;
}

// The reader runs on a modem client here, without the phonebook thread. Call start() first: it
// publishes the identities and character sets that the reader takes from the modem's node, and
// read() then makes a client of its own for one pass through the books.
struct ReadRig {
    explicit ReadRig(ModemScenario scenario) : rig(scenario) {}
    bool start() {
        QString error;
        if (!rig.start(&error)) return false;
        // These two identities name the books' sources: the SIM's number gives "SM: SIM
        // 001010123456789" and the device's gives "ME: Device 350000000000001".
        rig.node()->setObject(QStringLiteral("001010123456789"), QRV_Framework_SIM_CIMI_Key);
        rig.node()->setObject(QStringLiteral("350000000000001"), QRV_Framework_Modem_IMEI_Key);
        rig.node()->setObject(QStringList{"GSM", "IRA", "UCS2"}, QStringLiteral("CSCS"));
        return true;
    }
    QVariantMap read() {
        QVariantMap books;
        auto client = rig.makeClient();
        // The lambda writes to books by reference, so the reading must be over before read()
        // returns its local variable.
        client->run([&] {
            QRV_Framework_Phonebook reader;
            books = reader.ReadPhonebook();
        });
        client->stop();
        return books;
    }
    ModemThreadTestRig rig;
};

} // namespace

TEST(PhonebookRead, BooksOfTheListedStoragesAreReadInRangesOf25) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.charsets = {"IRA", "GSM", "UCS2"};
    scenario.phonebooks = {simBook(250, kSimEntries), namedBook("ME", 100), namedBook("DC"), namedBook("MC"),
                           namedBook("RC")};
    ReadRig r(scenario);
    ASSERT_TRUE(r.start());
    const QVariantMap books = r.read();
    // The call lists DC, MC and RC are offered by the modem but give no book. The keys come sorted
    // from the map, hence ME before SM.
    EXPECT_EQ(books.keys(), (QStringList{"ME", "SM"}));

    const QVariantMap sm = books.value("SM").toMap();
    EXPECT_EQ(sm.value("Source").toString(), "SM: SIM 001010123456789");
    EXPECT_EQ(sm.value("SIM").toString(), "001010123456789");
    EXPECT_FALSE(sm.contains("Modem"));
    // The count is the number of entries held, 4, and the total is the number of locations, 250.
    // Neither follows from the other.
    EXPECT_EQ(QRV::toInt64(sm.value("Entries used")), 4);
    EXPECT_EQ(QRV::toInt64(sm.value("Entries total")), 250);
    EXPECT_EQ(QRV::toInt64(sm.value("Number length")), 40);
    EXPECT_EQ(QRV::toInt64(sm.value("Text length")), 18);
    // Sorted by name; texts travel in UCS2, the best set the modem offers.
    EXPECT_EQ(entryNames(sm), (QStringList{"AB", "Anna", QString::fromUtf8("Bérénice"), "Carl"}));
    const QVariantMap anna = sm.value("Entries").toList().at(1).toMap();
    EXPECT_TRUE(QRV::equal(
        anna, QVariantMap{{"Index", 3},
                          {"Name", "Anna"},
                          {"Number", QVariantMap{{"Number", "+15551234567"}, {"Type-of-number", 145}}},
                          {"Source", "SM: SIM 001010123456789"}}));
    // Carl was stored as "5551234567" with type 145, so the reader has put the "+" in front.
    const QVariantMap carl = sm.value("Entries").toList().at(3).toMap();
    EXPECT_EQ(carl.value("Number").toMap().value("Number").toString(), "+5551234567");

    const QVariantMap me = books.value("ME").toMap();
    EXPECT_EQ(me.value("Source").toString(), "ME: Device 350000000000001");
    // An empty book may either lack the list or hold an empty one; both forms pass.
    EXPECT_FALSE(me.contains("Entries") && !me.value("Entries").toList().isEmpty());

    // The reads are compared in order: ME comes first although the scenario lists SM first. ME's
    // 100 locations take four reads, the last "76,100", and SM's 250 take ten, the last "226,250".
    QList<QByteArray> expected;
    for (int first = 1; first <= 100; first += 25)
        expected << QByteArray("AT+CPBR=") + QByteArray::number(first) + ',' + QByteArray::number(first + 24);
    for (int first = 1; first <= 250; first += 25)
        expected << QByteArray("AT+CPBR=") + QByteArray::number(first) + ',' + QByteArray::number(first + 24);
    EXPECT_EQ(rangeReads(r.rig.sim()), expected);
    // One selection for each of the two books, as a book that reads quickly is done in a single
    // slice.
    EXPECT_EQ(modem_module_kit::commandCount(r.rig.sim(), "AT+CSCS=\"UCS2\""), 2);
    r.rig.stop();
}

TEST(PhonebookRead, AnUnreadableLocationIsReadAroundOneAtATime) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.charsets = {"IRA", "GSM", "UCS2"};
    scenario.phonebooks = {simBook(250, kSimEntries, {40})};
    ReadRig r(scenario);
    ASSERT_TRUE(r.start());
    const QVariantMap sm = r.read().value("SM").toMap();
    // Only the bad location is missing.
    EXPECT_EQ(entryNames(sm), (QStringList{"AB", "Anna", "Carl"}));
    const QList<QByteArray> reads = rangeReads(r.rig.sim());
    // Range 1 to 25 succeeds and range 26 to 50 fails because of location 40. From then on the
    // reader goes singly from 26 to 250, which is 225 reads, and doesn't return to ranges even
    // after it has passed the bad location.
    ASSERT_EQ(reads.size(), 2 + 225);
    EXPECT_EQ(reads.at(0), "AT+CPBR=1,25");
    EXPECT_EQ(reads.at(1), "AT+CPBR=26,50");
    EXPECT_EQ(reads.at(2), "AT+CPBR=26,26");
    EXPECT_EQ(reads.last(), "AT+CPBR=250,250");
    r.rig.stop();
}

TEST(PhonebookRead, ARangeClaimedFarBeyondTheBookIsReadOnlyAsFarAsTheBookGoes) {
    struct Row {
        const char* what;
        int firstIndex;
        int size;
        const char* claimed; // the answer to "AT+CPBR=?", or nullptr for the modem's own
        QList<ModemPhonebookEntry> entries;
        QByteArray firstRead, lastRead;
        int reads;
    };
    // These locations are 2^31 - 47 and 2^31 - 2, near the largest value a 32-bit int can hold.
    const QList<ModemPhonebookEntry> top = {
        {2147483601, QStringLiteral("+15551234567"), -1, QStringLiteral("Anna")},
        {2147483646, QStringLiteral("0301234"), -1, QStringLiteral("Bert")}};
    // In the first row the count of 250 from "+CPBS?" bounds the reading, and 250 / 25 gives ten
    // ranges. In the second, 47 locations from 2147483600 end at 2147483646. The second range
    // begins at 2147483625, and 24 more would be 2147483649, beyond 2147483647, so its end has to
    // be cut to 2147483646 without computing that sum in an int.
    const Row rows[] = {
        // 2^31 - 1 locations claimed, 250 in the book ("+CPBS?"): ten ranges, not 86 million.
        {"a range up to 2^31 - 1", 1, 250, "+CPBR: (1-2147483647),40,18", kSimEntries, "AT+CPBR=1,25",
         "AT+CPBR=226,250", 10},
        // The locations end just below 2^31: the last range's end plus one must not wrap.
        {"locations at the top of the numbers", 2147483600, 47, nullptr, top, "AT+CPBR=2147483600,2147483624",
         "AT+CPBR=2147483625,2147483646", 2},
    };
    for (const Row& row : rows) {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.charsets = {"IRA", "GSM", "UCS2"};
        ModemPhonebook book = simBook(row.size, row.entries);
        book.firstIndex = row.firstIndex;
        scenario.phonebooks = {book};
        // The override changes just the claim in the answer to "AT+CPBR=?"; the simulated book
        // keeps its real size and entries.
        if (row.claimed)
            scenario.overrides = {ModemReplyRule::answer("AT+CPBR=?", {QString::fromLatin1(row.claimed)})};
        ReadRig r(scenario);
        ASSERT_TRUE(r.start()) << row.what;
        // Read at once: a reader that ran through the whole claimed range would not end for hours.
        const QVariantMap books = r.read();
        const QList<QByteArray> reads = rangeReads(r.rig.sim());
        // The count is asserted first because first() and last() must not be called on an empty
        // list.
        ASSERT_EQ(reads.size(), row.reads) << row.what;
        EXPECT_EQ(reads.first(), row.firstRead) << row.what;
        EXPECT_EQ(reads.last(), row.lastRead) << row.what;
        const QVariantMap sm = books.value("SM").toMap();
        QStringList names;
        for (const ModemPhonebookEntry& entry : row.entries)
            names << entry.name;
        // The entries above are listed by location, while the book is sorted by name: "AB" at
        // location 200 has to come before "Anna" at 3.
        names.sort();
        EXPECT_EQ(entryNames(sm), names) << row.what;
        r.rig.stop();
    }
}

TEST(PhonebookRead, ASlowModemIsReadInSlicesThatEachReadARange) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.charsets = {"IRA", "GSM", "UCS2"};
    // 75 locations make exactly three ranges, with an entry in the first and in the third. The
    // empty middle range must not end the reading, and names from different slices must land in
    // one book.
    scenario.phonebooks = {simBook(75, {{3, QStringLiteral("+15551234567"), -1, QStringLiteral("Anna")},
                                        {70, QStringLiteral("0301234"), -1, QStringLiteral("Bert")}})};
    ReadRig r(scenario);
    ASSERT_TRUE(r.start());
    // Every range takes longer than a slice: the lock is let go after each, and each slice still reads one.
    for (const QByteArray& range :
         {QByteArray("AT+CPBR=1,25"), QByteArray("AT+CPBR=26,50"), QByteArray("AT+CPBR=51,75")})
        r.rig.sim().setDelay(range, 1100);
    const QVariantMap sm = r.read().value("SM").toMap();
    EXPECT_EQ(entryNames(sm), (QStringList{"Anna", "Bert"}));
    EXPECT_EQ(rangeReads(r.rig.sim()), (QList<QByteArray>{"AT+CPBR=1,25", "AT+CPBR=26,50", "AT+CPBR=51,75"}));
    // The storage and the character set are selected again at the start of every slice.
    EXPECT_EQ(modem_module_kit::commandCount(r.rig.sim(), "AT+CPBS=\"SM\""), 3);
    // The lock was let go between slices, so another client may have changed the modem's settings;
    // a read in the wrong storage or set would give wrong names. Three slices make three
    // selections, where a fast read needs one.
    EXPECT_EQ(modem_module_kit::commandCount(r.rig.sim(), "AT+CSCS=\"UCS2\""), 3);
    r.rig.stop();
}

TEST(PhonebookRead, StoragesThatCannotBeReadGiveNoBook) {
    struct Row {
        const char* what;
        QStringList charsets;
        QByteArray failing; // a command the modem refuses
        QStringList books;
    };
    // A storage that can't be read is missing from the result and doesn't appear as an empty book,
    // so "nothing read" can't be taken for "no entries". IRA alone is enough to read; the last row
    // shows that the other rows fail for their stated reason and not because of the setup.
    const Row rows[] = {
        {"no usable character set", {"HEX", "8859-1"}, "", {}},
        {"no storage list", {"UCS2"}, "AT+CPBS=?", {}},
        {"no range", {"UCS2"}, "AT+CPBR=?", {}},
        {"all fine", {"IRA"}, "", {"SM"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.charsets = row.charsets;
        scenario.charset = row.charsets.first();
        scenario.phonebooks = {
            simBook(30, {{3, QStringLiteral("+15551234567"), -1, QStringLiteral("Anna")}})};
        if (!row.failing.isEmpty()) {
            // The rule has no answer lines, just the final result ERROR, so the command ends at
            // once and doesn't run into a timeout.
            ModemReplyRule rule;
            rule.command = row.failing;
            rule.result = QStringLiteral("ERROR");
            rule.hasAnswer = true;
            scenario.overrides.append(rule);
        }
        ReadRig r(scenario);
        ASSERT_TRUE(r.start());
        // start() has published three sets that this modem may not have. They must be replaced
        // before read(), or the reader would choose from the wrong list.
        r.rig.node()->setObject(row.charsets, QStringLiteral("CSCS"));
        EXPECT_EQ(r.read().keys(), row.books);
        r.rig.stop();
    }
}

// --- The whole road ---------------------------------------------------------------------------------------

namespace {

// The reset sits in the destructor so that it also runs when a failed ASSERT leaves the test
// early; otherwise the phonebook's state would carry over into the next test of the process.
struct ThreadRig {
    ThreadRig() {
        QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
        _QRV_Framework_ApplicationInfo_Init();
        ensureCoreApplication();
    }
    ~ThreadRig() { QRV_Framework_Phonebook::_Reset(); }
};

QStringList phonebookFiles(const QString& folder) {
    QStringList names;
    for (const QFileInfo& info : QDir(folder).entryInfoList({"Phonebook *"}, QDir::Files))
        names << info.fileName();
    return names;
}

} // namespace

TEST(PhonebookThread, BooksAreReadWhenTheCharacterSetsArriveSavedAndLookedUp) {
    // Declared before the modem rig and so destroyed after it: the modem goes first, then the
    // phonebook is reset.
    ThreadRig threads;
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.charsets = {"IRA", "GSM", "UCS2"};
    // With 50 locations Anna at 3, the entry at 40 and Carl at 41 can be read, while the one at
    // 200 can't.
    scenario.phonebooks = {simBook(50, kSimEntries), namedBook("ME", 10)};
    ModemThreadTestRig rig(scenario);
    ASSERT_TRUE(rig.start());
    rig.node()->setObject(QStringLiteral("001010123456789"), QRV_Framework_SIM_CIMI_Key);
    // A modem may answer anything to the IMEI query: it never becomes a path.
    rig.node()->setObject(QStringLiteral("../x"), QRV_Framework_Modem_IMEI_Key);
    // The order matters: the identities are set already, so the books get their sources, and the
    // phonebook listens before "CSCS" arrives, which is what sets off the reading.
    ASSERT_TRUE(QRV_Framework_Phonebook::QRV_Framework_Init());
    rig.node()->setObject(QStringList{"GSM", "IRA", "UCS2"}, QStringLiteral("CSCS"));

    const QString folder = QRV_Framework_UserFilePath();
    ASSERT_FALSE(folder.isNull());
    // In a file name each dot of the identity becomes "%2E" and the slash "%2F", so "../x" turns
    // into "%2E%2E%2Fx" and stays one plain name within the folder.
    const QStringList expectedFiles{"Phonebook LocalPC.plist", "Phonebook ME: Device %2E%2E%2Fx.plist",
                                    "Phonebook SM: SIM 001010123456789.plist"};
    // Reading, merging and saving run on other threads. Carl being found shows that the SIM's book
    // has gone all the way into the merged phonebook.
    for (int i = 0; i < 3000 && !QRV_Framework_Phonebook_LookupName(QStringLiteral("Carl")).isValid(); ++i)
        QThread::msleep(10);
    EXPECT_TRUE(rig.node()->objectForKey("QRV Phonebook").toMap().contains("SM"));
    // Just the last two names are expected: reading a modem writes no "LocalPC" file. The ME book
    // is saved even though it has no entries.
    EXPECT_EQ(phonebookFiles(folder), (QStringList{expectedFiles.at(1), expectedFiles.at(2)}));
    // Nothing was written beside the user's folder.
    QDirIterator all(QFileInfo(folder).absolutePath(), QDir::Files | QDir::Hidden,
                     QDirIterator::Subdirectories);
    // The walk starts one level above the folder and includes hidden files, so a file that a "../"
    // had led outside would be met here.
    while (all.hasNext()) {
        const QString path = all.next();
        // The slash is part of the prefix so that a neighbouring folder whose name merely begins
        // the same way doesn't pass.
        EXPECT_TRUE(path.startsWith(folder + '/')) << path.toStdString();
    }
    struct stat st {};
    ASSERT_EQ(::stat(QDir(folder).filePath(expectedFiles.at(2)).toLocal8Bit().constData(), &st), 0);
    // The mask cuts off the file type bits. Numbers and names are private, so the file may be
    // opened by its owner alone, and the folder below likewise.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The formatter's lookup now finds the SIM's entries.
    const QVariant anna = QRV_Framework_Phonebook_LookupNumber(QStringLiteral("05551234567"));
    // Carl's number became "+5551234567" and shares the tail 5551234567, but a bare "+" is no
    // country head. Anna's "+1" is one, so the leading "0" finds her.
    EXPECT_EQ(anna.toMap().value("Name").toString(), "Anna");
    EXPECT_EQ(QRV_Framework_Phonebook_LookupName(QStringLiteral("anna")).toMap().value("Name").toString(),
              "Anna");
    // Every other thread sees the merged books through BuildPhonebook.
    const auto all_entries =
        QRV_Framework_GlobalPhonebook_Build([](const QVariantMap&, const QVariantMap*) { return true; });
    ASSERT_TRUE(all_entries);
    EXPECT_EQ(all_entries->size(), 3); // location 200 lies beyond this SIM's 50
    // The root storage holds a date under this key, not the books themselves; readers get the
    // entries through the build call above.
    EXPECT_TRUE(QRV::isDate(QRV_Framework_Root_Storage->objectForKey("QRV Phonebook")));
    rig.stop();

    // After a restart the books come back from their files, the damaged one aside.
    QRV_Framework_Phonebook::_Reset();
    // The name fits the pattern of the saved books, so the loader will come across this file, and
    // it must still load the good ones. The modem is stopped and the state reset by now, so what
    // is found next can't come from a fresh reading.
    writeTestFile(QDir(folder).filePath("Phonebook broken.plist"), "<plist>not");
    ASSERT_TRUE(QRV_Framework_Phonebook::QRV_Framework_Init());
    QVariant found;
    // The pause is in the loop's step, so the first lookup is made at once and a miss waits 10 ms
    // before the next.
    for (int i = 0; i < 3000 && !found.isValid(); ++i, QThread::msleep(10))
        found = QRV_Framework_Phonebook_LookupNumber(QStringLiteral("+15551234567"));
    // The source was saved with the entry and comes back unchanged, though no modem is there to
    // supply it.
    EXPECT_EQ(found.toMap().value("Source").toString(), "SM: SIM 001010123456789");
}
