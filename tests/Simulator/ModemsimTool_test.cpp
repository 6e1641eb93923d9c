// The modemsim program as a person or a script uses it: start it, read the path, talk, stop it.
#include "support/PtyTestClient.h"
#include "support/TestPaths.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kTool = TestPaths::binaryDir() + QStringLiteral("/modemsim");

TEST(ModemsimToolTest, PrintsTheSlavePathAndServesUntilTerminated)
{
    QTemporaryDir dir;
    const QString scenario = dir.filePath(QStringLiteral("s.json"));
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"identity": {"manufacturer": "ToolTest"}, "echo": false})");
    file.close();

    QProcess tool;
    tool.start(kTool, {QStringLiteral("--scenario"), scenario, QStringLiteral("--verbose")});
    ASSERT_TRUE(tool.waitForStarted(5000)) << tool.errorString().toStdString();
    ASSERT_TRUE(tool.waitForReadyRead(10000));
    const QByteArray firstLine = tool.readLine().trimmed();
    ASSERT_TRUE(firstLine.startsWith("/dev/pts/")) << firstLine.toStdString();

    PtyTestClient client(QString::fromLocal8Bit(firstLine));
    ASSERT_TRUE(client.isOpen());
    EXPECT_EQ(client.command("AT+CGMI"), "\r\nToolTest\r\n\r\nOK\r\n");
    EXPECT_EQ(client.command("AT+CPIN=\"8642\""), "\r\n+CME ERROR: 3\r\n"); // the SIM is ready
    EXPECT_EQ(client.command("AT+CLCK=\"SC\",1,\"9753\""), "\r\n+CME ERROR: 16\r\n");
    client.close();

    ::kill(pid_t(tool.processId()), SIGTERM);
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
    // What --verbose prints keeps the codes off the terminal, as the program's log does.
    const QByteArray verbose = tool.readAllStandardError();
    EXPECT_TRUE(verbose.contains("[0] AT+CGMI\n")) << verbose.toStdString();
    EXPECT_TRUE(verbose.contains("[0] AT+CPIN=\"****\"\n")) << verbose.toStdString();
    EXPECT_TRUE(verbose.contains("[0] AT+CLCK=\"SC\",1,\"****\"\n")) << verbose.toStdString();
    EXPECT_FALSE(verbose.contains("8642") || verbose.contains("9753")) << verbose.toStdString();
}

TEST(ModemsimToolTest, RefusesABadScenarioWithAMessage)
{
    QTemporaryDir dir;
    const QString scenario = dir.filePath(QStringLiteral("bad.json"));
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"sim": {"status": "maybe"}})");
    file.close();
    struct Case {
        QStringList arguments;
        int exitCode;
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
        ASSERT_TRUE(tool.waitForFinished(10000));
        EXPECT_EQ(tool.exitCode(), c.exitCode);
        EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(tool.readAllStandardError().contains(c.message));
    }
}

} // namespace
