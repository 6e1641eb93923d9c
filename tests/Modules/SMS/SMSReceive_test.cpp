// Receiving, assembling and deleting SMS over the simulated modem: the bytes the modem receives, the
// records and messages in the store, and what stays in the modem's stores.
#include "Modules/SMS/SMSModemTestKit.h"

#include "Modules/SMS/QRV_Framework_SMS_Decode.h"
#include "Modules/SMS/QRV_Framework_SMS_Delete_ReceiveTime.h"
#include "Platform/Foundation/QRV_Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace SMSModemTestKit;

namespace {

const QByteArray kHello = "07919471227000F0040B919471123456F700003210522100004005E8329BFD06";

} // namespace

class SMSReceive : public SMSModemTest {};

TEST_F(SMSReceive, SetUpAsksForIndicationsWithoutBroadcastsAndReadsEveryStore) {
    ModemScenario s = smsScenario();
    s.smsMessages = {{QStringLiteral("ME"), 100, 0, kHello}};
    startModem(s);
    const auto commands = rig->sim().receivedCommands();
    EXPECT_TRUE(commands.contains("AT+CSMS=1"));
    EXPECT_TRUE(commands.contains("AT+CNMI=2,1,0,2"));
    // The last location of a store numbered from 1 is read too; reading stops once "used" were found.
    EXPECT_TRUE(commands.contains("AT+CMGR=100"));
    EXPECT_FALSE(commands.contains("AT+CMGR=101"));
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Messages) == 1; }));
    EXPECT_EQ(messages().front().value("TP-UD").toString(), "hello");
}

TEST_F(SMSReceive, FallsBackToDirectStatusReportsAndAcknowledgesThem) {
    ModemScenario s = smsScenario();
    s.overrides.append(ModemReplyRule::answer("AT+CNMI=2,1,0,2", {}, QStringLiteral("+CMS ERROR: 303")));
    startModem(s);
    EXPECT_TRUE(rig->sim().receivedCommands().contains("AT+CNMI=2,1,0,1"));
    rig->sim().clearReceivedCommands();
    rig->sim().deliverStatusReport("07911326060032F0060D0B911326880736F4111011719551401110117195714000");
    EXPECT_TRUE(rig->sim().waitForCommand("AT+CNMA", kWaitBoundMs));
    EXPECT_TRUE(waitUntil([&] { return !rig->node()->objectForKey("QRV SMS CDS").isValid(); }));
}

TEST_F(SMSReceive, AnIndicationReadsThatLocationOnceAndRefreshesTheCounts) {
    startModem();
    rig->sim().clearReceivedCommands();
    ASSERT_EQ(rig->sim().deliverSms("SM", kHello, 0, 7), 7);
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Messages) == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        const auto commands = rig->sim().receivedCommands();
        const auto read = commands.indexOf("AT+CMGR=7");
        return read >= 0 && commands.lastIndexOf("AT+CPMS?") > read;
    }));
    const QList<QByteArray> expected = {"AT+CMGF=0", "AT+CPMS=\"SM\"", "AT+CMGR=7"};
    const auto commands = rig->sim().receivedCommands();
    const auto first = commands.indexOf("AT+CMGF=0");
    ASSERT_GE(first, 0);
    EXPECT_EQ(commands.mid(first, 3), expected);
    EXPECT_GT(commands.lastIndexOf("AT+CPMS?"), commands.indexOf("AT+CMGR=7"));
    EXPECT_EQ(childCount(QRV_Framework_SMS_Storage_Raw), 1);
    const auto raws = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
    const auto raw = raws->GetNode(raws->GetChildrenKeys().front());
    EXPECT_EQ(raw->stringForKey("Source"), "SM:" + kIMSI);
    EXPECT_TRUE(QRV::equal(raw->objectForKey("Store Index"), 7));
    // The assembler files the message in the inbox after storing it: wait for that step too.
    const QString inboxEntry = "Inbox/" + messages().front().value("ID").toString();
    EXPECT_TRUE(waitUntil([&] {
        return QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Folders)->GetNode(inboxEntry) !=
               nullptr;
    }));

    // The same indication again: the location is read, and nothing new is stored.
    rig->sim().clearReceivedCommands();
    rig->sim().injectUnsolicited("+CMTI: \"SM\",7");
    ASSERT_TRUE(waitUntil([&] {
        const auto commands = rig->sim().receivedCommands();
        const auto read = commands.indexOf("AT+CMGR=7");
        return read >= 0 && commands.lastIndexOf("AT+CPMS?") > read;
    }));
    EXPECT_EQ(childCount(QRV_Framework_SMS_Storage_Raw), 1);
    EXPECT_EQ(childCount(QRV_Framework_SMS_Storage_Messages), 1);
}

