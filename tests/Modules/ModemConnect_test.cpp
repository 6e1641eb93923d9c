// The connect thread over the modem simulator and its PPP peer, as the application sees it in the modem
// node: the transitions of the progress (questions, refusals, no network), a full connection to 12 with
// its statistics and back to 0, the held disconnect, the PDP context chosen and the dial string, a dial
// the modem refuses, a refused authentication, what reaches the privileged service and the node, and a
// disconnect-all of two connected modems.
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Invocation.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformPPP.h"

#include "support/ConnectTestRig.h"
#include "support/TestLogCapture.h"

#include <QtCore/QDateTime>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// A connect request from the rig's caller thread; the completion counts its runs.
struct ConnectCall {
    // Shared with the completion, which may still run after the helper that made this call has
    // returned. The count is atomic because the completion and the waiting test can be on
    // different threads.
    std::shared_ptr<std::atomic<int>> completions = std::make_shared<std::atomic<int>>(0);
    // Stays empty when no request could be made; the completion is still expected to run in that
    // case.
    std::optional<QVariantMap> sent;
};

// The request is made on the caller thread, because the completion is expected back on the thread
// that asked. The body captures locals by reference, so run() must be done with it before this
// function returns.
ConnectCall connectFrom(ConnectTestRig& rig, const std::optional<QVariantMap>& profile, int modem = 0) {
    ConnectCall call;
    // The completion captures this copy by value and so keeps the counter alive by itself;
    // capturing the local call instead would leave it with a dangling reference.
    auto count = call.completions;
    rig.caller()->run([&] {
        call.sent = QRV_Framework_Connect(rig.node(modem), profile, [count](const QVariant&) { ++*count; });
    });
    return call;
}

// Counterpart of connectFrom with its own counter, so a test can tell the completion of the
// disconnect from that of the connect. The reason is what the tests later look for in the closed
// statistics record.
ConnectCall disconnectFrom(ConnectTestRig& rig, int reason, int modem = 0) {
    ConnectCall call;
    auto count = call.completions;
    rig.caller()->run([&] {
        call.sent = QRV_Framework_Disconnect(
            rig.node(modem), [count](const QVariant&) { ++*count; }, reason);
    });
    return call;
}

// A missing or invalid value gives an empty map, so tests that look up a number in it pass -1 as
// the default to tell "not there" from a real 0.
QVariantMap nodeMap(ConnectTestRig& rig, const QString& key, int modem = 0) {
    return rig.node(modem)->objectForKey(key).toMap();
}

// The commands of the port that begin with the prefix (test forms "...=?" left out).
QList<QByteArray> commandsOn(ModemSimulator& sim, int port, const QByteArray& prefix) {
    // Keeps the order of the command log, so comparing with a one-element list also proves that
    // the command was sent exactly once. In these tests the set-up commands are looked up on port
    // 0 and the dial on port 1.
    QList<QByteArray> found;
    for (const auto& entry : sim.commandLog())
        if (entry.port == port && entry.line.startsWith(prefix) && !entry.line.endsWith("=?"))
            found.append(entry.line);
    return found;
}

// A time-out gives false and does not fail the test by itself, so the result has to be wrapped in
// ASSERT or EXPECT.
bool eventually(const std::function<bool()>& predicate, int timeoutMs = 20000) {
    return webEventually(predicate, timeoutMs);
}

