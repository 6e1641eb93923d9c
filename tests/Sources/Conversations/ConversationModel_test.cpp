// Which messages make one conversation, which message leads it, how the list is ordered, and what the
// status symbol and the date of a bubble say: the tables a user meets in the SMS panel.
#include "Sources/Conversations/ConversationsKit.h"

#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationKey.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_MessageDisplay.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadTable.h"
#include "support/TestLogCapture.h"

#include <QtCore/QLocale>

namespace {

QRV_CONVERSATIONS_TEST_ENVIRONMENTS();

using namespace ConversationsKit;

// Builds a stored message straight from an identifier and a record and leaves the third member
// null, so the table tests below need no message store.
ZQRSMS_StoredMessage message(const QString& id, const QVariantMap& record) {
    return {id, record, nullptr};
}

// --- Keys
// ----------------------------------------------------------------------------------------------------

TEST(ConversationKey, NumbersAreNormalisedAsWrittenInTheirForms) {
    // A leading 00 becomes a plus, and spaces, brackets, hyphens and slashes fall away: "0049 170
    // 1234567" gives "+491701234567". A single leading zero stays, because the number alone does
    // not tell its country. "00" with nothing behind it is kept instead of turning into a bare
    // plus, and a name loses its space but keeps its letters.
    const struct {
        const char* number;
        const char* normalised;
    } rows[] = {
        {"+491701234567", "+491701234567"},
        {"0049 170 1234567", "+491701234567"},
        {"+49 (170) 123-45/67", "+491701234567"},
        {"01701234567", "01701234567"},
        {"22222", "22222"},
        {"Info Service", "InfoService"},
        {"00", "00"},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ZQRSMS_NormalisedNumber(QString::fromUtf8(row.number)), QString::fromUtf8(row.normalised))
            << row.number;
}

TEST(ConversationKey, AddressRecordsGiveTheirNumberAndWrongTypesAreLoggedAndIgnored) {
    // The record holds the digits without a plus. Its type of number, 1 here, is what makes the
    // result international.
    EXPECT_EQ(ZQRSMS_AddressNumber(QVariantMap{{"Number", "491701234567"}, {"Type-of-number", qint64(1)}}),
              "+491701234567");
    // An address in national form comes back in national form. Finding the country is left to the
    // conversation keys, which know the other numbers.
    EXPECT_EQ(ZQRSMS_AddressNumber(address("01701234567")), "01701234567");
    // A missing address gives a null string. This is asked before the log capture begins, so it
    // has no part in the counts below.
    EXPECT_TRUE(ZQRSMS_AddressNumber(QVariant()).isNull());
    // Capturing starts here so that the two wrongly typed inputs that follow account for the
    // expected two errors.
    TestLogCapture log;
    // A bare string stands where the address record is expected, even though its text would be a
    // valid number.
    EXPECT_TRUE(ZQRSMS_AddressNumber(QStringLiteral("+491701234567")).isNull());
    // Here the record has the right shape, but its number is an integer instead of a string. It is
    // refused, not converted.
    EXPECT_TRUE(ZQRSMS_AddressNumber(QVariantMap{{"Number", qint64(4917)}}).isNull());
    EXPECT_EQ(log.messages(QRV_Log_Error).filter(QStringLiteral("wrong type")).size(), 2);
    // The numbers themselves reach the debug level only.
    for (int level = QRV_Log_Trace; level <= QRV_Log_Error; ++level)
        for (const QString& message : log.messages(level))
            EXPECT_FALSE(message.contains(QLatin1String("4917"))) << level << " " << message.toStdString();
    // The fragment 4917 occurs in both refused inputs, so one search finds both messages. Together
    // with the loop above, this pins that the values are still logged, but at this level.
    EXPECT_EQ(log.messages(QRV_Log_Calls).filter(QStringLiteral("4917")).size(), 2);
}

TEST(ConversationKey, ANationalNumberJoinsTheOneCorrespondentAbroadItBelongsTo) {
    // A national number is matched by taking the country code off a known number and putting a
    // zero in front: +49 1701234567 gives 01701234567. The row with 07012345 guards the split of
    // the code: +4917012345 would yield that number only if 491 were taken as the code, whereas 49
    // yields 017012345, so the two stay apart.
    const struct {
        std::vector<const char*> known; // the international numbers of the store
        const char* number;
        const char* key;
    } rows[] = {
        // The national form of a number seen with its country code: the same person.
        {{"+491701234567"}, "01701234567", "+491701234567"},
        {{"+491701234567"}, "+491701234567", "+491701234567"},
        // Nobody abroad with that national number: it stands for itself.
        {{}, "01701234567", "01701234567"},
        {{"+491709999999"}, "01701234567", "01701234567"},
        // Two countries with the same national number: the national form cannot tell them apart, and
        // the two stay apart from each other.
        {{"+491701234567", "+431701234567"}, "01701234567", "01701234567"},
        {{"+491701234567", "+431701234567"}, "+431701234567", "+431701234567"},
        // A three-digit country code; an unlisted code tells no national part.
        {{"+3741234567"}, "01234567", "+3741234567"},
        {{"+4917012345"}, "07012345", "07012345"},
        {{"+8881234567"}, "01234567", "01234567"},
        // Short codes and names stay as they are.
        {{"+491701234567"}, "22222", "22222"},
        {{}, "InfoService", "InfoService"},
    };
    // Each row gets its own key set, since a number noted for one row could make a national form
    // in the next one match or become ambiguous.
    for (const auto& row : rows) {
        ZQRSMS_ConversationKeys keys;
        for (const char* known : row.known)
            keys.Note(QString::fromLatin1(known));
        // The key is asked for after all known numbers are noted, because a second country with
        // the same national number changes the answer.
        EXPECT_EQ(keys.Key(QString::fromLatin1(row.number)), QString::fromLatin1(row.key)) << row.number;
    }
}

// --- The thread table
// ----------------------------------------------------------------------------------------

TEST(ThreadTable, AReceivedAndASentMessageInTwoFormsMakeOneConversationLedByTheLaterOne) {
    ZQRSMS_ThreadTable table;
    // The two numbers differ as strings, and the sent message is in national form. They meet in
    // one entry because the received message makes the international form known.
    table.Build({message("1.0.1", received("+491701234567", "Hi", local(2, 10))),
                 message("1.0.2", sent("01701234567", "Hello back", local(2, 11)))});
    ASSERT_EQ(table.Entries().size(), 1);
    const ZQRSMS_ThreadEntry& entry = table.Entries().front();
    EXPECT_EQ(entry.key, "+491701234567");
    EXPECT_EQ(entry.messageID, "1.0.2");
    EXPECT_TRUE(entry.sent);
    // The entry keeps the number as its leading message writes it, here national, while the key is
    // the international form. The two must not be taken for each other.
    EXPECT_EQ(entry.number, "01701234567");

    // The other way round: the received one is later and leads.
    table.Build({message("1.0.1", received("+491701234567", "Hi", local(2, 12))),
                 message("1.0.2", sent("01701234567", "Hello back", local(2, 11)))});
    // Building again replaces the earlier contents, so there is still one entry although the same
    // identifiers were passed twice.
    ASSERT_EQ(table.Entries().size(), 1);
    EXPECT_EQ(table.Entries().front().messageID, "1.0.1");
    EXPECT_FALSE(table.Entries().front().sent);
}

TEST(ThreadTable, ConversationsAreOrderedByTheirLatestMessageNewestFirst) {
    ZQRSMS_ThreadTable table;
    // The third correspondent has the oldest message, on day 1, and also the newest, on day 4.
    // Ordering by the latest one gives 4, 3, 2 for the days, which puts that conversation first.
    // Ordering by the first message met would put it last.
    table.Build({message("1.0.1", received("+491700000001", "a", local(2, 9))),
                 message("1.0.2", received("+491700000002", "b", local(3, 9))),
                 message("1.0.3", received("+491700000003", "c", local(1, 9))),
                 message("1.0.4", sent("+491700000003", "d", local(4, 9)))});
    QStringList order;
    for (const ZQRSMS_ThreadEntry& entry : table.Entries())
        order << entry.key;
    EXPECT_EQ(order, QStringList({"+491700000003", "+491700000002", "+491700000001"}));
}

TEST(ThreadTable, OfTwoMessagesWithEqualDatesTheOneMetFirstStaysTheLatest) {
    ZQRSMS_ThreadTable table;
    // Only a strictly later date takes over the lead. With equal dates the order in which the
    // messages are passed decides, so the received one stays.
    table.Build({message("1.0.1", received("+491701234567", "first", local(2, 10))),
                 message("1.0.2", sent("+491701234567", "second", local(2, 10)))});
    ASSERT_EQ(table.Entries().size(), 1);
    EXPECT_EQ(table.Entries().front().messageID, "1.0.1");
}

TEST(ThreadTable, DatesFallBackToTheSendingDateAndThenToTheMessagesCreationTime) {
    // Both date fields are removed, which leaves the identifier as the sole source of a date.
    QVariantMap noDate = sent("+491701234567", "x", QDateTime());
    noDate.remove(QRV_Framework_SMS_ServiceCenterTimestamp_Key);
    noDate.remove(QRV_Framework_SMS_Sent_Key);
    // The first part of the identifier counts seconds since 1970 and the second microseconds:
    // 500000 become 500 milliseconds. The third part has no influence on the date.
    EXPECT_EQ(ZQRSMS_ThreadTable::MessageDate("1773000000.500000.3", noDate),
              QDateTime::fromSecsSinceEpoch(1773000000, Qt::UTC).addMSecs(500));
    QVariantMap sendingOnly = noDate;
    sendingOnly.insert(QRV_Framework_SMS_Sent_Key, local(5, 8));
    // The identifier "1.0.1" would give one second after the start of 1970, so this result shows
    // that the sending date goes before the identifier.
    EXPECT_EQ(ZQRSMS_ThreadTable::MessageDate("1.0.1", sendingOnly), local(5, 8));
}

TEST(ThreadTable, AMessageToAndFromTheSameCorrespondentCountsOnceAndOneWithoutAddressInNone) {
    // Origin and destination are written in two forms but lead to the same key, so the message
    // must not be entered or reported twice.
    QVariantMap both = received("+491701234567", "loop", local(2, 10));
    both.insert(QRV_Framework_SMS_DestinationAddress_Key, address("01701234567"));
    // This message has the later date. If a missing address were treated as an empty key, it would
    // show up as a second entry at the top.
    QVariantMap none = received("", "nobody", local(2, 11));
    none.remove(QRV_Framework_SMS_OriginatingAddress_Key);
    QStringList visited;
    ZQRSMS_ThreadTable table;
    // The empty second argument means no filter. The callback receives the message identifier and
    // the conversation key, and it is called once for the first message and not at all for the
    // second.
    table.Build({message("1.0.1", both), message("1.0.2", none)}, {},
                [&](const QString& id, const QString& key) { visited << id + " " + key; });
    ASSERT_EQ(table.Entries().size(), 1);
    EXPECT_EQ(visited, QStringList({"1.0.1 +491701234567"}));
}

TEST(ThreadTable, TheFilterHidesMessagesButTheKeysStillKnowEveryNumber) {
    // Without a modem only drafts are shown; the draft to the national number still joins the
    // international conversation that the hidden received message makes known.
    ZQRSMS_ThreadTable table;
    table.Build({message("1.0.1", received("+491701234567", "Hi", local(2, 10))),
                 message("1.0.2", draft("01701234567", "unfinished", local(2, 11)))},
                [](const ZQRSMS_StoredMessage& m) {
                    return m.record.value(QRV_Framework_SMS_Type_Key).toLongLong() ==
                           QRV_Framework_SMS_Type_Draft;
                });
    // If the filter were applied before the numbers are noted, the draft would still make one
    // entry, but under the key 01701234567. The check of the key below is therefore the one that
    // matters.
    ASSERT_EQ(table.Entries().size(), 1);
    EXPECT_EQ(table.Entries().front().key, "+491701234567");
    EXPECT_EQ(table.Entries().front().messageID, "1.0.2");
}

// A message entered into a table built before gives the table a whole pass over every message gives, or
// asks for that pass where only it can tell.
TEST(ThreadTable, AMessageEnteredAloneChangesItsConversationsAsAWholePassWouldOrAsksForOne) {
    // The dates all differ, so an added message ties only where a case wants it to. The second
    // message is in national form with no matching number abroad, so its key is 01700000002 until
    // such a number arrives.
    const QList<ZQRSMS_StoredMessage> before{message("1.0.1", received("+491700000001", "a", local(2, 9))),
                                             message("1.0.2", sent("01700000002", "b", local(3, 9))),
                                             message("1.0.3", received("+441700000003", "c", local(4, 9))),
                                             message("1.0.4", received("+491700000004", "d", local(5, 9)))};
    // Origin and destination are one correspondent in two forms, so the key may appear once in the
    // list of changes.
    QVariantMap loop = received("+491700000001", "loop", local(6, 9));
    loop.insert(QRV_Framework_SMS_DestinationAddress_Key, address("01700000001"));
    // One message between two different numbers belongs to two conversations, one existing and one
    // new. The new number shares its national part with +441700000003, which does no harm here
    // because no earlier message uses the form 01700000003.
    QVariantMap twoPeople = received("+491700000003", "two", local(6, 10));
    twoPeople.insert(QRV_Framework_SMS_DestinationAddress_Key, address("+491700000004"));
    // Adding has three outcomes: the keys of the changed conversations, an empty list when nothing
    // visible changed, or no value when a whole pass is needed. The last happens when
    // +491700000002 would give the existing 01700000002 conversation a new key, when a date ties
    // with another conversation or with the conversation's own latest message, and when the
    // identifier is already in the table.
    const struct {
        const char* what;
        ZQRSMS_StoredMessage added;
        QStringList changed; // empty: no conversation changed
        bool wholePass;      // only a whole pass can tell
    } cases[] = {
        {"a new correspondent",
         message("1.0.5", received("+491700000005", "e", local(7, 9))),
         {"+491700000005"},
         false},
        {"a new correspondent with an older message goes below",
         message("1.0.5", received("+491700000005", "e", local(1, 9))),
         {"+491700000005"},
         false},
        {"an existing one, newer: it moves to the top",
         message("1.0.5", sent("+491700000001", "e", local(7, 9))),
         {"+491700000001"},
         false},
        {"an existing one in national form",
         message("1.0.5", sent("01700000004", "e", local(7, 9))),
         {"+491700000004"},
         false},
        {"an existing one, older: nothing changes",
         message("1.0.5", received("+491700000004", "e", local(1, 9))),
         {},
         false},
        {"to and from one correspondent counts once", message("1.0.5", loop), {"+491700000001"}, false},
        {"two correspondents at once",
         message("1.0.5", twoPeople),
         {"+491700000004", "+491700000003"},
         false},
        {"a number abroad that the national form of an earlier message now joins",
         message("1.0.5", received("+491700000002", "e", local(7, 9))),
         {},
         true},
        {"a date another conversation has",
         message("1.0.5", received("+491700000006", "e", local(4, 9))),
         {},
         true},
        {"the date of the conversation's own latest message",
         message("1.0.5", sent("+491700000004", "e", local(5, 9))),
         {},
         true},
        {"a message met before", message("1.0.4", received("+491700000004", "d", local(5, 9))), {}, true},
    };
    // Writes every entry with its key, leading message, number, direction and date as one line, in
    // table order. Comparing two such lists therefore checks the contents and the ordering
    // together.
    const auto order = [](const ZQRSMS_ThreadTable& table) {
        QStringList all;
        for (const ZQRSMS_ThreadEntry& e : table.Entries())
            all << QStringList{e.key, e.messageID, e.number, e.sent ? "sent" : "received",
                               e.date.toString(Qt::ISODate)}
                       .join(u' ');
        return all;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZQRSMS_ThreadTable table;
        // Every case starts from a freshly built table. No callback is passed here, so the visits
        // collected below come from the added message alone.
        table.Build(before);
        QStringList visited;
        const std::optional<QStringList> changed =
            table.Add(c.added, {}, [&](const QString& id, const QString& key) { visited << id + " " + key; });
        if (c.wholePass) {
            EXPECT_FALSE(changed.has_value());
            // Without a value there is nothing to compare: the caller has to build the table anew,
            // so this test does not look at the table's state.
            continue;
        }
        // This has to stop the test on failure, because the next line reads the optional, which is
        // undefined when it holds no value.
        ASSERT_TRUE(changed.has_value());
        EXPECT_EQ(*changed, c.changed);
        // The reference is a second table built from the earlier messages with the new one at the
        // end.
        ZQRSMS_ThreadTable whole;
        QStringList visitedByWhole;
        whole.Build(before + QList<ZQRSMS_StoredMessage>{c.added}, {},
                    [&](const QString& id, const QString& key) {
                        // The whole pass reports the earlier messages too. Only the visits of the
                        // added one are comparable with what adding it alone reports.
                        if (id == c.added.id) visitedByWhole << id + " " + key;
                    });
        EXPECT_EQ(order(table), order(whole));
        // The order of the visits counts as well, which matters for the message that belongs to
        // two conversations.
        EXPECT_EQ(visited, visitedByWhole);
        // The table finds the conversations by their keys as before.
        for (const ZQRSMS_ThreadEntry& e : whole.Entries())
            EXPECT_EQ(table.Find(e.key) ? table.Find(e.key)->messageID : QString(), e.messageID);
    }
}

TEST(ThreadTable, AHiddenMessageEnteredAloneChangesNoConversationButItsNumberIsKnown) {
    // The same filter goes to the build and to both additions. A table filled under one filter and
    // extended under another would not match any whole pass.
    const auto draftsOnly = [](const ZQRSMS_StoredMessage& m) {
        return m.record.value(QRV_Framework_SMS_Type_Key).toLongLong() == QRV_Framework_SMS_Type_Draft;
    };
    ZQRSMS_ThreadTable table;
    table.Build({message("1.0.1", draft("+491701234567", "unfinished", local(2, 10)))}, draftsOnly);
    const auto hidden =
        table.Add(message("1.0.2", received("+491709999999", "Hi", local(2, 11))), draftsOnly);
    // A value with an empty list says that the table is still right as it stands, unlike a missing
    // value, which asks for a whole pass.
    ASSERT_TRUE(hidden.has_value());
    EXPECT_TRUE(hidden->isEmpty());
    EXPECT_EQ(table.Entries().size(), 1);
    // A later draft in national form joins the hidden message's number, as in a whole pass.
    const auto joined = table.Add(message("1.0.3", draft("01709999999", "later", local(2, 12))), draftsOnly);
    // No whole pass is needed here because the international number was noted before the national
    // form arrived. In the opposite order an existing key would have to change.
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(*joined, QStringList({"+491709999999"}));
    // The new draft is from 12 o'clock and the first one from 10, so its conversation moves to the
    // front.
    EXPECT_EQ(table.Entries().front().key, "+491709999999");
}

TEST(ThreadTable, StoredRecordsThatAreNoMessagesAreLoggedAndPassedOver) {
    // The store outlives a single test, so it is emptied first: a leftover message would break the
    // count below.
    emptyStore();
    store(received("+491701234567", "Hi", local(2, 10)));
    // The record has a text but no type, so it cannot be told whether it is a received message, a
    // sent one or a draft.
    QVariantMap stray{{QRV_Framework_SMS_UserData_Key, QStringLiteral("no type")}};
    store(stray);
    // The capture begins after both records are stored, so the log line found below comes from
    // reading.
    TestLogCapture log;
    const auto messages = ZQRSMS_ThreadTable::ReadStore();
    // The stray record does not end the reading or leave an empty place in the list. The check
    // must stop the test on failure, since taking the front of an empty list is undefined.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.front().record.value(QRV_Framework_SMS_UserData_Key).toString(), "Hi");
    EXPECT_TRUE((log.count(QStringLiteral("without a message type")) > 0));
    emptyStore();
}

// --- Status symbols
// ------------------------------------------------------------------------------------------

TEST(MessageStatus, TheSymbolColourAndToolTipFollowSendingAndDelivery) {
    const QColor red = ZQR_RedTextColor, green = ZQR_GreenTextColor, black = ZQR_BlackTextColor;
    // Mixes the two colours channel by channel, where f is the delivered share: 0 gives red, 1
    // gives green, and 2/3 leaves a third of the way to green.
    auto between = [&](double f) {
        return QColor::fromRgbF(float(red.redF() + (green.redF() - red.redF()) * f),
                                float(red.greenF() + (green.greenF() - red.greenF()) * f),
                                float(red.blueF() + (green.blueF() - red.blueF()) * f));
    };
    QVariantMap queued = sent("+491701234567", "q", local(2, 10));
    // A sent message without its sending date counts as still queued.
    queued.remove(QRV_Framework_SMS_Sent_Key);
    QVariantMap failedBeforeSending = queued;
    // The same queued message turns into a failed one through its count of failed attempts, and
    // the tool tip names that count, 3.
    failedBeforeSending.insert(QRV_Framework_SMS_SendFailCount_Key, qint64(3));
    // With no references there is no delivery report to wait for, so the message counts as
    // delivered as soon as it is sent.
    QVariantMap noReferences = sent("+491701234567", "n", local(2, 10));
    // In the list of references, -1 marks a delivered part. All parts must have it before the
    // state changes from waiting to delivered.
    QVariantMap delivered = sent("+491701234567", "d", local(2, 10), {qint64(-1), qint64(-1)});
    delivered.insert(QRV_Framework_SMS_DischargeTimestamp_Key, local(2, 10, 5));
    // One part is still waiting with reference 12, one has failed with -2 and one is delivered.
    // The failure outweighs the others. The fail count is set to 0 to show that the reference
    // alone is enough, and the tool tip then carries that 0.
    QVariantMap failedReport = sent("+491701234567", "f", local(2, 10), {qint64(12), qint64(-2), qint64(-1)});
    failedReport.insert(QRV_Framework_SMS_SendFailCount_Key, qint64(0));
    const struct {
        const char* name;
        QVariantMap message;
        ZQRSMS_MessageStatus::State state;
        char16_t symbol;
        QColor color;
        QString toolTip;
    } rows[] = {
        {"draft", draft("+491701234567", "x", local(2, 10)), ZQRSMS_MessageStatus::Draft, 0x270D, black,
         text(326)},
        {"queued", queued, ZQRSMS_MessageStatus::Queued, 0x2708, red, text(322)},
        {"failed before sending", failedBeforeSending, ZQRSMS_MessageStatus::Failed, 0x26A0, red,
         QRV_Format(text(325).toUtf8().constData(), 3)},
        {"sent, none delivered of three",
         sent("+491701234567", "w", local(2, 10), {qint64(12), qint64(13), qint64(14)}),
         ZQRSMS_MessageStatus::Waiting, 0x2713, red, text(324)},
        {"sent, two of three delivered",
         sent("+491701234567", "w", local(2, 10), {qint64(12), qint64(-1), qint64(-1)}),
         ZQRSMS_MessageStatus::Waiting, 0x2713, between(2.0 / 3.0), text(324)},
        {"sent, all delivered", delivered, ZQRSMS_MessageStatus::Delivered, 0x2713, green, text(323)},
        {"sent without references", noReferences, ZQRSMS_MessageStatus::Delivered, 0x2713, green, text(323)},
        {"a failed report, whatever the others say", failedReport, ZQRSMS_MessageStatus::Failed, 0x26A0, red,
         QRV_Format(text(325).toUtf8().constData(), 0)},
        {"received", received("+491701234567", "r", local(2, 10)), ZQRSMS_MessageStatus::None, 0, QColor(),
         QString()},
    };
    for (const auto& row : rows) {
        const ZQRSMS_MessageStatus status = ZQRSMS_MessageStatus::ForMessage(row.message);
        EXPECT_EQ(status.state, row.state) << row.name;
        EXPECT_EQ(status.symbol, row.symbol ? QChar(row.symbol) : QChar()) << row.name;
        // A received message has no status colour, so its row holds an invalid one and the
        // comparison is left out.
        if (row.color.isValid()) {
            // The tolerance absorbs the rounding of mixed colours, while the steps between the
            // delivered shares tested here stay far larger.
            EXPECT_NEAR(status.color.redF(), row.color.redF(), 0.01) << row.name;
            EXPECT_NEAR(status.color.greenF(), row.color.greenF(), 0.01) << row.name;
            EXPECT_NEAR(status.color.blueF(), row.color.blueF(), 0.01) << row.name;
        }
        EXPECT_EQ(status.toolTip, row.toolTip) << row.name;
        // If a localised text were missing, both sides above could be empty and still be equal.
        // This check makes such a gap fail for every state that has a tool tip.
        EXPECT_FALSE(status.toolTip.isEmpty() && row.state != ZQRSMS_MessageStatus::None) << row.name;
    }
    // The delivery date comes from the discharge timestamp, five minutes after sending here, and
    // not from the sending date.
    EXPECT_EQ(ZQRSMS_MessageStatus::ForMessage(delivered).deliveredDate, local(2, 10, 5));
}

// --- Dates
// ---------------------------------------------------------------------------------------------------

TEST(MessageDate, TodayAndYesterdayAreNamedAndOtherDaysWrittenOut) {
    // The current time is fixed at 15:00 on the 10th and passed in, so the result does not depend
    // on the day the test runs.
    const QDateTime now = local(10, 15);
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The short time format of some locales includes seconds, which the displayed date leaves out.
    format.remove(QLatin1String(":ss"));
    // Converts to local time first, because the last row holds its date in UTC while the expected
    // text shows the local time.
    auto shortTime = [&](const QDateTime& d) { return locale.toString(d.toLocalTime().time(), format); };
    // Calendar days decide, not spans of 24 hours. Midnight at the start of the 9th lies 39 hours
    // before the current time and is still yesterday, while one minute earlier, 23:59 on the 8th,
    // is written as a date.
    const struct {
        QDateTime date;
        QString day;
    } rows[] = {
        {local(10, 0, 1), text(5000)},
        {local(10, 14, 59), text(5000)},
        {local(9, 23, 59), text(5001)},
        {local(9, 0, 0), text(5001)},
        {local(8, 23, 59), locale.toString(QDate(2026, 3, 8), QLocale::ShortFormat)},
        {QDateTime(QDate(2025, 12, 24), QTime(18, 30)).toUTC(),
         locale.toString(QDate(2025, 12, 24), QLocale::ShortFormat)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ZQRSMS_MessageDisplay::FormatDate(row.date, now),
                  QRV_Format(text(5002).toUtf8().constData(), row.day, shortTime(row.date)))
            << row.date.toString(Qt::ISODate).toStdString();
    // If both words were the same text, the rows above could not tell today from yesterday.
    EXPECT_NE(text(5000), text(5001));
    // An invalid date gives a null string instead of the pattern with empty places in it.
    EXPECT_TRUE(ZQRSMS_MessageDisplay::FormatDate(QDateTime(), now).isNull());
}

} // namespace