TEST_F(SMSReceive, IndicationsInTheFormsModemsSendAreRead) {
    startModem();
    struct Row {
        const char* indication;
        int index;
    } rows[] = {{"+CMTI: \"SM\", 3", 3}, {"+CMTI: SM,4", 4}, {"+CMTI:\"sm\",005", 5}};
    int n = 0;
    for (const Row& row : rows) {
        ASSERT_EQ(rig->sim().deliverSms("SM", deliverPdu(QString::number(++n)), 0, row.index,
                                        ModemSimulator::Notify::Never),
                  row.index);
        rig->sim().injectUnsolicited(row.indication);
        EXPECT_TRUE(waitUntil([&] { return childCount(QRV_Framework_SMS_Storage_Messages) == n; }))
            << row.indication;
    }
}

TEST_F(SMSReceive, PartsArrivingThreeOneTwoMakeOneMessageInOrder) {
    startModem();
    rig->sim().deliverSms("SM", deliverPdu("three", 42, 3, 3));
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Raw) == 1; }));
    rig->sim().deliverSms("SM", deliverPdu("one ", 42, 3, 1));
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Raw) == 2; }));
    EXPECT_EQ(childCount(QRV_Framework_SMS_Storage_Messages), 0);
    rig->sim().deliverSms("SM", deliverPdu("two ", 42, 3, 2));
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Messages) == 1; }));
    const QVariantMap message = messages().front();
    EXPECT_EQ(message.value("TP-UD").toString(), "one two three");
    EXPECT_EQ(message.value("Raws").toList().size(), 3);
}

TEST_F(SMSReceive, ARestartBetweenPartsStillJoinsThemAndNothingIsDeletedBefore) {
    QRV_Framework_Preferences->setObject(qint64(0), "QRV SMS Delete Received: Default");
    startModem();
    const int three = rig->sim().deliverSms("SM", deliverPdu("three", 7, 3, 3));
    const int one = rig->sim().deliverSms("SM", deliverPdu("one ", 7, 3, 1));
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Raw) == 2; }));
    deletePass();
    EXPECT_TRUE(commandsWithPrefix("AT+CMGD").isEmpty());

    restartProgram();
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Raw) == 2; }));
    deletePass();
    EXPECT_TRUE(commandsWithPrefix("AT+CMGD").isEmpty());
    EXPECT_TRUE(simHolds("SM", three));
    EXPECT_TRUE(simHolds("SM", one));

    const int two =
        rig->sim().deliverSms("SM", deliverPdu("two ", 7, 3, 2), 0, -1, ModemSimulator::Notify::Never);
    rig->sim().injectUnsolicited("+CMTI: \"SM\"," + QByteArray::number(two));
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Messages) == 1; }));
    EXPECT_EQ(messages().front().value("TP-UD").toString(), "one two three");

    // Once the message is saved, its three PDUs go, highest location first.
    deletePass();
    QList<int> locations{one, two, three};
    std::sort(locations.begin(), locations.end(), std::greater<int>());
    QList<QByteArray> expected;
    for (const int location : locations)
        expected.append("AT+CMGD=" + QByteArray::number(location));
    EXPECT_EQ(commandsWithPrefix("AT+CMGD"), expected);
    EXPECT_FALSE(simHolds("SM", one));
    EXPECT_EQ(childCount(QRV_Framework_SMS_Storage_Raw), 0);
    EXPECT_EQ(childCount(QRV_Framework_SMS_Storage_Messages), 1);
}

TEST_F(SMSReceive, PartsOfDifferentAlphabetsJoinTheirTexts) {
    startModem();
    rig->sim().deliverSms("SM", deliverPdu(QStringLiteral("Grüße "), 9, 2, 1, 8));
    rig->sim().deliverSms("SM", deliverPdu(QStringLiteral("ABC"), 9, 2, 2, 4));
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Messages) == 1; }));
    EXPECT_EQ(messages().front().value("TP-UD").toString(), QStringLiteral("Grüße ABC"));
}

TEST_F(SMSReceive, ALocationOverwrittenBehindTheProgramsBackIsNotDeleted) {
    QRV_Framework_Preferences->setObject(qint64(0), "QRV SMS Delete Received: Default");
    startModem();
    const int kept = rig->sim().deliverSms("SM", deliverPdu("mine"));
    const int reused = rig->sim().deliverSms("SM", deliverPdu("also mine"));
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Messages) == 2; }));
    const QByteArray other = deliverPdu("someone else's");
    rig->sim().modifyState([&](ModemSimulatorState& s) { s.smsStorage("SM")->location(reused).pdu = other; });
    deletePass();
    EXPECT_EQ(commandsWithPrefix("AT+CMGD"), (QList<QByteArray>{"AT+CMGD=" + QByteArray::number(kept)}));
    EXPECT_TRUE(simHolds("SM", reused));
    EXPECT_EQ(rig->sim().state().smsStorage("SM")->location(reused).pdu, other);
    EXPECT_EQ(childCount(QRV_Framework_SMS_Storage_Raw), 0);
    EXPECT_EQ(childCount(QRV_Framework_SMS_Storage_Messages), 2);
}

