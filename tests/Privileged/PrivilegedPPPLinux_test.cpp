// The linux PPP road end to end in this process: "Connect" writes the peer file through the linux
// network backend, the connection (QRV_PlatformNetworkLinux) asks the service's "Start PPP" and "Stop
// PPP", and a stand-in pppd (support/StandInPPPD) reports to the run's report file as the plugin does.
// Two connections in a row, a killed pppd, a pppd an earlier service left running, and the checks that
// keep root's pppd on the requester's own, unchanged service and on a terminal that is still theirs.
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetworkLinux.h"
#include "Platform/Network/QRV_PlatformPPP.h"
#include "Platform/Security/QRV_Security.h"
#include "Privileged/QRV_Framework_Privileged.h"

#include "support/ForkedRun.h"
#include "support/QtTestSupport.h"
#include "support/StandInPPPD.h"
#include "support/TemporaryBundle.h"
#include "support/TestEnvironment.h"
#include "support/TestFileEnvironment.h"
#include "support/TestLogCapture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtDBus/QDBusConnection>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QCoreApplication>);

// A pseudo-terminal of this process, as the connection code makes one.
struct Terminal {
    int master = -1;
    int slave = -1;
    QString path;
    Terminal() {
        char name[64] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) path = QString::fromLatin1(name);
    }
    ~Terminal() { close(); }
    void close() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
        slave = master = -1;
    }
};

// Ends a process of the test and waits for it.
void endProcess(qint64 pid) {
    if (pid <= 0) return;
    ::kill(pid_t(pid), SIGKILL);
    ::waitpid(pid_t(pid), nullptr, 0);
}

class PrivilegedPPPLinux : public testing::Test {
protected:
    void SetUp() override {
        // Root runs only what root controls: the stand-in pppd and the bundle must be root's.
        if (geteuid() != 0)
            GTEST_SKIP() << "the privileged service's checks need root, as the tests run here";
        ASSERT_TRUE(pppd.isInstalled());
        ASSERT_FALSE(pty.path.isEmpty());
        QRV_Clock::install(clock);
        // PPP needs no NetworkManager: a bus that is not connected.
        network = std::make_shared<QRV_PlatformNetworkLinux>(QDBusConnection(QStringLiteral("qrv-no-bus")));
        QRV_PlatformNetwork::install(network);
        ASSERT_TRUE(QRV_Framework_Privileged_SetupClasses(&classSlots));
        QRV_PlatformNetworkLinux::setPrivilegedRequester(
            [this](const QVariantMap& request) { return QVariant(run(request)); });
    }
    void TearDown() override {
        QRV_PlatformNetworkLinux::setPrivilegedRequester({});
        connections.clear();
        // The stand-ins are this process's children (the service runs in it): none outlives the case.
        for (const QByteArray& line : pppd.runs())
            endProcess(line.split(' ').first().toLongLong());
        endProcess(earlier);
        QRV_PlatformNetwork::install(nullptr);
        QRV_Clock::install(nullptr);
    }

    QVariantMap run(const QVariantMap& request, uid_t uid = getuid()) {
        QRV_Security::Subject peer;
        peer.pid = getpid();
        peer.uid = uid;
        peer.gid = getgid();
        return QRV_Framework_Privileged_HandleRequest(request, classSlots, peer);
    }
    bool connect(const Terminal& on) {
        return run({{"Command", "Connect"}, {"Modem", on.path}, {"User", "web"}, {"Password", "pw"}})
                   .value("Connection Name")
                   .toString() == "Test";
    }
    QVariantMap startPPP(uid_t uid = getuid()) {
        return run({{"Command", "Start PPP"}, {"Connection Name", "Test"}}, uid);
    }
    QVariantMap stopPPP(uid_t uid = getuid()) {
        return run({{"Command", "Stop PPP"}, {"Connection Name", "Test"}}, uid);
    }
    // The administrator right refused to everybody (the sim's policy).
    static void denyAdministrator(bool deny) {
        const QString path = QRV_SystemPath("/etc/qrv-sim/Security.plist");
        if (!deny) {
            QFile::remove(path);
            return;
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QRV_PropertyList::writeFile(
            path, QVariantMap{{"Denied Rights", QVariantList{QString(QRV_Security::RightAdministrator)}}}));
    }

