// PPP connections of the network layer. The sim backend's connection on a real pseudo-terminal, with the
// simulator's PPP peer (support/SimPPPPeer) answering at the master side: the phases in order, the
// addresses, the counters, a refused authentication, a silent peer (ended by the manual clock), a peer
// that drops the link, and a stop. The linux backend's pieces: pppd's argument vector (no password on it)
// and the plugin's report file as a pppd run leaves it.
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetworkSim.h"
#include "Platform/Network/QRV_PlatformPPP.h"

#include "support/QtTestSupport.h"
#include "support/SimPPPPeer.h"
#include "support/TestFileEnvironment.h"

#include <QtCore/QSocketNotifier>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs simulated PPP connections against a scripted peer, then checks the pieces that the linux
// backend builds on. For the simulation, a service names the slave path of a pty, the connection
// opens it, and PeerLine answers at the master side on the same thread, so progress depends on the
// event loop being pumped. Reports are collected as pairs of status and phase and compared in
// order. For the linux pieces, the state of a run is derived from lines of text, and a process
// number together with its start time tells whether that run is still alive.
QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QCoreApplication>);

// The network's end of the line: the master side of a pty, answered by a SimPPPPeer on this thread's loop.
struct PeerLine {
    int master = -1;
    // Kept open for the life of the line beside the descriptor the connection opens through path.
    // Without it, the master would see a hang-up as soon as the connection closed its end.
    int slave = -1;
    QString path;
    SimPPPPeer peer;
    // Both counters are seen from the network: received is what the connection sent out, and sent
    // is what it was given to read.
    qint64 received = 0;
    qint64 sent = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    // If openpty fails, path stays empty and no notifier exists, so a test can check path before
    // it goes on. The notifier's handler keeps this, so a line must stay where it was built.
    explicit PeerLine(const SimPPPPeerSettings& settings) : peer(settings) {
        char name[64] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        path = QString::fromLatin1(name);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        notifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { readable(); });
    }
    ~PeerLine() {
        // The notifier has to go before the descriptors are closed; otherwise it would go on
        // watching a number that the system may already have given to another file.
        notifier.reset();
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    // Reads until nothing is left, which ends only because the master was made non-blocking. A
    // blocking read would stop the thread that also has to run the connection, and the two would
    // wait for each other.
    void readable() {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0) {
            received += n;
            bool ended = false;
            write(peer.receive(QByteArray(buf, int(n)), &ended));
        }
    }
    // A peer with nothing to answer returns no bytes, and then nothing is written. Tests also call
    // this directly to send frames of their own, so those count towards sent as well.
    void write(const QByteArray& bytes) {
        if (bytes.isEmpty()) return;
        sent += ::write(master, bytes.constData(), size_t(bytes.size()));
    }
};

QVariantMap serviceOn(const QString& device, const QString& user) {
    return {{"UserDefinedName", "Ambrel"},
            {"PPP", QVariantMap{{"AuthName", user}}},
            {"Interface", QVariantMap{{"Type", "PPP"}, {"DeviceName", device}}}};
}

class PlatformPPPSim : public ::testing::Test {
protected:
    void SetUp() override {
        QRV_Clock::install(clock);
        network = std::make_shared<QRV_PlatformNetworkSim>(QString());
    }
    void TearDown() override { QRV_Clock::install(nullptr); }

    // The report handler reads the connection member, not the pointer returned here. The caller
    // therefore has to store the result in connection before the first report arrives, which works
    // because start() does not report from inside the call.
    std::unique_ptr<QRV_PlatformPPPConnection> connectionOn(PeerLine& line, const QString& user = "web") {
        EXPECT_TRUE(network->installPPPService("Ambrel", serviceOn(line.path, user)));
        return network->createPPPConnection("Ambrel", [this, &line](int status) {
            const int phase =
                int(QRV::toInt64(connection->extendedStatus().value("PPP").toMap().value("Status")));
            reports.append({status, phase});
            (void)line;
        });
    }
    int lastCause() const {
        // The fallback of -1 keeps a missing cause apart from a cause whose number is 0.
        return int(QRV::toInt64(connection->extendedStatus().value("PPP").toMap().value("LastCause"), -1));
    }
    // Looks at the last report alone, so a status that a later report has already overtaken is not
    // noticed. Tests that care about the order compare the whole list.
    bool waitForStatus(int status) {
        return pumpUntil([&] { return !reports.isEmpty() && reports.last().first == status; });
    }

