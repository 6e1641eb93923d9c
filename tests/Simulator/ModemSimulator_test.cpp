// The modem simulator seen from the serial line: real bytes over a pty, plain POSIX I/O.
#include "support/ModemSimulator.h"
#include "support/PtyTestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Failures show the bytes as an escaped string rather than as a list of characters.
void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"';
    // The named escapes come first because CR and LF would otherwise fall into the hexadecimal
    // branch. The casts matter where char is signed: byte 0xF6 would be negative and pass for less
    // than 0x20 instead of being judged by its value. Masking with 15 keeps both digit indices
    // from 0 to 15, so 0x1A prints as \x1a.
    for (char c : bytes) {
        if (c == '\r')
            *os << "\\r";
        else if (c == '\n')
            *os << "\\n";
        else if (c == '"')
            *os << "\\\"";
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            *os << "\\x"
                << "0123456789abcdef"[(c >> 4) & 15] << "0123456789abcdef"[c & 15];
        else
            *os << c;
    }
    *os << '"';
}

namespace {

// An SMS-SUBMIT without service centre: "hello" to an international number; 19 octets of TPDU.
const QByteArray kSubmitPdu = "0011000B914161232143F50000AA05E8329BFD06";
// An SMS-DELIVER with a service centre of 8 octets; 24 octets of TPDU.
const QByteArray kDeliverPdu = "07919471227000F0040B919471123456F700003210522100004005E8329BFD06";

// Gives each test its own simulator and one client on the first port. Nothing runs until the test
// calls start(), so the scenario can be filled in first and no modem state passes from one test to
// another.
class ModemSimulatorTest : public ::testing::Test {
protected:
    // The simulator is started before the client opens, because the client needs the slave path. A
    // failed ASSERT here leaves only start(), not the test that called it.
    void start(const ModemScenario& scenario = ModemScenario()) {
        sim = std::make_unique<ModemSimulator>(scenario);
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        ASSERT_TRUE(client.open(sim->slavePath())) << sim->slavePath().toStdString();
    }
    static ModemScenario quiet() // echo off, so answers compare as they are
    {
        ModemScenario s;
        s.echo = false;
        return s;
    }

