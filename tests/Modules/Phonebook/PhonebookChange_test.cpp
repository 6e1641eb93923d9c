// Changing entries: AT+CPBW on the modem that holds the book, after checking the location still holds
// the entry the user saw; texts that could change the command never reach the modem; the local book;
// the book new entries go to; and the caller learning the outcome through the phonebook thread.
#include "Modules/Phonebook/QRV_Framework_Phonebook.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Change.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Modules/ModemModuleTestKit.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/ModemThreadTestRig.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The text after "SM: SIM " is the IMSI that start() puts into the node. The two must agree, or
// the phonebook would not know the book by this source.
const QString kSimSource = QStringLiteral("SM: SIM 001010123456789");

// The first character set in the list is the active one at the start, and the whole list is what
// the modem offers. The book holds one entry, at location 3, so locations 1 and 2 are free for
// additions.
ModemScenario changeScenario(QStringList charsets = {"IRA", "GSM", "UCS2"}) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.charsets = charsets;
    scenario.charset = charsets.first();
    ModemPhonebook sm;
    sm.name = QStringLiteral("SM");
    sm.size = 50;
    sm.textLength = 14;
    sm.numberLength = 20;
    sm.entries = {{3, QStringLiteral("+15551234567"), -1, QStringLiteral("Anna")}};
    scenario.phonebooks = {sm};
    return scenario;
}

// The entry as a user would have seen it. It has to match location 3 of the scenario in name,
// number and type, because a change is refused when the location holds something else.
QVariantMap storedAnna() {
    return {{"Index", 3},
            {"Name", "Anna"},
            {"Number", QVariantMap{{"Number", "+15551234567"}, {"Type-of-number", 145}}},
            {"Source", kSimSource}};
}

// Repeats the lengths of the scenario's book, 14 and 20, since the change function takes its
// limits from this map.
QVariantMap simInfo() {
    return {{"ID", "SM"},
            {"Source", kSimSource},
            {"SIM", "001010123456789"},
            {"Text length", 14},
            {"Number length", 20}};
}

struct ChangeRig {
    explicit ChangeRig(const ModemScenario& scenario) : rig(scenario) {}
    bool start() {
        if (!rig.start()) return false;
        rig.node()->setObject(QStringLiteral("001010123456789"), QRV_Framework_SIM_CIMI_Key);
        rig.node()->setObject(QStringLiteral("350000000000001"), QRV_Framework_Modem_IMEI_Key);
        // The character sets are copied from the simulator into the node. The choice of encoding
        // for a name depends on them: with UCS2 on offer names travel as hex, with GSM but no UCS2
        // as raw bytes.
        rig.node()->setObject(rig.sim().state().charsets, QStringLiteral("CSCS"));
        return true;
    }
    // Makes one change on a client created just for it. An empty old entry means an addition and
    // empty data means a deletion. The lambda writes to a local of this method, so it must have
    // run by the time stop returns.
    QVariantMap change(const QVariantMap& old, const QVariantMap& data, const QVariantMap& info = simInfo()) {
        QVariantMap result;
        auto client = rig.makeClient();
        client->run([&] { result = QRV_Framework_Phonebook_ChangeModemEntry(old, data, info); });
        client->stop();
        return result;
    }
    // Gives all write commands since the rig started, not just those of the last change, so the
    // counts in the tests are running totals.
    QList<QByteArray> writes() { return modem_module_kit::commandsStartingWith(rig.sim(), "AT+CPBW"); }
    ModemThreadTestRig rig;
};

bool succeeded(const QVariantMap& result) {
    return QRV::equal(result.value("Success"), true);
}

} // namespace

TEST(PhonebookChange, TextsThatCouldChangeTheCommandNeverReachTheModem) {
    // IRA is the sole character set here, which is what makes the "ë" in one of the rows
    // impossible to send.
    ChangeRig r(changeScenario({"IRA"}));
    ASSERT_TRUE(r.start());
    struct Row {
        const char* what;
        QVariantMap data;
    };
    // Each row breaks one rule. "Fifteen letters" is 15 characters against a limit of 14, and the
    // long number has 21 digits after its "+" against a limit of 20.
    const Row rows[] = {
        {"quote in the name", {{"Name", "x\";+CFUN=0;\""}, {"Number", QVariantMap{{"Number", "123"}}}}},
        {"command in the number", {{"Name", "x"}, {"Number", QVariantMap{{"Number", "123;D5"}}}}},
        {"line end in the name", {{"Name", "x\rATD5"}, {"Number", QVariantMap{{"Number", "123"}}}}},
        {"backslash in the name", {{"Name", "x\\22"}, {"Number", QVariantMap{{"Number", "123"}}}}},
        {"name too long", {{"Name", "Fifteen letters"}, {"Number", QVariantMap{{"Number", "123"}}}}},
        {"number too long", {{"Name", "x"}, {"Number", QVariantMap{{"Number", "+123456789012345678901"}}}}},
        {"not in the character set",
         {{"Name", QString::fromUtf8("Zoë")}, {"Number", QVariantMap{{"Number", "1"}}}}},
        {"no name", {{"Number", QVariantMap{{"Number", "123"}}}}},
    };
    // Counts every command and not just writes: a bad text must be refused before the modem is
    // asked anything at all.
    const int before = int(r.rig.sim().receivedCommands().size());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QVariantMap result = r.change({}, row.data);
        EXPECT_FALSE(succeeded(result));
        EXPECT_FALSE(result.value("Reason").toString().isEmpty());
    }
    EXPECT_EQ(r.rig.sim().receivedCommands().size(), before);
    EXPECT_EQ(r.rig.sim().state().phonebooks.first().entries.size(), 1);
    r.rig.stop();
}

