// scripts/run as a user runs it, against what the test build already holds (--no-setup --no-build): the
// simulated modem, the simulated advertisement server and the application, offscreen or on the test's own
// X server. However it ends (by itself after its screenshot, by Ctrl-C, by the window's close button), no
// process it started is left: the test program adopts every orphan of the run (a child subreaper), so
// even a daemon that left its session is found among its descendants. Its folders are the test's own.
#include "support/ProcessSignals.h"
#include "support/TestPaths.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace run_script_test {

struct Process {
    pid_t pid;
    pid_t parent;
    char state;
    QString command;
};

// Every process of the machine, from /proc.
QList<Process> processes() {
    QList<Process> result;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ...": the name may hold blanks and parentheses; it ends at the last ')'.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields[0].isEmpty()) continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        QString command =
            cmdline.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(cmdline.readAll()) : QString();
        command.replace(QChar(0), QChar(' '));
        result.append({pid, pid_t(fields[1].toInt()), fields[0].at(0), command.trimmed()});
    }
    return result;
}

// The running descendants of this process (zombies have ended).
QList<Process> descendants() {
    const QList<Process> all = processes();
    QSet<pid_t> family{::getpid()};
    QList<Process> found;
    for (bool grew = true; grew;) {
        grew = false;
        for (const Process& p : all)
            if (family.contains(p.parent) && !family.contains(p.pid)) {
                family.insert(p.pid);
                if (p.state != 'Z') found.append(p);
                grew = true;
            }
    }
    return found;
}

QString describe(const QList<Process>& list) {
    QStringList lines;
    for (const Process& p : list)
        lines << QStringLiteral("%1 (parent %2): %3").arg(p.pid).arg(p.parent).arg(p.command);
    return lines.join(u'\n');
}

class ScriptRun {
public:
    ScriptRun() {
        // Orphans of the run come to this process instead of to init, so that none escapes the count.
        EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        for (const Process& p : descendants())
            m_before.insert(p.pid);
    }
    ~ScriptRun() {
        // Whatever is left is ended here, by its own number, so that a failing test leaves nothing behind.
        for (const Process& p : left())
            ::kill(p.pid, SIGKILL);
    }
    // Starts scripts/run in a process group of its own (as a terminal's foreground job is).
    void start(const QStringList& arguments, bool display, bool relativeBuild = false) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // As a user names it from where they stand, or in full.
        env.insert("QRV_RUN_BUILD_DIR", relativeBuild
                                            ? QDir(m_dir.path()).relativeFilePath(TestPaths::binaryDir())
                                            : TestPaths::binaryDir());
        env.insert("TMPDIR", m_dir.path());
        env.remove("QRV_PLATFORM_ROOT");
        env.remove("QRV_BUNDLE_PATH");
        env.remove("QRV_LAUNCH_COMMAND");
        env.remove("WAYLAND_DISPLAY");
        // As a desktop session may start it: no session bus named.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        if (display) {
            env.remove("QT_QPA_PLATFORM");
        } else {
            env.remove("DISPLAY");
            env.remove("QT_QPA_PLATFORM");
        }
        m_script.setProcessEnvironment(env);
        m_script.setWorkingDirectory(m_dir.path());
        m_script.setProcessChannelMode(QProcess::MergedChannels);
        m_script.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_script.start(TestPaths::sourceDir() + "/scripts/run",
                       QStringList{"--no-setup", "--no-build"} + arguments);
        ASSERT_TRUE(m_script.waitForStarted(10000));
    }
    // Reads the script's output (without an event loop: this test program runs none) until the text
    // shows, the script ends or the time is up.
    bool waitForOutput(const QString& text, int ms, qsizetype times = 1) {
        QDeadlineTimer deadline(ms);
        while (m_output.count(text) < times && m_script.state() == QProcess::Running &&
               !deadline.hasExpired()) {
            m_script.waitForReadyRead(200);
            m_output += QString::fromUtf8(m_script.readAll());
        }
        return m_output.count(text) >= times;
    }
    // Ctrl-C at a terminal: SIGINT to the foreground process group.
    void interrupt() { signalProcessGroup(m_script, SIGINT); }
    int finish() {
        EXPECT_TRUE(m_script.waitForFinished(120000)) << m_output.toStdString();
        m_output += QString::fromUtf8(m_script.readAll());
        return m_script.exitCode();
    }
    // What the run left running, given some time to end by itself.
    QList<Process> left() {
        QList<Process> remaining;
        // The caller checks the list: a wait that ran out leaves what still runs in it.
        (void)QTest::qWaitFor(
            [&] {
                remaining.clear();
                for (const Process& p : descendants())
                    if (!m_before.contains(p.pid)) remaining.append(p);
                return remaining.isEmpty();
            },
            20000);
        return remaining;
    }
    QString output() const { return m_output; }