TEST_F(SMSReceive, AnUndecodablePDUIsKeptInTheFileAndLeavesTheModem) {
    QRV_Framework_Preferences->setObject(qint64(0), "QRV SMS Delete Received: Default");
    startModem();
    const int index = rig->sim().deliverSms("SM", "0004");
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Raw) == 1; }));
    // The modem's copy may go once the assembler found the PDU undecodable: on busy cores its pass can
    // come after the record is stored, so one is run to its end first.
    ASSERT_TRUE(assemblerPass());
    deletePass();
    EXPECT_EQ(commandsWithPrefix("AT+CMGD"), (QList<QByteArray>{"AT+CMGD=" + QByteArray::number(index)}));
    EXPECT_EQ(childCount(QRV_Framework_SMS_Storage_Messages), 0);
}

// Junk stays in "Raw Messages" (and in the file) and every pass meets it again: it is told of once, when
// it arrives, not again at every later pass; so is a part that came twice with different contents.
TEST_F(SMSReceive, JunkAndASecondCopyOfAPartAreToldOnceNotAtEveryPass) {
    TestLogCapture log;
    startModem();
    for (const QByteArray& pdu :
         {QByteArray("0004"), QByteArray("000400"), deliverPdu(QStringLiteral("one"), 9, 2, 1),
          deliverPdu(QStringLiteral("uno"), 9, 2, 1)})
        ASSERT_GE(rig->sim().deliverSms("SM", pdu), 0);
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Raw) == 4; }));
    for (int pass = 0; pass < 3; ++pass)
        ASSERT_TRUE(assemblerPass());
    EXPECT_EQ(log.messages(QRV_Log_Error).filter(QStringLiteral("Undecodable SMS")).size(), 2)
        << qPrintable(log.messages(QRV_Log_Error).join("\n"));
    EXPECT_EQ(log.messages(QRV_Log_Error).filter(QStringLiteral("Duplicate part of multipart SMS")).size(), 1)
        << qPrintable(log.messages(QRV_Log_Error).join("\n"));
}

// A PDU carries the sender's number and the text (one-time codes, private messages), and the log file is
// kept and sent with problem reports: what the engine logs of a message it cannot read, join or take for a
// status report names the fault, the store and the index, but holds neither. Only the debug levels (the
// calls and the modem's traffic) show contents.
TEST_F(SMSReceive, WhatIsLoggedOfUnreadableMessagesHoldsNoNumberAndNoText) {
    TestLogCapture log;
    ModemScenario s = smsScenario();
    // Status reports handed over directly ("+CDS:"), so one that is none reaches the assembler as it came.
    s.overrides.append(ModemReplyRule::answer("AT+CNMI=2,1,0,2", {}, QStringLiteral("+CMS ERROR: 303")));
    startModem(s);
    // The sender +491762198765 as the PDU holds it (semi-octets swapped).
    const QByteArray sender = "0C919471269178"
                              "56";
    // "hello" with a user-data length past its end: undecodable.
    const QByteArray undecodable = "0004" + sender + "0000" + "32105221000040" + "09" + "E8329BFD06";
    const int index = rig->sim().deliverSms("SM", undecodable);
    ASSERT_GE(index, 0);
    // Two different first parts of one message: it cannot be joined.
    ASSERT_GE(rig->sim().deliverSms("SM", deliverPdu(QStringLiteral("Your code 4711"), 9, 2, 1, 8, sender)),
              0);
    ASSERT_GE(rig->sim().deliverSms("SM", deliverPdu(QStringLiteral("Meet Anna"), 9, 2, 1, 8, sender)), 0);
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Raw) == 3; }));
    ASSERT_TRUE(assemblerPass());
    // A message handed over with the sender's name from the phonebook and no PDU after it.
    rig->sim().injectUnsolicited(QList<QByteArray>{"+CMT: \"Anna Meier\",24", "hello +491762198765"}, 0);
    // A message that is no status report, handed over as one.
    rig->sim().deliverStatusReport(deliverPdu(QStringLiteral("Your code 4711"), -1, 1, 1, 8, sender));
    ASSERT_TRUE(log.waitFor(QStringLiteral("Not a status report"), kWaitBoundMs));
    ASSERT_TRUE(log.waitFor(QStringLiteral("cannot be read"), kWaitBoundMs));

    QStringList logged;
    for (const QRV_Framework_Log_Entry& entry : log.entries())
        if (entry.level != QRV_Log_Calls && entry.level != QRV_Log_ATCommands) logged.append(entry.message);
    const QString text = logged.join(u'\n');
    for (const char* content : {"1762198765", "7126917856", "Your", "4711", "Meet", "Anna", "Meier", "hello",
                                "E8329BFD06", "0059006F00750072"})
        EXPECT_FALSE(text.contains(QLatin1String(content), Qt::CaseInsensitive)) << content << "\n"
                                                                                 << qPrintable(text);
    // Each fault is still named, with what finds the record.
    const QString undecodableLine = logged.filter(QStringLiteral("Undecodable SMS")).value(0);
    EXPECT_TRUE(undecodableLine.contains(QStringLiteral("store SM, index %1,").arg(index)))
        << qPrintable(text);
    EXPECT_TRUE(undecodableLine.contains(QStringLiteral("25 octets, first octet 04 (SMS-DELIVER)")))
        << qPrintable(text);
    EXPECT_EQ(
        logged
            .filter(QStringLiteral("Duplicate part of multipart SMS reference 9 of 2 parts: part 1 came as "))
            .size(),
        1)
        << qPrintable(text);
    EXPECT_EQ(logged.filter(QStringLiteral("Not a PDU: 19 characters, not hexadecimal at 1")).size(), 1)
        << qPrintable(text);
    EXPECT_EQ(logged
                  .filter(QStringLiteral(
                      "Not a status report (handed over directly, 48 octets, first octet 00 (SMS-DELIVER))"))
                  .size(),
              1)
        << qPrintable(text);
}