TEST(PhonebookChange, AddChangeAndDeleteWriteTheModemBook) {
    ChangeRig r(changeScenario());
    ASSERT_TRUE(r.start());
    // Adds: the type follows the number's form; the name travels in UCS2.
    EXPECT_TRUE(
        succeeded(r.change({}, {{"Name", "Anna"}, {"Number", QVariantMap{{"Number", "+15551234567"}}}})));
    EXPECT_TRUE(succeeded(r.change({}, {{"Name", "AB"}, {"Number", QVariantMap{{"Number", "5551234567"}}}})));
    ASSERT_EQ(r.writes().size(), 2);
    // Nothing stands before the first comma, which leaves the choice of location to the modem.
    // Each letter becomes four hex digits, so "Anna" is 0041 006E 006E 0061. A leading "+" gives
    // type 145, and a number without it gives 129.
    EXPECT_EQ(r.writes().at(0), "AT+CPBW=,\"+15551234567\",145,\"0041006E006E0061\"");
    EXPECT_EQ(r.writes().at(1), "AT+CPBW=,\"5551234567\",129,\"00410042\"");
    EXPECT_EQ(r.rig.sim().state().phonebooks.first().entries.size(), 3);

    // A change of the name only keeps the stored number and type.
    EXPECT_TRUE(succeeded(r.change(storedAnna(), {{"Name", "Anna B"}})));
    // The number and type come from the old entry, as the new data holds just a name. The name
    // ends in 0020 0042, a space and "B".
    EXPECT_EQ(r.writes().last(), "AT+CPBW=3,\"+15551234567\",145,\"0041006E006E006100200042\"");
    EXPECT_EQ(r.rig.sim().state().phonebooks.first().entries.value(3).name, "Anna B");

    // The location now holds another name: the entry the user saw is gone, nothing is written.
    const QVariantMap result = r.change(storedAnna(), {{"Name", "Other"}});
    EXPECT_FALSE(succeeded(result));
    // The count is still three, two additions and one change, so the refusal came before any
    // write.
    EXPECT_EQ(r.writes().size(), 3);

    // A deletion of what the location holds.
    QVariantMap current = storedAnna();
    // The snapshot must carry the name written above, or the deletion would be refused like the
    // change before it.
    current.insert("Name", "Anna B");
    EXPECT_TRUE(succeeded(r.change(current, {})));
    // AT+CPBW with a location and nothing else clears that location.
    EXPECT_EQ(r.writes().last(), "AT+CPBW=3");
    EXPECT_FALSE(r.rig.sim().state().phonebooks.first().entries.contains(3));
    r.rig.stop();
}

TEST(PhonebookChange, GSMNamesAreWrittenAsRawBytesWithoutControlBytes) {
    ChangeRig r(changeScenario({"IRA", "GSM"}));
    ASSERT_TRUE(r.start());
    const QVariantMap number{{"Number", "1"}};
    EXPECT_TRUE(succeeded(r.change({}, {{"Name", QString::fromUtf8("Jörg")}, {"Number", number}})));
    // "@" is the zero byte, the euro sign needs the escape byte, "Å" is the control byte 0x0E: none goes
    // into a command line.
    for (const char* name : {"a@b", "5€", "Åsa"})
        EXPECT_FALSE(succeeded(r.change({}, {{"Name", QString::fromUtf8(name)}, {"Number", number}})))
            << name;
    ASSERT_EQ(r.writes().size(), 1);
    // In the GSM alphabet "ö" is the byte 0x7C, which reads as "|" in ASCII. It is a printable
    // byte and can stand between the quotes.
    EXPECT_EQ(r.writes().first(), "AT+CPBW=,\"1\",129,\"J|rg\"");
    // Location 3 was taken, and the simulator put the addition at 1. The name reads back as
    // "Jörg", so the raw byte was understood as GSM.
    EXPECT_EQ(r.rig.sim().state().phonebooks.first().entries.value(1).name, QString::fromUtf8("Jörg"));
    r.rig.stop();
}

