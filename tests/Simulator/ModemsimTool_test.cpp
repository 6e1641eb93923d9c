// The modemsim program as a person or a script uses it: start it, read the path, talk, stop it.
#include "Platform/Network/QRV_PlatformNetworkSim.h"
#include "support/ProcessSignals.h"
#include "support/PtyTestClient.h"
#include "support/TestPaths.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Runs the built modemsim binary as a child process and judges it from outside, by its output, its
// answers, its error text and its exit code. Each test writes an input file into a temporary
// directory and passes its path as an argument. The tests that talk to the tool read the first
// line of standard output to learn where to connect, exchange commands or HTTP requests, and send
// SIGTERM before they read the error output. The tests of bad input send no signal and wait for
// the tool to end by itself.
const QString kTool = TestPaths::binaryDir() + QStringLiteral("/modemsim");
// The sanitized simulator can take many seconds to load, print its port or end on two busy cores: the
// waits are for those events, with room to spare.
constexpr int kToolDeadlineMs = 60000;

// Echo is off in the scenario, so an answer holds the reply alone and can be compared as a whole.
TEST(ModemsimToolTest, PrintsTheSlavePathAndServesUntilTerminated) {
    QTemporaryDir dir;
    const QString scenario = dir.filePath(QStringLiteral("s.json"));
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"identity": {"manufacturer": "ToolTest"}, "echo": false})");
    file.close();

    QProcess tool;
    tool.start(kTool, {QStringLiteral("--scenario"), scenario, QStringLiteral("--verbose")});
    ASSERT_TRUE(tool.waitForStarted(5000)) << tool.errorString().toStdString();
    ASSERT_TRUE(tool.waitForReadyRead(kToolDeadlineMs));
    // QProcess reads from standard output unless told otherwise, so what --verbose writes to
    // standard error cannot get in front of this line.
    const QByteArray firstLine = tool.readLine().trimmed();
    ASSERT_TRUE(firstLine.startsWith("/dev/pts/")) << firstLine.toStdString();

    PtyTestClient client(QString::fromLocal8Bit(firstLine));
    ASSERT_TRUE(client.isOpen());
    EXPECT_EQ(client.command("AT+CGMI"), "\r\nToolTest\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CPIN=\"8642\""), "\r\n+CME ERROR: 3\r\n"); // the SIM is ready
    // This command is refused as well, but it still has to reach the log: the checks on the
    // verbose output below look for both codes, 8642 and 9753.
    EXPECT_EQ(client.command("AT+CLCK=\"SC\",1,\"9753\""), "\r\n+CME ERROR: 16\r\n");
    client.close();

    signalProcess(tool, SIGTERM);
    ASSERT_TRUE(tool.waitForFinished(kToolDeadlineMs));
    // A process killed by an unhandled SIGTERM would report CrashExit. NormalExit with code 0
    // shows that the tool caught the signal and ended itself.
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
    // What --verbose prints keeps the codes off the terminal, as the program's log does.
    const QByteArray verbose = tool.readAllStandardError();
    // The newline at the end of each expected piece pins the end of the logged line, so nothing
    // may follow the masked code. Only the code is masked: "SC",1 stays readable.
    EXPECT_TRUE(verbose.contains("[0] AT+CGMI\n")) << verbose.toStdString();
    EXPECT_TRUE(verbose.contains("[0] AT+CPIN=\"****\"\n")) << verbose.toStdString();
    EXPECT_TRUE(verbose.contains("[0] AT+CLCK=\"SC\",1,\"****\"\n")) << verbose.toStdString();
    // Searches the whole error output, so a code printed on some other line would fail the test
    // too.
    EXPECT_FALSE(verbose.contains("8642") || verbose.contains("9753")) << verbose.toStdString();
}

// Exit code 1 goes with a scenario that cannot be used, whether its content is bad or the file is
// absent, and 2 with an option the tool does not know.
TEST(ModemsimToolTest, RefusesABadScenarioWithAMessage) {
    QTemporaryDir dir;
    const QString scenario = dir.filePath(QStringLiteral("bad.json"));
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"sim": {"status": "maybe"}})");
    file.close();
    struct Case {
        QStringList arguments;
        int exitCode;
        // A fragment that standard error must contain. For the bad value it is the dotted way to
        // the key: status inside sim gives scenario.sim.status.
        const char* message;
    } cases[] = {
        {{QStringLiteral("--scenario"), scenario}, 1, "scenario.sim.status"},
        {{QStringLiteral("--scenario"), dir.filePath(QStringLiteral("missing.json"))}, 1, "missing.json"},
        {{QStringLiteral("--frobnicate")}, 2, "usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        QProcess tool;
        tool.start(kTool, c.arguments);
        ASSERT_TRUE(tool.waitForFinished(kToolDeadlineMs));
        EXPECT_EQ(tool.exitCode(), c.exitCode);
        // A script takes the first line of standard output as the place to connect to, so a
        // refused start must print nothing there.
        EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(tool.readAllStandardError().contains(c.message));
    }
}

} // namespace