// The report: reference 13, recipient +31628870634, status 0 (delivered), discharged 2011-01-11.
const QByteArray kStatusReport = "07911326060032F0060D0B911326880736F4111011719551401110117195714000";

TEST_F(SMSReceive, AVerifiedStatusReportMarksTheMatchingSentMessageDelivered) {
    startModem();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Row {
        const char* name;
        qint64 reference;
        const char* recipient;
        QString imsi;
        QDateTime sent;
        bool delivered;
    } rows[] = {
        {"matching", 13, "+31628870634", kIMSI, now, true},
        {"national form of the recipient", 13, "0628870634", kIMSI, now, true},
        {"another reference", 14, "+31628870634", kIMSI, now, false},
        {"another recipient", 13, "+31628870999", kIMSI, now, false},
        {"another SIM", 13, "+31628870634", QStringLiteral("262010000000001"), now, false},
        {"sent long ago", 13, "+31628870634", kIMSI, now.addDays(-30), false},
    };
    QStringList ids;
    for (const Row& row : rows) {
        QVariantMap message{{"Type", qint64(2)},
                            {"Message References", QVariantList{qint64(12), row.reference}},
                            {"TP-DA", QVariantMap{{"Number", QString::fromLatin1(row.recipient)}}},
                            {"QRV Send IMSI", row.imsi},
                            {"Sending completed", row.sent}};
        ids.append(QRV_Framework_SMS_StoreMessage(message));
    }
    ASSERT_GE(rig->sim().deliverStatusReport(kStatusReport), 1);
    ASSERT_TRUE(waitUntil([&] {
        return QRV_Framework_SMS_GetMessage(ids.front())
                   ->objectForKey("Message References")
                   .toList()
                   .value(1) == QVariant(qint64(-1));
    }));
    const auto decoded = QRV_Framework_SMS_Decode(QByteArray::fromHex(kStatusReport));
    ASSERT_TRUE(decoded);
    const QDateTime discharged = decoded->value("TP-DT").toDateTime();
    ASSERT_TRUE(discharged.isValid());
    for (int i = 0; i < ids.size(); ++i) {
        const auto message = QRV_Framework_SMS_GetMessage(ids[i]);
        const QVariantList references = message->objectForKey("Message References").toList();
        EXPECT_TRUE(QRV::equal(references.value(0), qint64(12))) << rows[i].name;
        EXPECT_TRUE(QRV::equal(references.value(1), rows[i].delivered ? qint64(-1) : rows[i].reference))
            << rows[i].name;
        EXPECT_EQ(message->objectForKey("TP-DT").toDateTime(), rows[i].delivered ? discharged : QDateTime())
            << rows[i].name;
    }
}