TEST(PhonebookChange, NewEntriesGoToTheSIMBookWhenItCanTakeThem) {
    ASSERT_TRUE(QRV_Framework_Storage::QRV_Framework_Init());
    const auto modem = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/default"));
    const auto book = [](const char* id) {
        return QVariantMap{{"ID", id}, {"Source", QString::fromLatin1(id) + ": X"}};
    };
    struct Row {
        QStringList books;
        QString expected;
    };
    // SM is taken before ME, and neither ON nor FD is accepted for new entries, even when there is
    // no other book. The result is the book's source, not its ID, and an empty string when no book
    // fits.
    const Row rows[] = {
        {{"SM", "ME"}, "SM: X"},
        {{"ME", "ON"}, "ME: X"},
        {{"ON", "FD"}, QString()},
        {{}, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.books.join(',').toStdString());
        QVariantMap books;
        for (const QString& id : row.books)
            books.insert(id, book(id.toLatin1().constData()));
        // Replaces the whole map, so no book from the previous row is left over.
        modem->setObject(books, QStringLiteral("QRV Phonebook"));
        EXPECT_EQ(QRV_Framework_Phonebook_GetDefault(modem), row.expected);
    }
}

TEST(PhonebookChange, TheLocalBookKeepsItsIndexesInStep) {
    ASSERT_TRUE(QRV_Framework_Storage::QRV_Framework_Init());
    for (const char* name : {"A", "B", "C"})
        ASSERT_TRUE(succeeded(QRV_Framework_Phonebook_ChangePCEntry(
            {}, {{"Name", name}, {"Number", QVariantMap{{"Number", "123"}}}})));
    const auto entries = [] {
        return QRV_Framework_Phonebook_SpecialPhonebooks()
            ->GetNode("LocalPC")
            ->objectForKey("QRV Phonebook")
            .toMap()
            .value("LocalPC")
            .toMap()
            .value("Entries")
            .toList();
    };
    // A copy of entry "A" at index 0. It is used to delete the entry and then, out of date, to try
    // a change: index 0 holds "B" by then, so matching on the index alone would overwrite the
    // wrong person.
    const QVariantMap first = entries().first().toMap();
    EXPECT_EQ(first.value("Source").toString(), "LocalPC");
    EXPECT_TRUE(succeeded(QRV_Framework_Phonebook_ChangePCEntry(first, {})));
    ASSERT_EQ(entries().size(), 2);
    EXPECT_EQ(entries().at(0).toMap().value("Name").toString(), "B");
    EXPECT_EQ(QRV::toInt64(entries().at(0).toMap().value("Index")), 0);
    EXPECT_EQ(QRV::toInt64(entries().at(1).toMap().value("Index")), 1);
    // The removed entry is no longer there to change.
    EXPECT_FALSE(succeeded(QRV_Framework_Phonebook_ChangePCEntry(first, {{"Name", "Z"}})));
    // The local book applies the same rule to numbers as the modem does, although no command is
    // sent for it.
    EXPECT_FALSE(succeeded(QRV_Framework_Phonebook_ChangePCEntry(
        {}, {{"Name", "Z"}, {"Number", QVariantMap{{"Number", "1;D"}}}})));
    EXPECT_EQ(entries().size(), 2);
}

TEST(PhonebookChange, TheCallerLearnsTheOutcomeAndTheBooksAreReadAgain) {
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    _QRV_Framework_ApplicationInfo_Init();
    ChangeRig r(changeScenario());
    ASSERT_TRUE(r.start());
    ASSERT_TRUE(QRV_Framework_Phonebook::QRV_Framework_Init());
    // The thread reads the modem's books when it starts; the merged phonebook then knows the SIM source.
    for (int i = 0;
         i < 3000 && QRV_Framework_Phonebook_GetInfoForSource(kSimSource).value("ID").toString() != "SM"; ++i)
        QThread::msleep(10);
    auto client = r.rig.makeClient();
    // The answers may arrive on another thread, so the counter is atomic. Each callback fills its
    // map before it counts up, and the test reads the maps after both have been counted.
    std::atomic<int> answered{0};
    QVariantMap added, refused;
    client->run([&] {
        QRV_Framework_Phonebook_AddEntry(kSimSource,
                                         {{"Name", "Bert"}, {"Number", QVariantMap{{"Number", "0301234"}}}},
                                         [&](const QVariant& reply) {
                                             added = reply.toMap();
                                             ++answered;
                                         });
        // No book has this source. The refusal must come through the callback like a success, or
        // the caller would wait for an answer that does not come.
        QRV_Framework_Phonebook_AddEntry("SM: SIM 999",
                                         {{"Name", "Bert"}, {"Number", QVariantMap{{"Number", "1"}}}},
                                         [&](const QVariant& reply) {
                                             refused = reply.toMap();
                                             ++answered;
                                         });
    });
    for (int i = 0; i < 3000 && answered < 2; ++i)
        QThread::msleep(10);
    client->stop();
    EXPECT_TRUE(succeeded(added));
    EXPECT_FALSE(succeeded(refused));
    EXPECT_FALSE(refused.value("Reason").toString().isEmpty());
    // The book in the node was read again after the write.
    QStringList names;
    // There is no wait between the answers and this check, so the book must have been read again
    // by the time the caller is told of the success.
    for (const QVariant& e :
         r.rig.node()->objectForKey("QRV Phonebook").toMap().value("SM").toMap().value("Entries").toList())
        names << e.toMap().value("Name").toString();
    EXPECT_EQ(names, (QStringList{"Anna", "Bert"}));
    // The phonebook is shut down first, while the modem it works with is still running.
    QRV_Framework_Phonebook::_Reset();
    r.rig.stop();
}