    std::shared_ptr<QRV_ManualClock> clock = std::make_shared<QRV_ManualClock>();
    std::shared_ptr<QRV_PlatformNetworkSim> network;
    std::unique_ptr<QRV_PlatformPPPConnection> connection;
    QList<QPair<int, int>> reports; // status, phase at delivery
};

TEST_F(PlatformPPPSim, GoesThroughThePhasesToConnectedAndStops) {
    PeerLine line{SimPPPPeerSettings()};
    ASSERT_FALSE(line.path.isEmpty());
    // The space in the user name is deliberate. Words in a frame are separated by spaces, so the
    // name has to reach the peer as web_user or it would be read as two words.
    connection = connectionOn(line, "web user");
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->start());
    EXPECT_TRUE(reports.isEmpty()) << "no report from inside start()";
    ASSERT_TRUE(waitForStatus(QRV_PPP::Connected));
    // Each pair is status and phase. The status stays at 1 while the phase climbs through 1, 2, 4,
    // 5 and 7, and turns to 2 only with phase 8, so a connection still negotiating is not reported
    // as connected.
    const QList<QPair<int, int>> expected{{1, 1}, {1, 2}, {1, 4}, {1, 5}, {1, 7}, {2, 8}};
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(connection->extendedStatus().value("IPv4").toMap().value("Addresses").toStringList(),
              QStringList{"10.64.64.2"});
    // The user went out as one word; the password never travels in this stand-in.
    EXPECT_TRUE(line.peer.framesReceived().contains("PAP AuthReq web_user"));

    // Sends payload after the link is up, so that the counters have to cover more than the
    // negotiation.
    line.write(QRV_SimPPPFrame::encode({"IP", "0123456789"}));
    // The counts are compared crosswise: bytes in at the connection are bytes sent by the peer.
    // Both include the frame marks and the negotiation, and they may lag behind, hence the wait.
    ASSERT_TRUE(pumpUntil([&] {
        const QVariantMap ppp = connection->statistics().value_or(QVariantMap()).value("PPP").toMap();
        return QRV::toInt64(ppp.value("BytesIn")) == line.sent &&
               QRV::toInt64(ppp.value("BytesOut")) == line.received;
    })) << qPrintable(QRV::description(connection->statistics().value_or(QVariantMap())));

    // Clears the list so that the first entry shows what stop() causes: status 3 in phase 9 comes
    // before the final Disconnected. The addresses are gone by then, while the cause can still be
    // read.
    reports.clear();
    ASSERT_TRUE(connection->stop());
    ASSERT_TRUE(waitForStatus(QRV_PPP::Disconnected));
    EXPECT_EQ(reports.first(), qMakePair(3, 9));
    EXPECT_EQ(lastCause(), QRV_PPP::CauseUserRequest);
    EXPECT_FALSE(connection->extendedStatus().contains("IPv4"));
    EXPECT_FALSE(connection->stop()) << "nothing left to stop";
}