// One connection followed through its whole life: the connect to 12, the commands and node values
// it leaves, the running samples, then the disconnect. The later steps build on the earlier ones,
// so the waits are ASSERTs.
TEST(ModemConnect, StartsAtErrorAndConnectsToTwelveWithStatisticsAndBackToZero) {
    ConnectTestRig rig;
    QString error;
    ASSERT_TRUE(rig.start(&error)) << error.toStdString();
    // A modem whose node has no web status reads "Error" from the start, and a connect is taken there.
    ASSERT_TRUE(rig.waitForProgress(-1));
    EXPECT_EQ(rig.node()->objectForKey(QRV_Framework_Connect_Thread_Key).isValid(), true);

    const ConnectCall call = connectFrom(rig, rig.profile());
    ASSERT_TRUE(call.sent.has_value());
    ASSERT_TRUE(rig.waitForProgress(12)) << rig.progress();
    // Checks the steps passed on the way and not just the end: a wait for 12 alone would also
    // succeed if a step had been skipped.
    EXPECT_TRUE(rig.waitForSequence({-1, 3, 4, 5, 6, 7, 8, 9, 10, 12}));
    EXPECT_TRUE(eventually([&] { return *call.completions == 1; }))
        << "the connect completes when the link is up";

    // Dialled on the modem port with the context the modem had free, after attaching and defining it.
    EXPECT_EQ(commandsOn(rig.sim(), 1, "ATD"), QList<QByteArray>{"ATD*99***2#"});
    EXPECT_EQ(commandsOn(rig.sim(), 0, "AT+CGDCONT="), QList<QByteArray>{"AT+CGDCONT=2,\"IP\",\"internet\""});
    EXPECT_FALSE(commandsOn(rig.sim(), 0, "AT+CGATT=1").isEmpty());
    EXPECT_TRUE(rig.sim().isPPPUp(1));
    EXPECT_TRUE(rig.sim().pppFrames(1).contains("PAP AuthReq web"));

    // A plain array, as every reader of the node (the status report among them) takes it.
    EXPECT_TRUE(QRV::isArray(rig.node()->objectForKey(QRV_Framework_Connect_IPv4Addresses_Key)));
    EXPECT_EQ(rig.node()->objectForKey(QRV_Framework_Connect_IPv4Addresses_Key).toStringList(),
              QStringList{"10.64.64.2"});
    EXPECT_TRUE(
        rig.node()->objectForKey(QRV_Framework_Connect_ConnectionID_Key).toString().startsWith("Modem "));
    EXPECT_EQ(rig.node()->objectForKey(QRV_Framework_Connect_ServiceID_Key).toString(), "Ambrel");

    // The record opened at 7, completed at 12; samples follow once a second.
    const QVariantMap record = nodeMap(rig, QRV_Framework_Connect_Statistics_Key);
    EXPECT_EQ(record.value("Data Class").toString(), "QRV Local");
    EXPECT_FALSE(record.contains("Disconnect Reason"));
    const QDateTime start = record.value("Start Time").toDateTime();
    ASSERT_TRUE(start.isValid());
    // The 500 payload bytes come from the modem's side. With the framing around them they take
    // BytesIn above 500, the mark that the checks below use.
    rig.sim().sendData(QRV_SimPPPFrame::encode({"IP", QByteArray(500, 'x')}), 1);
    // One step of exactly a second, with the clock not moved since the connect, so the first timed
    // sample must end at precisely start + 1000 ms.
    rig.clock->advance(1000);
    ASSERT_TRUE(eventually([&] {
        return nodeMap(rig, QRV_Framework_Connect_RunningStatistics_Key).value("End Time").toDateTime() ==
               start.addMSecs(1000);
    }));
    // The frame may reach the PPP side after a sample was taken. Each try therefore moves the
    // clock another second to bring a fresh sample; waiting with a still clock could go on reading
    // the old one.
    ASSERT_TRUE(eventually([&] {
        rig.clock->advance(1000);
        return QRV::toInt64(nodeMap(rig, QRV_Framework_Connect_RunningStatistics_Key).value("BytesIn")) > 500;
    }));
    EXPECT_GT(QRV::toInt64(nodeMap(rig, QRV_Framework_Connect_RunningStatistics_Key).value("BytesOut")), 0);
    // The record may already hold a BytesIn from when it was completed at 12, so the check is not
    // that the key is absent but that the 500 bytes sent since then are not in it.
    EXPECT_FALSE(nodeMap(rig, QRV_Framework_Connect_Statistics_Key).contains("BytesIn") &&
                 QRV::toInt64(nodeMap(rig, QRV_Framework_Connect_Statistics_Key).value("BytesIn")) > 500)
        << "samples go to the running record only";

    // Forgets the steps of the connect, so that the sequence below can only be matched by the
    // disconnect.
    rig.clearProgressSeen();
    const ConnectCall off = disconnectFrom(rig, QRV_Framework_DisconnectReason_User);
    // The last argument lets the clock move on in steps of 100 while waiting, since the way down
    // depends on timers that a still clock would never fire.
    ASSERT_TRUE(rig.waitForProgress(0, 30000, 100));
    EXPECT_TRUE(rig.waitForSequence({14, 15, 0}));
    EXPECT_TRUE(eventually([&] { return *off.completions == 1; })) << "the disconnect completes at 0";
    const QVariantMap closed = nodeMap(rig, QRV_Framework_Connect_Statistics_Key);
    // The default of -1 matters: 0 is a reason that a record can really carry, so a missing key
    // must not read as 0.
    EXPECT_EQ(QRV::toInt64(closed.value("Disconnect Reason"), -1), QRV_Framework_DisconnectReason_User);
    // The traffic that was kept out of this record during the connection is entered when it
    // closes.
    EXPECT_GT(QRV::toInt64(closed.value("BytesIn")), 500);
    EXPECT_FALSE(rig.node()->objectForKey(QRV_Framework_Connect_IPv4Addresses_Key).isValid());
    EXPECT_FALSE(rig.node()->objectForKey(QRV_Framework_Connect_ServiceID_Key).isValid());
    EXPECT_EQ(QRV::toInt64(rig.node()->objectForKey(QRV_Framework_Connect_LastCause_Key), -1),
              QRV_PPP::CauseUserRequest);
    EXPECT_TRUE(eventually([&] { return !rig.sim().isOnline(1); })) << "the modem ended the call";
    // Ending the connection must not run the connect's completion a second time.
    EXPECT_EQ(*call.completions, 1);
}

