// The Ambrel executable from the built bundle: it starts offscreen with a temporary home and logging on,
// walks the class table, runs its event loop and quits through the quit protocol with status 0; a bundle
// without its required keys and a class-table row that cannot set up end it with status 1.
#include "Core/QRV_Framework_ClassTable.h"
#include "Platform/Agents/QRV_PlatformAgents.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Project/QRV_Framework_Startup.h"
#include "Sources/QRV_Framework_RegisterClasses.h"
#include "support/ForkedRun.h"
#include "support/ModemSimulator.h"
#include "support/ProcessSignals.h"
#include "support/SimDeviceTree.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

const QString kExecutable = TestPaths::bundleDir() + QStringLiteral("/Contents/MacOS/Ambrel");

// A home, a configuration folder with logging switched on (unless asked otherwise), and a system root of
// its own for one run.
class Session {
public:
    explicit Session(QVariantMap preferences = {{"Kelvaro-Logging", qint64(0)}}) {
        QDir().mkpath(home());
        QDir().mkpath(config());
        QDir().mkpath(root() + "/tmp");
        EXPECT_TRUE(QRV_PropertyList::writeFile(preferencesPath(), preferences));
    }
    QString preferencesPath() const { return config() + "/com.orvanthe.ambrel.plist"; }
    QString home() const { return m_dir.path() + "/home"; }
    QString config() const { return m_dir.path() + "/config"; }
    QString root() const { return m_dir.path() + "/root"; }
    QString log() const {
        QFile file(root() + "/tmp/Kelvaro.Log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home());
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("QRV_PLATFORM_ROOT", root());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("QRV_LAUNCH_COMMAND");
        env.remove("QRV_BUNDLE_PATH");
        return env;
    }

private:
    QTemporaryDir m_dir;
};

void start(QProcess& process, const QProcessEnvironment& env) {
    process.setProcessEnvironment(env);
    process.setProgram(kExecutable);
    process.start();
    ASSERT_TRUE(process.waitForStarted(10000)) << qPrintable(process.errorString());
}

} // namespace

TEST(Startup, WalksTheClassTableAndQuitsOnSIGTERM) {
    Session session;
    QProcess process;
    start(process, session.environment());
    const bool running = QTest::qWaitFor(
        [&] {
            return session.log().contains("Running the application event loop") ||
                   process.state() != QProcess::Running;
        },
        60000);
    ASSERT_TRUE(running);
    ASSERT_EQ(process.state(), QProcess::Running)
        << process.readAllStandardError().toStdString() << session.log().toStdString();

    signalProcess(process, SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const QString log = session.log();
    // The rows of this build in table order, then the event loop, then the quit protocol.
    const QStringList milestones{"Class table: setting up QRV_Framework_Debugger",
                                 "Class table: setting up QRV_Framework_Thread",
                                 "Class table: setting up QRV_Project",
                                 "Class table: setting up QRV_Framework_Storage",
                                 "Class table: setting up QRV_Framework_Thread_Privileged",
                                 "Running the application event loop",
                                 "Termination signal: asking to quit",
                                 "Application termination"};
    qsizetype at = 0;
    for (const QString& milestone : milestones) {
        const qsizetype found = log.indexOf(milestone, at);
        EXPECT_GE(found, 0) << "missing in order: " << milestone.toStdString() << "\n" << log.toStdString();
        if (found >= 0) at = found;
    }
    EXPECT_TRUE(log.contains("Class table: QRV_Framework_Project_Logging is not part of this program"));
}

TEST(Startup, ASecondStartAsksTheRunningCopyToComeForwardAndEnds) {
    Session session;
    QProcess first;
    start(first, session.environment());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return session.log().contains("Running the application event loop") ||
                   first.state() != QProcess::Running;
        },
        60000));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

    // As the launcher agent starts it at a modem's arrival.
    QProcess second;
    start(second, session.environment());
    // The second copy loads the whole program before it finds the first: on two busy cores under the
    // sanitizers that alone took more than 15 s.
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(
        second.readAllStandardError().contains("Ambrel is already running: it was asked to come forward."));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return session.log().contains("asked the application to come forward"); }, 30000))
        << session.log().toStdString();
    // The second copy set up nothing: the class table was walked once.
    EXPECT_EQ(session.log().count("Class table: setting up QRV_Project"), 1);
    EXPECT_EQ(first.state(), QProcess::Running);

    signalProcess(first, SIGTERM);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);

    // Once the first has ended the next start is the running copy again.
    QProcess third;
    start(third, session.environment());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return session.log().count("Running the application event loop") == 2 ||
                   third.state() != QProcess::Running;
        },
        60000));
    EXPECT_EQ(third.state(), QProcess::Running) << third.readAllStandardError().toStdString();
    signalProcess(third, SIGTERM);
    ASSERT_TRUE(third.waitForFinished(30000));
    EXPECT_EQ(third.exitCode(), 0);
}

