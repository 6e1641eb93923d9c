// The AT command engine as the modules see it: client calls on framework threads, a modem thread over
// the modem simulator's ptys, real bytes in between. Time-outs and the lock's age run on a manual clock.
#include "AT/QRV_Framework_Modem.h"
#include "AT/QRV_Framework_Thread_Modem.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "Devices/QRV_Framework_Device_Common.h"
#include "Devices/QRV_Framework_ModemThreads_RegisterClasses.h"

#include "Platform/Foundation/QRV_Clock.h"
#include "TinyXML/QRV_Framework_XML_Document.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemThreadTestRig.h"
#include "support/TestLogCapture.h"

#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Lines = QList<QByteArray>;

Lines responseOf(const std::optional<QVariantMap>& reply) {
    Lines lines;
    if (!reply) return lines;
    for (const QVariant& line : reply->value(QStringLiteral("Response")).toList())
        lines.append(line.toByteArray());
    return lines;
}

bool isError(const std::optional<QVariantMap>& reply) {
    return reply && QRV::toBool(reply->value(QStringLiteral("Error")));
}

std::string show(const Lines& lines) {
    std::string out = "[";
    for (const QByteArray& line : lines)
        out += "\"" + line.toStdString() + "\" ";
    return out + "]";
}

// Installs a manual clock for the test and puts the system clock back afterwards.
class ManualClockScope {
public:
    ManualClockScope() : clock(std::make_shared<QRV_ManualClock>()) { QRV_Clock::install(clock); }
    ~ManualClockScope() { QRV_Clock::install(nullptr); }
    std::shared_ptr<QRV_ManualClock> clock;
};

// Waits for a future with a real-time bound, so a hang fails the test instead of blocking it.
template <class T> bool ready(std::future<T>& future, std::chrono::milliseconds within) {
    return future.wait_for(within) == std::future_status::ready;
}

class ATEngineTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override {
        // The modem thread first: a client still waiting for it (a failed test) then gets nil and can end.
        rig.stop();
        for (auto& client : clients)
            client->stop();
    }
    void start(const std::function<void(DeviceRecord&)>& adjust = {}) {
        QString error;
        ASSERT_TRUE(rig.start(&error, adjust)) << error.toStdString();
    }
    std::shared_ptr<FrameworkTestThread> client() {
        clients.push_back(rig.makeClient());
        return clients.back();
    }
    // Whether the future finished in time. If not, the modem thread is stopped, so that the clients
    // waiting for it get nil and the test fails instead of hanging.
    template <class T> bool finishes(std::future<T>& future, std::chrono::milliseconds within) {
        if (ready(future, within)) return true;
        rig.stop();
        return false;
    }
    // Runs the function on the client without waiting for it.
    std::future<void> async(const std::shared_ptr<FrameworkTestThread>& thread,
                            std::function<void()> function) {
        return std::async(std::launch::async, [thread, function] { thread->run(function); });
    }

    ModemThreadTestRig rig;
    std::vector<std::shared_ptr<FrameworkTestThread>> clients;
};

TEST_F(ATEngineTest, EchoInformationLineAndOKGiveTheResponse) {
    auto c = client();
    c->run([] {
        const auto reply = QRV_Framework_Modem_RunCommand("AT+CGMI");
        ASSERT_TRUE(reply);
        EXPECT_EQ(responseOf(reply), (Lines{"Simulated Modems", "OK"}));
        EXPECT_FALSE(reply->contains(QStringLiteral("Error")));

        EXPECT_EQ(QRV_Framework_Modem_RunCommand_Response("AT+CGMI", 1), Lines{"Simulated Modems"});
        EXPECT_EQ(QRV_Framework_Modem_RunCommand_Response("AT+CGMI", 2), std::nullopt);
        EXPECT_EQ(QRV_Framework_Modem_RunCommand_Response("AT+CGMI", 0), Lines{"Simulated Modems"});
        EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT"));
        EXPECT_FALSE(QRV_Framework_Modem_RunCommand_Simple("AT+NOSUCHCOMMAND"));
        // A command already ending in CR is sent as it is; an empty one is not sent at all.
        EXPECT_EQ(responseOf(QRV_Framework_Modem_RunCommand("AT+CGMM\r")), (Lines{"SIM-3G", "OK"}));
        EXPECT_FALSE(QRV_Framework_Modem_RunCommand(""));
    });
    EXPECT_EQ(rig.sim().receivedCommands(0),
              (Lines{"AT+CGMI", "AT+CGMI", "AT+CGMI", "AT+CGMI", "AT", "AT+NOSUCHCOMMAND", "AT+CGMM"}));
}

TEST_F(ATEngineTest, CMEErrorCodesAreKeptPerThread) {
    rig.sim().addRule(ModemReplyRule::answer("AT+TCME", {}, QStringLiteral("+CME ERROR: 10")));
    rig.sim().addRule(ModemReplyRule::answer("AT+TCMEX", {}, QStringLiteral("+CME ERROR: 1x")));
    rig.sim().addRule(ModemReplyRule::answer("AT+TCMS", {}, QStringLiteral("+CMS ERROR: 500")));
    rig.sim().addRule(ModemReplyRule::answer("AT+TCMS2", {}, QStringLiteral("CMS ERROR: 321")));
    auto c = client();
    auto other = client();
    c->run([] {
        const auto reply = QRV_Framework_Modem_RunCommand("AT+TCME");
        EXPECT_TRUE(isError(reply));
        EXPECT_EQ(responseOf(reply), Lines{"+CME ERROR: 10"});
        EXPECT_EQ(QRV_Framework_Modem_LastCME(), 10);
    });
    // Another thread's commands leave this thread's code alone.
    other->run([] {
        EXPECT_EQ(QRV_Framework_Modem_LastCME(), -1);
        EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT"));
    });
    c->run([] {
        EXPECT_EQ(QRV_Framework_Modem_LastCME(), 10);
        EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT"));
        EXPECT_EQ(QRV_Framework_Modem_LastCME(), -1);
        EXPECT_TRUE(isError(QRV_Framework_Modem_RunCommand("AT+TCMEX")));
        EXPECT_EQ(QRV_Framework_Modem_LastCME(), -1);
        EXPECT_TRUE(isError(QRV_Framework_Modem_RunCommand("AT+TCMS")));
        EXPECT_TRUE(isError(QRV_Framework_Modem_RunCommand("AT+TCMS2")));
        EXPECT_EQ(QRV_Framework_Modem_LastCME(), -1);
    });
}