// Each row starts a fresh rig, sends a connect that stops at a question or is refused, gives the
// application's answer and checks the end. Rows ending at -1 must leave no trace: no modem command
// and no statistics record.
TEST(ModemConnect, QuestionsRefusalsAndNoNetwork) {
    struct Case {
        const char* what;
        int creg;
        bool askCredentials;
        // -1 means that the request stops at no question; the block that calls answer is then
        // skipped, which is why that row can have a null function.
        int firstStop;                               // the progress the request stops at
        std::function<void(ConnectTestRig&)> answer; // what the application does there
        int end;
    };
    // The second column is the registration state the simulator reports: 5 is registered and
    // roaming, 1 registered at home, 0 not registered. With 5 and credentials to ask for, the
    // roaming question (1) comes before the credentials question (2).
    const Case cases[] = {
        {"roaming asks first; declining ends at -1", 5, false, 1,
         [](ConnectTestRig& r) { QRV_Framework_Connect_RoamingOk(r.node(), false); }, -1},
        {"the profile asks for credentials; declining ends at -1", 1, true, 2,
         [](ConnectTestRig& r) {
             QRV_Framework_Connect_CredentialsOk(r.node(), std::nullopt, std::nullopt, false);
         },
         -1},
        {"a disconnect while asking ends at -1", 5, false, 1,
         [](ConnectTestRig& r) { disconnectFrom(r, QRV_Framework_DisconnectReason_User); }, -1},
        {"roaming accepted goes on to the credentials question", 5, true, 1,
         [](ConnectTestRig& r) { QRV_Framework_Connect_RoamingOk(r.node(), true); }, 2},
        {"not registered: no command, -1", 0, false, -1, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectTestRig rig;
        ASSERT_TRUE(rig.start(nullptr, c.creg));
        ASSERT_TRUE(rig.waitForProgress(-1));
        // Commands sent while the modem started are dropped here; otherwise the check for an empty
        // command list below would count them against the attempt.
        rig.sim().clearReceivedCommands();
        QVariantMap profile = rig.profile();
        if (c.askCredentials) {
            // The maps are values, so this is a copy of the nested one. It has to be put back
            // under "GPRS" or the change would not reach the profile.
            QVariantMap gprs = profile.value("GPRS").toMap();
            gprs.insert("Ask Credentials", true);
            profile.insert("GPRS", gprs);
        }
        const ConnectCall call = connectFrom(rig, profile);
        if (c.firstStop != -1) {
            ASSERT_TRUE(rig.waitForProgress(c.firstStop));
            // A second request while one is under way is refused at once and changes nothing.
            const ConnectCall again = connectFrom(rig, profile);
            EXPECT_TRUE(eventually([&] { return *again.completions == 1; }));
            EXPECT_EQ(rig.progress(), c.firstStop);
            EXPECT_EQ(*call.completions, 0) << "the first request is still open";
            c.answer(rig);
        }
        // A refused request leaves the progress at the -1 it started from, so in the unregistered
        // row this wait passes at once. The completion count below is what shows that the request
        // was answered.
        ASSERT_TRUE(rig.waitForProgress(c.end));
        // The row that ends at 2 leaves its second question open, so its request has not completed
        // and these checks do not apply.
        if (c.end == -1) {
            EXPECT_TRUE(eventually([&] { return *call.completions == 1; }));
            EXPECT_TRUE(rig.sim().receivedCommands().isEmpty())
                << "no modem command for an attempt that never began";
            EXPECT_FALSE(rig.node()->objectForKey(QRV_Framework_Connect_Statistics_Key).isValid())
                << "an attempt that never reached PPP opens no record";
        }
    }
}

// Follows typed credentials to each place they could turn up: the service request and the PPP peer
// must have them, the profile in the node and the log must not.
TEST(ModemConnect, TypedCredentialsReachOnlyTheServiceRequest) {
    ConnectTestRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.waitForProgress(-1));
    QVariantMap profile = rig.profile();
    QVariantMap gprs = profile.value("GPRS").toMap();
    gprs.insert("Ask Credentials", true);
    profile.insert("GPRS", gprs);
    // Has to be in place before the connect, because the profile is logged while the request is
    // handled.
    TestLogCapture log;
    connectFrom(rig, profile);
    ASSERT_TRUE(rig.waitForProgress(2));
    QRV_Framework_Connect_CredentialsOk(rig.node(), QString("typed-user"), QString("typed-pass"), true);
    ASSERT_TRUE(rig.waitForProgress(12));

    QVariantMap request;
    // Other commands can be in the list too; if there were several "Connect" requests, the last
    // one would be kept.
    for (const QVariant& r : rig.privileged->requests())
        if (r.toMap().value("Command") == "Connect") request = r.toMap();
    EXPECT_EQ(request.value("User").toString(), "typed-user");
    EXPECT_EQ(request.value("Password").toString(), "typed-pass");
    EXPECT_EQ(request.value("Network").toString(), "Ambrel");
    // The simulator's port is a pseudo-terminal, hence the /dev/pts/ path.
    EXPECT_TRUE(request.value("Modem").toString().startsWith("/dev/pts/"));
    EXPECT_TRUE(rig.sim().pppFrames(1).contains("PAP AuthReq typed-user"));

    const QVariantMap stored = nodeMap(rig, QRV_Framework_Connect_Profile_Key).value("GPRS").toMap();
    EXPECT_FALSE(stored.contains("Password")) << "typed credentials stay out of the storage tree";
    EXPECT_FALSE(stored.contains("User"));
    // Shows that the profile really was stored. Without this, an empty map would pass the two
    // checks above.
    EXPECT_EQ(stored.value("APN").toString(), "internet");
    EXPECT_EQ(log.count("typed-pass"), 0);
    EXPECT_EQ(log.count("s3cret"), 0) << "the profile is logged with its password masked";
    // Proves that the capture saw the line with the profile; otherwise the two zero counts would
    // say nothing.
    EXPECT_GE(log.count("Connecting profile"), 1);
}