TEST(Startup, ADisplayThatCannotBeOpenedIsExplainedNotBlamedOnTheInstallation) {
    Session session;
    QProcessEnvironment env = session.environment();
    // An X display nobody serves (no socket of that number exists), on the xcb platform.
    int number = 9000;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    env.insert("DISPLAY", QStringLiteral(":%1").arg(number));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    QProcess process;
    start(process, env);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_TRUE(error.contains("Ambrel cannot open a display")) << error.toStdString();
    EXPECT_TRUE(error.contains("QT_QPA_PLATFORM=offscreen")) << error.toStdString();
    EXPECT_FALSE(error.contains("Reinstalling")) << error.toStdString();
}

TEST(Startup, TheScreenshotRequestQuitsThroughTheQuitProtocol) {
    Session session;
    QProcessEnvironment env = session.environment();
    env.insert("QRV_SCREENSHOT", session.home() + "/shot.png");
    env.insert("QRV_SCREENSHOT_DELAY", "0.5");
    QProcess process;
    start(process, env);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // The main window is written before the program quits.
    EXPECT_TRUE(process.readAllStandardError().contains("Screenshot: wrote"));
    EXPECT_TRUE(QFile::exists(session.home() + "/shot.png"));
    EXPECT_TRUE(session.log().contains("Application termination"));
}

TEST(Startup, ABundleWithoutItsRequiredKeysEndsWithStatus1) {
    Session session;
    QTemporaryDir bundle;
    QDir().mkpath(bundle.path() + "/Bare.app/Contents");
    ASSERT_TRUE(QRV_PropertyList::writeFile(bundle.path() + "/Bare.app/Contents/Info.plist",
                                            QVariantMap{{"CFBundleName", "Bare"}}));
    QProcessEnvironment env = session.environment();
    env.insert("QRV_BUNDLE_PATH", bundle.path() + "/Bare.app");
    QProcess process;
    start(process, env);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    // Before any log exists, the reason still reaches the user.
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_TRUE(errors.contains("Cannot start: the bundle \"" + bundle.path() + "/Bare.app\""))
        << errors.toStdString();
}