TEST_F(PlatformPPPSim, FailuresEndWithTheirCause) {
    struct Case {
        const char* what;
        SimPPPPeerSettings::Mode mode;
        bool drop;     // the peer ends the link once it is up
        qint64 waitMs; // manual clock moved on while waiting
        int lastPhase; // the phase of the last report before the end
        int cause;
    };
    const Case cases[] = {
        {"authentication refused", SimPPPPeerSettings::Mode::RefuseAuthentication, false, 0,
         QRV_PPP::PhaseTerminate, QRV_PPP::CauseAuthToPeerFailed},
        {"silent peer", SimPPPPeerSettings::Mode::Silent, false, 10000, QRV_PPP::PhaseTerminate,
         QRV_PPP::CauseNegotiationFailed},
        {"link dropped by the peer", SimPPPPeerSettings::Mode::Answer, true, 0, QRV_PPP::PhaseRunning,
         QRV_PPP::CauseHangup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        SimPPPPeerSettings settings;
        settings.mode = c.mode;
        PeerLine line{settings};
        connection = connectionOn(line);
        ASSERT_TRUE(connection && connection->start());
        if (c.drop) {
            ASSERT_TRUE(waitForStatus(QRV_PPP::Connected));
            line.write(line.peer.terminate());
        }
        if (c.waitMs) {
            ASSERT_TRUE(waitForStatus(QRV_PPP::Connecting));
            // Lets the negotiation get under way before time is moved. The manual clock stands
            // still otherwise, so the time limit cannot run out by chance on a slow machine.
            ASSERT_TRUE(pumpUntil([&] { return reports.size() >= 3; }));
            clock->advance(c.waitMs - 1);
            // The condition is never true, so this simply runs the event loop for 50 ms of real
            // time. It gives a timer that fires too early the chance to show itself at 9999 ms;
            // the next step makes it 10000.
            pumpUntil([] { return false; }, std::chrono::milliseconds(50));
            EXPECT_EQ(reports.last().first, QRV_PPP::Connecting) << "not before its time";
            clock->advance(1);
            // The terminate request gets no answer either: pppd waits for it, then ends.
            ASSERT_TRUE(waitForStatus(QRV_PPP::Disconnecting));
            // A second, separate wait: the 3000 ms cover the unanswered terminate request. Without
            // this step the connection would stay at Disconnecting, since nothing else moves the
            // clock.
            clock->advance(3000);
        }
        ASSERT_TRUE(waitForStatus(QRV_PPP::Disconnected));
        // The last report is Disconnected itself, so the one before it tells how the end came
        // about. A dropped link goes there straight from the running phase, while the other two
        // cases pass through termination.
        EXPECT_EQ(reports[reports.size() - 2].second, c.lastPhase);
        EXPECT_EQ(lastCause(), c.cause);
        EXPECT_TRUE(connection->statistics().has_value()) << "counts of the attempt stay readable";
        // The connection uses the pty of this turn's line, so it is dropped before line goes out
        // of scope. That also keeps a late report from landing in the list of the next case.
        connection.reset();
    }
}

TEST_F(PlatformPPPSim, NoServiceOrNoDeviceGivesNoConnection) {
    QString error;
    EXPECT_FALSE(network->createPPPConnection(
        "Ambrel", [](int) {}, &error));
    EXPECT_TRUE(error.contains("Ambrel"));
    // The device path is not checked when the service is stored or the connection is created. The
    // failure appears at start(), which returns false and leaves the status at Disconnected.
    ASSERT_TRUE(network->installPPPService("Ambrel", serviceOn("/dev/pts/999999", "web")));
    auto gone = network->createPPPConnection("Ambrel", [](int) {});
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->start(&error)) << "a device that cannot be opened fails the start";
    EXPECT_EQ(gone->status(), QRV_PPP::Disconnected);
}

// take() removes complete frames from the buffer it is given and leaves there what may still
// become one, so the caller can append the next bytes and call it again.
TEST(PlatformPPPFrames, FramesAreTakenWholeAndTheRestWaits) {
    struct Case {
        QByteArray buffer;
        QList<QByteArrayList> frames;
        QByteArray rest;
    };
    const Case cases[] = {
        {"~LCP ConfReq~", {{"LCP", "ConfReq"}}, ""},
        {"noise~LCP ConfAck~~PAP AuthAck~\r\nNO CARRIER", {{"LCP", "ConfAck"}, {"PAP", "AuthAck"}}, ""},
        {"~IPCP ConfAck 10.0.0.2~~LCP Te", {{"IPCP", "ConfAck", "10.0.0.2"}}, "~LCP Te"},
        {"~~", {}, "~"},
    };
    // Bytes outside a pair of marks are dropped, as with "noise" and the modem's NO CARRIER, while
    // a begun frame such as "~LCP Te" is kept. In "~~" nothing lies between the marks, so it gives
    // no frame, and the second mark stays as the possible start of the next one.
    for (const Case& c : cases) {
        QByteArray buffer = c.buffer;
        EXPECT_EQ(QRV_SimPPPFrame::take(buffer), c.frames) << c.buffer.constData();
        EXPECT_EQ(buffer, c.rest) << c.buffer.constData();
    }
    // One opening mark and 70 KiB without a closing one. The buffer has to be emptied at some
    // size, or a line that sends garbage would make it grow without end.
    QByteArray flood(70 * 1024, 'x');
    flood.prepend('~');
    EXPECT_TRUE(QRV_SimPPPFrame::take(flood).isEmpty());
    EXPECT_TRUE(flood.isEmpty()) << "an endless frame is dropped";
}