TEST_F(ATEngineTest, SIMBusyIsSentAgainAfterASecondUntilTheModemAnswers) {
    ModemReplyRule busy = ModemReplyRule::answer("AT+CPIN?", {}, QStringLiteral("+CME ERROR: 14"));
    busy.times = 2;
    rig.sim().addRule(busy);
    auto c = client();
    c->run([] {
        const auto start = std::chrono::steady_clock::now();
        const auto reply = QRV_Framework_Modem_RunCommand("AT+CPIN?");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(responseOf(reply), (Lines{"+CPIN: READY", "OK"})) << show(responseOf(reply));
        EXPECT_FALSE(isError(reply));
        EXPECT_EQ(QRV_Framework_Modem_LastCME(), -1);
        EXPECT_GE(took, 1900ms);
        EXPECT_LT(took, 4000ms);
    });
    EXPECT_EQ(rig.sim().receivedCommands(0), (Lines{"AT+CPIN?", "AT+CPIN?", "AT+CPIN?"}));
}

TEST_F(ATEngineTest, SIMBusyRetriesAreBoundedByTheCommandsOwnTimeout) {
    rig.sim().addRule(ModemReplyRule::answer("AT+CPIN?", {}, QStringLiteral("+CME ERROR: 14")));
    auto c = client();
    c->run([] {
        QRV_Framework_Modem_ScopedTimeout timeout(1.5);
        const auto start = std::chrono::steady_clock::now();
        const auto reply = QRV_Framework_Modem_RunCommand("AT+CPIN?");
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(isError(reply));
        EXPECT_EQ(responseOf(reply), (Lines{"+CME ERROR: 14", "TIMEOUT"})) << show(responseOf(reply));
        EXPECT_GE(took, 1500ms);
        EXPECT_LT(took, 3500ms);
    });
    EXPECT_EQ(rig.sim().receivedCommands(0).size(), 2);
}

TEST_F(ATEngineTest, TimerOfARetriedCommandDoesNotEndTheNextCommand) {
    ModemReplyRule busy = ModemReplyRule::answer("AT+CPIN?", {}, QStringLiteral("+CME ERROR: 14"));
    busy.times = 1;
    rig.sim().addRule(busy);
    rig.sim().setDelay("AT+CGMM", 900);
    auto c = client();
    c->run([] {
        {
            QRV_Framework_Modem_ScopedTimeout timeout(1.5);
            EXPECT_EQ(responseOf(QRV_Framework_Modem_RunCommand("AT+CPIN?")), (Lines{"+CPIN: READY", "OK"}));
        }
        // Sent about 1.05 s after the first command, answered at about 1.95 s: a time-out timer left over
        // from the first attempt (due at 1.5 s) would end it.
        QRV_Framework_Modem_ScopedTimeout timeout(5.0);
        const auto reply = QRV_Framework_Modem_RunCommand("AT+CGMM");
        EXPECT_EQ(responseOf(reply), (Lines{"SIM-3G", "OK"})) << show(responseOf(reply));
    });
}