TEST(Startup, AClassTableRowThatCannotSetUpEndsWithStatus1) {
    // With logging on, and with logging off as it is for every user: the failure reaches the standard
    // error stream either way.
    for (const bool logging : {true, false}) {
        SCOPED_TRACE(logging ? "logging on" : "logging off");
        Session session(logging ? QVariantMap{{"Kelvaro-Logging", qint64(0)}} : QVariantMap{});
        const QProcessEnvironment env = session.environment();
        const ForkedRun run = ForkedRun::run(
            [&] {
                for (const char* name : {"HOME", "XDG_CONFIG_HOME", "QRV_PLATFORM_ROOT", "QT_QPA_PLATFORM"})
                    qputenv(name, env.value(name).toLocal8Bit());
                QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
                QRV_Framework_RegisterClasses();
                // A row of the table taken by a class whose set-up fails, in place of the program's own.
                QRV_Framework_ClassRegistry::Unregister(QStringLiteral("QRV_Framework_PIN_Save"));
                QRV_Framework_Class failing;
                failing.name = "QRV_Framework_PIN_Save";
                failing.init = [](const QRV_Framework_Class&) { return false; };
                QRV_Framework_ClassRegistry::Register(failing);
                static char name[] = "Ambrel";
                static char* argv[] = {name, nullptr};
                std::_Exit(QRV_Framework_Main(1, argv));
            },
            60000);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 1) << run.standardError.toStdString();
        // The log's own line, on the standard error stream.
        const QRegularExpression errorLine(
            R"(\|Error\|[^|\n]*\|Core/QRV_Framework_ClassTable:\d+\(\S+\): Start-up failed: the set-up of )"
            R"(QRV_Framework_PIN_Save answered NO\n)");
        EXPECT_TRUE(errorLine.match(QString::fromUtf8(run.standardError)).hasMatch())
            << run.standardError.toStdString();
        // Nothing points to a log that may never have been written.
        EXPECT_FALSE(run.standardError.contains("see the log")) << run.standardError.toStdString();
        const QString log = session.log();
        if (!logging) {
            EXPECT_FALSE(QFile::exists(session.root() + "/tmp/Kelvaro.Log"));
            continue;
        }
        EXPECT_TRUE(log.contains("Class table: setting up QRV_Framework_Storage")) << log.toStdString();
        EXPECT_TRUE(log.contains("Start-up failed: the set-up of QRV_Framework_PIN_Save answered NO"))
            << log.toStdString();
        // The walk stopped there: the rows after it were not set up.
        EXPECT_FALSE(log.contains("Class table: setting up QRV_Framework_Thread_Privileged"))
            << log.toStdString();
    }
}

TEST(Startup, TheMovedRelaunchRegistersTheLauncherFromTheNewPlace) {
    // The launcher watched devices for a bundle that has since moved; the relaunch runs before anything
    // else of the program is set up.
    Session session({{"Kelvaro-Logging", qint64(0)}, {"QRV Launcher Mode", qint64(1)}});
    const QString description = session.root() + session.config() + "/autostart/com.orvanthe.ambrel.desktop";
    QDir().mkpath(QFileInfo(description).path());
    QString error;
    ASSERT_TRUE(QRV_PlatformAgents::writeDescription(
        description,
        QVariantMap{{"Label", "com.orvanthe.ambrel"},
                    {"WorkingDirectory", "/old/place/Ambrel.app"},
                    {"Program", "/old/place/Ambrel.app/Contents/MacOS/Ambrel Launcher"}},
        &error))
        << error.toStdString();

    QProcessEnvironment env = session.environment();
    env.insert("QRV_LAUNCH_COMMAND", "Moved");
    QProcess process;
    start(process, env);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const QVariantMap written = QRV_PlatformAgents::readDescription(description);
    const QString bundle = written.value("WorkingDirectory").toString();
    EXPECT_EQ(QFileInfo(bundle).canonicalFilePath(), QFileInfo(TestPaths::bundleDir()).canonicalFilePath())
        << QRV::description(written).toStdString();
    EXPECT_EQ(written.value("Program").toString(), bundle + "/Contents/MacOS/Ambrel Launcher");
    EXPECT_TRUE(session.log().contains("Changing launcher mode to \"Device\""))
        << session.log().toStdString();
    // The mode stays what the user chose.
    EXPECT_TRUE(QRV::equal(
        QRV_PropertyList::readFile(session.preferencesPath()).toMap().value("QRV Launcher Mode"), qint64(1)));
}