TEST(PlatformPPPLinux, PPPDArgumentsCallThePeerFileWithThePlugin) {
    const QStringList args = QRV_PlatformPPPLinux_Arguments(
        "Ambrel", "/opt/Ambrel.app/Contents/Resources/PPP/qrv-pppd.so", "/run/com.example/PPP/Ambrel.report");
    // The order matters: qrv-report is an option that the plugin brings, so it has to follow the
    // plugin argument that loads it, and its value comes right after it.
    EXPECT_EQ(args, (QStringList{"call", "Ambrel", "nodetach", "plugin",
                                 "/opt/Ambrel.app/Contents/Resources/PPP/qrv-pppd.so", "qrv-report",
                                 "/run/com.example/PPP/Ambrel.report"}));
    // The peer file holds user and password; nothing of them is on a command line others can read.
    for (const QString& a : args) {
        EXPECT_FALSE(a.startsWith("password")) << qPrintable(a);
        EXPECT_FALSE(a.startsWith("user")) << qPrintable(a);
    }
}

// What the service and the plugin wrote during one pppd run that came up, ran and was hung up by the
// network.
const QByteArray kRecordedRun = "pppd 4242 987654\n"
                                "phase 1\n"
                                "phase 2\n"
                                "phase 4\n"
                                "phase 5\n"
                                "phase 7\n"
                                "ip-up ppp0 10.64.64.2 10.64.64.1 10.11.12.13 0.0.0.0\n"
                                "phase 8\n"
                                "ip-down\n"
                                "phase 9\n"
                                "phase 10\n"
                                "phase 0\n"
                                "exit 16\n";

TEST(PlatformPPPLinux, ReportsOfARecordedRunAtEachPoint) {
    // Cutting the run after a number of lines imitates reading the file while it is still being
    // written. Since join() puts no newline after the last line, that line must count without one:
    // with 4 lines the text ends in "phase 4" and the phase is 4.
    const QByteArrayList lines = kRecordedRun.split('\n');
    struct Point {
        int lines;
        int status;
        int phase;
        QStringList addresses;
        std::optional<int> exit;
    };
    const Point points[] = {
        {0, QRV_PPP::Disconnected, 0, {}, std::nullopt},
        {1, QRV_PPP::Connecting, 1, {}, std::nullopt}, // started, before its first report
        {4, QRV_PPP::Connecting, 4, {}, std::nullopt},
        {6, QRV_PPP::Connecting, 7, {}, std::nullopt},
        {8, QRV_PPP::Connected, 8, {"10.64.64.2"}, std::nullopt},
        {10, QRV_PPP::Disconnecting, 9, {}, std::nullopt},
        {11, QRV_PPP::Disconnecting, 10, {}, std::nullopt},
        {12,
         QRV_PPP::Disconnecting,
         0,
         {},
         std::nullopt}, // pppd's last phase: its exit, with the cause, comes
        {13, QRV_PPP::Disconnected, 0, {}, 16},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.lines);
        const QRV_PlatformPPPReport report = QRV_PlatformPPP_ParseReport(lines.mid(0, p.lines).join('\n'));
        EXPECT_EQ(report.status(), p.status);
        EXPECT_EQ(report.phase, p.phase);
        EXPECT_EQ(report.addresses, p.addresses);
        EXPECT_EQ(report.exitStatus, p.exit);
        // Whatever it said last, a run whose pppd is gone is over.
        QRV_PlatformPPPReport killed = report;
        // Whether pppd runs is a field set from outside the text. It overrides the last line, so a
        // pppd that was killed before it could write its exit does not leave the report at
        // Connected.
        killed.pppdRuns = false;
        EXPECT_EQ(killed.status(), QRV_PPP::Disconnected);
    }
    const QRV_PlatformPPPReport up = QRV_PlatformPPP_ParseReport(lines.mid(0, 8).join('\n'));
    EXPECT_EQ(up.pppd, (QRV_PlatformProcess{4242, 987654}));
    EXPECT_EQ(up.interface, "ppp0");
    EXPECT_EQ(up.remote, "10.64.64.1");
    EXPECT_EQ(up.dns, QStringList{"10.11.12.13"}) << "an unset second server is no server";
}