// A disconnect asked for at 8 is held in both rows. If PPP then comes up, it is carried out
// straight after 12; if PPP fails, the attempt ends at -1. Either way the completion of the
// disconnect must run once.
TEST(ModemConnect, HeldDisconnectIsCarriedOutOnceUpOrDroppedWhenPPPFails) {
    for (const bool pppFails : {false, true}) {
        SCOPED_TRACE(pppFails ? "PPP fails" : "PPP comes up");
        ConnectTestRig rig;
        SimPPPPeerSettings silent;
        // A peer that does not answer keeps the progress at 8 for as long as the test needs. The
        // test can then either let the negotiation time out or send the peer's answers itself.
        silent.mode = SimPPPPeerSettings::Mode::Silent;
        ASSERT_TRUE(rig.start());
        rig.sim(0).setPPPPeer(silent);
        ASSERT_TRUE(rig.waitForProgress(-1));
        connectFrom(rig, rig.profile());
        ASSERT_TRUE(rig.waitForProgress(8));
        const ConnectCall off = disconnectFrom(rig, QRV_Framework_DisconnectReason_User);
        // Used as a barrier: without it the progress could be read as 8 simply because the connect
        // thread had not got to the disconnect yet.
        rig.thread()->QRV_Framework_Thread_RunCommand({{"Command", "Nothing"}}); // the disconnect was handled
        EXPECT_EQ(rig.progress(), 8) << "held while the link is being made";
        if (pppFails) {
            rig.clock->advance(10000); // the silent peer: negotiation gives up
            ASSERT_TRUE(rig.waitForProgress(-1, 30000, 100));
            EXPECT_FALSE(rig.progressSeen().contains(12));
        } else {
            // The peer answers step by step now: 9, 10, 12, and PPP is stopped right after 12.
            rig.sim().sendData(QRV_SimPPPFrame::encode({"LCP", "ConfAck"}), 1);
            // Each answer is sent only after the step before it was reached, so that it meets the
            // negotiation that is waiting for it: LCP leads to 9, PAP to 10 and IPCP to 12.
            ASSERT_TRUE(rig.waitForProgress(9));
            rig.sim().sendData(QRV_SimPPPFrame::encode({"PAP", "AuthAck"}), 1);
            ASSERT_TRUE(rig.waitForProgress(10));
            rig.sim().sendData(QRV_SimPPPFrame::encode({"IPCP", "ConfAck", "10.64.64.9", "10.64.64.1"}), 1);
            // 12 lasts only until the held disconnect takes over, and a wait for it could miss it.
            // The test waits for the final 0 and then looks for 12 in the recorded list.
            ASSERT_TRUE(rig.waitForProgress(0, 30000, 100));
            const QList<int> seen = rig.progressSeen();
            const qsizetype twelve = seen.indexOf(12);
            ASSERT_GE(twelve, 0);
            EXPECT_EQ(seen.mid(twelve), (QList<int>{12, 14, 15, 0}));
            EXPECT_EQ(QRV::toInt64(
                          nodeMap(rig, QRV_Framework_Connect_Statistics_Key).value("Disconnect Reason"), -1),
                      QRV_Framework_DisconnectReason_User);
        }
        EXPECT_TRUE(eventually([&] { return *off.completions == 1; }));
    }
}