    // A connection as the connect thread makes one; its status reports are collected.
    struct Watched {
        std::unique_ptr<QRV_PlatformPPPConnection> connection;
        QList<int> reports;
    };
    static std::string reportsText(const Watched& w) {
        std::string text = "reports:";
        for (const int status : w.reports)
            text += ' ' + std::to_string(status);
        return text;
    }
    Watched& newConnection() {
        auto watched = std::make_unique<Watched>();
        Watched* w = watched.get();
        w->connection = network->createPPPConnection("Test", [w](int status) { w->reports.append(status); });
        connections.push_back(std::move(watched));
        return *w;
    }
    // Lets the connection read its report (once a second of the clock) until its last report is that.
    bool waitFor(Watched& w, int status) {
        for (int i = 0; i < 50; ++i) {
            if (pumpUntil([&] { return !w.reports.isEmpty() && w.reports.last() == status; },
                          std::chrono::milliseconds(100)))
                return true;
            clock->advance(1000);
        }
        return false;
    }
    static int lastCause(const Watched& w) {
        return int(QRV::toInt64(w.connection->extendedStatus().value("PPP").toMap().value("LastCause"), -1));
    }
    QString reportPath() const { return QRV_PlatformNetworkLinux::pppReportPath("Test"); }

    TestEnvironment env;
    TemporaryBundle bundle{{{"CFBundleIdentifier", "com.example.ppplinux"}, {"CFBundleName", "Test"}}};
    StandInPPPD pppd;
    Terminal pty;
    std::shared_ptr<QRV_ManualClock> clock = std::make_shared<QRV_ManualClock>();
    std::shared_ptr<QRV_PlatformNetworkLinux> network;
    std::vector<const QRV_Framework_Privileged_CommandClass*> classSlots;
    std::vector<std::unique_ptr<Watched>> connections;
    qint64 earlier = 0; // a pppd "left by an earlier service", started by the test
};

TEST_F(PrivilegedPPPLinux, TwoConnectionsInARow) {
    ASSERT_TRUE(connect(pty));
    Watched& first = newConnection();
    ASSERT_TRUE(first.connection);
    EXPECT_EQ(first.connection->status(), QRV_PPP::Disconnected);
    // Its pppd is held before the link is up, so the connection is seen connecting first.
    ASSERT_TRUE(pppd.holdBeforeUp());
    ASSERT_TRUE(first.connection->start());
    ASSERT_TRUE(waitFor(first, QRV_PPP::Connecting)) << reportsText(first);
    ASSERT_TRUE(pppd.letUp());
    ASSERT_TRUE(waitFor(first, QRV_PPP::Connected)) << reportsText(first);
    EXPECT_EQ(first.reports.first(), QRV_PPP::Connecting) << reportsText(first);
    EXPECT_EQ(first.connection->extendedStatus().value("IPv4").toMap().value("Addresses").toStringList(),
              QStringList{"10.64.64.2"});
    ASSERT_TRUE(first.connection->stop());
    ASSERT_TRUE(waitFor(first, QRV_PPP::Disconnected));
    EXPECT_EQ(lastCause(first), QRV_PPP::CauseUserRequest);
    const qint64 firstPid = pppd.lastPid();

    // The next connection finds the first run's report, ended; its own start is no "disconnected".
    Watched& second = newConnection();
    EXPECT_EQ(second.connection->status(), QRV_PPP::Disconnected);
    ASSERT_TRUE(second.connection->start());
    ASSERT_TRUE(waitFor(second, QRV_PPP::Connected)) << reportsText(second);
    EXPECT_FALSE(second.reports.contains(QRV_PPP::Disconnected));
    ASSERT_EQ(pppd.runs().size(), 2);
    EXPECT_NE(pppd.lastPid(), firstPid);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(firstPid))) << "the first pppd ended";
    // Both runs were pppd called on the peer file with the plugin and this run's report.
    const QStringList arguments =
        QRV_PlatformPPPLinux_Arguments("Test", QRV_PlatformNetworkLinux::pppPluginPath(), reportPath());
    for (const QByteArray& line : pppd.runs())
        EXPECT_EQ(line.mid(line.indexOf(' ') + 1), arguments.join(' ').toUtf8());

    ASSERT_TRUE(second.connection->stop());
    ASSERT_TRUE(waitFor(second, QRV_PPP::Disconnected));
    EXPECT_TRUE(QRV::equal(stopPPP(), QVariantMap{{"Stopped", false}})) << "nothing runs any more";
}