TEST(PlatformPPPLinux, MalformedReportLinesChangeNothing) {
    // One good header and one good phase come first, so each bad line after them has something to
    // spoil: a second header, a phase that is no number or out of range, incomplete or invalid
    // addresses, and an exit without a usable number. The last line is cut short, as a reader may
    // find it during a write.
    const QRV_PlatformPPPReport report = QRV_PlatformPPP_ParseReport("pppd 17 300\n"
                                                                     "phase 5\n"
                                                                     "pppd 18 400\n"
                                                                     "phase x\n"
                                                                     "phase 99\n"
                                                                     "ip-up ppp0 not-an-address 10.0.0.1\n"
                                                                     "exit -3\n"
                                                                     "exit\n"
                                                                     "ip-up ppp0 10.0");
    EXPECT_EQ(report.phase, 5);
    EXPECT_FALSE(report.up);
    EXPECT_FALSE(report.exitStatus);
    EXPECT_EQ(report.pppd, (QRV_PlatformProcess{17, 300})) << "only the first line names the run";
    EXPECT_EQ(report.status(), QRV_PPP::Connecting);
}

TEST(PlatformPPPLinux, OnlyAReportThatNamesItsPPPDIsARun) {
    struct Case {
        QByteArray text;
        std::optional<QRV_PlatformProcess> pppd;
    } cases[] = {
        {"pppd 17 300\n", QRV_PlatformProcess{17, 300}},
        {"  pppd   17  300  \n", QRV_PlatformProcess{17, 300}},
        {"pppd 17\n", std::nullopt},
        {"pppd 0 300\n", std::nullopt},
        {"pppd -4 300\n", std::nullopt},
        {"pppd x 300\n", std::nullopt},
        {"pppd 17 300 9\n", std::nullopt},
        // A report of the plugin alone (written before the service named its runs): no run to go by.
        {"phase 8\nip-up ppp0 10.0.0.2 10.0.0.1\n", std::nullopt},
        {"phase 8\npppd 17 300\n", std::nullopt},
    };
    // The header needs exactly two positive numbers and has to be the first line; extra spaces are
    // accepted, a third number is not. Without it the status is Disconnected even when the text
    // says phase 8 with an address, because there is no process to check.
    for (const Case& c : cases) {
        const QRV_PlatformPPPReport report = QRV_PlatformPPP_ParseReport(c.text);
        EXPECT_EQ(report.pppd, c.pppd) << c.text.constData();
        if (!c.pppd) {
            EXPECT_EQ(report.status(), QRV_PPP::Disconnected) << c.text.constData();
        }
    }
    // Writer and parser of the header have to agree on its form, so what one produces is read back
    // by the other.
    EXPECT_EQ(QRV_PlatformPPP_ParseReport(QRV_PlatformPPP_ReportHeader({17, 300})).pppd,
              (QRV_PlatformProcess{17, 300}));
}

// Process numbers are used again by the system, so a number alone could match a stranger. The
// start time settles it: the own number with a start time one higher does not count as running.
TEST(PlatformPPPLinux, AProcessIsKnownByItsNumberAndItsStartTime) {
    const auto self = QRV_PlatformProcess_Find(getpid());
    ASSERT_TRUE(self);
    EXPECT_GT(self->startTime, 0u);
    EXPECT_TRUE(QRV_PlatformProcess_Runs(*self));
    EXPECT_FALSE(QRV_PlatformProcess_Runs({getpid(), self->startTime + 1})) << "a number given anew";

    // A child that ended: a zombie until it is waited for, then nothing.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit leaves at once, without running the exit handlers or flushing the buffers that the
    // child inherited from the test process.
    if (child == 0) ::_exit(0);
    std::optional<QRV_PlatformProcess> seen = QRV_PlatformProcess_Find(child);
    // The child may have ended before Find looked, and then there is no start time to note. The
    // fallback of 0 keeps the test going, as the later checks expect this process not to run in
    // either case.
    const QRV_PlatformProcess process = seen.value_or(QRV_PlatformProcess{child, 0});
    // Waits for the child to end without collecting it. Until waitpid is called it remains a
    // zombie, so its number cannot be given to another process, and an empty result here means
    // that Find leaves zombies out.
    ASSERT_TRUE(pumpUntil([&] { return !QRV_PlatformProcess_Find(child); }));
    EXPECT_FALSE(QRV_PlatformProcess_Runs(process)) << "a zombie runs no more";
    // Getting the child's number back proves that it was still uncollected during the checks
    // above. The same check is then repeated with the process entry really gone.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(QRV_PlatformProcess_Runs(process));
    EXPECT_FALSE(QRV_PlatformProcess_Find(0));
    EXPECT_FALSE(QRV_PlatformProcess_Find(-1));
}

} // namespace