// Sets the contexts the modem already has and reads the choice from the number dialled. Context 1
// is passed over even when it is defined for the APN: with 1 and 3 the choice is 3, with only 1 it
// is the free 2.
TEST(ModemConnect, ContextChoiceAndDialString) {
    struct Case {
        const char* what;
        QList<ModemPdpContext> defined;
        // Empty leaves the rig's profile as it is; a text replaces its "Phone Number".
        QString phoneNumber;
        bool allContextsRefused;
        QByteArray dial; // empty: no dial
    };
    // The %d is a placeholder in the number: "*99***%d#" with context 2 is dialled as ATD*99***2#,
    // while "*99#" has no place for a context and goes out as it stands.
    const Case cases[] = {
        {"contexts 1 and 3 for the APN: 3",
         {{1, "IP", "internet"}, {3, "IP", "internet"}},
         "",
         false,
         "ATD*99***3#"},
        {"only 1 for the APN: 2", {{1, "IP", "internet"}}, "", false, "ATD*99***2#"},
        {"a number without %d is dialled unchanged", {}, "*99#", false, "ATD*99#"},
        {"%d in the number is the context", {{1, "IP", "internet"}}, "*99***%d#", false, "ATD*99***2#"},
        {"every context refused: -1, no dial", {}, "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectTestRig rig;
        ASSERT_TRUE(rig.start());
        // Done before the connect, since the choice depends on the contexts the modem has at that
        // time. They are keyed by their number, so a second entry with the same cid would replace
        // the first.
        rig.sim().modifyState([&](ModemSimulatorState& s) {
            for (const ModemPdpContext& d : c.defined)
                s.contexts.insert(d.cid, d);
        });
        if (c.allContextsRefused) {
            ModemReplyRule refuse;
            // Matches only a definition, a number followed by a comma, as in
            // AT+CGDCONT=2,"IP","internet". The query AT+CGDCONT=? does not match and is still
            // answered normally.
            refuse.regex = QStringLiteral("AT\\+CGDCONT=[0-9]+,.*");
            refuse.result = QStringLiteral("ERROR");
            refuse.hasAnswer = true;
            rig.sim().addRule(refuse);
        }
        ASSERT_TRUE(rig.waitForProgress(-1));
        QVariantMap profile = rig.profile();
        if (!c.phoneNumber.isEmpty()) profile.insert("Phone Number", c.phoneNumber);
        connectFrom(rig, profile);
        if (c.dial.isEmpty()) {
            ASSERT_TRUE(rig.waitForSequence({4, -1}));
            // The first choice, then every number of the range from the top.
            EXPECT_EQ(commandsOn(rig.sim(), 0, "AT+CGDCONT=").size(), 1 + 16);
            EXPECT_TRUE(commandsOn(rig.sim(), 1, "ATD").isEmpty());
        } else {
            ASSERT_TRUE(rig.waitForProgress(12));
            EXPECT_EQ(commandsOn(rig.sim(), 1, "ATD"), QList<QByteArray>{c.dial});
        }
    }
}

// Two kinds of failure with the same end, -1 without PPP: the modem answers the dial with a final
// refusal, or a text from the profile cannot be put into a command and no dial is sent.
TEST(ModemConnect, RefusedDialsEndAtOnceAndUnsafeTextsAreNeverSent) {
    struct Case {
        const char* what;
        // Empty installs no rule for the dial. It also marks the rows with an unusable text, for
        // which the end of the test expects no ATD at all.
        QString dialAnswer; // the modem's answer to the dial
        QString apn;
        QString number;
    };
    // In AT+CGDCONT=2,"IP","..." the quote inside the APN would close the string early and turn
    // the rest into a further parameter. The carriage return in the number would end the ATD line
    // and make AT+CFUN=0 a command of its own.
    const Case cases[] = {
        {"NO CARRIER", "NO CARRIER", "internet", ""},
        {"BUSY", "BUSY", "internet", ""},
        {"ERROR", "ERROR", "internet", ""},
        {"NO DIALTONE", "NO DIALTONE", "internet", ""},
        {"an APN with a quote", "", "internet\",\"x", ""},
        {"a number with a line end", "", "internet", "*99#\rAT+CFUN=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestLogCapture debugLog;
        ConnectTestRig rig;
        ASSERT_TRUE(rig.start());
        if (!c.dialAnswer.isEmpty()) {
            ModemReplyRule refuse;
            refuse.regex = QStringLiteral("ATD.*");
            refuse.result = c.dialAnswer;
            refuse.hasAnswer = true;
            rig.sim().addRule(refuse);
        }
        ASSERT_TRUE(rig.waitForProgress(-1));
        QVariantMap profile = rig.profile();
        QVariantMap gprs = profile.value("GPRS").toMap();
        gprs.insert("APN", c.apn);
        profile.insert("GPRS", gprs);
        if (!c.number.isEmpty()) profile.insert("Phone Number", c.number);
        const ConnectCall call = connectFrom(rig, profile);
        // No clock moves here: nothing may wait for the 30-second dial time-out.
        ASSERT_TRUE(rig.waitForSequence({3, -1})) << qPrintable(debugLog.messages().join("\n"));
        EXPECT_TRUE(eventually([&] { return *call.completions == 1; }));
        // 7 is where the statistics record opens, so not reaching it means that the attempt ended
        // before PPP.
        EXPECT_FALSE(rig.progressSeen().contains(7));
        // Looks at the commands of all ports, because the APN and the number are used on different
        // ones. The two fragments can only come from the last two rows.
        for (const QByteArray& line : rig.sim().receivedCommands()) {
            EXPECT_FALSE(line.contains("CFUN=0")) << line.constData();
            EXPECT_FALSE(line.contains("\"x")) << line.constData();
        }
        if (c.dialAnswer.isEmpty()) {
            EXPECT_TRUE(commandsOn(rig.sim(), 1, "ATD").isEmpty());
        }
    }
}

// The peer refuses at the authentication step, so the record is already open and has to be closed,
// yet the end must be -1 and not the 0 of a real disconnect. A second connect then shows that
// nothing of the failure stays behind.
TEST(ModemConnect, AuthenticationFailureClosesTheRecordWithReasonZero) {
    ConnectTestRig rig;
    SimPPPPeerSettings refuse;
    refuse.mode = SimPPPPeerSettings::Mode::RefuseAuthentication;
    ASSERT_TRUE(rig.start());
    rig.sim().setPPPPeer(refuse);
    ASSERT_TRUE(rig.waitForProgress(-1));
    const ConnectCall call = connectFrom(rig, rig.profile());
    // 9 is the step at which the peer's refusal arrives, and 14 begins the way down. The wait
    // after it moves the clock, as in an ordinary disconnect.
    ASSERT_TRUE(rig.waitForSequence({9, 14}));
    ASSERT_TRUE(rig.waitForProgress(-1, 30000, 100));
    EXPECT_FALSE(rig.progressSeen().contains(12));
    EXPECT_FALSE(rig.progressSeen().contains(0)) << "a connection that never came up ends as an error";
    const QVariantMap record = nodeMap(rig, QRV_Framework_Connect_Statistics_Key);
    EXPECT_TRUE(record.contains("Start Time"));
    // With -1 as the default, only a reason that was really written as 0 passes.
    EXPECT_EQ(QRV::toInt64(record.value("Disconnect Reason"), -1), 0);
    EXPECT_EQ(QRV::toInt64(rig.node()->objectForKey(QRV_Framework_Connect_LastCause_Key), -1),
              QRV_PPP::CauseAuthToPeerFailed);
    EXPECT_TRUE(eventually([&] { return *call.completions == 1; }));
    // The next attempt is taken at -1 (once the modem has ended the last call, as it soon does).
    ASSERT_TRUE(eventually([&] { return !rig.sim().isOnline(1); }));
    // Default settings give a peer that accepts again. They are set once the old call is over and
    // before the next dial.
    rig.sim().setPPPPeer(SimPPPPeerSettings());
    TestLogCapture debugLog;
    connectFrom(rig, rig.profile());
    EXPECT_TRUE(rig.waitForProgress(12)) << qPrintable(debugLog.messages().join("\n"));
}

// The service is asked at 5, ahead of the dial, so its refusal ends the attempt while the modem
// has not yet been told to call.
TEST(ModemConnect, ServiceNotInstalledFailsBeforeTheDial) {
    ConnectTestRig rig;
    ASSERT_TRUE(rig.start());
    rig.privileged->refuseConnect(true);
    ASSERT_TRUE(rig.waitForProgress(-1));
    connectFrom(rig, rig.profile());
    ASSERT_TRUE(rig.waitForSequence({5, -1}));
    EXPECT_TRUE(commandsOn(rig.sim(), 1, "ATD").isEmpty());
}

// Two requests that lead to no connection: one is answered by the connect thread, the other has no
// connect thread to answer it. In both, sent is empty and the completion must still run once, or a
// caller waiting for it would hang.
TEST(ModemConnect, ARequestThatCannotBeMadeStillRunsItsCompletion) {
    ConnectTestRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.waitForProgress(-1));
    rig.clearProgressSeen();
    TestLogCapture log;

    // No profile at all (none given, none for the SIM): the connect thread reports it and answers.
    const ConnectCall noProfile = connectFrom(rig, QVariantMap());
    EXPECT_FALSE(noProfile.sent.has_value());
    ASSERT_TRUE(log.waitFor("No connection profile", 20000));
    EXPECT_TRUE(eventually([&] { return *noProfile.completions == 1; }));
    EXPECT_EQ(rig.progress(), -1);
    // The bare prefix "AT" matches any command on the port except the test forms, so this means
    // that no set-up was begun.
    EXPECT_TRUE(commandsOn(rig.sim(), 0, "AT").isEmpty());

    // A node without a connect thread (its modem not started, or gone): nobody answers, yet the caller's
    // completion runs on its own thread.
    const QRV_Framework_StorageRef lonely = QRV_Framework_Storage::Class_GetNode(
        QStringLiteral("/Modems/Lonely"), true, std::nullopt, false, nullptr);
    ConnectCall noThread;
    auto count = noThread.completions;
    auto ranOnCaller = std::make_shared<std::atomic<bool>>(false);
    rig.caller()->run([&] {
        // Taken while running on the caller thread, so the completion can compare the thread it
        // runs on with it.
        const QRV_Framework_ThreadRef caller = QRV_Framework_Thread::currentThread();
        noThread.sent =
            QRV_Framework_Connect(lonely, rig.profile(), [count, ranOnCaller, caller](const QVariant&) {
                *ranOnCaller = QRV_Framework_Thread::currentThread() == caller;
                // Raised after the flag is set, so a test that sees the count at 1 can rely on the
                // flag.
                ++*count;
            });
    });
    EXPECT_FALSE(noThread.sent.has_value());
    EXPECT_TRUE(eventually([&] { return *count == 1; }));
    // Lets whatever is still queued on the caller thread run, so a second completion would show in
    // the count below.
    rig.caller()->drain();
    EXPECT_EQ(*count, 1);
    EXPECT_TRUE(*ranOnCaller);
}

// Both modems are brought to 12 one after the other, then a single call disconnects them. Its
// completion must come once for both, not once per modem.
TEST(ModemConnect, DisconnectAllWaitsForEveryConnectedModem) {
    ConnectTestRig rig(2);
    ASSERT_TRUE(rig.start());
    for (int m = 0; m < 2; ++m) {
        // The 0 before the modem's number leaves the clock still while waiting; connecting needs
        // no time to pass.
        ASSERT_TRUE(rig.waitForProgress(-1, 30000, 0, m));
        connectFrom(rig, rig.profile(), m);
        ASSERT_TRUE(rig.waitForProgress(12, 30000, 0, m)) << m;
    }
    auto completions = std::make_shared<std::atomic<int>>(0);
    auto delivered = std::make_shared<QVariant>();
    QVariant answered;
    // The record belongs to the calling thread, which takes the modems off it as they disconnect: it is
    // read there, before any of that.
    QStringList waitedFor;
    rig.caller()->run([&] {
        answered = QRV_Framework_Module_ModemConnect_DisconnectAll(
            std::make_shared<QRV_Framework_CompletionInvocation>(
                [completions, delivered](const QVariant& record) {
                    *delivered = record;
                    // Counted after the record is stored, so whoever sees 1 can read the record.
                    ++*completions;
                }));
        if (const auto record = QRV::objectAs<QRV_Framework_DisconnectAllRecord>(answered))
            waitedFor = record->Modems();
    });
    const auto record = QRV::objectAs<QRV_Framework_DisconnectAllRecord>(answered);
    ASSERT_TRUE(record);
    EXPECT_EQ(waitedFor.size(), 2);
    for (int m = 0; m < 2; ++m)
        ASSERT_TRUE(rig.waitForProgress(0, 30000, 100, m)) << m;
    ASSERT_TRUE(eventually([&] { return *completions == 1; }));
    rig.caller()->drain();
    EXPECT_EQ(*completions, 1);
    // Compares the objects and not their contents: it must be the very record the call returned.
    EXPECT_EQ(QRV::toObject(*delivered), QRV::toObject(answered)) << "the completion brings the same record";
    // Nobody passed a reason here, so Quit is what a disconnect of all modems enters by itself, in
    // the record of each modem.
    for (int m = 0; m < 2; ++m)
        EXPECT_EQ(QRV::toInt64(
                      nodeMap(rig, QRV_Framework_Connect_Statistics_Key, m).value("Disconnect Reason"), -1),
                  QRV_Framework_DisconnectReason_Quit);
}

// With no modem to wait for, the completion could easily run inside the call, before the caller
// has the returned record. It must come later, and only once.
TEST(ModemConnect, DisconnectAllWithoutConnectionsCompletesOnceOnTheNextTurn) {
    ConnectTestRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.waitForProgress(-1));
    auto completions = std::make_shared<std::atomic<int>>(0);
    int duringCall = -1;
    rig.caller()->run([&] {
        QRV_Framework_Module_ModemConnect_DisconnectAll(std::make_shared<QRV_Framework_CompletionInvocation>(
            [completions](const QVariant&) { ++*completions; }));
        // Read on the caller thread before run() ends. Read any later, the count could already
        // include the completion of the next turn and the check would be meaningless.
        duringCall = *completions;
    });
    EXPECT_EQ(duringCall, 0) << "not from inside the call";
    ASSERT_TRUE(eventually([&] { return *completions == 1; }));
    rig.caller()->drain();
    EXPECT_EQ(*completions, 1);
}

} // namespace