// A report stays in "Raw Messages" until the next delete pass takes it from the modem, and every pass of
// the assembler meets it again: a pass that finds nothing new leaves the file alone, while a report that
// changes a sent message is written.
TEST_F(SMSReceive, AStatusReportStillInTheModemIsWrittenWhenItChangesAMessageNotAtEveryPass) {
    startModem();
    const auto sentTo31628870634 = [](qint64 reference) {
        QVariantMap message{{"Type", qint64(2)},
                            {"Message References", QVariantList{reference}},
                            {"TP-DA", QVariantMap{{"Number", QStringLiteral("+31628870634")}}},
                            {"QRV Send IMSI", kIMSI},
                            {"Sending completed", QDateTime::currentDateTimeUtc()}};
        return QRV_Framework_SMS_StoreMessage(message);
    };
    const QString delivered = sentTo31628870634(13);
    const QString failed = sentTo31628870634(14);
    const auto referenceOf = [](const QString& id) {
        return QRV_Framework_SMS_GetMessage(id)->objectForKey("Message References").toList().value(0);
    };
    // The pass a change of the raw records starts, run on the assembler's own thread.
    const auto assemblerPass = [] {
        const auto assembler = QRV_Framework_Module_SMS_Assemble::Instance();
        const auto done = std::make_shared<std::atomic<bool>>(false);
        assembler->QRV_Framework_Thread_Invoke([self = assembler.get(), done] {
            self->RunPass();
            *done = true;
        });
        return waitUntil([&] { return done->load(); });
    };
    const QString write = QStringLiteral("performing save to");
    TestLogCapture log;

    const int location = rig->sim().deliverStatusReport(kStatusReport);
    ASSERT_GE(location, 0);
    ASSERT_TRUE(waitUntil([&] { return QRV::equal(referenceOf(delivered), qint64(-1)); }));
    ASSERT_TRUE(waitUntil(everythingSaved));
    QRV_Framework_SMS_Save_Wait();
    const int writes = log.count(write);
    ASSERT_GE(writes, 1);

    ASSERT_TRUE(assemblerPass());
    EXPECT_FALSE(log.waitFor(write, 3500, writes + 1)) << "written again though nothing changed";
    EXPECT_TRUE(QRV::equal(referenceOf(delivered), qint64(-1)));
    EXPECT_TRUE(simHolds("SR", location));
    EXPECT_EQ(childCount(QRV_Framework_SMS_Storage_Raw), 1);

    // Reference 14 failed (status 0x41): the pass of its arrival meets the first report again too.
    const QByteArray failedReport = "07911326060032F0060E0B911326880736F4111011719551401110117195714041";
    ASSERT_GE(rig->sim().deliverStatusReport(failedReport), 0);
    ASSERT_TRUE(waitUntil([&] { return QRV::equal(referenceOf(failed), qint64(-2)); }));
    EXPECT_TRUE(log.waitFor(write, 5000, writes + 1));
    EXPECT_TRUE(waitUntil(everythingSaved));
    EXPECT_TRUE(QRV::equal(referenceOf(delivered), qint64(-1)));
}

TEST_F(SMSReceive, TheSIMStoreIsReadOnceTheIMSIThatNamesItIsKnown) {
    ModemScenario s = smsScenario();
    s.smsMessages = {{QStringLiteral("SM"), 5, 0, kHello}};
    // The SIM answers its IMSI late, after the receive thread has found the SIM ready.
    s.overrides.append(ModemReplyRule::delay("AT+CIMI", 1500));
    startModem(s);
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Messages) == 1; }));
    const auto raws = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
    EXPECT_EQ(raws->GetNode(raws->GetChildrenKeys().front())->stringForKey("Source"), "SM:" + kIMSI);
    EXPECT_EQ(rig->sim().receivedCommands().count("AT+CMGR=5"), 1);
}

TEST_F(SMSReceive, DeletingAMessageTakesItsPDUFromTheModemOnlyWhenNoFolderHoldsIt) {
    startModem();
    const int kept = rig->sim().deliverSms("SM", deliverPdu("in two folders"));
    const int gone = rig->sim().deliverSms("SM", deliverPdu("only in the inbox"));
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Messages) == 2; }));
    ASSERT_TRUE(waitUntil([] {
        const auto inbox = QRV_Framework_SMS_GetFolder("Inbox");
        return inbox && inbox->GetChildCount() == 2;
    }));
    QString inTwo, inOne;
    for (const QVariantMap& message : messages())
        (message.value("TP-UD") == QVariant("in two folders") ? inTwo : inOne) =
            message.value("ID").toString();
    const auto folder = QRV_Framework_SMS_CreateNewFolder();
    QRV_Framework_SMS_Folders::AddMessage_toFolder(inTwo, folder->GetNodeName());

    // Without preferences the PDUs would stay a minute; the user's deletion lets them go at once.
    EXPECT_FALSE(QRV_Framework_SMS_DeleteMessage(inTwo, "Inbox"));
    EXPECT_TRUE(QRV_Framework_SMS_DeleteMessage(inOne, "Inbox"));
    EXPECT_TRUE(QRV_Framework_SMS_GetMessage(inTwo));
    EXPECT_FALSE(QRV_Framework_SMS_GetMessage(inOne));
    EXPECT_TRUE(folder->hasChild(inTwo));
    EXPECT_EQ(QRV_Framework_SMS_GetFolder("Inbox")->GetChildCount(), 0);
    deletePass();
    EXPECT_EQ(commandsWithPrefix("AT+CMGD"), (QList<QByteArray>{"AT+CMGD=" + QByteArray::number(gone)}));
    EXPECT_TRUE(simHolds("SM", kept));
    EXPECT_EQ(childCount(QRV_Framework_SMS_Storage_Raw), 1);
}

