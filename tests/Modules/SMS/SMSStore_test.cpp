// The SMS store: its nodes, IDs and their order, source IDs, PDU lines, and raw PDUs put into the store
// once per source, read from the modem simulator's stores over a pty.
#include "Modules/SMS/QRV_Framework_SMS_Delete.h"
#include "Modules/SMS/QRV_Framework_SMS_Delete_ReceiveTime.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"

#include "AT/QRV_Framework_Modem.h"
#include "Modules/SMS/SMSStoreTestKit.h"
#include "support/ModemThreadTestRig.h"

#include <gtest/gtest.h>

namespace {

using namespace SMSStoreTestKit;

// The two PDUs are hex text and differ in their last octet alone, 06 against 07, so telling them
// apart takes a comparison of the whole data.
const QByteArray kStorePdu = "07919471227000F0040B919471123456F700003210522100004005E8329BFD06";
const QByteArray kOtherPdu = "07919471227000F0040B919471123456F700003210522100004005E8329BFD07";

// Every test here inherits the started framework and the manual clock, which stands still until a
// test moves it; several expectations below depend on that. The save thread does not run unless a
// test starts it. The helpers build raw records and read them back straight from the storage tree,
// past the functions under test.
class SMSStore : public StoreTest {
protected:
    // Decodes the hex text, since a raw record holds the PDU as bytes. The record carries neither
    // an ID nor a status, unlike one that was read from a modem.
    QVariantMap raw(const QByteArray& pdu, const QString& source, int index) {
        return QVariantMap{{QRV_Framework_SMS_Raw_Data_Key, QByteArray::fromHex(pdu)},
                           {QRV_Framework_SMS_Raw_Source_Key, source},
                           {QRV_Framework_SMS_Raw_Index_Key, qint64(index)}};
    }
    // Collects the elements of every child of the raw node. Callers that expect several records
    // should tell them apart by content, as the name order is not something these tests fix.
    QList<QVariantMap> rawRecords() {
        QList<QVariantMap> records;
        const auto raws = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
        for (const QString& name : raws->GetChildrenKeys())
            records << raws->GetNode(name)->GetElements();
        return records;
    }
};

// Index 0 is the root "/SMS" itself; the other five lie below it, and their save name is also the
// last part of their path. Renaming a node therefore changes both.
TEST_F(SMSStore, NodesAndTheirSaveNames) {
    EXPECT_EQ(QRV_Framework_SMS_GetStorage(0)->GetPath(), "/SMS");
    const char* names[] = {"SMS", "Raw Messages", "Messages", "Folders", "Threads", "SMS IDs"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QRV_Framework_SMS_GetStorageName(i), names[i]);
        if (i > 0) {
            EXPECT_EQ(QRV_Framework_SMS_GetStorage(i)->GetPath(), QStringLiteral("/SMS/") + names[i]);
        }
        // Two separate calls are compared here, so a lookup that built a new object each time
        // would fail.
        EXPECT_EQ(QRV_Framework_SMS_GetStorage(i), QRV_Framework_SMS_GetStorage(i)) << "made once";
    }
}

// An ID reads seconds.microseconds.counter. 1700000000123 ms splits into 1700000000 s and 123 ms,
// written as 123000 microseconds. The clock does not move between the first two calls, so only the
// counter can keep them apart; one millisecond later the middle part is 124000 and the counter is
// back at 0.
TEST_F(SMSStore, IDsInOneMicrosecondCountAndANewTimeStartsAtZero) {
    clock->setWallClock(QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC));
    EXPECT_EQ(QRV_framework_SMS_CreateID(), "1700000000.123000.0");
    EXPECT_EQ(QRV_framework_SMS_CreateID(), "1700000000.123000.1");
    clock->advance(1);
    EXPECT_EQ(QRV_framework_SMS_CreateID(), "1700000000.124000.0");
}

// The order of IDs has to follow the order of their making, even when the wall clock jumps back an
// hour. The second new ID is checked against the first one made after the jump, so growth must
// also go on from there.
TEST_F(SMSStore, IDsKeepGrowingWhenTheClockIsSetBack) {
    const QString before = QRV_framework_SMS_CreateID();
    clock->setWallClock(clock->now().addSecs(-3600));
    const QString after = QRV_framework_SMS_CreateID();
    EXPECT_EQ(QRV_framework_SMS_CompareIDs(after, before), 1)
        << before.toStdString() << " then " << after.toStdString();
    EXPECT_EQ(QRV_framework_SMS_CompareIDs(QRV_framework_SMS_CreateID(), after), 1);
}