TEST_F(PrivilegedPPPLinux, AKilledPPPDIsSeenAsDisconnectedAndTheNextConnectionStarts) {
    ASSERT_TRUE(connect(pty));
    Watched& killed = newConnection();
    ASSERT_TRUE(killed.connection->start());
    ASSERT_TRUE(waitFor(killed, QRV_PPP::Connected));
    // Killed outright, pppd reports nothing: its report ends with "phase 8".
    ASSERT_EQ(::kill(pid_t(pppd.lastPid()), SIGKILL), 0);
    ASSERT_TRUE(waitFor(killed, QRV_PPP::Disconnected)) << reportsText(killed);
    EXPECT_FALSE(killed.connection->extendedStatus().contains("IPv4"));
    QFile report(reportPath());
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_FALSE(text.contains("exit")) << "no exit line: the process's end told\n" << text.constData();

    Watched& next = newConnection();
    EXPECT_EQ(next.connection->status(), QRV_PPP::Disconnected);
    ASSERT_TRUE(next.connection->start());
    ASSERT_TRUE(waitFor(next, QRV_PPP::Connected)) << reportsText(next);
    EXPECT_EQ(pppd.runs().size(), 2);
}

TEST_F(PrivilegedPPPLinux, APPPDAnEarlierServiceLeftIsStoppedAndTheConnectionStarts) {
    ASSERT_TRUE(connect(pty));
    // What an earlier service process left: its pppd still running, its report without an exit line.
    earlier = ::fork();
    ASSERT_GE(earlier, 0);
    if (earlier == 0) {
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::optional<QRV_PlatformProcess> process;
    ASSERT_TRUE(pumpUntil([&] { return bool(process = QRV_PlatformProcess_Find(earlier)); }));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(reportPath()).absolutePath()));
    {
        QFile report(reportPath());
        ASSERT_TRUE(report.open(QIODevice::WriteOnly));
        report.write(QRV_PlatformPPP_ReportHeader(*process) +
                     "phase 1\nphase 2\nphase 4\nphase 5\nphase 7\n"
                     "ip-up ppp0 10.64.64.2 10.64.64.1 0.0.0.0 0.0.0.0\nphase 8\n");
    }
    Watched& w = newConnection();
    EXPECT_EQ(w.connection->status(), QRV_PPP::Connected) << "that pppd holds the link";
    EXPECT_TRUE(QRV::equal(startPPP(), QVariantMap{{"Started", false}})) << "not a second pppd beside it";
    EXPECT_TRUE(pppd.runs().isEmpty());

    // The connect thread stops it first, as it does an earlier connection of its own.
    EXPECT_TRUE(QRV::equal(stopPPP(), QVariantMap{{"Stopped", true}}));
    // Ended, though nobody has waited for it yet.
    ASSERT_TRUE(pumpUntil([&] { return w.connection->status() == QRV_PPP::Disconnected; }));
    int status = 0;
    ASSERT_EQ(::waitpid(pid_t(earlier), &status, 0), earlier);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    earlier = 0;
    ASSERT_TRUE(w.connection->start());
    ASSERT_TRUE(waitFor(w, QRV_PPP::Connected)) << reportsText(w);
    EXPECT_EQ(pppd.runs().size(), 1);
}

TEST_F(PrivilegedPPPLinux, StopPPPEndsAnotherUsersPPPDOnlyWithTheAdministratorRight) {
    TestLogCapture log;
    denyAdministrator(true);
    const QVariantMap stopped{{"Stopped", true}}, notStopped{{"Stopped", false}};
    ASSERT_TRUE(connect(pty));

    // One an earlier service left: nobody knows whose it was, so only the administrator ends it.
    earlier = ::fork();
    ASSERT_GE(earlier, 0);
    if (earlier == 0) {
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::optional<QRV_PlatformProcess> process;
    ASSERT_TRUE(pumpUntil([&] { return bool(process = QRV_PlatformProcess_Find(earlier)); }));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(reportPath()).absolutePath()));
    {
        QFile report(reportPath());
        ASSERT_TRUE(report.open(QIODevice::WriteOnly));
        report.write(QRV_PlatformPPP_ReportHeader(*process) + "phase 1\n");
    }
    EXPECT_TRUE(QRV::equal(stopPPP(), notStopped)) << "not even the user who set the service up";
    EXPECT_EQ(::waitpid(pid_t(earlier), nullptr, WNOHANG), 0) << "it still runs";
    denyAdministrator(false);
    EXPECT_TRUE(QRV::equal(stopPPP(4321), stopped)) << "the administrator";
    int status = 0;
    ASSERT_EQ(::waitpid(pid_t(earlier), &status, 0), earlier);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    earlier = 0;

    // One this service started for its user.
    denyAdministrator(true);
    ASSERT_TRUE(QRV::equal(startPPP(), QVariantMap{{"Started", true}}));
    ASSERT_TRUE(pumpUntil([&] { return pppd.runs().size() == 1; }));
    const qint64 pid = pppd.lastPid();
    EXPECT_TRUE(QRV::equal(stopPPP(4321), notStopped)) << "another user";
    EXPECT_EQ(log.count("Refused \"Stop PPP\" of pppd"), 2);
    EXPECT_EQ(::kill(pid_t(pid), 0), 0) << "that pppd still runs";
    EXPECT_TRUE(QRV::equal(stopPPP(), stopped)) << "its owner";
}