// A SIGTERM while the simulated modem is being found and started: whenever it lands, the program ends
// with status 0, every framework thread that set up has ended before "Quit", nothing is logged after it,
// and Qt never complains of an event loop without application (a thread started after the end).
TEST(Startup, QuittingWhileTheModemStartsEndsEveryThreadFirst) {
    // Each row sends the signal as soon as its line is in the log.
    const char* const moments[] = {
        "Running the application event loop", "Arming", "Launching modem", "Launching the per-device threads",
        "Current device: /Modems/",
    };
    for (const char* moment : moments) {
        SCOPED_TRACE(moment);
        Session session;
        ModemScenario scenario;
        scenario.ports = 2;
        ModemSimulator sim(scenario);
        ASSERT_TRUE(sim.start());
        // The modem port on interface 00, the application port on 02, as the shipped description has them.
        const QByteArray devices = SimDeviceTree::toJson(SimDeviceTree::modem(
            "/sim/usb1-1", 0x12d1, 0x1001, 1, 2, {{0x00, sim.slavePath(0)}, {0x02, sim.slavePath(1)}}));
        QDir().mkpath(session.root() + "/etc/qrv-sim");
        QFile file(session.root() + "/etc/qrv-sim/Devices.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(devices), devices.size());
        file.close();

        QProcessEnvironment env = session.environment();
        env.insert("QRV_PLATFORM", "sim");
        QProcess process;
        start(process, env);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return session.log().contains(moment) || process.state() != QProcess::Running; }, 120000));
        ASSERT_EQ(process.state(), QProcess::Running)
            << process.readAllStandardError().toStdString() << session.log().toStdString();
        signalProcess(process, SIGTERM);
        ASSERT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        EXPECT_FALSE(errors.contains("QEventLoop")) << errors.toStdString();
        EXPECT_FALSE(errors.contains("QThread: Destroyed")) << errors.toStdString();

        const QString log = session.log();
        const QStringList lines = log.split('\n', Qt::SkipEmptyParts);
        EXPECT_TRUE(log.contains("Application termination")) << log.toStdString();
        // After "Quit" no framework thread writes: only the main thread (no name in the third field) and
        // the serial ports' plain I/O threads, which close the last descriptors.
        qsizetype quit = -1;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].endsWith("): Quit")) quit = i;
        ASSERT_GE(quit, 0) << log.toStdString();
        const QStringList plainThreads{QString(), "Closer", "Serial Ports"};
        for (qsizetype i = quit + 1; i < lines.size(); ++i)
            EXPECT_TRUE(plainThreads.contains(lines[i].section('|', 2, 2))) << lines[i].toStdString();
        const QRegularExpression setUp(QStringLiteral("\\): Thread (\\S+) set-up$"));
        const QRegularExpression ended(QStringLiteral("\\): Thread (\\S+) ends$"));
        QSet<QString> running;
        for (const QString& line : lines) {
            if (const auto match = setUp.match(line); match.hasMatch()) running.insert(match.captured(1));
            if (const auto match = ended.match(line); match.hasMatch()) running.remove(match.captured(1));
        }
        EXPECT_TRUE(running.isEmpty())
            << "threads that did not end: " << QStringList(running.values()).join(' ').toStdString() << "\n"
            << log.toStdString();
    }
}

// A plugged modem is started, initialised and named in the log with the identity it reported.
TEST(Startup, APluggedModemIsInitializedWithItsIdentity) {
    Session session;
    ModemScenario scenario;
    ASSERT_TRUE(ModemScenario::withPersonality("huawei", &scenario));
    scenario.ports = 2;
    ModemSimulator sim(scenario);
    ASSERT_TRUE(sim.start());
    const QByteArray devices = SimDeviceTree::toJson(SimDeviceTree::modem(
        "/sim/usb1-1", 0x12d1, 0x1001, 1, 2, {{0x00, sim.slavePath(0)}, {0x02, sim.slavePath(1)}}));
    QDir().mkpath(session.root() + "/etc/qrv-sim");
    QFile file(session.root() + "/etc/qrv-sim/Devices.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(devices), devices.size());
    file.close();

    QProcessEnvironment env = session.environment();
    env.insert("QRV_PLATFORM", "sim");
    QProcess process;
    start(process, env);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return session.log().contains("Initialized modem") || process.state() != QProcess::Running; },
        120000));
    ASSERT_EQ(process.state(), QProcess::Running) << session.log().toStdString();
    const QRegularExpression initialized(
        QStringLiteral("\\|Milestone\\|.*: Initialized modem [0-9a-f]{8}: huawei E1750, firmware "
                       "11\\.126\\.85\\.00\\.209\\n"));
    EXPECT_TRUE(initialized.match(session.log()).hasMatch()) << session.log().toStdString();
    // The modem was asked for its identity on the application port.
    for (const QByteArray command : {"AT+CGMI", "AT+CGMM", "AT+CGSN", "AT+CGMR", "AT^HWVER"})
        EXPECT_TRUE(sim.receivedCommands().contains(command)) << command.constData();
    signalProcess(process, SIGTERM);
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0);
}