namespace connect_threshold {

// A stand-in for the threshold class: records every check request and, from the given request on,
// carries out the disconnect it was handed, as a reached limit would.
struct ThresholdDouble {
    struct Request {
        QVariantMap sample;
        QString connectionID;
        QString dataClass;
    };
    // The check operation and the test can use the list from different threads.
    std::mutex mutex;
    std::vector<Request> requests;
    // With 3, the first two requests are only recorded, and the third and every later one invokes
    // the disconnect.
    int disconnectFrom = 0; // 0: never

    // The registered operation keeps a pointer to this object, so the object must stay where it is
    // and outlive whatever can still call the operation; the destructor takes the class out again.
    void registerClass() {
        QRV_Framework_Class cls;
        cls.name = QRV_Framework_Threshold_ClassName;
        cls.operations[QRV_Framework_Threshold_CheckOperation] = [this](const QVariantList& args) {
            bool disconnect = false;
            {
                std::lock_guard lock(mutex);
                // value() gives an invalid QVariant for a missing argument, so a short list is
                // recorded as empty fields instead of reading out of range.
                requests.push_back(
                    {args.value(0).toMap(), args.value(1).toString(), args.value(2).toString()});
                disconnect = disconnectFrom > 0 && int(requests.size()) >= disconnectFrom;
            }
            const auto call = QRV::objectAs<QRV_Framework_Invocation>(args.value(3));
            EXPECT_TRUE(call) << "every request carries the disconnect call";
            // Called after the lock has been released, so that nothing the disconnect sets off can
            // block on the mutex.
            if (disconnect && call) call->Invoke();
            return QVariant();
        };
        QRV_Framework_ClassRegistry::Register(std::move(cls));
    }
    ~ThresholdDouble() { QRV_Framework_ClassRegistry::Unregister(QRV_Framework_Threshold_ClassName); }
    // Returns a copy made under the lock; a reference would let the caller read the list while a
    // new request is being added.
    std::vector<Request> seen() {
        std::lock_guard lock(mutex);
        return requests;
    }
};

TEST(ModemConnect, EachSampleAsksTheThresholdsAndAReachedLimitEndsTheConnectionWithReasonNine) {
    // Declared before the rig and so destroyed after it: the connect thread holds on to the class
    // it looked up and must be gone before the double is.
    ThresholdDouble thresholds;
    thresholds.disconnectFrom = 3;
    thresholds.registerClass(); // before the connect thread starts: it looks the class up then
    ConnectTestRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.waitForProgress(-1));
    TestLogCapture log;
    const ConnectCall call = connectFrom(rig, rig.profile());
    ASSERT_TRUE(rig.waitForProgress(12));
    // The clock has not moved since the connect, so exactly one request can be there.
    EXPECT_TRUE(eventually([&] { return thresholds.seen().size() == 1; })) << "the first sample at once";