// Another user's "Connect", in this service process or in another one, sets up that user's own service:
// the first user's peer file stays as it was set up, and the first user's connection starts.
TEST_F(PrivilegedPPPLinux, AnotherUsersConnectLeavesTheFirstUsersServiceAsItWas) {
    constexpr uid_t kOther = 4321;
    const auto readPeer = [](const QString& name) {
        QFile peer(QRV_PlatformNetworkLinux::peerPath(name));
        return peer.open(QIODevice::ReadOnly) ? peer.readAll() : QByteArray();
    };
    const auto connectAs = [this](uid_t uid, const Terminal& on) {
        return run({{"Command", "Connect"}, {"Modem", on.path}, {"User", "other"}, {"Password", "theirs"}},
                   uid)
            .value("Connection Name")
            .toString();
    };
    const QString otherName = QStringLiteral("Test-%1").arg(kOther);
    for (const bool anotherProcess : {false, true}) {
        SCOPED_TRACE(anotherProcess ? "in another service process" : "in this service process");
        Terminal own, theirs;
        ASSERT_FALSE(theirs.path.isEmpty());
        ASSERT_EQ(::chown(QFile::encodeName(theirs.path).constData(), kOther, kOther), 0);
        ASSERT_TRUE(connect(own));
        const QByteArray ownPeer = readPeer("Test");
        ASSERT_TRUE(ownPeer.contains(own.path.toUtf8()));

        if (anotherProcess) {
            const ForkedRun other = ForkedRun::run([&] {
                if (connectAs(kOther, theirs) != otherName) ::_exit(1);
            });
            ASSERT_TRUE(other.exited && other.exitCode == 0) << other.standardError.constData();
        } else {
            EXPECT_EQ(connectAs(kOther, theirs), otherName);
        }
        EXPECT_EQ(readPeer("Test"), ownPeer) << "the first user's service is as it was set up";
        EXPECT_TRUE(readPeer(otherName).contains(theirs.path.toUtf8()));
        EXPECT_FALSE(readPeer(otherName).contains(own.path.toUtf8()));

        // The first user's connection starts on the first user's terminal.
        const qsizetype before = pppd.runs().size();
        EXPECT_TRUE(QRV::equal(startPPP(), QVariantMap{{"Started", true}}));
        ASSERT_TRUE(pumpUntil([&] { return pppd.runs().size() == before + 1; }));
        EXPECT_TRUE(QRV::equal(stopPPP(), QVariantMap{{"Stopped", true}}));
        // Ended (and reaped, by the test or by the service) before the next round starts one again.
        ASSERT_TRUE(pumpUntil([&] { return ::waitpid(pid_t(pppd.lastPid()), nullptr, WNOHANG) != 0; }));
        // Neither user starts the other's.
        EXPECT_TRUE(QRV::equal(run({{"Command", "Start PPP"}, {"Connection Name", otherName}}),
                               QVariantMap{{"Started", false}}));
        EXPECT_TRUE(QRV::equal(startPPP(kOther), QVariantMap{{"Started", false}}));
    }
}