// 4000000000 seconds falls in the year 2096, so an ID taken from a present-day clock alone would
// rank before this one. Noting an ID has to raise the lower bound for all that are made later.
TEST_F(SMSStore, IDsReadFromTheFileComeBeforeEveryNewOne) {
    const QString future = QStringLiteral("4000000000.5.7");
    QRV_Framework_SMS_NoteID(future);
    EXPECT_EQ(QRV_framework_SMS_CompareIDs(QRV_framework_SMS_CreateID(), future), 1);
}

// The result is -1, 0 or 1. As text, "100.5.2" would come after "100.40.0" because 5 is greater
// than 4; as numbers, 5 is less than 40. The row with 4294967295 needs the full unsigned 32-bit
// range. "1.0" and "1.0.x" are no IDs, so they rank before a real one, and two such texts still
// get an order between themselves.
TEST_F(SMSStore, IDsCompareAsNumberTriples) {
    struct Row {
        const char* a;
        const char* b;
        int expected;
    } rows[] = {
        {"100.5.2", "100.40.0", -1}, // numbers, not texts
        {"100.40.0", "100.5.2", 1},
        {"9.0.0", "10.0.0", -1},
        {"100.5.2", "100.5.2", 0},
        {"100.5.10", "100.5.9", 1},
        {"4294967295.999999.4294967295", "1.0.0", 1},
        {"damaged", "1.0.0", -1}, // a text that is no ID ranks first
        {"1.0.0", "1.0", 1},
        {"1.0.x", "1.0.0", -1},
        {"a", "b", -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(QRV_framework_SMS_CompareIDs(row.a, row.b), row.expected) << row.a << " vs " << row.b;
}

// A line counts as a PDU only if it is not empty and consists of whole pairs of hex digits, in
// either case. The check has to come before decoding, because QByteArray::fromHex skips characters
// it does not know and would turn "0G" or "00 1" into bytes without complaint.
TEST_F(SMSStore, PDULines) {
    struct Row {
        QByteArray line;
        bool ok;
    } rows[] = {
        {"0011Aa", true}, {"", false}, {"00112", false}, {"0G", false}, {"00 1", false}, {"+CMGR", false},
    };
    for (const Row& row : rows) {
        // Made anew for each row, so that the single error expected for a refused line cannot come
        // from an earlier row.
        TestLogCapture log;
        const auto record = QRV_Framework_SMS_CreateRawFromPDU(row.line);
        EXPECT_EQ(record.has_value(), row.ok) << row.line.constData();
        if (record) {
            EXPECT_EQ(record->value(QRV_Framework_SMS_Raw_Data_Key).toByteArray(),
                      QByteArray::fromHex(row.line));
            // A record made from a line already has a well-formed ID before it is stored.
            EXPECT_TRUE(
                QRV_Framework_SMS_ParseID(record->value(QRV_Framework_SMS_ID_Key).toString()).has_value());
        } else {
            EXPECT_EQ(log.messages(QRV_Log_Error).size(), 1) << row.line.constData();
        }
    }
}

// The status is the first field. Left empty it counts as 0, which is why a header that cannot be
// read gives an empty optional and not 0. The length at the end is required, the letter case of
// the prefix does not matter, and a quoted name in the middle is passed over.
TEST_F(SMSStore, CMGRHeaders) {
    struct Row {
        QByteArray line;
        std::optional<int> status;
    } rows[] = {
        {"+CMGR: 1,,24", 1},
        {"+CMGR: ,,24", 0},
        {"+cmgr: 3,\"Name\", 17", 3},
        {"+CMGR: 0,,", std::nullopt},
        {"+CMGL: 1,,24", std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(QRV_Framework_SMS_ParseCMGRHeader(row.line), row.status) << row.line.constData();
}

// "ME" and "SR" are identified by the IMEI and "SM" by the IMSI. The two behave differently while
// the number is unknown: "ME:" is still a usable source, but a SIM without its IMSI has none.
// These checks must stay ahead of the lines that set the numbers.
TEST_F(SMSStore, SourceIDsAndTheirStores) {
    const auto modem = QRV_Framework_Storage::Class_CreateNode("/Modems/A");
    EXPECT_EQ(QRV_Framework_SMS_Source_ID(modem, "ME"), "ME:") << "no IMEI yet";
    EXPECT_TRUE(QRV_Framework_SMS_Source_ID(modem, "SM").isNull()) << "no IMSI yet";
    modem->setString(QStringLiteral("356938035643809"), "QRV IMEI");
    modem->setString(QStringLiteral("001010123456789"), "QRV CIMI");
    EXPECT_EQ(QRV_Framework_SMS_Source_ID(modem, "ME"), "ME:356938035643809");
    EXPECT_EQ(QRV_Framework_SMS_Source_ID(modem, "SR"), "SR:356938035643809");
    EXPECT_EQ(QRV_Framework_SMS_Source_ID(modem, "SM"), "SM:001010123456789");
    EXPECT_TRUE(QRV_Framework_SMS_Source_ID(modem, "MT").isNull());

    // The store is the part before the colon and must match a known one exactly, so "SMS" and "sm"
    // give nothing, while "ME:" is accepted with no number after it.
    struct Row {
        const char* source;
        const char* store;
    } rows[] = {{"SM:001", "SM"},   {"ME:", "ME"},     {"SR:35", "SR"},
                {"SMS:1", nullptr}, {"sm:1", nullptr}, {"", nullptr}};
    for (const Row& row : rows)
        EXPECT_EQ(QRV_Framework_SMS_Source_Store(row.source), row.store ? QString(row.store) : QString())
            << row.source;
}

TEST_F(SMSStore, StoringAMessageGivesItAnIDAndNeverTakesAnotherMessagesPlace) {
    QVariantMap first = receivedMessage("one");
    const QString id = QRV_Framework_SMS_StoreMessage(first);
    ASSERT_TRUE(QRV_Framework_SMS_GetMessage(id));
    EXPECT_EQ(QRV_Framework_SMS_GetMessage(id)->stringForKey("TP-UD"), "one");

    // A message that came from elsewhere already holds the ID the next one would get (same time, next
    // counter).
    const auto parts = QRV_Framework_SMS_ParseID(id);
    // Were the first ID 1700000000.123000.0, the loaded message would be put at
    // 1700000000.123000.1, and the second one must then skip past it. This works because the clock
    // stands still between the two stores.
    ASSERT_TRUE(parts);
    QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)
        ->GetNode(QRV_Format("%u.%u.%u", parts->seconds, parts->microseconds, parts->counter + 1), true,
                  receivedMessage("loaded"), false);
    QVariantMap second = receivedMessage("two");
    const QString secondID = QRV_Framework_SMS_StoreMessage(second);
    EXPECT_EQ(QRV_Framework_SMS_GetMessage(id)->stringForKey("TP-UD"), "one");
    EXPECT_EQ(QRV_Framework_SMS_GetMessage(secondID)->stringForKey("TP-UD"), "two");
    // The first, the loaded and the second message. The count assumes that the messages node was
    // empty when the test began.
    EXPECT_EQ(QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->GetChildCount(), 3);

    // A record that carries its ID replaces that message's elements.
    QVariantMap update{{QRV_Framework_SMS_ID_Key, id}, {"TP-UD", QStringLiteral("edited")}};
    EXPECT_EQ(QRV_Framework_SMS_StoreMessage(update), id);
    // The elements are replaced as a whole, not merged: the sender and the other fields of the
    // first message are gone afterwards.
    EXPECT_EQ(QRV_Framework_SMS_GetMessage(id)->GetElements(), update);
    EXPECT_FALSE(QRV_Framework_SMS_GetMessage(QString()));
    EXPECT_FALSE(QRV_Framework_SMS_GetMessage("1.2.3"));
}

TEST_F(SMSStore, APDUMovedWithinItsStoreIsOneRecordFollowingTheNewIndex) {
    TestLogCapture log;
    loadAndStartSaving();
    // The return value says whether a new record was made, so the same PDU from the same source
    // answers false below even though its index is updated.
    EXPECT_TRUE(QRV_Framework_SMS_Store_Raw(raw(kStorePdu, "SM:001010123456789", 3)));
    EXPECT_FALSE(QRV_Framework_SMS_Store_Raw(raw(kStorePdu, "SM:001010123456789", 7)));
    // The request after the duplicate is the last in the save thread's queue: once it is handled, a request
    // of the duplicate would have been handled too.
    QRV_Framework_SMS_Save_Perform(9.0);
    // The expected time can be worked out here because the manual clock has not moved since the
    // request.
    ASSERT_TRUE(log.waitFor(QRV_Format("save by %@", QRV::description(clock->now().addSecs(9)))));
    // One request came from storing the first PDU and one from the explicit call above.
    EXPECT_EQ(log.count("save by"), 2) << "the duplicate asks for no save";

    const auto records = rawRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(QRV::equal(records[0].value("Store Index"), qint64(7)));
}

// The other PDU shares the source, so an update that matched records by source alone would change
// its index from 1 to 7 as well.
TEST_F(SMSStore, OnlyTheDuplicateFollowsTheNewIndex) {
    ASSERT_TRUE(QRV_Framework_SMS_Store_Raw(raw(kOtherPdu, "SM:001010123456789", 1)));
    ASSERT_TRUE(QRV_Framework_SMS_Store_Raw(raw(kStorePdu, "SM:001010123456789", 3)));
    EXPECT_FALSE(QRV_Framework_SMS_Store_Raw(raw(kStorePdu, "SM:001010123456789", 7)));
    for (const auto& record : rawRecords()) {
        const bool isOther = record.value("Raw Data").toByteArray() == QByteArray::fromHex(kOtherPdu);
        EXPECT_TRUE(QRV::equal(record.value("Store Index"), qint64(isOther ? 1 : 7)));
    }
}

// Source and data together make a raw record's identity; the equal index 3 plays no part in it.
TEST_F(SMSStore, TheSamePDUFromTwoSourcesIsTwoRecords) {
    EXPECT_TRUE(QRV_Framework_SMS_Store_Raw(raw(kStorePdu, "SM:001010123456789", 3)));
    EXPECT_TRUE(QRV_Framework_SMS_Store_Raw(raw(kStorePdu, "ME:356938035643809", 3)));
    EXPECT_EQ(rawRecords().size(), 2);
}

// "SM:001" has no preference of its own and takes its store's -1, "ME:9" uses its own 300, and
// "ME:8" falls through to the common 120. "SR:9" gets 1 and "XX:1" gets 60 although the common
// preference is set, so that preference does not reach them.
TEST_F(SMSStore, DeleteDelaysFollowThePreferences) {
    QRV_Framework_Preferences->setObject(qint64(-1), "QRV SMS Delete Received: Default SM");
    QRV_Framework_Preferences->setObject(qint64(300), "QRV SMS Delete Received: ME:9");
    QRV_Framework_Preferences->setObject(qint64(120), "QRV SMS Delete Received: Default");
    struct Row {
        const char* source;
        double seconds;
    } rows[] = {{"SM:001", -1}, {"ME:9", 300}, {"ME:8", 120}, {"SR:9", 1}, {"XX:1", 60}};
    for (const Row& row : rows)
        EXPECT_EQ(QRV_Framework_SMS_Delete_GetReceiveTime(row.source), row.seconds) << row.source;
}

// The settings' road to the delays: one preference per source, per store or for all, set and read by the
// argument that names it, with the delete thread running (its key cache) and without it.
TEST_F(SMSStore, DeleteModesAreSetAndReadByTheirKeys) {
    struct Row {
        QString argument;
        const char* key;
        qint64 mode;
    } rows[] = {
        {QStringLiteral("SM:001010123456789"), "QRV SMS Delete Received: SM:001010123456789", 30},
        {QStringLiteral("Default SM"), "QRV SMS Delete Received: Default SM", -1},
        {QString(), "QRV SMS Delete Received: Default", 600},
    };
    // The second round relies on the first having removed its modes at the end, since each row
    // starts by expecting none.
    for (const bool threadRuns : {false, true}) {
        SCOPED_TRACE(threadRuns ? "with the delete thread" : "without the delete thread");
        if (threadRuns) {
            ASSERT_TRUE(QRV_Framework_SMS_Delete::QRV_Framework_Init());
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(row.key);
            EXPECT_EQ(QRV_Framework_SMS_Delete::GetReceiveDeleteKey(row.argument), row.key);
            EXPECT_FALSE(QRV_Framework_SMS_Delete::GetReceiveDeleteModeForKey(row.argument).isValid());
            QRV_Framework_SMS_Delete::SetReceiveDeleteMode(qint64(row.mode), row.argument);
            EXPECT_TRUE(QRV::equal(QRV_Framework_Preferences->objectForKey(row.key), row.mode));
            EXPECT_TRUE(
                QRV::equal(QRV_Framework_SMS_Delete::GetReceiveDeleteModeForKey(row.argument), row.mode));
        }
        // The source's own mode wins, then its store's, then the common one.
        EXPECT_EQ(QRV_Framework_SMS_Delete_GetReceiveTime("SM:001010123456789"), 30);
        EXPECT_EQ(QRV_Framework_SMS_Delete_GetReceiveTime("SM:001010999999999"), -1);
        EXPECT_EQ(QRV_Framework_SMS_Delete_GetReceiveTime("ME:356938035643809"), 600);
        EXPECT_EQ(QRV_Framework_SMS_Delete_GetReceiveTime("SR:356938035643809"), 1);
        // A value a user wrote by hand that is no number counts as none.
        QRV_Framework_Preferences->setObject(QStringLiteral("soon"), "QRV SMS Delete Received: Default SM");
        EXPECT_FALSE(QRV_Framework_SMS_Delete::GetReceiveDeleteModeForKey("Default SM").isValid());
        // The unreadable store mode is passed over and the lookup goes on to the common 600, as if
        // the preference were missing.
        EXPECT_EQ(QRV_Framework_SMS_Delete_GetReceiveTime("SM:001010999999999"), 600);
        // Nothing removes a mode.
        for (const Row& row : rows) {
            QRV_Framework_SMS_Delete::SetReceiveDeleteMode(QVariant(), row.argument);
            EXPECT_FALSE(QRV_Framework_Preferences->objectForKey(row.key).isValid()) << row.key;
        }
        // With no preference left at any level, the built-in 60 seconds apply.
        EXPECT_EQ(QRV_Framework_SMS_Delete_GetReceiveTime("SM:001010123456789"), 60);
    }
    // The fixture's teardown resets the save side but not this one, so the test ends what its
    // second round started.
    QRV_Framework_SMS_Delete::_Reset();
}

TEST_F(SMSStore, ANewRawRecordHasNoDeleteTimeUntilItIsPartOfAMessage) {
    ASSERT_TRUE(QRV_Framework_SMS_Store_Raw(raw(kStorePdu, "ME:8", 1)));
    ASSERT_EQ(rawRecords().size(), 1);
    EXPECT_FALSE(rawRecords().front().value("Raw Delete Time").isValid());
}

// Reads PDUs from the simulated modem's SIM store over its pty, as the receive thread does.
TEST(SMSStoreDownload, ReadsThePDUAndItsStatusFromTheModem) {
    // This test does not use the fixture, so it starts the framework itself and runs without the
    // manual clock.
    startFramework();
    ModemThreadTestRig rig;
    QString error;
    ASSERT_TRUE(rig.start(&error)) << error.toStdString();
    // The PDU is placed at index 3 of the SIM store with status 1 and without a notification, so
    // it is found only by asking for it.
    const int index = rig.sim().deliverSms("SM", kStorePdu, 1, 3, ModemSimulator::Notify::Never);
    ASSERT_EQ(index, 3);
    auto client = rig.makeClient();
    std::optional<QVariantMap> read, missing;
    // The order matters: AT+CMGF=0 selects PDU mode and AT+CPMS the SIM store, and both decide
    // what AT+CMGR answers. Index 4 holds nothing and covers the error answer.
    client->run([&] {
        QRV_Framework_Modem_RunCommand_Simple("AT+CMGF=0");
        QRV_Framework_Modem_RunCommand_Simple("AT+CPMS=\"SM\",\"SM\",\"SM\"");
        read = QRV_Framework_SMS_Download("SM:001010123456789", 3);
        missing = QRV_Framework_SMS_Download("SM:001010123456789", 4);
    });
    client->stop();
    EXPECT_TRUE(rig.sim().receivedCommands().contains("AT+CMGR=3"));
    // Client and rig are both stopped before the assertions that can leave the test early.
    rig.stop();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->value("Raw Data").toByteArray(), QByteArray::fromHex(kStorePdu));
    EXPECT_TRUE(QRV::equal(read->value("Raw Status"), 1));
    EXPECT_TRUE(QRV::equal(read->value("Store Index"), 3));
    EXPECT_EQ(read->value("Source"), "SM:001010123456789");
    EXPECT_TRUE(read->contains("ID"));
    EXPECT_FALSE(missing.has_value()) << "an error answer gives nothing";
}

} // namespace