private:
    QTemporaryDir m_dir;
    QProcess m_script;
    QSet<pid_t> m_before;
    QString m_output;
};

TEST(RunScript, EndingByItselfLeavesNoProcess) {
    ScriptRun run;
    run.start({"--delay", "2"}, false);
    EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("scripts/run: main window open")) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("Ambrel ended with status 0")) << run.output().toStdString();
    const QList<Process> left = run.left();
    EXPECT_TRUE(left.isEmpty()) << describe(left).toStdString() << "\n" << run.output().toStdString();
}

// The run links a bundle of its own to the build's: a build folder named relative to where the user
// stands must still lead there.
TEST(RunScript, ABuildFolderNamedRelativeToTheCurrentFolderRuns) {
    ScriptRun run;
    run.start({"--delay", "2"}, false, true);
    EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("scripts/run: main window open")) << run.output().toStdString();
    EXPECT_TRUE(run.left().isEmpty());
}

// The scenario the simulator's guide shows for scripts/run, as a user copies it from there: its two
// waiting messages are received and its two SIM contacts read.
TEST(RunScript, AScenarioFileFromTheGuideReachesTheSimulatedModem) {
    QFile guide(TestPaths::sourceDir() + "/docs/modemsim.md");
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(guide.readAll());
    const qsizetype section = text.indexOf("## A scenario of your own for scripts/run");
    ASSERT_GE(section, 0);
    const qsizetype open = text.indexOf("```json\n", section);
    const qsizetype close = text.indexOf("```", open + 8);
    ASSERT_TRUE(open > 0 && close > open);
    QTemporaryDir dir;
    QFile scenario(dir.filePath("two-messages.json"));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    scenario.write(text.mid(open + 8, close - open - 8).toUtf8());
    scenario.close();

    ScriptRun run;
    run.start({"--scenario", scenario.fileName(), "--log", "--delay", "600"}, false);
    EXPECT_TRUE(run.waitForOutput("scripts/run: new message received", 180000, 2))
        << run.output().toStdString();
    run.interrupt();
    run.finish();
    // The run's log, shown at its end: the SIM's book as the modem answered it.
    EXPECT_EQ(run.output().count("scripts/run: new message received"), 2) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(R"(+CPBR: 1,"+491701234567",145,)")) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(R"(+CPBR: 2,"+4930123456",145,)"));
    EXPECT_TRUE(run.left().isEmpty());
}

TEST(RunScript, CtrlCQuitsTheApplicationAndLeavesNoProcess) {
    ScriptRun run;
    run.start({"--delay", "600"}, false);
    ASSERT_TRUE(run.waitForOutput("scripts/run: main window open", 120000)) << run.output().toStdString();
    run.interrupt();
    run.finish();
    EXPECT_TRUE(run.output().contains("Ambrel ended with status")) << run.output().toStdString();
    const QList<Process> left = run.left();
    EXPECT_TRUE(left.isEmpty()) << describe(left).toStdString() << "\n" << run.output().toStdString();
}

TEST(RunScriptXvfb, ClosingTheWindowLeavesNoProcessAndNoSessionBus) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    ScriptRun run;
    run.start({}, true);
    ASSERT_TRUE(run.waitForOutput("scripts/run: main window open", 120000)) << run.output().toStdString();
    // The window's close button, as a user clicks it: 22 points square at the header's right, 15 above
    // the header's bottom edge and 36 from the window's right edge.
    bool clicked = false;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            if (!clicked)
                clicked = QProcess::execute(
                              "/usr/bin/python3",
                              {TestPaths::sourceDir() + "/tests/support/xclick.py", "0", "435", "26"}) == 0;
            return clicked;
        },
        30000));
    EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("Ambrel ended with status 0")) << run.output().toStdString();
    const QList<Process> left = run.left();
    EXPECT_TRUE(left.isEmpty()) << describe(left).toStdString() << "\n" << run.output().toStdString();
}

} // namespace run_script_test