// The application deletes a message and asks for a pass at once, while the deletion is not saved yet: the
// pass waits for that save and the PDU leaves the modem in it.
TEST_F(SMSReceive, AMessageTheUserDeletesLeavesTheModemInThePassAfterItsSave) {
    startModem();
    const int index = rig->sim().deliverSms("SM", deliverPdu("read and deleted"));
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Messages) == 1; }));
    const QString id = messages().front().value("ID").toString();
    ASSERT_TRUE(waitUntil([&] {
        const auto inbox = QRV_Framework_SMS_GetFolder("Inbox");
        return inbox && inbox->hasChild(id);
    }));
    ASSERT_TRUE(QRV_Framework_SMS_DeleteMessage(id, "Inbox"));
    QRV_Framework_SMS_Delete_PerformDelete(rig->node());
    EXPECT_TRUE(waitUntil([&] { return !simHolds("SM", index); }));
    EXPECT_TRUE(commandsWithPrefix("AT+CMGD").contains("AT+CMGD=" + QByteArray::number(index)));
    // The raw record goes once the modem has answered the delete, a moment after the simulator dropped it.
    EXPECT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Raw) == 0; }));
}

// After a start, the assembler decodes the records it loaded again; that in-memory form is no change of
// the file, so an undecodable PDU and a status report whose time has come still leave the modem at the
// next pass, with no save in between.
TEST_F(SMSReceive, RecordsDecodedAfterAStartAreNotHeldBackAsUnsaved) {
    QRV_Framework_Preferences->setObject(qint64(1), "QRV SMS Delete Received: Default");
    startModem();
    const int undecodable = rig->sim().deliverSms("SM", "0004");
    const int report = rig->sim().deliverStatusReport(kStatusReport);
    ASSERT_GE(undecodable, 0);
    ASSERT_GE(report, 0);
    ASSERT_TRUE(waitUntil([&] {
        const auto a = rawAt("SM", undecodable);
        const auto b = rawAt("SR", report);
        return a && b && a->objectForKey("Raw Delete Time").isValid() &&
               b->objectForKey("Raw Delete Time").isValid();
    }));

    restartProgram(false);
    QList<QRV_Framework_StorageRef> records;
    ASSERT_TRUE(waitUntil([&] {
        records = {rawAt("SM", undecodable), rawAt("SR", report)};
        return records[0] && records[1] && records[0]->objectForKey("Decoded").isValid() &&
               records[1]->objectForKey("Decoded").isValid();
    }));
    QDateTime due;
    for (const auto& record : records) {
        EXPECT_FALSE(record->_DirtyElements()) << record->GetNodeName().toStdString();
        due = std::max(due, record->objectForKey("Raw Delete Time").toDateTime());
    }
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentDateTimeUtc() > due; }));
    QRV_Framework_SMS_Delete_PerformDelete(rig->node());
    EXPECT_TRUE(waitUntil([&] { return !simHolds("SM", undecodable) && !simHolds("SR", report); }));
}

class SMSIncomplete : public SMSModemTest {
protected:
    void TearDown() override {
        SMSModemTest::TearDown();
        QRV_Clock::install(nullptr);
    }
    QVariantMap onlyMessage() {
        const QList<QVariantMap> all = messages();
        return all.size() == 1 ? all.front() : QVariantMap();
    }

    std::shared_ptr<QRV_ManualClock> clock =
        std::make_shared<QRV_ManualClock>(QDateTime::currentDateTimeUtc());
};