TEST_F(ATEngineTest, TimeoutAfterTheEchoGivesTheLinesSoFarAndTIMEOUT) {
    ManualClockScope time;
    ModemReplyRule stops = ModemReplyRule::answer("AT+HANG", {QStringLiteral("+HANG: 1")}, QString());
    rig.sim().addRule(stops);
    ModemReplyRule silent = ModemReplyRule::never("AT+MUTE");
    silent.echo = false;
    rig.sim().addRule(silent);
    auto c = client();

    std::optional<QVariantMap> reply;
    auto done = async(c, [&] {
        QRV_Framework_Modem_ScopedTimeout timeout(5.0);
        reply = QRV_Framework_Modem_RunCommand("AT+HANG");
    });
    ASSERT_TRUE(rig.sim().waitForCommand("AT+HANG", 2000));
    std::this_thread::sleep_for(200ms); // the echo and the line reach the modem thread
    time.clock->advance(4900);
    EXPECT_FALSE(ready(done, 300ms));
    time.clock->advance(200);
    ASSERT_TRUE(finishes(done, 3000ms));
    EXPECT_TRUE(isError(reply));
    EXPECT_EQ(responseOf(reply), (Lines{"+HANG: 1", "TIMEOUT"})) << show(responseOf(reply));

    // No answer at all, not even the echo: only "Error".
    auto silentDone = async(c, [&] {
        QRV_Framework_Modem_ScopedTimeout timeout(5.0);
        reply = QRV_Framework_Modem_RunCommand("AT+MUTE");
    });
    ASSERT_TRUE(rig.sim().waitForCommand("AT+MUTE", 2000));
    time.clock->advance(5000);
    ASSERT_TRUE(finishes(silentDone, 3000ms));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (QVariantMap{{QStringLiteral("Error"), true}}));

    // The port is free again.
    c->run([] { EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT")); });
}

TEST_F(ATEngineTest, CommandWithoutTimeoutGetsTheDefaultOne) {
    ManualClockScope time;
    rig.sim().addRule(ModemReplyRule::never("AT+FOREVER"));
    auto c = client();
    std::optional<QVariantMap> reply;
    auto done = async(c, [&] { reply = QRV_Framework_Modem_RunCommand("AT+FOREVER"); });
    ASSERT_TRUE(rig.sim().waitForCommand("AT+FOREVER", 2000));
    std::this_thread::sleep_for(200ms);
    time.clock->advance(qint64(QRV_Framework_Thread_Modem::kDefaultTimeoutSeconds * 1000) - 1000);
    EXPECT_FALSE(ready(done, 300ms));
    time.clock->advance(1000);
    ASSERT_TRUE(finishes(done, 3000ms));
    EXPECT_TRUE(isError(reply));
    EXPECT_EQ(responseOf(reply), Lines{"TIMEOUT"});
}

// A modem that answers a command after the engine gave up on it (a slow scan or message list): the answer
// comes while the next command waits, as a busy modem serves that one only afterwards. The next command
// gets its own answer whether it needs the echo or not; the late one is dropped.
TEST_F(ATEngineTest, LateAnswerOfATimedOutCommandDoesNotCompleteTheNextCommand) {
    rig.stop();
    struct Row {
        const char* what;
        QByteArray given;      // the command that times out
        bool answered;         // false: the modem never answers it
        QStringList lateLines; // its late answer
        QString lateFinal;
        QByteArray next;
        bool nextNeedsEcho;
        Lines expected; // the next command's "Response"
    } const rows[] = {
        {"information line and OK, next without echo",
         "AT+CSQ",
         true,
         {"+CSQ: 17,99"},
         "OK",
         "AT+CGMI",
         false,
         {"Simulated Modems", "OK"}},
        {"OK alone, next without echo",
         "AT+COPS=1,2,\"26201\"",
         true,
         {},
         "OK",
         "AT+CGMM",
         false,
         {"SIM-3G", "OK"}},
        {"error, next without echo",
         "AT+CPBR=1,250",
         true,
         {},
         "+CME ERROR: 30",
         "AT+CGMI",
         false,
         {"Simulated Modems", "OK"}},
        {"a list over several lines, next without echo",
         "AT+CMGL=4",
         true,
         {"+CMGL: 1,1,,23", "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07",
          "+CMGL: 2,0,,23", "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07"},
         "OK",
         "AT+CGMI",
         false,
         {"Simulated Modems", "OK"}},
        // The late answer's lines come before the echo the next command waits for.
        {"the same command again, with echo",
         "AT+CSQ",
         true,
         {"+CSQ: 17,99"},
         "OK",
         "AT+CSQ",
         true,
         {"+CSQ: 23,99", "OK"}},
        {"no answer ever, next without echo",
         "AT+COPS=?",
         false,
         {},
         QString(),
         "AT+CGMI",
         false,
         {"Simulated Modems", "OK"}},
    };
    ManualClockScope time;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestLogCapture log;
        ModemThreadTestRig local;
        QString error;
        ASSERT_TRUE(local.start(&error)) << error.toStdString();
        ModemSimulator& sim = local.sim();
        sim.setSignal(23, 99);
        if (row.answered) {
            ModemReplyRule slow = ModemReplyRule::answer(row.given, row.lateLines, row.lateFinal);
            slow.delayMs = 60000; // held back until the test lets it go
            slow.times = 1;
            sim.addRule(slow);
        } else {
            sim.setNeverAnswer(row.given, 1);
        }
        auto c = local.makeClient();
        std::optional<QVariantMap> first, second;
        std::promise<void> firstDone;
        auto firstFuture = firstDone.get_future();
        auto done = async(c, [&] {
            {
                QRV_Framework_Modem_ScopedTimeout timeout(5.0);
                first = QRV_Framework_Modem_RunCommand(row.given);
            }
            firstDone.set_value();
            std::optional<QRV_Framework_Modem_ScopedModemEcho> echo;
            if (!row.nextNeedsEcho) echo.emplace(false);
            QRV_Framework_Modem_ScopedTimeout timeout(5.0);
            second = QRV_Framework_Modem_RunCommand(row.next);
        });
        ASSERT_TRUE(sim.waitForCommand(row.given, 2000));
        ASSERT_TRUE(log.waitFor(QStringLiteral("Received ") + QString::fromLatin1(row.given), 2000));
        const qsizetype sentBefore = sim.receivedBytes(0).size();
        time.clock->advance(5000);
        if (!ready(firstFuture, 3000ms)) {
            local.stop();
            FAIL() << "the time-out did not end the first command";
        }
        EXPECT_TRUE(isError(first));
        EXPECT_EQ(responseOf(first), Lines{"TIMEOUT"}) << show(responseOf(first));
        // The modem finishes the slow command once the next one reached it, or a little later.
        const auto until = std::chrono::steady_clock::now() + 100ms;
        while (sim.receivedBytes(0).size() == sentBefore && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(2ms);
        const auto released = std::chrono::steady_clock::now();
        sim.answerNow(0);
        if (!ready(done, 5000ms)) {
            local.stop();
            FAIL() << "the next command hangs";
        }
        EXPECT_LT(std::chrono::steady_clock::now() - released, 2500ms);
        EXPECT_FALSE(isError(second));
        EXPECT_EQ(responseOf(second), row.expected) << show(responseOf(second));
        EXPECT_EQ(sim.receivedCommands(0), (Lines{row.given, row.next}));
        // Every line of the late answer was dropped, none taken for the next command's.
        const int late = row.answered ? int(row.lateLines.size()) + 1 : 0;
        EXPECT_EQ(log.count(QStringLiteral("Discarding the late answer")), late);
        EXPECT_EQ(log.count(QStringLiteral("Ignoring --- need echo")), 0);
        c->stop();
    }
}

TEST_F(ATEngineTest, EchoRequirementDecidesWhatHappensToLinesBeforeTheEcho) {
    ManualClockScope time;
    TestLogCapture log;
    auto c = client();
    c->run([] { ASSERT_TRUE(QRV_Framework_Modem_RunCommand_Simple("ATE0")); });
    // Without echo from the modem, a command that needs one collects nothing and runs into its time-out;
    // the lines that came without the echo are told apart, so the caller can say what happened.
    std::optional<QVariantMap> reply;
    auto done = async(c, [&] {
        QRV_Framework_Modem_ScopedTimeout timeout(2.0);
        reply = QRV_Framework_Modem_RunCommand("AT+CGMI");
    });
    ASSERT_TRUE(rig.sim().waitForCommand("AT+CGMI", 2000));
    ASSERT_TRUE(log.waitFor(QStringLiteral("Ignoring --- need echo"), 2000, 2));
    time.clock->advance(2000);
    ASSERT_TRUE(finishes(done, 3000ms));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (QVariantMap{{QStringLiteral("Error"), true},
                                   {QStringLiteral("Without Echo"),
                                    QVariantList{QByteArray("Simulated Modems"), QByteArray("OK")}}}));
    const QRV_Framework_ATReply read = QRV_Framework_ATReply::fromRecord(*reply);
    EXPECT_TRUE(read.lines().isEmpty());
    EXPECT_EQ(read.linesWithoutEcho(), (Lines{"Simulated Modems", "OK"}));
    // With "Needs Echo" NO the first line starts the collection.
    c->run([] {
        QRV_Framework_Modem_ScopedModemEcho echo(false);
        EXPECT_EQ(QRV_Framework_Modem_RunCommand_Response("AT+CGMI", 1), Lines{"Simulated Modems"});
    });
}