    // The clock moves one second at a time, and each request is awaited before the next step, so
    // that every sample gets its own second.
    rig.clock->advance(1000);
    ASSERT_TRUE(eventually([&] { return thresholds.seen().size() >= 2; }));
    rig.clock->advance(1000); // the third request reaches the limit
    // Its sample is taken before the clock moves again: the steps that bring the disconnect would
    // otherwise date it later on a busy machine.
    ASSERT_TRUE(eventually([&] { return thresholds.seen().size() >= 3; }));
    ASSERT_TRUE(rig.waitForProgress(0, 30000, 100));
    EXPECT_TRUE(rig.waitForSequence({12, 14, 15, 0}));

    const std::vector<ThresholdDouble::Request> requests = thresholds.seen();
    ASSERT_GE(requests.size(), 3u);
    // Still readable after the disconnect, unlike the addresses and the service ID, which are
    // removed.
    const QString connectionID = rig.node()->objectForKey(QRV_Framework_Connect_ConnectionID_Key).toString();
    EXPECT_TRUE(connectionID.startsWith("Modem "));
    const QDateTime start = nodeMap(rig, QRV_Framework_Connect_Statistics_Key)
                                .value(QRV_Framework_Statistics_StartTime)
                                .toDateTime();
    // Only the first three have fixed times: start, start + 1000 ms and start + 2000 ms. While the
    // clock moves in steps towards 0, further requests may follow.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].connectionID, connectionID);
        EXPECT_EQ(requests[i].dataClass, QRV_Framework_DataClass_Local);
        EXPECT_EQ(requests[i].sample.value(QRV_Framework_Statistics_DataClass).toString(),
                  QRV_Framework_DataClass_Local);
        EXPECT_EQ(requests[i].sample.value(QRV_Framework_Statistics_StartTime).toDateTime(), start);
        EXPECT_EQ(requests[i].sample.value(QRV_Framework_Statistics_EndTime).toDateTime(),
                  start.addMSecs(qint64(i) * 1000))
            << "one sample a second";
        // The reason is entered when the connection closes, so a sample that already had one would
        // not come from a running connection.
        EXPECT_FALSE(requests[i].sample.contains(QRV_Framework_Statistics_DisconnectReason));
    }
    EXPECT_TRUE(requests[2].sample.contains(QRV_Framework_Statistics_BytesIn) &&
                requests[2].sample.contains(QRV_Framework_Statistics_BytesOut))
        << "the sample the thresholds judge carries the traffic";

    const QVariantMap closed = nodeMap(rig, QRV_Framework_Connect_Statistics_Key);
    EXPECT_EQ(QRV::toInt64(closed.value(QRV_Framework_Statistics_DisconnectReason), -1),
              QRV_Framework_DisconnectReason_Threshold);
    EXPECT_TRUE(eventually([&] { return *call.completions == 1; }));
    EXPECT_GE(log.count("Threshold reached"), 1);

    // No samples, and so no requests, once the connection has ended.
    const size_t after = thresholds.seen().size();
    rig.clock->advance(3000);
    // A barrier again: once this command is through, the connect thread has had its chance to act
    // on the three seconds, and an unwanted sample would be in the list.
    rig.thread()->QRV_Framework_Thread_RunCommand({{"Command", "Nothing"}});
    EXPECT_EQ(thresholds.seen().size(), after);
}

} // namespace connect_threshold