TEST_F(SMSIncomplete, PartsWhoseLastPartNeverComesBecomeAReadableMessageThatALatePartCompletes) {
    startModem();
    QRV_Clock::install(clock);
    const int one = rig->sim().deliverSms("SM", deliverPdu("one ", 5, 3, 1));
    const int two = rig->sim().deliverSms("SM", deliverPdu("two ", 5, 3, 2));
    ASSERT_TRUE(waitUntil([&] {
        const auto a = rawAt("SM", one);
        const auto b = rawAt("SM", two);
        return a && b && a->boolForKey("Processed") && b->boolForKey("Processed");
    }));
    // Waiting is right for a day or two: the parts stay, nothing is shown.
    clock->advance(qint64(QRV_Framework_SMS_IncompleteAfterDays) * 24 * 3600 * 1000 - 60000);
    ASSERT_TRUE(assemblerPass());
    EXPECT_EQ(childCount(QRV_Framework_SMS_Storage_Messages), 0);
    EXPECT_FALSE(rawAt("SM", one)->objectForKey("Raw Delete Time").isValid());

    // Then what came is a message of its own, marked incomplete, in the inbox.
    clock->advance(120000);
    ASSERT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Messages) == 1; }));
    QVariantMap message = onlyMessage();
    EXPECT_EQ(message.value("TP-UD").toString(), "one two ");
    EXPECT_TRUE(QRV::equal(message.value("QRV Missing Parts"), QVariantList{qint64(3)}));
    const QString id = message.value("ID").toString();
    EXPECT_TRUE(waitUntil([&] {
        const auto inbox = QRV_Framework_SMS_GetFolder("Inbox");
        return inbox && inbox->hasChild(id);
    }));

    // Its parts have been in the SIM for days: storing the message asks for the pass that takes them out,
    // which waits for the message to be saved.
    ASSERT_TRUE(saveNow());
    EXPECT_TRUE(waitUntil([&] { return !simHolds("SM", one) && !simHolds("SM", two); }));
    EXPECT_TRUE(waitUntil([] { return childCount(QRV_Framework_SMS_Storage_Raw) == 0; }));

    // The last part, days late, still joins it.
    const int three = rig->sim().deliverSms("SM", deliverPdu("three", 5, 3, 3));
    ASSERT_GE(three, 0);
    ASSERT_TRUE(waitUntil([&] { return !onlyMessage().contains("QRV Missing Parts"); }))
        << QVariant(messages().value(0)).toString().toStdString();
    message = onlyMessage();
    EXPECT_EQ(message.value("ID").toString(), id);
    EXPECT_EQ(message.value("TP-UD").toString(), "one two three");
    EXPECT_EQ(message.value("Raws").toList().size(), 3);
    EXPECT_FALSE(message.contains("QRV Part Texts"));
}

// A modem that hands a message over ("+CMT:", class 0 or under AT+CNMI mt 2) instead of storing it: the
// message is stored and shown like any other, and acknowledged when the modem took phase 2+.
TEST_F(SMSReceive, AMessageTheModemHandsOverIsStoredShownAndAcknowledgedWhereThePhaseAsks) {
    QRV_Framework_Preferences->setObject(qint64(0), "QRV SMS Delete Received: Default");
    struct Row {
        const char* name;
        bool phase2Plus;
        QString text;
    } rows[] = {{"phase 2+", true, QStringLiteral("flash")}, {"phase 2", false, QStringLiteral("pushed")}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModemScenario s = smsScenario();
        if (!row.phase2Plus)
            s.overrides.append(ModemReplyRule::answer("AT+CSMS=1", {}, QStringLiteral("ERROR")));
        startModem(s);
        rig->sim().clearReceivedCommands();
        ASSERT_TRUE(rig->sim().deliverDirectSms(deliverPdu(row.text)));
        // A stored message after it: once that one is read, the handed-over one has been dealt with.
        const int after = rig->sim().deliverSms("SM", deliverPdu(row.text + " too"));
        ASSERT_TRUE(rig->sim().waitForCommand("AT+CMGR=" + QByteArray::number(after), kWaitBoundMs));
        QString id;
        QString afterID;
        ASSERT_TRUE(waitUntil([&] {
            for (const QVariantMap& message : messages()) {
                if (message.value("TP-UD") == QVariant(row.text)) id = message.value("ID").toString();
                if (message.value("TP-UD") == QVariant(row.text + " too"))
                    afterID = message.value("ID").toString();
            }
            return !id.isEmpty() && !afterID.isEmpty();
        }));
        EXPECT_TRUE(waitUntil([&] {
            const auto inbox = QRV_Framework_SMS_GetFolder("Inbox");
            return inbox && inbox->hasChild(id);
        }));
        // The stored one's PDU is marked to go just after its message is stored: the pass below takes it
        // out of the modem.
        EXPECT_TRUE(waitUntil([&] {
            const auto after = QRV_Framework_SMS_GetMessage(afterID);
            const QString rawID =
                after ? after->objectForKey("Raws").toList().value(0).toString() : QString();
            const auto raw = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw)->GetNode(rawID);
            return raw && raw->objectForKey(QRV_Framework_SMS_Raw_DeleteTime_Key).isValid();
        }));
        EXPECT_EQ(rig->sim().receivedCommands().count("AT+CNMA"), row.phase2Plus ? 1 : 0);
        EXPECT_EQ(rig->sim().state().unacknowledged, 0);
        const QString rawID =
            QRV_Framework_SMS_GetMessage(id)->objectForKey("Raws").toList().value(0).toString();
        const auto raw = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw)->GetNode(rawID);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->stringForKey("Source"), "SM:" + kIMSI);
        EXPECT_FALSE(raw->objectForKey("Store Index").isValid());

        // In no store, its record goes at the next pass without a command to the modem.
        rig->sim().clearReceivedCommands();
        deletePass();
        EXPECT_FALSE(QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw)->hasChild(rawID));
        EXPECT_EQ(commandsWithPrefix("AT+CMGD"), (QList<QByteArray>{"AT+CMGD=" + QByteArray::number(after)}));
        EXPECT_TRUE(QRV_Framework_SMS_GetMessage(id));
        stopModem();
    }
}