namespace {

// One HTTP/1.0 exchange with the web-interface personality; the body of the answer.
QByteArray webExchange(const QByteArray& router, const QByteArray& method, const QByteArray& path,
                       const QByteArray& body = QByteArray()) {
    // The router text has the form host:port. value() gives an empty part when the colon is
    // missing, so the port becomes 0 instead of an index running out of range.
    const QList<QByteArray> hostPort = router.split(':');
    QTcpSocket socket;
    socket.connectToHost(QString::fromLatin1(hostPort.value(0)), quint16(hostPort.value(1).toUInt()));
    // The failure comes back as text, because gtest's ASSERT macros need a function that returns
    // void.
    if (!socket.waitForConnected(10000)) return "no connection";
    socket.write(
        method + " " + path +
        " HTTP/1.0\r\nConnection: close\r\nContent-Type: application/xml; charset=utf-8\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    // The ten seconds start again with each piece received. The loop normally ends sooner, since
    // the request asks the server to close the connection after its answer.
    while (socket.waitForReadyRead(10000))
        answer += socket.readAll();
    answer += socket.readAll();
    const qsizetype split = answer.indexOf("\r\n\r\n");
    // The 4 skips the blank line's \r\n\r\n. An answer without a blank line is returned whole.
    return split < 0 ? answer : answer.mid(split + 4);
}

TEST(ModemsimToolTest, WebPersonalityServesItsStateAndPublishesItsRouter) {
    QTemporaryDir dir;
    QFile state(dir.filePath(QStringLiteral("web.json")));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    // SimState starts at 260 and the pin is the one posted below. Rat is null, which must leave
    // the element out of the XML altogether.
    state.write(R"({"resources": {"api/pin/status": {"SimState": 260}, "api/net/current-plmn": {"Rat": null}},
                    "pin": "8642"})");
    state.close();
    const QString devices = dir.filePath(QStringLiteral("Devices.json"));
    const QString network = dir.filePath(QStringLiteral("Network.plist"));

    QProcess tool;
    tool.start(kTool, {QStringLiteral("--web"), QStringLiteral("--web-state"), state.fileName(),
                       QStringLiteral("--devices"), devices, QStringLiteral("--network"), network,
                       QStringLiteral("--verbose")});
    ASSERT_TRUE(tool.waitForStarted(5000)) << tool.errorString().toStdString();
    ASSERT_TRUE(tool.waitForReadyRead(kToolDeadlineMs));
    const QByteArray router = tool.readLine().trimmed();
    ASSERT_TRUE(router.startsWith("127.0.0.1:")) << router.toStdString();

    EXPECT_TRUE(webExchange(router, "GET", "/api/pin/status").contains("<SimState>260</SimState>"));
    EXPECT_FALSE(webExchange(router, "GET", "/api/net/current-plmn").contains("<Rat>"));
    // The posted CurrentPin equals the pin of the state file, so the answer is OK and SimState
    // goes from 260 to 257. Each webExchange opens a new connection, so the next GET also shows
    // that the change outlives the connection that made it. The order of these calls matters.
    EXPECT_TRUE(webExchange(router, "POST", "/api/pin/operate",
                            "<request><OperateType>0</OperateType><CurrentPin>8642</CurrentPin></request>")
                    .contains("<response>OK</response>"));
    EXPECT_TRUE(webExchange(router, "GET", "/api/pin/status").contains("<SimState>257</SimState>"));

    // The application finds the stick and, through the simulated network, its router.
    QFile tree(devices);
    // The test only names this file on the command line and never creates it, so opening it proves
    // that the tool wrote it.
    ASSERT_TRUE(tree.open(QIODevice::ReadOnly));
    const QByteArray treeText = tree.readAll();
    EXPECT_TRUE(treeText.contains("\"14dc\"") && treeText.contains("\"usb0\"")) << treeText.toStdString();
    QRV_PlatformNetworkSim simulated(network);
    // A missing level gives an empty map and in the end an invalid QVariant, so an incomplete file
    // shows up as a plain mismatch.
    EXPECT_EQ(simulated.store()
                  .value("Simulate")
                  .toMap()
                  .value("DHCP Servers")
                  .toMap()
                  .value("usb0")
                  .toMap()
                  .value("Router"),
              QVariant(QString::fromLatin1(router)));

    signalProcess(tool, SIGTERM);
    ASSERT_TRUE(tool.waitForFinished(kToolDeadlineMs));
    EXPECT_EQ(tool.exitCode(), 0);
    const QByteArray verbose = tool.readAllStandardError();
    EXPECT_TRUE(verbose.contains("POST /api/pin/operate")) << verbose.toStdString();
    // The pin travelled in the body of the POST, so the log may name the method and path but not
    // the body's code.
    EXPECT_FALSE(verbose.contains("8642")) << verbose.toStdString();
}

TEST(ModemsimToolTest, WebPersonalityRefusesAnUnknownStateKey) {
    QTemporaryDir dir;
    QFile state(dir.filePath(QStringLiteral("web.json")));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    // The key lacks the final s of "resources". It must be refused by name, not passed over as if
    // the file held no resources.
    state.write(R"({"resource": {}})");
    state.close();
    QProcess tool;
    tool.start(kTool, {QStringLiteral("--web"), QStringLiteral("--web-state"), state.fileName()});
    ASSERT_TRUE(tool.waitForFinished(kToolDeadlineMs));
    EXPECT_EQ(tool.exitCode(), 1);
    EXPECT_TRUE(tool.readAllStandardError().contains("unknown key \"resource\""));
}

} // namespace