    // The declaration order sets the teardown order: members are destroyed in reverse, so the
    // client goes before the simulator whose pty it holds.
    std::unique_ptr<ModemSimulator> sim;
    PtyTestClient client;
};

// The echo is the line with its own CR, and the answer then begins with CR LF. That is why AT with
// echo on reads AT, CR, CR LF, OK, CR LF. Each step runs under the echo setting the steps before
// it left, so they cannot be reordered.
TEST_F(ModemSimulatorTest, EchoesCommandLinesOnlyWhileEchoIsOn) {
    start();
    struct Step {
        const char* send;
        const char* expected;
    } steps[] = {
        {"AT", "AT\r\r\nOK\r\n"},
        {"ATE0", "ATE0\r\r\nOK\r\n"}, // the line that switches echo off is
                                      // still echoed
        {"AT", "\r\nOK\r\n"},
        {"ATE1", "\r\nOK\r\n"},
        {"at", "at\r\r\nOK\r\n"},
        {"ATZE0", "ATZE0\r\r\nOK\r\n"}, // several basic commands on one line
        {"AT", "\r\nOK\r\n"},
        {"ATZ", "\r\nOK\r\n"}, // reset restores the scenario's echo
        {"AT", "AT\r\r\nOK\r\n"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.send);
        EXPECT_EQ(client.command(s.send), QByteArray(s.expected));
    }
}

TEST_F(ModemSimulatorTest, AnswersInformationLinesAndFinalResults) {
    // Manufacturer and IMEI are set to values of the test's own, so the answers to AT+CGMI and
    // AT+CGSN must come from the scenario and not from built-in text.
    ModemScenario s = quiet();
    s.manufacturer = QStringLiteral("ACME");
    s.imei = QStringLiteral("490154203237518");
    start(s);
    struct Case {
        const char* send;
        const char* expected;
    } cases[] = {
        {"AT+CGMI", "\r\nACME\r\n\r\nOK\r\n"},
        {"AT+CGSN", "\r\n490154203237518\r\n\r\nOK\r\n"},
        {"AT+CSQ", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n"},
        {"AT+NOSUCH", "\r\nERROR\r\n"},
        {"AT+CGMI?", "\r\nERROR\r\n"},
        {"ATS3?", "\r\n013\r\n\r\nOK\r\n"},
        {"AT+CMEE=1;+CSQ", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n"},
        {"AT+CSQ;+NOSUCH;+CGMI", "\r\n+CSQ: 20,99\r\n\r\nERROR\r\n"}, // an error ends the line
        {"AT+CFUN=9", "\r\n+CME ERROR: 50\r\n"},
        {"garbage AT+CGMI", "\r\nACME\r\n\r\nOK\r\n"}, // noise before "AT" is skipped
    };
    // Joined commands share one final result. In AT+CSQ;+NOSUCH;+CGMI the signal line is already
    // out when the second command fails, so it stays, and the manufacturer line never follows. An
    // unknown command gives plain ERROR even where AT+CFUN=9 gives a numbered one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send);
        EXPECT_EQ(client.command(c.send), QByteArray(c.expected));
    }
}

// The error form is a setting that lasts until the next AT+CMEE, so the same AT+CPIN? yields 10,
// then plain ERROR, then the text. The numeric form is active from the start. Message commands
// report through +CMS ERROR with numbers of their own, as the last row shows.
TEST_F(ModemSimulatorTest, ReportsCmeErrorsAsCmeeAsks) {
    ModemScenario s = quiet();
    s.simStatus = QStringLiteral("absent");
    start(s);
    struct Case {
        const char* send;
        const char* expected;
    } cases[] = {
        {"AT+CPIN?", "\r\n+CME ERROR: 10\r\n"},
        {"AT+CMEE=0", "\r\nOK\r\n"},
        {"AT+CPIN?", "\r\nERROR\r\n"},
        {"AT+CMEE=2", "\r\nOK\r\n"},
        {"AT+CPIN?", "\r\n+CME ERROR: SIM not inserted\r\n"},
        {"AT+CMEE=1", "\r\nOK\r\n"},
        {"AT+CMGR=1", "\r\n+CMS ERROR: 310\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send);
        EXPECT_EQ(client.command(c.send), QByteArray(c.expected));
    }
}

TEST_F(ModemSimulatorTest, NumericResultsWithV0) {
    start(quiet());
    // Written raw and read up to an exact ending, because numeric results are a digit and a CR
    // without the usual CR LF frame.
    client.write("ATV0\r");
    EXPECT_EQ(client.readUntil("0\r"), "0\r"); // the new setting already frames its own result
    client.write("AT+CSQ\r");
    // Waiting for 0 and CR cannot stop inside the information line: the 0 of 20 is followed by a
    // comma, and the line itself ends in 9. With V0 the line also loses its leading CR LF but
    // keeps the trailing one.
    EXPECT_EQ(client.readUntil("0\r"), "+CSQ: 20,99\r\n0\r");
    client.write("AT+NOSUCH\r");
    EXPECT_EQ(client.readUntil("4\r"), "4\r");
    // As with ATV0, the new setting applies to the command's own result, so this OK is framed in
    // full again.
    EXPECT_EQ(client.command("ATV1"), "\r\nOK\r\n");
}

// Sending takes two steps: the command states the length and gets the prompt, then the text
// follows, ended by Ctrl-Z. No CR is sent after the text. The reference starts at the scenario's
// 41 and goes up by one with each accepted message.
TEST_F(ModemSimulatorTest, SendsSmsThroughThePromptAndAnswersMessageReference) {
    ModemScenario s = quiet();
    s.nextMessageReference = 41;
    start(s);
    EXPECT_EQ(client.command("AT+CMGF=0"), "\r\nOK\r\n");
    // 19 counts octets without the service centre field. The PDU has 40 hexadecimal digits, so 20
    // octets, and its first octet 00 is an empty service centre: 20 - 1 = 19.
    EXPECT_EQ(client.command("AT+CMGS=19"), "\r\n> ");
    client.write(kSubmitPdu + '\x1a');
    EXPECT_EQ(client.readUntilFinal(), "\r\n+CMGS: 41\r\n\r\nOK\r\n");
    // The next message gets the next reference.
    EXPECT_EQ(client.command("AT+CMGS=19"), "\r\n> ");
    client.write(kSubmitPdu + '\x1a');
    EXPECT_EQ(client.readUntilFinal(), "\r\n+CMGS: 42\r\n\r\nOK\r\n");
    // The two logs differ on purpose: sentSms() holds the bare PDU, while receivedCommands() keeps
    // the text with the Ctrl-Z that ended it.
    EXPECT_EQ(sim->sentSms(), QList<QByteArray>({kSubmitPdu, kSubmitPdu}));
    EXPECT_TRUE(sim->receivedCommands().contains(kSubmitPdu + '\x1a'));
}

// A stated length can only be compared once the text is there, so 18 for a 19-octet message still
// gets the prompt and fails afterwards. Each failure must also leave prompt mode, or the next
// AT+CMGS would be taken as message text.
TEST_F(ModemSimulatorTest, RefusesWrongPduLengthsAndCancelsWithEscape) {
    start(quiet());
    EXPECT_EQ(client.command("AT+CMGS=18"), "\r\n> ");
    client.write(kSubmitPdu + '\x1a');
    EXPECT_EQ(client.readUntilFinal(), "\r\n+CMS ERROR: 304\r\n");
    EXPECT_EQ(client.command("AT+CMGS=19"), "\r\n> ");
    client.write("00110\x1a"); // not whole octets
    EXPECT_EQ(client.readUntilFinal(), "\r\n+CMS ERROR: 304\r\n");
    EXPECT_EQ(client.command("AT+CMGS=19"), "\r\n> ");
    // Escape drops the part already typed. It is answered with OK and not with an error, and the
    // empty list below shows that no message went out.
    client.write(kSubmitPdu.left(10) + '\x1b');
    EXPECT_EQ(client.readUntilFinal(), "\r\nOK\r\n");
    EXPECT_TRUE(sim->sentSms().isEmpty());
    // A length of zero is refused at once, without a prompt, so no text may follow here.
    EXPECT_EQ(client.command("AT+CMGS=0"), "\r\n+CMS ERROR: 304\r\n");
    // Without network the message is refused after the text.
    sim->setRegistration(0);
    EXPECT_EQ(client.command("AT+CMGS=19"), "\r\n> ");
    client.write(kSubmitPdu + '\x1a');
    EXPECT_EQ(client.readUntilFinal(), "\r\n+CMS ERROR: 331\r\n");
}

// Echo covers the message text as well, but not the Ctrl-Z: the digits are followed directly by
// the CR LF that opens the answer. Without a scenario value the first reference is 0.
TEST_F(ModemSimulatorTest, EchoesThePduTextAfterThePromptWithEchoOn) {
    start();
    EXPECT_EQ(client.command("AT+CMGS=19"), "AT+CMGS=19\r\r\n> ");
    client.write(kSubmitPdu + '\x1a');
    EXPECT_EQ(client.readUntilFinal(), kSubmitPdu + "\r\n+CMGS: 0\r\n\r\nOK\r\n");
}

// Covers the three moments at which an unsolicited result can turn up: idle, command in progress
// and prompt open. Only the first lets it through at once. In the other two it is queued and
// follows the final result, so it can never split an answer.
TEST_F(ModemSimulatorTest, InjectedUnsolicitedResultArrivesBetweenCommands) {
    start(quiet());
    // While idle it is sent at once.
    sim->injectUnsolicited("+CMTI: \"SM\",3");
    EXPECT_EQ(client.readUntil("\r\n+CMTI: \"SM\",3\r\n"), "\r\n+CMTI: \"SM\",3\r\n");
    // While a command is being answered it waits for the final result.
    sim->setDelay("AT+CSQ", 200);
    client.write("AT+CSQ\r");
    // The injection must fall inside the 200 ms delay. Without this wait it could overtake the
    // command, find the modem idle and be sent ahead of the answer.
    ASSERT_TRUE(sim->waitForCommand("AT+CSQ", 1000));
    sim->injectUnsolicited("+CMTI: \"SM\",3");
    EXPECT_EQ(client.readUntil("+CMTI: \"SM\",3\r\n"),
              "\r\n+CSQ: 20,99\r\n\r\nOK\r\n\r\n+CMTI: \"SM\",3\r\n");
    // And while the modem waits for a message text it is held back too.
    EXPECT_EQ(client.command("AT+CMGS=19"), "\r\n> ");
    sim->injectUnsolicited("+CMTI: \"SM\",4");
    // Silence is the point here: the result is queued while the prompt is open and must not be
    // mixed into the message dialogue.
    EXPECT_EQ(client.readFor(100), "");
    client.write(kSubmitPdu + '\x1a');
    EXPECT_EQ(client.readUntil("\"SM\",4\r\n"), "\r\n+CMGS: 0\r\n\r\nOK\r\n\r\n+CMTI: \"SM\",4\r\n");
}

// deliverSms() returns the index used. Without one given it takes a free place, here 1; the later
// call asks for status 0 and index 3 and gets 3. The first delivery is stored although nothing is
// announced, since AT+CNMI governs the notice and not the storing.
TEST_F(ModemSimulatorTest, DeliveredSmsIsAnnouncedAsCnmiAsksAndReadable) {
    start(quiet());
    // CNMI off: stored quietly.
    EXPECT_EQ(sim->deliverSms("SM", kDeliverPdu), 1);
    EXPECT_EQ(client.readFor(100), "");
    EXPECT_EQ(client.command("AT+CNMI=2,1,0,0,0"), "\r\nOK\r\n");
    EXPECT_EQ(sim->deliverSms("SM", kDeliverPdu, 0, 3), 3);
    EXPECT_EQ(client.readUntil("\r\n+CMTI: \"SM\",3\r\n"), "\r\n+CMTI: \"SM\",3\r\n");
    // Reading changes the message: the status is 0 for unread the first time and 1 afterwards. The
    // length 24 leaves out the service centre, as the PDU has 32 octets of which the first 8
    // belong to it.
    EXPECT_EQ(client.command("AT+CMGR=3"), "\r\n+CMGR: 0,,24\r\n" + kDeliverPdu + "\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CMGR=3"),
              "\r\n+CMGR: 1,,24\r\n" + kDeliverPdu + "\r\n\r\nOK\r\n"); // now read
    // An index with no message behind it gives 321, whether it is a gap between used places or a
    // higher number.
    EXPECT_EQ(client.command("AT+CMGR=2"), "\r\n+CMS ERROR: 321\r\n");
    EXPECT_EQ(client.command("AT+CMGR=21"), "\r\n+CMS ERROR: 321\r\n");
}

// A locked SIM refuses AT+CIMI with 11 until the PIN is entered. The wrong PIN takes the counter
// from 3 to 2, and the right one does more than unlock: it puts the counter back to 3.
TEST_F(ModemSimulatorTest, PinCounterDropsOnWrongPinAndRightPinReadiesTheSim) {
    ModemScenario s = quiet();
    s.simStatus = QStringLiteral("pin");
    s.pin = QStringLiteral("4321");
    s.imsi = QStringLiteral("262019876543210");
    start(s);
    EXPECT_EQ(client.command("AT+CPIN?"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CIMI"), "\r\n+CME ERROR: 11\r\n");
    EXPECT_EQ(client.command("AT+CPIN=\"1111\""), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(sim->state().pinRetries, 2);
    EXPECT_EQ(client.command("AT+CPIN?"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CPIN=\"4321\""), "\r\nOK\r\n");
    EXPECT_EQ(sim->state().pinRetries, 3);
    EXPECT_EQ(client.command("AT+CPIN?"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CIMI"), "\r\n262019876543210\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CPIN=\"4321\""), "\r\n+CME ERROR: 3\r\n"); // nothing to unlock
}

TEST_F(ModemSimulatorTest, ThirdWrongPinAsksForPukAndPukSetsANewPin) {
    ModemScenario s = quiet();
    s.simStatus = QStringLiteral("pin");
    s.pukRetries = 2;
    start(s);
    // The third wrong PIN is still answered with 16 like the first two. The change to PUK shows
    // only in the next query and in the different error from AT+CIMI, 12 instead of 11.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client.command("AT+CPIN=\"0000\""), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(client.command("AT+CPIN?"), "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CIMI"), "\r\n+CME ERROR: 12\r\n");
    // With the PUK asked for, AT+CPIN takes two values, the PUK and the new PIN. A wrong PUK
    // lowers its own counter, here from 2 to 1, and does not set the PIN.
    EXPECT_EQ(client.command("AT+CPIN=\"11111111\",\"5555\""), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(sim->state().pukRetries, 1);
    EXPECT_EQ(client.command("AT+CPIN=\"12345678\",\"5555\""), "\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CPIN?"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    // After a restart the new PIN is the one asked for.
    EXPECT_EQ(client.command("AT+CFUN=1,1"), "\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CPIN=\"1234\""), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(client.command("AT+CPIN=\"5555\""), "\r\nOK\r\n");
}

// With one attempt left the wrong PUK is itself answered as a wrong code, 16. After that the SIM
// is blocked for good, so even the right PUK gets 13.
TEST_F(ModemSimulatorTest, LastWrongPukBlocksTheSim) {
    ModemScenario s = quiet();
    s.simStatus = QStringLiteral("puk");
    s.pukRetries = 1;
    start(s);
    EXPECT_EQ(client.command("AT+CPIN=\"00000000\",\"1234\""), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(client.command("AT+CPIN?"), "\r\n+CME ERROR: 13\r\n");
    EXPECT_EQ(client.command("AT+CPIN=\"12345678\",\"1234\""), "\r\n+CME ERROR: 13\r\n");
}

// The lock starts switched on with PIN 1234. Turning it off or on needs the PIN, and the PIN can
// be changed only while the lock is on, so the same AT+CPWD line fails once and later succeeds.
// The failing 1234 near the end shows that the change took effect.
TEST_F(ModemSimulatorTest, PinLockAndPinChange) {
    start(quiet());
    struct Case {
        const char* send;
        const char* expected;
    } cases[] = {
        {"AT+CLCK=\"SC\",2", "\r\n+CLCK: 1\r\n\r\nOK\r\n"},
        {"AT+CLCK=\"SC\",0,\"9999\"", "\r\n+CME ERROR: 16\r\n"},
        {"AT+CLCK=\"SC\",0,\"1234\"", "\r\nOK\r\n"},
        {"AT+CLCK=\"SC\",2", "\r\n+CLCK: 0\r\n\r\nOK\r\n"},
        {"AT+CPWD=\"SC\",\"1234\",\"8888\"", "\r\n+CME ERROR: 3\r\n"}, // lock off: no PIN to change
        {"AT+CLCK=\"SC\",1,\"1234\"", "\r\nOK\r\n"},
        {"AT+CPWD=\"SC\",\"1234\",\"8888\"", "\r\nOK\r\n"},
        {"AT+CLCK=\"SC\",0,\"1234\"", "\r\n+CME ERROR: 16\r\n"},
        {"AT+CLCK=\"SC\",2", "\r\n+CLCK: 1\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send);
        EXPECT_EQ(client.command(c.send), QByteArray(c.expected));
    }
    EXPECT_EQ(sim->state().pin, QStringLiteral("8888"));
}

TEST_F(ModemSimulatorTest, ScanListsTheConfiguredOperators) {
    ModemScenario s = quiet();
    // Each entry reads long name, short name, numeric code, status and access technology. The scan
    // answer puts the status first, so the order here is not the order on the line.
    s.operators = {{QStringLiteral("Alpha Mobile"), QStringLiteral("Alpha"), QStringLiteral("26201"), 2, 2},
                   {QStringLiteral("Beta Net"), QStringLiteral("Beta"), QStringLiteral("26202"), 1, 7},
                   {QStringLiteral("Gamma"), QStringLiteral("G"), QStringLiteral("26203"), 3, 0}};
    start(s);
    EXPECT_EQ(client.command("AT+COPS=?"),
              "\r\n+COPS: (2,\"Alpha Mobile\",\"Alpha\",\"26201\",2),(1,\"Beta Net\",\"Beta\",\"26202\",7),"
              "(3,\"Gamma\",\"G\",\"26203\",0),,(0,1,2,3,4),(0,1,2)\r\n\r\nOK\r\n");
}

// Mode, name format and chosen network are kept apart. AT+COPS=3 changes only the format, which
// then survives the return to automatic mode: after AT+COPS=0 the mode is 0 but the operator still
// appears as 26201. The rows build on each other and must keep their order.
TEST_F(ModemSimulatorTest, OperatorQueryFollowsFormatAndSelection) {
    ModemScenario s = quiet();
    s.operators = {{QStringLiteral("Alpha Mobile"), QStringLiteral("Alpha"), QStringLiteral("26201"), 2, 2},
                   {QStringLiteral("Beta Net"), QStringLiteral("Beta"), QStringLiteral("26202"), 1, 7},
                   {QStringLiteral("Gamma"), QStringLiteral("G"), QStringLiteral("26203"), 3, 0}};
    start(s);
    // Choosing Beta without a technology takes the one listed for it, 7. Naming 2 in the later
    // selection overrides that, and the following query answers 2. AT+COPS=2 leaves the network,
    // so the last two queries show no operator and registration 0.
    struct Case {
        const char* send;
        const char* expected;
    } cases[] = {
        {"AT+COPS?", "\r\n+COPS: 0,0,\"Alpha Mobile\",2\r\n\r\nOK\r\n"},
        {"AT+COPS=3,2", "\r\nOK\r\n"},
        {"AT+COPS?", "\r\n+COPS: 0,2,\"26201\",2\r\n\r\nOK\r\n"},
        {"AT+COPS=1,2,\"26202\"", "\r\nOK\r\n"},
        {"AT+COPS=3,1", "\r\nOK\r\n"},
        {"AT+COPS?", "\r\n+COPS: 1,1,\"Beta\",7\r\n\r\nOK\r\n"},
        {"AT+CREG?", "\r\n+CREG: 0,5\r\n\r\nOK\r\n"},        // a foreign network: roaming
        {"AT+COPS=1,2,\"26203\"", "\r\n+CME ERROR: 32\r\n"}, // forbidden
        {"AT+COPS=1,2,\"99999\"", "\r\n+CME ERROR: 30\r\n"}, // not there
        {"AT+COPS=1,2,\"26202\",2", "\r\nOK\r\n"},
        {"AT+COPS=3,2", "\r\nOK\r\n"},
        {"AT+COPS?", "\r\n+COPS: 1,2,\"26202\",2\r\n\r\nOK\r\n"},
        {"AT+COPS=0", "\r\nOK\r\n"},
        {"AT+COPS?", "\r\n+COPS: 0,2,\"26201\",2\r\n\r\nOK\r\n"},
        {"AT+COPS=2", "\r\nOK\r\n"},
        {"AT+COPS?", "\r\n+COPS: 2\r\n\r\nOK\r\n"},
        {"AT+CREG?", "\r\n+CREG: 0,0\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send);
        EXPECT_EQ(client.command(c.send), QByteArray(c.expected));
    }
}

// The reporting mode decides both whether a change is announced and how. Mode 0 says nothing, mode
// 1 gives the state alone, and mode 2 adds area and cell. Queries put the mode in front of the
// state, as in 2,1, while reports carry the state only.
TEST_F(ModemSimulatorTest, RegistrationAnswersAndReportsInEachMode) {
    ModemScenario s = quiet();
    s.lac = QStringLiteral("00C3");
    s.ci = QStringLiteral("0B2C3D4");
    start(s);
    EXPECT_EQ(client.command("AT+CREG?"), "\r\n+CREG: 0,1\r\n\r\nOK\r\n");
    sim->setRegistration(2); // n=0: no report
    EXPECT_EQ(client.readFor(100), "");
    EXPECT_EQ(client.command("AT+CREG=1"), "\r\nOK\r\n");
    // The silent change to 2 above makes this return to 1 a real change, so there is something to
    // report.
    sim->setRegistration(1);
    EXPECT_EQ(client.readUntil("+CREG: 1\r\n"), "\r\n+CREG: 1\r\n");
    EXPECT_EQ(client.command("AT+CREG=2"), "\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CREG?"), "\r\n+CREG: 2,1,\"00C3\",\"0B2C3D4\"\r\n\r\nOK\r\n");
    sim->setRegistration(5, QStringLiteral("1A2B"), QStringLiteral("00F1"));
    EXPECT_EQ(client.readUntil("\"00F1\"\r\n"), "\r\n+CREG: 5,\"1A2B\",\"00F1\"\r\n");
    // Switching the radio off deregisters, and says so.
    EXPECT_EQ(client.command("AT+CFUN=0"), "\r\nOK\r\n\r\n+CREG: 0\r\n");
    EXPECT_EQ(client.command("AT+CSQ"), "\r\n+CSQ: 99,99\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CFUN?"), "\r\n+CFUN: 0\r\n\r\nOK\r\n");
    // Switching the radio on again brings back the last network state with its area and cell, not
    // the values the scenario began with.
    EXPECT_EQ(client.command("AT+CFUN=1"), "\r\nOK\r\n\r\n+CREG: 5,\"1A2B\",\"00F1\"\r\n");
}

TEST_F(ModemSimulatorTest, PacketAndLTERegistrationsHaveStatesOfTheirOwn) {
    // An LTE modem registered for data only: +CREG and +CGREG 0, +CEREG 1.
    ModemScenario s = quiet();
    s.act = 7;
    s.reportAct = true;
    // A domain with a state of its own no longer follows the network. The circuit and packet
    // domains are fixed at 0 here, while the LTE domain is left alone and follows.
    s.domainStat[int(ModemRegDomain::CS)] = 0;
    s.domainStat[int(ModemRegDomain::PS)] = 0;
    start(s);
    EXPECT_EQ(client.command("AT+CEREG=?"), "\r\n+CEREG: (0-2)\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CREG=2;+CGREG=1;+CEREG=2"), "\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CREG?"), "\r\n+CREG: 2,0\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CGREG?"), "\r\n+CGREG: 1,0\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CEREG?"), "\r\n+CEREG: 2,1,\"00C3\",\"0B2C3D4\",7\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CEREG=3"), "\r\n+CME ERROR: 50\r\n");
    // A change of the network reaches the registrations that follow it, each in its own form.
    sim->setRegistration(5, QStringLiteral("1A2B"), QStringLiteral("01A2B3C4"));
    // One change of the network gives two reports. +CEREG carries the new state, area, cell and
    // technology, the last because reportAct is set. +CREG stays at its fixed 0 and so comes
    // without a location.
    EXPECT_EQ(client.readUntil("\"01A2B3C4\",7\r\n"),
              "\r\n+CREG: 0\r\n\r\n+CEREG: 5,\"1A2B\",\"01A2B3C4\",7\r\n");
    // Only the packet domain is changed. Its mode is 1, so the report has no location although the
    // network has one.
    sim->setDomainRegistration(ModemRegDomain::PS, 5);
    EXPECT_EQ(client.readUntil("+CGREG: 5\r\n"), "\r\n+CGREG: 5\r\n");
    EXPECT_EQ(client.command("AT+CGREG?"), "\r\n+CGREG: 1,5\r\n\r\nOK\r\n");
    // Registered in a packet domain only still counts for dialling.
    EXPECT_EQ(client.command("AT+CGDCONT=1,\"IP\",\"internet\""), "\r\nOK\r\n");
    EXPECT_EQ(client.command("ATD*99***1#"), "\r\nCONNECT\r\n");
}

TEST_F(ModemSimulatorTest, ReadsAFilledPhonebookByRange) {
    ModemScenario s = quiet();
    ModemPhonebook book;
    book.name = QStringLiteral("SM");
    book.size = 100;
    // A number type of -1 is worked out from the number: a leading + gives 145, anything else 129.
    // The entries cover both, and also types stated outright.
    book.entries = {{1, QStringLiteral("+491701111111"), -1, QStringLiteral("Anna")},
                    {2, QStringLiteral("0301234567"), -1, QStringLiteral("Bernd")},
                    {7, QStringLiteral("+4930555"), 145, QStringLiteral("Jörg")},
                    {10, QStringLiteral("112"), 129, QStringLiteral("Notruf")},
                    {11, QStringLiteral("999"), 129, QStringLiteral("Outside")}};
    s.phonebooks = {book};
    start(s);
    EXPECT_EQ(client.command("AT+CPBS=\"SM\""), "\r\nOK\r\n");
    // 5 is the number of filled entries and 100 the size of the book, so gaps between indices do
    // not count as used.
    EXPECT_EQ(client.command("AT+CPBS?"), "\r\n+CPBS: \"SM\",5,100\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CPBR=?"), "\r\n+CPBR: (1-100),40,18\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CSCS=\"UCS2\""), "\r\nOK\r\n");
    // Only filled places in the range are listed: 3 to 6 and 8 to 9 are skipped without an error,
    // and 11 lies outside. UCS2 turns each letter of a name into four hexadecimal digits, so ö
    // becomes 00F6, while the numbers stay as they are.
    EXPECT_EQ(client.command("AT+CPBR=1,10"),
              "\r\n+CPBR: 1,\"+491701111111\",145,\"0041006E006E0061\"\r\n"
              "+CPBR: 2,\"0301234567\",129,\"004200650072006E0064\"\r\n"
              "+CPBR: 7,\"+4930555\",145,\"004A00F600720067\"\r\n"
              "+CPBR: 10,\"112\",129,\"004E006F0074007200750066\"\r\n\r\nOK\r\n");
}

TEST_F(ModemSimulatorTest, DialsIntoDataModeAndLeavesItWithEscape) {
    ModemScenario s = quiet();
    // With loopback the data comes back to the client, which shows that the bytes passed both ways
    // unchanged.
    s.dataLoopback = true;
    start(s);
    EXPECT_EQ(client.command("AT+CGDCONT=1,\"IP\",\"internet\""), "\r\nOK\r\n");
    EXPECT_EQ(client.command("ATD*99***1#"), "\r\nCONNECT\r\n");
    EXPECT_TRUE(sim->isOnline());
    // In data mode the line carries data, not commands.
    client.write("AT\r~\x7d\x23");
    EXPECT_EQ(client.readUntil("\x23"), "AT\r~\x7d\x23");
    EXPECT_EQ(sim->receivedData(), "AT\r~\x7d\x23");
    client.write("+++");
    EXPECT_EQ(client.readUntilFinal(), "\r\nOK\r\n");
    EXPECT_FALSE(sim->isOnline());
    EXPECT_EQ(client.command("AT+CSQ"), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    // After +++ the call is still up and only the line is in command mode, so ATO can resume it.
    // Once the network has hung up there is no call to return to and the same command fails.
    EXPECT_EQ(client.command("ATO"), "\r\nCONNECT\r\n");
    EXPECT_TRUE(sim->isOnline());
    sim->hangUp();
    EXPECT_EQ(client.readUntilFinal(), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(client.command("ATO"), "\r\nNO CARRIER\r\n");
    EXPECT_FALSE(sim->receivedCommands().contains("AT"));
}

// A dial connects only with a defined context, a data number and a registration. *99# names no
// context and uses the default one. The last dial repeats the one that worked, so its failure
// comes from registration state 2 alone.
TEST_F(ModemSimulatorTest, DialFailsWithNoCarrierWhenItCannotConnect) {
    start(quiet());
    struct Case {
        const char* send;
        const char* expected;
    } cases[] = {
        {"ATD*99***5#", "\r\nNO CARRIER\r\n"}, // context 5 is not defined
        {"ATD0301234;", "\r\nNO CARRIER\r\n"}, // voice
        {"ATD*99#", "\r\nCONNECT\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send);
        EXPECT_EQ(client.command(c.send), QByteArray(c.expected));
    }
    client.write("+++");
    EXPECT_EQ(client.readUntilFinal(), "\r\nOK\r\n");
    // ATH ends the call that +++ had only put aside, so the ATO after it finds nothing to resume.
    EXPECT_EQ(client.command("ATH"), "\r\nOK\r\n");
    EXPECT_EQ(client.command("ATO"), "\r\nNO CARRIER\r\n");
    sim->setRegistration(2);
    EXPECT_EQ(client.command("ATD*99#"), "\r\nNO CARRIER\r\n");
}

// A call that is up behind command mode can still be ended by the network. The client hears of it
// without having sent anything.
TEST_F(ModemSimulatorTest, HangUpInCommandModeReportsNoCarrierBetweenCommands) {
    start(quiet());
    EXPECT_EQ(client.command("ATD*99***1#"), "\r\nCONNECT\r\n");
    client.write("+++");
    EXPECT_EQ(client.readUntilFinal(), "\r\nOK\r\n");
    sim->hangUp();
    EXPECT_EQ(client.readUntilFinal(), "\r\nNO CARRIER\r\n");
}

// Waits for an effect the simulator's thread brings about; the bound only keeps a broken test finite.
bool simulatorReaches(const std::function<bool()>& condition) {
    // The steady clock is used because changes to the system time cannot shorten or stretch the
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the deadline, so an effect that is already there returns at
    // once without sleeping. Otherwise it is polled about every 5 ms, which suits effects that
    // have no answer on the line to wait for.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Closing the port is noticed by the simulator's thread some time after close() returns, so the
// checks that follow a close wait for the state instead of reading it once. The call must outlive
// the first client, because the end of the line is the last one leaving.
TEST_F(ModemSimulatorTest, LastClientClosingInDataModeEndsTheCall) {
    ModemScenario s = quiet();
    s.pdpAddress = QStringLiteral("10.1.2.3");
    start(s);
    EXPECT_EQ(client.command("ATD*99***1#"), "\r\nCONNECT\r\n");
    ASSERT_TRUE(sim->isOnline());
    // A second client on the same port (a terminal program looking on) keeps the line up.
    PtyTestClient onlooker(sim->slavePath());
    ASSERT_TRUE(onlooker.isOpen());
    client.close();
    // These bytes prove the line still works after the first client has gone: once they have
    // arrived, the check that the modem is still online no longer races with that close.
    onlooker.write("~\x7e");
    EXPECT_TRUE(simulatorReaches([&] { return sim->receivedData() == "~\x7e"; }));
    EXPECT_TRUE(sim->isOnline());
    onlooker.close();
    EXPECT_TRUE(simulatorReaches([&] { return !sim->isOnline(); }));

    // The next client finds the modem in command mode, the call ended and the context inactive.
    ASSERT_TRUE(client.open(sim->slavePath()));
    EXPECT_EQ(client.command("AT+CGACT?"), "\r\n+CGACT: 1,0\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("ATO"), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(client.command("ATD*99#"), "\r\nCONNECT\r\n");
    client.close();
    // Waiting here before opening again matters. A new client that came too early could keep the
    // line up, and the old call would not be ended.
    EXPECT_TRUE(simulatorReaches([&] { return !sim->isOnline(); }));
    // Closing in command mode with a call up (after "+++") ends the call too.
    ASSERT_TRUE(client.open(sim->slavePath()));
    EXPECT_EQ(client.command("ATD*99#"), "\r\nCONNECT\r\n");
    client.write("+++");
    EXPECT_EQ(client.readUntilFinal(), "\r\nOK\r\n");
    client.close();
    // The online flag is no use here, since +++ has already cleared it. The active context is what
    // still shows the call, so its disappearance is awaited.
    EXPECT_TRUE(simulatorReaches([&] { return sim->state().activeContexts.isEmpty(); }));
    ASSERT_TRUE(client.open(sim->slavePath()));
    EXPECT_EQ(client.command("ATO"), "\r\nNO CARRIER\r\n");
}

// Without a call, a client leaving must change nothing. Each round checks that the port answers,
// closes it, queues a result while no one is listening, and expects the next client to receive it
// exactly once.
TEST_F(ModemSimulatorTest, ClientsComingAndGoingWithoutACallLeaveThePortServing) {
    start(quiet());
    sim->injectUnsolicited("+CMTI: \"SM\",4");
    EXPECT_EQ(client.readUntil("\"SM\",4\r\n"), "\r\n+CMTI: \"SM\",4\r\n");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(client.command("AT"), "\r\nOK\r\n");
        client.close();
        // Output made while nobody holds the port waits for the next client, as on a real line.
        sim->injectUnsolicited("+CMTI: \"SM\",5");
        ASSERT_TRUE(client.open(sim->slavePath()));
        EXPECT_EQ(client.readUntil("\"SM\",5\r\n"), "\r\n+CMTI: \"SM\",5\r\n");
    }
}

// Context 1 exists from the start and 3 is added, so the lists show both. Dialling with ***3
// activates only 3, which then has the scenario's address while 1 is listed without one. +++ keeps
// the context active, and ATH makes it inactive and takes the address away.
TEST_F(ModemSimulatorTest, PacketDataContextsReportTheirStateAndAddress) {
    ModemScenario s = quiet();
    s.pdpAddress = QStringLiteral("10.1.2.3");
    start(s);
    struct Case {
        const char* send;
        const char* expected;
    } cases[] = {
        {"AT+GCAP", "\r\n+GCAP: +CGSM,+DS,+ES\r\n\r\nOK\r\n"},
        {"AT+CGDCONT=3,\"IP\",\"web\"", "\r\nOK\r\n"},
        {"AT+CGACT=?", "\r\n+CGACT: (0,1)\r\n\r\nOK\r\n"},
        {"AT+CGACT?", "\r\n+CGACT: 1,0\r\n+CGACT: 3,0\r\n\r\nOK\r\n"},
        {"AT+CGPADDR=?", "\r\n+CGPADDR: (1,3)\r\n\r\nOK\r\n"},
        {"AT+CGPADDR", "\r\n+CGPADDR: 1\r\n+CGPADDR: 3\r\n\r\nOK\r\n"},
        {"ATD*99***3#", "\r\nCONNECT\r\n"},
        {"+++", "\r\nOK\r\n"},
        {"AT+CGACT?", "\r\n+CGACT: 1,0\r\n+CGACT: 3,1\r\n\r\nOK\r\n"},
        {"AT+CGPADDR=3", "\r\n+CGPADDR: 3,\"10.1.2.3\"\r\n\r\nOK\r\n"},
        {"AT+CGPADDR=1,3", "\r\n+CGPADDR: 1\r\n+CGPADDR: 3,\"10.1.2.3\"\r\n\r\nOK\r\n"},
        {"AT+CGPADDR=2", "\r\n+CME ERROR: 50\r\n"}, // not defined
        {"ATH", "\r\nOK\r\n"},
        {"AT+CGACT?", "\r\n+CGACT: 1,0\r\n+CGACT: 3,0\r\n\r\nOK\r\n"},
        {"AT+CGPADDR=3", "\r\n+CGPADDR: 3\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send);
        // The escape is sent without a CR, so it cannot go through the same call as the command
        // lines.
        if (QByteArray(c.send) == "+++") {
            client.write(c.send);
            EXPECT_EQ(client.readUntilFinal(), QByteArray(c.expected));
        } else {
            EXPECT_EQ(client.command(c.send), QByteArray(c.expected));
        }
    }
    // A call the network ends deactivates its context as well.
    EXPECT_EQ(client.command("ATD*99#"), "\r\nCONNECT\r\n");
    // *99# without a number picks context 1, so exactly that one is active although 3 is defined
    // too.
    EXPECT_EQ(sim->state().activeContexts, QSet<int>{1});
    sim->hangUp();
    EXPECT_EQ(client.readUntilFinal(), "\r\nNO CARRIER\r\n");
    EXPECT_TRUE(sim->state().activeContexts.isEmpty());
}

// The OK only says the request was accepted; the network's answer comes separately behind it. The
// first argument also stays as the setting: the query gives 0, then 1 after the first request, and
// 0 again at the end. A request sent with 0 still gets OK but its answer is not shown.
TEST_F(ModemSimulatorTest, UssdRequestsAreAnsweredByTheNetworkAfterOk) {
    ModemScenario s = quiet();
    s.ussdAnswers.insert(QStringLiteral("*100#"), QStringLiteral("Balance: 5.00 EUR"));
    start(s);
    // Under UCS2 both directions are converted. 002A 0031 0030 0030 0023 is *100#, so it finds the
    // same answer as before, now sent as hexadecimal. The plain *100# is then refused with 25.
    struct Case {
        const char* send;
        const char* expected;
        const char* unsolicited; // the network's answer that follows, if any
    } cases[] = {
        {"AT+CUSD=?", "\r\n+CUSD: (0-2)\r\n\r\nOK\r\n", nullptr},
        {"AT+CUSD?", "\r\n+CUSD: 0\r\n\r\nOK\r\n", nullptr},
        {"AT+CUSD=1,\"*100#\",15", "\r\nOK\r\n", "\r\n+CUSD: 0,\"Balance: 5.00 EUR\",15\r\n"},
        {"AT+CUSD?", "\r\n+CUSD: 1\r\n\r\nOK\r\n", nullptr},
        {"AT+CUSD=1,\"*999#\"", "\r\nOK\r\n", "\r\n+CUSD: 4\r\n"}, // nothing answers that code
        {"AT+CUSD=3", "\r\n+CME ERROR: 50\r\n", nullptr},
        {"AT+CUSD=2", "\r\nOK\r\n", nullptr},
        {"AT+CSCS=\"UCS2\"", "\r\nOK\r\n", nullptr},
        {"AT+CUSD=1,\"002A0031003000300023\",15", "\r\nOK\r\n",
         "\r\n+CUSD: 0,\"00420061006C0061006E00630065003A00200035002E003000300020004500550052\",15\r\n"},
        {"AT+CUSD=1,\"*100#\",15", "\r\n+CME ERROR: 25\r\n", nullptr}, // not UCS2 hexadecimal
        {"AT+CUSD=0,\"002A0031003000300023\"", "\r\nOK\r\n", nullptr}, // presentation off
        {"AT+CUSD?", "\r\n+CUSD: 0\r\n\r\nOK\r\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send);
        // The OK and the network's answer are compared as one text, which also checks their order.
        // A null third field stands for no answer and adds nothing.
        const QByteArray expected = QByteArray(c.expected) + (c.unsolicited ? c.unsolicited : "");
        client.write(QByteArray(c.send) + '\r');
        EXPECT_EQ(client.readUntil(expected.right(8)), expected);
    }
}

TEST_F(ModemSimulatorTest, DelaysAndNeverAnsweredCommands) {
    start();
    sim->setDelay("AT+CGMR", 250);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(client.command("AT+CGMR"), "AT+CGMR\r\r\n1.0.0\r\n\r\nOK\r\n");
    // The limit is 10 ms below the delay set, to allow for small timing differences between the
    // simulator's clock and this one.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(240));

    // The count of 2 is used up by the next two sends, each of which returns just its echo after
    // 300 ms. After that the rule no longer applies and the built-in answer is back.
    sim->setNeverAnswer("ATZE1", 2);
    EXPECT_EQ(client.command("ATZE1", 300), "ATZE1\r"); // echoed, never answered
    EXPECT_EQ(client.command("ATZE1", 300), "ATZE1\r");
    EXPECT_EQ(client.command("ATZE1"), "ATZE1\r\r\nOK\r\n"); // the third time it answers
    EXPECT_EQ(client.command("AT"), "AT\r\r\nOK\r\n");

    // A held-back answer given now; a command typed meanwhile is served after it, as a busy modem does.
    sim->setDelay("AT+CGMR", 60000);
    EXPECT_EQ(client.command("AT+CGMR", 200), "AT+CGMR\r");
    client.write("AT+CGMM\r");
    // Not even the echo of the second command appears yet, as the line is not looked at before the
    // first answer is out. The echo therefore stands between the two answers in the text compared
    // below.
    EXPECT_EQ(client.readFor(200), QByteArray());
    sim->answerNow();
    EXPECT_EQ(client.readUntil("SIM-3G\r\n\r\nOK\r\n"),
              "\r\n1.0.0\r\n\r\nOK\r\nAT+CGMM\r\r\nSIM-3G\r\n\r\nOK\r\n");
}

TEST_F(ModemSimulatorTest, ScriptedAnswersReplaceAndExtendTheBuiltInOnes) {
    ModemScenario s = quiet();
    ModemReplyRule hw = ModemReplyRule::answer("AT^HWVER", {QStringLiteral("^HWVER:\"CH1E3531SM\"")});
    ModemReplyRule crsm;
    // The group catches the file number, and ${1} puts it into the answer: from 178,28619,1,4,24
    // it takes 28619. The + is escaped so that it is matched as a character.
    crsm.regex = QStringLiteral("AT\\+CRSM=178,(\\d+),.*");
    crsm.lines = {QStringLiteral("+CRSM: 144,0,\"${1}\"")};
    crsm.result = QStringLiteral("OK");
    crsm.hasAnswer = true;
    ModemReplyRule pins =
        ModemReplyRule::answer("AT^CPIN?", {QStringLiteral("^CPIN: ${cpin},,10,${pinRetries},10,3")});
    // This rule changes only the echo. It gives no answer of its own, so the built-in dial still
    // runs and connects.
    ModemReplyRule noEcho;
    noEcho.command = "ATD*99***1#";
    noEcho.echo = false;
    s.vendor = {hw, crsm, pins, noEcho};
    s.echo = true;
    start(s);
    EXPECT_EQ(client.command("AT^HWVER"), "AT^HWVER\r\r\n^HWVER:\"CH1E3531SM\"\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CRSM=178,28619,1,4,24"),
              "AT+CRSM=178,28619,1,4,24\r\r\n+CRSM: 144,0,\"28619\"\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT^CPIN?"), "AT^CPIN?\r\r\n^CPIN: READY,,10,3,10,3\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("ATD*99***1#"), "\r\nCONNECT\r\n"); // the quirk: no echo of the dial
    client.write("+++");
    EXPECT_EQ(client.readUntilFinal(), "\r\nOK\r\n");
    // A test's override wins over the vendor table and runs out after its count.
    sim->addRule([] {
        // Without lines the answer is just the error result, and the unsolicited line follows it.
        // With a count of 1 the rule is spent after one use, so the second AT^HWVER gets the
        // vendor answer again.
        ModemReplyRule r = ModemReplyRule::answer("AT^HWVER", {}, QStringLiteral("+CME ERROR: 14"));
        r.times = 1;
        r.unsolicited = {QStringLiteral("^SIMST: 1")};
        return r;
    }());
    // Read up to the unsolicited line and not to the final result, because it comes after that
    // result.
    client.write("AT^HWVER\r");
    EXPECT_EQ(client.readUntil("^SIMST: 1\r\n"), "AT^HWVER\r\r\n+CME ERROR: 14\r\n\r\n^SIMST: 1\r\n");
    EXPECT_EQ(client.command("AT^HWVER"), "AT^HWVER\r\r\n^HWVER:\"CH1E3531SM\"\r\n\r\nOK\r\n");
}

// A/ acts on its own, without a CR. The signal is changed in between to show that the command is
// run again and not just its old answer repeated. The log records the repeated line, not the A/.
TEST_F(ModemSimulatorTest, RepeatsTheLastLineWithASlash) {
    start(quiet());
    EXPECT_EQ(client.command("AT+CSQ"), "\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
    sim->setSignal(7, 2);
    client.write("A/");
    EXPECT_EQ(client.readUntilFinal(), "\r\n+CSQ: 7,2\r\n\r\nOK\r\n");
    EXPECT_EQ(sim->receivedCommands(), QList<QByteArray>({"AT+CSQ", "AT+CSQ"}));
}

TEST_F(ModemSimulatorTest, SmsStoresWithZeroBasedIndicesListAndDelete) {
    ModemScenario s = quiet();
    // Size and first index follow the name: SM has places 1 to 3 and ME has 0 to 4. Index 0 is
    // therefore valid in ME, and 5 is the first one beyond its end.
    s.smsStorages = {{QStringLiteral("SM"), 3, 1}, {QStringLiteral("ME"), 5, 0}};
    s.smsMessages = {{QStringLiteral("ME"), 0, 1, kDeliverPdu}, {QStringLiteral("ME"), 2, 0, kDeliverPdu}};
    start(s);
    // The rows work on one pair of stores. ME starts with messages at 0 and 2; deleting 0 leaves
    // 2, so the counts go from 2 of 5 to 1 of 5. AT+CMGD=1,4 then clears the whole store, though
    // index 1 holds nothing, because the 4 overrides the index.
    struct Case {
        const char* send;
        QByteArray expected;
    } cases[] = {
        {"AT+CPMS=?", "\r\n+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")\r\n\r\nOK\r\n"},
        {"AT+CPMS=\"ME\"", "\r\n+CPMS: 2,5,0,3,0,3\r\n\r\nOK\r\n"},
        {"AT+CPMS?", "\r\n+CPMS: \"ME\",2,5,\"SM\",0,3,\"SM\",0,3\r\n\r\nOK\r\n"},
        {"AT+CMGL=4",
         "\r\n+CMGL: 0,1,,24\r\n" + kDeliverPdu + "\r\n+CMGL: 2,0,,24\r\n" + kDeliverPdu + "\r\n\r\nOK\r\n"},
        {"AT+CMGL=0", "\r\nOK\r\n"}, // listing marked the unread one read
        {"AT+CMGR=0", "\r\n+CMGR: 1,,24\r\n" + kDeliverPdu + "\r\n\r\nOK\r\n"},
        {"AT+CMGR=5", "\r\n+CMS ERROR: 321\r\n"},
        {"AT+CMGD=?", "\r\n+CMGD: (0,2),(0-4)\r\n\r\nOK\r\n"},
        {"AT+CMGD=0", "\r\nOK\r\n"},
        {"AT+CMGD=?", "\r\n+CMGD: (2),(0-4)\r\n\r\nOK\r\n"},
        {"AT+CPMS=\"XX\"", "\r\n+CMS ERROR: 302\r\n"},
        {"AT+CPMS=\"\",\"\",\"ME\"", "\r\n+CPMS: 1,5,0,3,1,5\r\n\r\nOK\r\n"}, // empty names keep a store
        {"AT+CMGD=1,4", "\r\nOK\r\n"},
        {"AT+CPMS?", "\r\n+CPMS: \"ME\",0,5,\"SM\",0,3,\"ME\",0,5\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send);
        EXPECT_EQ(client.command(c.send), c.expected);
    }
}

// The store has two places, so the third write finds none. It still gets its prompt, and 322 comes
// only after the text.
TEST_F(ModemSimulatorTest, WritesMessagesUntilTheStoreIsFull) {
    ModemScenario s = quiet();
    s.smsStorages = {{QStringLiteral("SM"), 2, 1}};
    s.smsMemories = {QStringLiteral("SM"), QStringLiteral("SM"), QStringLiteral("SM")};
    start(s);
    for (const char* expected :
         {"\r\n+CMGW: 1\r\n\r\nOK\r\n", "\r\n+CMGW: 2\r\n\r\nOK\r\n", "\r\n+CMS ERROR: 322\r\n"}) {
        EXPECT_EQ(client.command("AT+CMGW=19"), "\r\n> ");
        client.write(kSubmitPdu + '\x1a');
        EXPECT_EQ(client.readUntilFinal(), QByteArray(expected));
    }
    // Status 2 marks a message that was written but not sent. It tells these entries from received
    // ones, which are 0 or 1.
    EXPECT_EQ(client.command("AT+CMGR=2"), "\r\n+CMGR: 2,,19\r\n" + kSubmitPdu + "\r\n\r\nOK\r\n");
    // A full store also refuses incoming messages; the return value -1 is no index.
    EXPECT_EQ(sim->deliverSms("SM", kDeliverPdu), -1); // full
}

// In mode 1 the report goes straight to the client as +CDS and then waits for AT+CNMA. In mode 2
// it is stored, and +CDSI gives only the store and the index. A mode of 3 is refused.
TEST_F(ModemSimulatorTest, StatusReportsFollowTheCnmiReportMode) {
    start(quiet());
    const QByteArray report = "0006D60B911326880736F4111011719551401110117195714000";
    EXPECT_EQ(client.command("AT+CSMS=1"), "\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CNMI=2,1,0,1,0"), "\r\nOK\r\n");
    sim->deliverStatusReport(report);
    // The report has 26 octets with an empty service centre field of one octet, which makes the
    // announced length 25.
    EXPECT_EQ(client.readUntil(report + "\r\n"), "\r\n+CDS: 25\r\n" + report + "\r\n");
    EXPECT_EQ(client.command("AT+CNMA"), "\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CNMA"), "\r\n+CMS ERROR: 340\r\n"); // nothing more to acknowledge
    EXPECT_EQ(client.command("AT+CNMI=2,1,0,2,0"), "\r\nOK\r\n");
    EXPECT_EQ(sim->deliverStatusReport(report), 1);
    EXPECT_EQ(client.readUntil("\"SM\",1\r\n"), "\r\n+CDSI: \"SM\",1\r\n");
    EXPECT_EQ(client.command("AT+CNMI?"), "\r\n+CNMI: 2,1,0,2,0\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CNMI=2,1,0,3,0"), "\r\n+CMS ERROR: 303\r\n");
}

// Runs the same delivery twice and changes only the message service. Before AT+CSMS=1 nothing is
// counted as unacknowledged and AT+CNMA fails with 340; after it the counter goes to 1 and AT+CNMA
// brings it back to 0.
TEST_F(ModemSimulatorTest, DirectMessagesWaitForTheirAcknowledgementOnlyInPhase2Plus) {
    start(quiet());
    const QByteArray header =
        "+CMT: ," + QByteArray::number(ModemCommandInterpreter::tpduLength(kDeliverPdu));
    // False means that the message could not be handed over, since direct delivery depends on the
    // AT+CNMI setting made in the next step.
    EXPECT_FALSE(sim->deliverDirectSms(kDeliverPdu)); // no indications asked for yet
    EXPECT_EQ(client.command("AT+CNMI=2,2,0,0,0"), "\r\nOK\r\n");
    ASSERT_TRUE(sim->deliverDirectSms(kDeliverPdu));
    EXPECT_EQ(client.readUntil(kDeliverPdu + "\r\n"), "\r\n" + header + "\r\n" + kDeliverPdu + "\r\n");
    EXPECT_EQ(sim->state().unacknowledged, 0);
    EXPECT_EQ(client.command("AT+CNMA"), "\r\n+CMS ERROR: 340\r\n");

    EXPECT_EQ(client.command("AT+CSMS=1"), "\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n");
    ASSERT_TRUE(sim->deliverDirectSms(kDeliverPdu));
    EXPECT_EQ(client.readUntil(kDeliverPdu + "\r\n"), "\r\n" + header + "\r\n" + kDeliverPdu + "\r\n");
    EXPECT_EQ(sim->state().unacknowledged, 1);
    EXPECT_EQ(client.command("AT+CNMA"), "\r\nOK\r\n");
    EXPECT_EQ(sim->state().unacknowledged, 0);
}

TEST_F(ModemSimulatorTest, PhonebookWriteFindAndDelete) {
    start(quiet());
    // Leaving out the index takes a free place, here 1. The search ignores case, so carl finds
    // both names. The rejected name has 19 characters. Under HEX two digits make one character, so
    // 414 is refused for its odd length and 4100 is stored as two characters.
    struct Case {
        const char* send;
        const char* expected;
    } cases[] = {
        {"AT+CPBW=,\"+49301\",145,\"Carla\"", "\r\nOK\r\n"},
        {"AT+CPBW=5,\"0172\",129,\"Carl\"", "\r\nOK\r\n"},
        {"AT+CPBF=\"carl\"",
         "\r\n+CPBF: 1,\"+49301\",145,\"Carla\"\r\n+CPBF: 5,\"0172\",129,\"Carl\"\r\n\r\nOK\r\n"},
        {"AT+CPBR=5", "\r\n+CPBR: 5,\"0172\",129,\"Carl\"\r\n\r\nOK\r\n"},
        {"AT+CPBW=5", "\r\nOK\r\n"},
        {"AT+CPBR=5", "\r\n+CME ERROR: 22\r\n"},
        {"AT+CPBR=251", "\r\n+CME ERROR: 21\r\n"},
        {"AT+CPBW=2,\"12x\",129,\"X\"", "\r\n+CME ERROR: 27\r\n"},
        {"AT+CPBW=2,\"12\",129,\"A name far too long\"", "\r\n+CME ERROR: 24\r\n"},
        {"AT+CSCS=\"HEX\"", "\r\nOK\r\n"},
        {"AT+CPBW=2,\"12\",129,\"414\"", "\r\n+CME ERROR: 25\r\n"},
        {"AT+CPBW=2,\"12\",129,\"4100\"", "\r\nOK\r\n"},
        {"AT+CSCS=\"IRA\"", "\r\nOK\r\n"},
        {"AT+CPBR=2", "\r\n+CPBR: 2,\"12\",129,\"A@\"\r\n\r\nOK\r\n"}, // HEX 00 is the GSM "@"
        {"AT+CSCS=\"KOI8\"", "\r\n+CME ERROR: 4\r\n"},
        {"AT+CSCS?", "\r\n+CSCS: \"IRA\"\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send);
        EXPECT_EQ(client.command(c.send), QByteArray(c.expected));
    }
}

// AT+CGDCONT with a number alone removes that context, so the second listing shows only 3. Numbers
// above 16 and types missing from the test answer are refused with 50 and leave the list as it
// was.
TEST_F(ModemSimulatorTest, PdpContextsAndAttach) {
    start(quiet());
    struct Case {
        const char* send;
        const char* expected;
    } cases[] = {
        {"AT+CGDCONT=?",
         "\r\n+CGDCONT: (1-16),\"IP\",,,(0-2),(0-4)\r\n+CGDCONT: (1-16),\"IPV6\",,,(0-2),(0-4)\r\n"
         "+CGDCONT: (1-16),\"IPV4V6\",,,(0-2),(0-4)\r\n+CGDCONT: (1-16),\"PPP\",,,(0-2),(0-4)\r\n\r\nOK\r\n"},
        {"AT+CGDCONT=3,\"IP\",\"web.example\"", "\r\nOK\r\n"},
        {"AT+CGDCONT?", "\r\n+CGDCONT: 1,\"IP\",\"\",\"0.0.0.0\",0,0\r\n+CGDCONT: "
                        "3,\"IP\",\"web.example\",\"0.0.0.0\",0,0\r\n\r\nOK\r\n"},
        {"AT+CGDCONT=1", "\r\nOK\r\n"},
        {"AT+CGDCONT=17,\"IP\",\"x\"", "\r\n+CME ERROR: 50\r\n"},
        {"AT+CGDCONT=2,\"X25\",\"x\"", "\r\n+CME ERROR: 50\r\n"},
        {"AT+CGDCONT?", "\r\n+CGDCONT: 3,\"IP\",\"web.example\",\"0.0.0.0\",0,0\r\n\r\nOK\r\n"},
        {"AT+CGATT=0", "\r\nOK\r\n"},
        {"AT+CGATT?", "\r\n+CGATT: 0\r\n\r\nOK\r\n"},
        {"AT+CGATT=1", "\r\nOK\r\n"},
        {"AT+CGATT?", "\r\n+CGATT: 1\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send);
        EXPECT_EQ(client.command(c.send), QByteArray(c.expected));
    }
}

// The ports share one SIM and one network, but echo, data mode and the command log belong to each
// port. ATE0 on port 1 leaves port 0 echoing, and commands on port 0 are answered while port 1 is
// in a call.
TEST_F(ModemSimulatorTest, TwoPortsShareOneModemAndKeepTheirOwnLineSettings) {
    ModemScenario s;
    s.ports = 2;
    s.urcPort = 0;
    start(s);
    PtyTestClient modemPort(sim->slavePath(1));
    ASSERT_TRUE(modemPort.isOpen());
    EXPECT_NE(sim->slavePath(0), sim->slavePath(1));
    EXPECT_EQ(modemPort.command("ATE0"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(client.command("AT"), "AT\r\r\nOK\r\n"); // port 0 still echoes
    EXPECT_EQ(modemPort.command("ATD*99***1#"), "\r\nCONNECT\r\n");
    // Unsolicited results keep to their port while the other carries data.
    sim->injectUnsolicited("+CMTI: \"SM\",1");
    EXPECT_EQ(client.readUntil("\"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
    EXPECT_EQ(client.command("AT+CPIN?"), "AT+CPIN?\r\r\n+CPIN: READY\r\n\r\nOK\r\n");
    // The port number is needed here, as the call is on port 1.
    sim->hangUp(1);
    EXPECT_EQ(modemPort.readUntilFinal(), "\r\nNO CARRIER\r\n");
    EXPECT_EQ(sim->receivedCommands(1), QList<QByteArray>({"ATE0", "ATD*99***1#"}));
}

TEST_F(ModemSimulatorTest, SurvivesNoiseAndOverlongLines) {
    start(quiet());
    QByteArray noise;
    // The factor is odd, so 256 steps in a row give all 256 byte values in mixed order. CR is
    // replaced by x so that the noise stays one line until the CR written after it.
    for (int i = 0; i < 5000; ++i)
        noise.append(char((i * 7919) % 256 == '\r' ? 'x' : (i * 7919) % 256));
    client.write(noise);
    client.write("\r");
    const QByteArray answer = client.readUntilFinal(1000);
    // What noise produces is left open: silence is fine, and if there is an answer it must be
    // complete and end in a final result. Otherwise a client could not tell where the next answer
    // starts.
    EXPECT_TRUE(answer.isEmpty() || PtyTestClient::endsWithFinalResult(answer))
        << answer.toHex().toStdString();
    // Each of these lines breaks a different limit: a length of 5002 bytes, a quote that is never
    // closed, and an index too large for 32 bits. All must be answered, and the plain AT at the
    // end shows that nothing of them was left behind.
    EXPECT_EQ(client.command("AT" + QByteArray(5000, 'E')), "\r\nERROR\r\n");
    EXPECT_EQ(client.command("AT+CPBW=1,\"1\",129,\"unterminated"), "\r\nERROR\r\n");
    EXPECT_EQ(client.command("AT+CMGR=99999999999999"), "\r\n+CMS ERROR: 321\r\n");
    EXPECT_EQ(client.command("AT"), "\r\nOK\r\n");
}

// The command is left unanswered so that stop() has to end a simulator that is still busy and has
// a client attached.
TEST_F(ModemSimulatorTest, StopsCleanlyWhileAClientHoldsThePort) {
    start(quiet());
    sim->setNeverAnswer("AT+CSQ");
    client.write("AT+CSQ\r");
    // Makes sure the command has really arrived; otherwise stop() might meet an idle modem and
    // prove nothing.
    ASSERT_TRUE(sim->waitForCommand("AT+CSQ", 1000));
    const auto t0 = std::chrono::steady_clock::now();
    sim->stop();
    // The time limit turns a shutdown that waits for the missing answer into a failure once stop()
    // returns.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

} // namespace