// A modem that got no acknowledgement in time switches message routing off by itself (27.005: "+CNMI"
// mode 0) and refuses the late "AT+CNMA": the routing the set-up chose is asked for again after it, so
// later messages are still handed over. An acknowledgement the modem takes changes nothing.
TEST_F(SMSReceive, AnAcknowledgementTheModemRefusesIsFollowedByTheRoutingAgain) {
    const QByteArray report = "07911326060032F0060D0B911326880736F4111011719551401110117195714000";
    struct Row {
        const char* name;
        const char* answer; // to "AT+CNMA"; none: the modem takes it
        bool statusReport;  // a status report handed over ("+CDS:"), else a message ("+CMT:")
    } rows[] = {
        {"message, ERROR", "ERROR", false},      {"message, +CMS ERROR: 340", "+CMS ERROR: 340", false},
        {"message, taken", nullptr, false},      {"status report, ERROR", "ERROR", true},
        {"status report, taken", nullptr, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModemScenario s = smsScenario();
        // Status reports handed over with their PDU: a modem that does not store them.
        if (row.statusReport)
            s.overrides.append(
                ModemReplyRule::answer("AT+CNMI=2,1,0,2", {}, QStringLiteral("+CMS ERROR: 303")));
        if (row.answer)
            s.overrides.append(ModemReplyRule::answer("AT+CNMA", {}, QString::fromLatin1(row.answer)));
        const QByteArray routing = row.statusReport ? "AT+CNMI=2,1,0,1" : "AT+CNMI=2,1,0,2";
        startModem(s);
        ASSERT_TRUE(rig->sim().receivedCommands().contains(routing));
        rig->sim().clearReceivedCommands();
        if (row.statusReport)
            ASSERT_GE(rig->sim().deliverStatusReport(report), 0);
        else
            ASSERT_TRUE(rig->sim().deliverDirectSms(deliverPdu(QStringLiteral("flash"))));
        ASSERT_TRUE(rig->sim().waitForCommand("AT+CNMA", kWaitBoundMs));
        // The thread that acknowledges has done all it does about it.
        ASSERT_TRUE(idle(row.statusReport
                             ? QRV_Framework_ThreadRef(QRV_Framework_Module_SMS_Assemble::Instance())
                             : receive));
        const QList<QByteArray> commands = rig->sim().receivedCommands();
        if (row.answer) {
            EXPECT_EQ(commands.count(routing), 1) << commands.join(' ').toStdString();
            EXPECT_GT(commands.indexOf(routing), commands.indexOf("AT+CNMA"));
        } else {
            EXPECT_FALSE(commands.contains(routing)) << commands.join(' ').toStdString();
        }
        stopModem();
    }
}

// A modem of two ports may hand a message or an indication to its modem port: it is stored like one on
// the application port, and a message handed over is acknowledged once, on the application port.
TEST_F(SMSReceive, WhatTheModemPortCarriesIsStoredAndAcknowledgedOnce) {
    ModemScenario s = smsScenario();
    s.ports = 2;
    startModem(s);
    rig->sim().clearReceivedCommands();
    const QByteArray pdu = deliverPdu(QStringLiteral("via the modem port"));
    const int length = ModemCommandInterpreter::tpduLength(pdu);
    ASSERT_GT(length, 0);
    rig->sim().injectUnsolicited(QList<QByteArray>{"+CMT: ," + QByteArray::number(length), pdu}, 1);
    // A stored message indicated there after it: once that one is read, the first has been dealt with.
    const int after = rig->sim().deliverSms("SM", deliverPdu(QStringLiteral("indicated there")), 0, -1,
                                            ModemSimulator::Notify::Never);
    ASSERT_GE(after, 0);
    rig->sim().injectUnsolicited("+CMTI: \"SM\"," + QByteArray::number(after), 1);
    ASSERT_TRUE(rig->sim().waitForCommand("AT+CMGR=" + QByteArray::number(after), kWaitBoundMs));
    QStringList texts;
    ASSERT_TRUE(waitUntil([&] {
        texts.clear();
        for (const QVariantMap& message : messages())
            texts << message.value("TP-UD").toString();
        texts.sort();
        return texts.size() == 2;
    }));
    EXPECT_EQ(texts, (QStringList{"indicated there", "via the modem port"}));
    EXPECT_EQ(rig->sim().receivedCommands(0).count("AT+CNMA"), 1);
    EXPECT_EQ(rig->sim().receivedCommands(1).count("AT+CNMA"), 0);
}