TEST_F(ATEngineTest, UnsolicitedLineDuringACommandGoesToItsHandlerAfterTheReply) {
    TestLogCapture log;
    rig.sim().addRule(
        ModemReplyRule::answer("AT+TEST", {QStringLiteral("+CMTI: \"SM\",3"), QStringLiteral("+TEST: 1")}));
    struct Call {
        QByteArray line;
        QThread* thread;
        std::chrono::steady_clock::time_point when;
    };
    std::mutex mutex;
    std::vector<Call> calls;
    auto handlerThread = client();
    QThread* handlerSystemThread = nullptr;
    QRV_Framework_Modem_UnsolicitedHandlerRef handler;
    handlerThread->run([&] {
        handlerSystemThread = QThread::currentThread();
        handler = QRV_Framework_Modem_RegisterUnsolicitedHandlerEx(
            "+CMTI:",
            [&](const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef& h,
                const QList<QByteArray>* more) {
                EXPECT_EQ(h, handler);
                EXPECT_EQ(more, nullptr);
                std::lock_guard lock(mutex);
                calls.push_back({line, QThread::currentThread(), std::chrono::steady_clock::now()});
            },
            0);
    });
    ASSERT_TRUE(handler);

    std::chrono::steady_clock::time_point unlocked;
    auto c = client();
    c->run([&] {
        QRV_Framework_Modem_ScopedLock lock;
        EXPECT_EQ(responseOf(QRV_Framework_Modem_RunCommand("AT+TEST")), (Lines{"+TEST: 1", "OK"}));
        // Delivery waits while the lock is held.
        std::this_thread::sleep_for(300ms);
        std::lock_guard guard(mutex);
        EXPECT_TRUE(calls.empty());
        unlocked = std::chrono::steady_clock::now();
    });
    const auto until = std::chrono::steady_clock::now() + 3s;
    for (;;) {
        {
            std::lock_guard guard(mutex);
            if (!calls.empty() || std::chrono::steady_clock::now() > until) break;
        }
        std::this_thread::sleep_for(5ms);
    }
    {
        std::lock_guard guard(mutex);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].line, QByteArray("+CMTI: \"SM\",3"));
        EXPECT_EQ(calls[0].thread, handlerSystemThread);
        EXPECT_GE(calls[0].when, unlocked);
    }
    EXPECT_EQ(log.count(QStringLiteral("Unsolicited +CMTI: \"SM\",3")), 1);

    // The same line on the modem port, where nobody registered, belongs to the command.
    c->run([] {
        QRV_Framework_Modem_ScopedPort port(2);
        EXPECT_EQ(responseOf(QRV_Framework_Modem_RunCommand("AT+TEST")),
                  (Lines{"+CMTI: \"SM\",3", "+TEST: 1", "OK"}));
    });

    // Removed, the handler hears nothing more; the line is a command's line again.
    handlerThread->run([&] {
        QRV_Framework_Modem_RemoveUnsolicitedHandler(handler);
        EXPECT_FALSE(handler);
    });
    c->run([] {
        EXPECT_EQ(responseOf(QRV_Framework_Modem_RunCommand("AT+TEST")),
                  (Lines{"+CMTI: \"SM\",3", "+TEST: 1", "OK"}));
    });
    handlerThread->drain();
    std::lock_guard guard(mutex);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ATEngineTest, HandlerWithAContinuationLineReceivesThePDU) {
    const QByteArray pdu = "0006D60B911326880736F4111011719551401110117195714000";
    std::promise<std::pair<QByteArray, Lines>> delivered;
    auto handlerThread = client();
    QRV_Framework_Modem_UnsolicitedHandlerRef handler;
    handlerThread->run([&] {
        handler = QRV_Framework_Modem_RegisterUnsolicitedHandlerEx(
            "+CDS:",
            [&](const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef&,
                const QList<QByteArray>* more) {
                delivered.set_value({line, more ? *more : Lines{}});
            },
            1);
        ASSERT_TRUE(handler);
        EXPECT_EQ(handler->Lines(), 1u);
    });
    rig.sim().injectUnsolicited(QList<QByteArray>{"+CDS: 25", pdu}, 0);
    auto future = delivered.get_future();
    ASSERT_TRUE(finishes(future, 3000ms));
    const auto [line, more] = future.get();
    EXPECT_EQ(line, QByteArray("+CDS: 25"));
    EXPECT_EQ(more, Lines{pdu});
    // The continuation line was taken whatever its text; the port serves commands as before.
    auto c = client();
    c->run([] { EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT")); });
}

// A message handed over that no handler takes is lost: the log says so as an error, other lines no
// handler takes are dropped quietly.
TEST_F(ATEngineTest, AMessageNoHandlerTakesIsAnErrorLine) {
    TestLogCapture log;
    const QByteArray pdu = "07919471227000F0040B919471123456F700003210522100004005E8329BFD06";
    struct Row {
        QList<QByteArray> lines;
        bool error;
    } rows[] = {
        {{"+CMT: ,24", pdu}, true},
        {{"+CDS: 25", "0006D60B911326880736F4111011719551401110117195714000"}, true},
        {{"+CBM: 88", "001000DD001133DAED46ABD56AB5186CD668341A8D46A3D168341A8D46A3D1"}, true},
        {{"+CMTI: \"SM\",3"}, false},
        {{"+CREG: 1"}, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines.front().toStdString());
        const int before = log.count("it is lost");
        rig.sim().injectUnsolicited(row.lines, 0);
        // A line after them: once it is read, so are they.
        const QByteArray sentinel = "+ZZZ: " + QByteArray::number(++n);
        rig.sim().injectUnsolicited(sentinel, 0);
        ASSERT_TRUE(log.waitFor(QString::fromLatin1(sentinel), 10000));
        EXPECT_EQ(log.count("it is lost"), before + (row.error ? 1 : 0));
    }
    for (const QString& message : log.messages(QRV_Log_Error)) {
        if (message.contains("it is lost")) {
            EXPECT_TRUE(message.contains("+C")) << message.toStdString();
        }
    }
}

TEST_F(ATEngineTest, ThreadsWithoutLockInterleaveOneCommandAtATimeAndALockHolderRunsBackToBack) {
    TestLogCapture log;
    ModemReplyRule quick;
    quick.regex = QStringLiteral("AT\\+T[ABC][0-9]+");
    quick.result = QStringLiteral("OK");
    quick.hasAnswer = true;
    quick.delayMs = 3;
    rig.sim().addRule(quick);

    auto a = client();
    auto b = client();
    auto c = client();
    auto sender = [](char name, int count) {
        return [name, count] {
            for (int i = 0; i < count; ++i)
                EXPECT_TRUE(
                    QRV_Framework_Modem_RunCommand_Simple(QByteArray("AT+T") + name + QByteArray::number(i)));
        };
    };
    auto doneA = async(a, sender('A', 20));
    auto doneB = async(b, sender('B', 20));
    std::this_thread::sleep_for(30ms);
    auto doneC = async(c, [] {
        QRV_Framework_Modem_ScopedLock lock;
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT+TC" + QByteArray::number(i)));
    });
    ASSERT_TRUE(finishes(doneA, 20s));
    ASSERT_TRUE(finishes(doneB, 20s));
    ASSERT_TRUE(finishes(doneC, 20s));

    QByteArray order; // one letter per command, in the order the modem received them
    for (const QByteArray& line : rig.sim().receivedCommands(0)) {
        if (line.startsWith("AT+T")) order += line[4];
    }
    EXPECT_EQ(order.count('A'), 20);
    EXPECT_EQ(order.count('B'), 20);
    EXPECT_EQ(order.count('C'), 5);
    EXPECT_TRUE(order.contains("AB") && order.contains("BA")) << order.constData();
    EXPECT_TRUE(order.contains("CCCCC")) << order.constData();

    // The engine never wrote a command before the previous one had its final result.
    int inFlight = 0;
    for (const QString& message : log.messages(QRV_Log_ATCommands)) {
        if (message.startsWith(QStringLiteral("Sending AT+T"))) {
            EXPECT_EQ(inFlight, 0) << message.toStdString();
            inFlight = 1;
        } else if (message == QStringLiteral("Received OK")) {
            inFlight = 0;
        }
    }
}

// A lock whose owner sends nothing for 30 seconds may have been forgotten: told once as an error, not at
// every pass (every command queued meanwhile makes one), and again only after a new idle stretch.
TEST_F(ATEngineTest, ALockHeldIdlePastThirtySecondsIsReportedOnceAsAnError) {
    ManualClockScope time;
    TestLogCapture log;
    const QString abandoned = QStringLiteral("Possible abandoned modem lock from");
    auto holder = client();
    std::vector<std::future<void>> waiting;
    const auto queueCommand = [&] {
        auto waiter = client();
        waiting.push_back(async(waiter, [] { EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT")); }));
    };
    holder->run([] { _QRV_Framework_Modem_Lock(__FILE__, __LINE__); });
    time.clock->advance(29000);
    queueCommand();
    EXPECT_FALSE(ready(waiting.back(), 300ms));
    EXPECT_EQ(log.count(abandoned), 0);

    time.clock->advance(2000);
    queueCommand();
    // (Checked without ASSERT: the lock must be given back below whatever happens, or the waiters hang.)
    EXPECT_TRUE(log.waitFor(abandoned, 3000));
    queueCommand();
    queueCommand();
    // A command of the owner ends the idle stretch; the next one is told of again.
    holder->run([] { EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT+CGMI")); });
    time.clock->advance(31000);
    queueCommand();
    EXPECT_TRUE(log.waitFor(abandoned, 3000, 2));
    holder->run([] { _QRV_Framework_Modem_Unlock(__FILE__, __LINE__); });
    for (auto& done : waiting)
        ASSERT_TRUE(finishes(done, 3000ms));
    // Every pass has run: each stretch was told of once, as an error.
    EXPECT_EQ(log.count(abandoned), 2) << qPrintable(log.messages().join("\n"));
    for (const auto& entry : log.entries()) {
        if (!entry.message.contains(abandoned)) continue;
        EXPECT_EQ(entry.level, QRV_Log_Error);
    }
    EXPECT_EQ(rig.sim().receivedCommands(0).count("AT"), int(waiting.size()));
}

// An owner whose slow command (an SMS being sent) waits for its answer within its own time-out holds the
// lock for a known reason: the long wait is logged once with the modem traffic, and nothing is an error.
// The time-out that ends it is counted in the modem node, for the modules whose settings it may undo.
TEST_F(ATEngineTest, ACommandWaitingPastThirtySecondsUnderTheLockIsLoggedOnceNotAsAnError) {
    ManualClockScope time;
    TestLogCapture log;
    const QString longWait = QStringLiteral("is held past 30 seconds while AT+SLOW waits for its answer");
    rig.sim().addRule(ModemReplyRule::never("AT+SLOW"));
    auto holder = client();
    std::vector<std::future<void>> waiting;
    const auto queueCommand = [&] {
        auto waiter = client();
        waiting.push_back(async(waiter, [] { EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT")); }));
    };
    std::optional<QVariantMap> reply;
    auto slow = async(holder, [&] {
        QRV_Framework_Modem_ScopedLock lock;
        QRV_Framework_Modem_ScopedTimeout timeout(120.0);
        reply = QRV_Framework_Modem_RunCommand("AT+SLOW");
    });
    ASSERT_TRUE(rig.sim().waitForCommand("AT+SLOW", 2000));
    time.clock->advance(31000);
    queueCommand();
    EXPECT_TRUE(log.waitFor(longWait, 3000));
    time.clock->advance(60000);
    queueCommand();
    queueCommand();
    time.clock->advance(30000);
    ASSERT_TRUE(finishes(slow, 3000ms));
    EXPECT_EQ(responseOf(reply), Lines{"TIMEOUT"});
    for (auto& done : waiting)
        ASSERT_TRUE(finishes(done, 3000ms));
    EXPECT_EQ(log.count(longWait), 1);
    for (const auto& entry : log.entries()) {
        if (!entry.message.contains(longWait)) continue;
        EXPECT_EQ(entry.level, QRV_Log_ATCommands);
    }
    EXPECT_EQ(log.messages(QRV_Log_Error), QStringList()) << qPrintable(log.messages().join("\n"));
    EXPECT_TRUE(QRV::equal(rig.node()->objectForKey(QRV_Framework_Modem_ATTimeouts_Key), 1));
}

TEST_F(ATEngineTest, LockOfAThreadThatEndedIsReleased) {
    TestLogCapture log;
    auto holder = rig.makeClient();
    holder->run([] {
        _QRV_Framework_Modem_Lock(__FILE__, __LINE__);
        _QRV_Framework_Modem_Lock(__FILE__, __LINE__); // nested
    });
    holder->stop();
    auto c = client();
    auto done = async(c, [] { EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT")); });
    ASSERT_TRUE(finishes(done, 3000ms));
    EXPECT_EQ(log.count(QStringLiteral("Releasing the modem lock of ended thread")), 1);
}

TEST_F(ATEngineTest, NestedLocksAreCountedAndGuardsUnlockTheThreadTheyLocked) {
    auto holder = client();
    auto other = client();
    std::future<void> blocked;
    holder->run([&] {
        QRV_Framework_Modem_ScopedLock outer;
        ASSERT_TRUE(outer.isLocked());
        {
            QRV_Framework_Modem_ScopedLock inner;
            EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT+CGMI"));
        }
        // Still locked after the inner unlock: the other thread waits.
        blocked = async(other, [] { EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT+CGMM")); });
        EXPECT_FALSE(ready(blocked, 300ms));
        // Changing the current modem inside the scope does not send the unlock elsewhere.
        QRV_Framework_SetModem(nullptr);
        EXPECT_TRUE(QRV_Framework_Modem_RunCommand("AT") == std::nullopt);
    });
    ASSERT_TRUE(finishes(blocked, 3000ms));
    EXPECT_EQ(rig.sim().receivedCommands(0), (Lines{"AT+CGMI", "AT+CGMM"}));
}

TEST_F(ATEngineTest, PromptIsAnsweredWithTheCallersBytes) {
    // An SMS-SUBMIT of 19 octets, no service centre.
    const QByteArray pdu = "0011000B914161232143F50000AA05E8329BFD06";
    auto c = client();
    c->run([&] {
        ASSERT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT+CMGF=0"));
        QRV_Framework_Modem_ScopedModemPrompt prompt("> ", pdu + "\x1a");
        QRV_Framework_Modem_ScopedTimeout timeout(5.0);
        const auto reply = QRV_Framework_Modem_RunCommand("AT+CMGS=19");
        EXPECT_FALSE(isError(reply)) << show(responseOf(reply));
        // The modem echoes the PDU text too; the reply ends with the message reference and OK.
        const Lines lines = responseOf(reply);
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines[lines.size() - 2].startsWith("+CMGS: ")) << show(lines);
        EXPECT_EQ(lines.last(), QByteArray("OK"));
    });
    EXPECT_EQ(rig.sim().sentSms(), Lines{pdu});
}

// Text typed at a prompt that the modem never answers: the time-out ends the command, the port leaves the
// prompt with ESC and resynchronises with a plain "AT", and what follows completes as usual (the echo of
// the text, which has no line end, is not glued to the next echo).
TEST_F(ATEngineTest, TextAtAPromptThatGetsNoAnswerLeavesThePortWorking) {
    rig.stop();
    const QByteArray pdu = "0011000B914161232143F50000AA05E8329BFD06";
    struct Row {
        const char* what;
        QByteArray typed;
        bool swallowed; // the modem takes the text and never answers
    } const rows[] = {
        {"the modem swallows the message", pdu + "\x1a", true},
        {"the text never ends and the modem waits for more", pdu, false},
    };
    ManualClockScope time;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestLogCapture log;
        ModemThreadTestRig local;
        QString error;
        ASSERT_TRUE(local.start(&error)) << error.toStdString();
        ModemSimulator& sim = local.sim();
        sim.setSignal(23, 99);
        if (row.swallowed) {
            ModemReplyRule swallow;
            swallow.regex = QStringLiteral("[0-9A-F]+");
            swallow.promptText = true;
            swallow.noAnswer = true;
            swallow.times = 1;
            sim.addRule(swallow);
        }
        auto c = local.makeClient();
        std::optional<QVariantMap> first, second, third;
        std::promise<void> firstDone;
        auto firstFuture = firstDone.get_future();
        auto done = async(c, [&] {
            EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT+CMGF=0"));
            {
                QRV_Framework_Modem_ScopedModemPrompt prompt("> ", row.typed);
                QRV_Framework_Modem_ScopedTimeout timeout(5.0);
                first = QRV_Framework_Modem_RunCommand("AT+CMGS=19");
            }
            firstDone.set_value();
            QRV_Framework_Modem_ScopedTimeout timeout(5.0);
            second = QRV_Framework_Modem_RunCommand("AT+CSQ");
            QRV_Framework_Modem_ScopedModemPrompt prompt("> ", pdu + "\x1a");
            third = QRV_Framework_Modem_RunCommand("AT+CMGS=19");
        });
        ASSERT_TRUE(sim.waitForCommand("AT+CMGS=19", 2000));
        const auto typedBy = std::chrono::steady_clock::now() + 5000ms;
        while (!sim.receivedBytes(0).contains(pdu) && std::chrono::steady_clock::now() < typedBy)
            std::this_thread::sleep_for(2ms);
        ASSERT_TRUE(sim.receivedBytes(0).contains(pdu)) << "the text reached the modem";
        time.clock->advance(5000);
        if (!ready(firstFuture, 3000ms)) {
            local.stop();
            FAIL() << "the time-out did not end the command";
        }
        EXPECT_TRUE(isError(first));
        EXPECT_EQ(responseOf(first).value(responseOf(first).size() - 1), QByteArray("TIMEOUT"))
            << show(responseOf(first));
        if (!ready(done, 10000ms)) {
            local.stop();
            FAIL() << "the commands after it hang";
        }
        EXPECT_FALSE(isError(second)) << show(responseOf(second));
        EXPECT_EQ(responseOf(second), (Lines{"+CSQ: 23,99", "OK"}));
        EXPECT_FALSE(isError(third)) << show(responseOf(third));
        EXPECT_TRUE(responseOf(third).value(responseOf(third).size() - 2).startsWith("+CMGS: "))
            << show(responseOf(third));
        EXPECT_EQ(sim.sentSms(), Lines{pdu});
        const QByteArray bytes = sim.receivedBytes(0);
        const qsizetype escape = bytes.indexOf('\x1b');
        ASSERT_GE(escape, 0);
        EXPECT_GT(escape, bytes.indexOf(pdu));
        Lines commands = sim.receivedCommands(0);
        commands.removeIf([](const QByteArray& line) { return !line.startsWith("AT"); }); // the texts
        EXPECT_EQ(commands, (Lines{"AT+CMGF=0", "AT+CMGS=19", "AT", "AT+CSQ", "AT+CMGS=19"}));
        EXPECT_EQ(log.count(QStringLiteral("Ignoring --- need echo")), 0);
        c->stop();
    }
}

TEST_F(ATEngineTest, CompletionCheckerDecidesTheEnd) {
    rig.sim().addRule(
        ModemReplyRule::answer("AT+TDIAL", {QStringLiteral("+X: 1")}, QStringLiteral("NO CARRIER")));
    auto c = client();
    c->run([] {
        QRV_Framework_Modem_ScopedCompletionChecker checker(
            [](const Lines& lines, std::optional<QVariantMap>& reply) {
                if (lines.last() != "NO CARRIER") return false;
                reply.emplace();
                reply->insert(QStringLiteral("Error"), true);
                return true;
            });
        const auto reply = QRV_Framework_Modem_RunCommand("AT+TDIAL");
        EXPECT_TRUE(isError(reply));
        EXPECT_EQ(responseOf(reply), (Lines{"+X: 1", "NO CARRIER"}));
    });
}

TEST_F(ATEngineTest, PortThatIsMissingOrNotOpenAnswersUNAVAILABLE) {
    rig.stop();
    for (const QString& modemPortPath : {QString(), QStringLiteral("/nonexistent/ttyUSB2")}) {
        ModemThreadTestRig local;
        QString error;
        ASSERT_TRUE(local.start(&error, [&](DeviceRecord& record) {
            record.setValue(QStringLiteral("Modem Port"),
                            modemPortPath.isEmpty() ? QVariant() : QVariant(modemPortPath));
        })) << error.toStdString();
        // The node's "Modem Port" is the port object (none when the device has no modem port).
        const auto published = QRV::objectAs<_QRV_Framework_SerialPort>(
            local.node()->objectForKey(QStringLiteral("Modem Port")));
        EXPECT_EQ(bool(published), !modemPortPath.isEmpty());
        auto c = local.makeClient();
        c->run([] {
            const auto start = std::chrono::steady_clock::now();
            {
                QRV_Framework_Modem_ScopedPort port(2);
                const auto reply = QRV_Framework_Modem_RunCommand("AT");
                EXPECT_TRUE(isError(reply));
                EXPECT_EQ(responseOf(reply), Lines{"UNAVAILABLE"});
            }
            EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT"));
            EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
        });
        c->stop();
    }
}

// The model's driver set may ask for a pause before the modem's ports are first used: the modem thread
// waits (on the clock) before it opens them, at most 30 seconds.
TEST_F(ATEngineTest, PreUseDelayPausesTheSetUpBeforeThePortsAreOpened) {
    rig.stop();
    QRV_Framework_ModemThreads_RegisterClasses(); // the device layer tells the modem thread the pause
    struct Case {
        const char* drivers; // the "Drivers" element of the model
        qint64 pauseMs;      // 0: no pause
        bool cut;
    } const cases[] = {
        {"<Drivers PreUseDelay=\"2.5\"/>", 2500, false},
        {"<Drivers PreUseDelay=\"1e9\"/>", 30000, true},
        {"<Drivers PreUseDelay=\"0\"/>", 0, false},
        {"<Drivers/>", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drivers);
        const auto device = QRV_Framework_XML_Document_LoadFromString(
            QStringLiteral("<Device><USB Vendor=\"12d1\" Product=\"1001\"/>%1</Device>")
                .arg(QLatin1String(c.drivers)));
        ASSERT_TRUE(device);
        auto watcher = std::make_shared<QRV_Framework_Device_Base>();
        watcher->QRV_Framework_Device_Init(
            device->QRV_Framework_XML_Element_GetChild("USB"),
            std::make_shared<QRV_Framework_Device_Common>(device, QVariantMap(), 10, 7));
        ManualClockScope time;
        TestLogCapture log;
        ModemThreadTestRig local;
        auto started = std::async(std::launch::async, [&] {
            return local.start(nullptr, [&](DeviceRecord& record) {
                record.setValue(QStringLiteral("Instance"), QRV::wrap(watcher));
            });
        });
        if (c.pauseMs > 0) {
            // The pause has begun (its line is logged once its start is read off the clock); the ports
            // are not in use yet.
            ASSERT_TRUE(log.waitFor(QStringLiteral("before using the modem"), 10000));
            time.clock->advance(c.pauseMs - 1);
            EXPECT_FALSE(ready(started, 200ms));
            EXPECT_FALSE(local.node()->objectForKey(QStringLiteral("Modem Port")).isValid());
            time.clock->advance(1);
        }
        ASSERT_TRUE(ready(started, 10s));
        ASSERT_TRUE(started.get());
        EXPECT_TRUE(local.node()->objectForKey(QStringLiteral("Modem Port")).isValid());
        EXPECT_EQ(log.count(QStringLiteral("is cut to 30 seconds")), c.cut ? 1 : 0);
        auto client = local.makeClient();
        client->run([] { EXPECT_TRUE(QRV_Framework_Modem_RunCommand_Simple("AT")); });
        client->stop();
    }
}

TEST_F(ATEngineTest, PINsPUKsAndPasswordsNeverReachTheLog) {
    TestLogCapture log;
    auto c = client();
    c->run([] {
        QRV_Framework_Modem_RunCommand("AT+CPIN=\"1234\"");
        QRV_Framework_Modem_RunCommand("AT+CPIN=\"87654321\",\"5678\"");
        QRV_Framework_Modem_RunCommand("AT+CLCK=\"SC\",1,\"1234\"");
        QRV_Framework_Modem_RunCommand("AT+CPWD=\"SC\",\"1234\",\"5678\"");
    });
    // A thread outside the framework is not served, and its command is not logged in the clear either.
    const QRV_Framework_StorageRef node = rig.node();
    std::thread outside([node] {
        QRV_Framework_SetModem(node);
        EXPECT_FALSE(QRV_Framework_Modem_RunCommand("AT+CPIN=\"1234\""));
        QRV_Framework_SetModem(nullptr);
    });
    outside.join();
    EXPECT_GT(log.count(QStringLiteral("Sending AT+CPIN=")), 0);
    EXPECT_GT(log.count(QStringLiteral("Sending AT+CLCK=")), 0);
    EXPECT_GT(log.count(QStringLiteral("Received AT+CPWD=")), 0); // the echo
    EXPECT_EQ(log.count(QStringLiteral("Command wasn't processed")), 1);
    for (const QString& message : log.messages()) {
        for (const char* secret : {"1234", "5678", "87654321", "31323334", "35363738"}) {
            EXPECT_FALSE(message.contains(QLatin1String(secret))) << message.toStdString();
        }
    }
}

TEST_F(ATEngineTest, EndedModemThreadAnswersNilAndLeavesNoNode) {
    const QString path = rig.node()->GetPath();
    const auto port =
        QRV::objectAs<_QRV_Framework_SerialPort>(rig.node()->objectForKey(QStringLiteral("Modem Port")));
    ASSERT_TRUE(port);
    EXPECT_EQ(port->QRV_Framework_SerialPort_Path(), rig.sim().slavePath(1));
    EXPECT_TRUE(rig.record()->value(QStringLiteral("Modem Thread")).isValid());
    rig.sim().addRule(ModemReplyRule::answer("AT+TCME", {}, QStringLiteral("+CME ERROR: 10")));
    auto c = client();
    c->run([] {
        EXPECT_TRUE(isError(QRV_Framework_Modem_RunCommand("AT+TCME")));
        EXPECT_EQ(QRV_Framework_Modem_LastCME(), 10);
    });
    const DeviceRecordRef record = rig.record();
    const QRV_Framework_StorageRef node = rig.node();
    rig.stop();
    EXPECT_FALSE(QRV_Framework_Storage::Class_GetNode(path));
    EXPECT_FALSE(record->value(QStringLiteral("Modem Thread")).isValid());
    EXPECT_FALSE(node->objectForKey(QStringLiteral("Modem Device")).isValid());
    EXPECT_FALSE(port->QRV_Framework_SerialPort_IsOpen());
    c->run([node] {
        // The thread's current modem is the removed node: nothing to send to.
        EXPECT_FALSE(QRV_Framework_Modem_RunCommand("AT"));
        EXPECT_EQ(QRV_Framework_Modem_LastCME(), -1);
    });
}

} // namespace