TEST_F(PrivilegedPPPLinux, AStaleReportOfAPPPDThatIsGoneReadsDisconnected) {
    ASSERT_TRUE(connect(pty));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(reportPath()).absolutePath()));
    const qint64 child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    const std::optional<QRV_PlatformProcess> gone = QRV_PlatformProcess_Find(child);
    endProcess(child);
    struct Case {
        const char* what;
        QByteArray report;
    } cases[] = {
        {"its pppd gone (a reboot's leftover, a killed service)",
         QRV_PlatformPPP_ReportHeader({child, gone ? gone->startTime : 1}) +
             "phase 8\n"
             "ip-up ppp0 10.0.0.2 10.0.0.1\n"},
        {"another process has its number now",
         QRV_PlatformPPP_ReportHeader({getpid(), 1}) + "ip-up ppp0 10.0.0.2 10.0.0.1\n"},
        {"no process named at all", "phase 8\nip-up ppp0 10.0.0.2 10.0.0.1\n"},
    };
    for (const Case& c : cases) {
        QFile report(reportPath());
        ASSERT_TRUE(report.open(QIODevice::WriteOnly | QIODevice::Truncate));
        report.write(c.report);
        report.close();
        Watched& w = newConnection();
        EXPECT_EQ(w.connection->status(), QRV_PPP::Disconnected) << c.what;
        EXPECT_TRUE(QRV::equal(stopPPP(), QVariantMap{{"Stopped", false}})) << c.what;
    }
    // Nothing holds the service up: the connection starts.
    Watched& w = newConnection();
    ASSERT_TRUE(w.connection->start());
    ASSERT_TRUE(waitFor(w, QRV_PPP::Connected));
}

TEST_F(PrivilegedPPPLinux, StartPPPOnlyOnTheRequestersOwnServiceAndTerminal) {
    TestLogCapture log;
    const QVariantMap refused{{"Started", false}};
    EXPECT_TRUE(QRV::equal(startPPP(), refused)) << "no \"Connect\" of this application yet";
    EXPECT_TRUE(QRV::equal(run({{"Command", "Start PPP"}, {"Connection Name", "Other"}}), refused));

    struct Case {
        const char* what;
        std::function<void(Terminal&)> change;
        uid_t requester;
    };
    const Case cases[] = {
        {"the terminal was given to another user",
         [](Terminal& p) { ASSERT_EQ(::chown(QFile::encodeName(p.path).constData(), 4321, 4321), 0); },
         getuid()},
        {"the terminal was closed", [](Terminal& p) { p.close(); }, getuid()},
        {"another user asks", [](Terminal&) {}, 4321},
        {"the peer file was changed since",
         [](Terminal&) {
             QFile peer(QRV_PlatformNetworkLinux::peerPath("Test"));
             ASSERT_TRUE(peer.open(QIODevice::Append));
             peer.write("plugin /home/mallory/evil.so\n");
         },
         getuid()},
        {"the peer file was replaced by another service's",
         [](Terminal&) {
             QFile peer(QRV_PlatformNetworkLinux::peerPath("Test"));
             ASSERT_TRUE(peer.open(QIODevice::ReadOnly));
             QByteArray text = peer.readAll();
             peer.close();
             ASSERT_TRUE(peer.open(QIODevice::WriteOnly | QIODevice::Truncate));
             peer.write(text.replace(QByteArray("/dev/pts/"), QByteArray("/dev/pts/9")));
         },
         getuid()},
    };
    for (const Case& c : cases) {
        Terminal own;
        ASSERT_TRUE(connect(own)) << c.what;
        c.change(own);
        EXPECT_TRUE(QRV::equal(startPPP(c.requester), refused)) << c.what;
    }
    EXPECT_TRUE(pppd.runs().isEmpty()) << "root's pppd never ran";
    EXPECT_GE(log.count("Refused \"Start PPP\""), int(std::size(cases)) + 2);

    // The requester's own: pppd runs, and its terminal stays the requester's while it does, even once the
    // requester has closed it: the next terminal made is another one.
    Terminal own;
    ASSERT_TRUE(connect(own));
    EXPECT_TRUE(QRV::equal(startPPP(), QVariantMap{{"Started", true}}));
    EXPECT_TRUE(QRV::equal(startPPP(), QVariantMap{{"Started", true}})) << "asked again while it runs";
    EXPECT_TRUE(QRV::equal(startPPP(4321), refused)) << "but not for another user";
    ASSERT_TRUE(pumpUntil([&] { return pppd.runs().size() == 1; }));
    const QString held = own.path;
    own.close();
    Terminal next, after;
    EXPECT_NE(next.path, held);
    EXPECT_NE(after.path, held);
    EXPECT_TRUE(QRV::equal(stopPPP(), QVariantMap{{"Stopped", true}}));
}

} // namespace
