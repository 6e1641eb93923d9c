// The privileged service end to end, as root (as the tests run here): this test's forked child is the
// application's user side (LaunchPrivileged, the client thread "Privileged",
// QRV_Framework_Privileged_Execute); it starts the built bundle's real starter, which executes the real
// Ambrel executable as root in its privileged role. The service's test command class "Echo" is switched
// on through the sim platform's file under QRV_PLATFORM_ROOT, the only way into its cleared environment.
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_Privileged.h"
#include "Privileged/QRV_Framework_Privileged_Launch.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"
#include "support/ForkedRun.h"
#include "support/PrivilegedServiceRun.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// /proc lists are separated by NUL bytes, which a property list string cannot hold.
QString procList(const QString& path) {
    QByteArray bytes = readFile(path);
    bytes.replace('\0', '\n');
    return QString::fromLocal8Bit(bytes);
}

void writePlist(const QString& path, const QVariantMap& values) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(QRV_PropertyList::writeFile(path, values)) << qPrintable(path);
}

// What the child reports: one XML property list on standard output.
void report(const QVariantMap& values) {
    const QByteArray xml = QRV_PropertyList::toData(values, QRV_PropertyList::Format::XML);
    std::fwrite(xml.constData(), 1, size_t(xml.size()), stdout);
    std::fflush(stdout);
}

class PrivilegedEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the privileged service test runs as root, as the tests do here";
        const QString starter = TestPaths::bundleDir() + QStringLiteral("/Contents/MacOS/Ambrel Starter");
        const QString app = TestPaths::bundleDir() + QStringLiteral("/Contents/MacOS/Ambrel");
        ASSERT_TRUE(QFileInfo(starter).isExecutable()) << qPrintable(starter);
        ASSERT_TRUE(QFileInfo(app).isExecutable()) << qPrintable(app);
        QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
        writePlist(QRV_Framework_Privileged_SimConfigurationPath(),
                   {{QStringLiteral("Test Commands"), true}});
        // Everything the application logs goes to the file.
        writePlist(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QLatin1Char('/') +
                       QRV_Bundle::bundleIdentifier() + QStringLiteral(".plist"),
                   {{QStringLiteral("Kelvaro-Logging"), qint64(0)}});
        QDir().mkpath(QFileInfo(logPath()).absolutePath());
        QFile::remove(logPath());
        setenv("QRV_BUNDLE_PATH", TestPaths::bundleDir().toLocal8Bit().constData(), 1);
        // Variables the service must not see.
        setenv("LD_PRELOAD_NOT_REALLY", "x", 1);
        setenv("QRV_TEST_SECRET_VARIABLE", "x", 1);
        setenv("QRV_LAUNCH_COMMAND", "Testing", 1);
        setenv("LC_TIME", "C", 1);
    }

    static QString logPath() { return QRV_SystemPath(QStringLiteral("/tmp/Kelvaro.Log")); }
    static QString securityPath() { return QRV_SystemPath(QStringLiteral("/etc/qrv-sim/Security.plist")); }
};

TEST_F(PrivilegedEndToEnd, TheServiceAnswersThroughTheRealStarterAndItsEndEndsTheApplication) {
    const QVariantList logs{
        QVariantMap{{QStringLiteral("Level"), qint64(1)},
                    {QStringLiteral("Message"), QStringLiteral("first record")}},
        QVariantMap{{QStringLiteral("Level"), qint64(2)},
                    {QStringLiteral("Message"), QStringLiteral("second record")}},
        QVariantMap{{QStringLiteral("Level"), qint64(5)},
                    {QStringLiteral("Message"), QStringLiteral("third record")}},
    };
    const QString securityFile = securityPath();

    const ForkedRun run = ForkedRun::run(
        [&] {
            static char arg0[] = "Ambrel";
            static char arg1[] = "--end-to-end";
            static char* argv[] = {arg0, arg1, nullptr};
            int argc = 2;
            QCoreApplication application(argc, argv);
            QRV_Framework_Thread::QRV_Framework_Init();

            LaunchPrivileged(2, argv, 1);
            // The service process is read below: it must have become the service first.
            QRV_Framework_Privileged_WaitRunning();
            const pid_t service = QRV_Framework_Privileged_ServicePid();

            QRV_Framework_Class cls;
            cls.name = QStringLiteral("QRV_Framework_Thread_Privileged");
            if (!QRV_Framework_Thread_Privileged::QRV_Framework_Init(cls)) std::_Exit(20);

            QVariantMap out;
            out.insert(QStringLiteral("Environment"),
                       procList(QStringLiteral("/proc/%1/environ").arg(service)));
            out.insert(QStringLiteral("Command line"),
                       procList(QStringLiteral("/proc/%1/cmdline").arg(service)));
            out.insert(QStringLiteral("Status"),
                       QString::fromLocal8Bit(readFile(QStringLiteral("/proc/%1/status").arg(service))));
            out.insert(QStringLiteral("Service"), qint64(service));

            const QVariant echo =
                QRV_Framework_Privileged_Execute({{QStringLiteral("Command"), QStringLiteral("Echo")},
                                                  {QStringLiteral("Log"), logs},
                                                  {QStringLiteral("Password"), QStringLiteral("hunter2")},
                                                  {QStringLiteral("Value"), qint64(42)}});
            out.insert(QStringLiteral("Echo"), echo);

            // The Security service refuses the active user's right: the command's failure reply.
            QRV_PropertyList::writeFile(
                securityFile, QVariantMap{{QStringLiteral("Denied Rights"),
                                           QVariantList{QStringLiteral("system.privilege.network")}}});
            out.insert(QStringLiteral("Refused"), QRV_Framework_Privileged_Execute(
                                                      {{QStringLiteral("Command"), QStringLiteral("Echo")}}));
            QFile::remove(securityFile);
            report(out);

            // The service ends: the application's next use of the socket ends it with status 1.
            kill(service, SIGKILL);
            usleep(100000);
            QRV_Framework_Privileged_Execute({{QStringLiteral("Command"), QStringLiteral("Echo")}});
            std::puts("still running");
            std::_Exit(0);
        },
        60000);

    ASSERT_TRUE(run.exited) << "signal " << run.signal << "\n" << run.standardError.constData();
    EXPECT_EQ(run.exitCode, 1) << run.standardOutput.constData() << run.standardError.constData();
    EXPECT_FALSE(run.standardOutput.contains("still running"));
    const QVariantMap out =
        QRV_PropertyList::fromData(run.standardOutput.left(run.standardOutput.lastIndexOf("</plist>") + 8))
            .toMap();
    ASSERT_FALSE(out.isEmpty()) << run.standardOutput.constData() << run.standardError.constData();

    // The reply dictionary of the test command.
    const QVariantMap echo = out.value(QStringLiteral("Echo")).toMap();
    const QVariantMap arguments = echo.value(QStringLiteral("Arguments")).toMap();
    EXPECT_TRUE(QRV::equal(arguments.value(QStringLiteral("Value")), qint64(42)))
        << qPrintable(QRV::description(echo));
    EXPECT_TRUE(QRV::equal(echo.value(QStringLiteral("Process ID")), out.value(QStringLiteral("Service"))));
    EXPECT_TRUE(QRV::toBool(out.value(QStringLiteral("Refused")).toMap().value(QStringLiteral("Failed"))))
        << qPrintable(QRV::description(out.value(QStringLiteral("Refused"))));

    // The service is the real executable, as root, with the application's argv[0] alone.
    EXPECT_EQ(out.value(QStringLiteral("Command line")).toString(), QStringLiteral("Ambrel\n"));
    EXPECT_TRUE(out.value(QStringLiteral("Status"))
                    .toString()
                    .contains(QRegularExpression(QStringLiteral("\nUid:\\s+0\\s+0\\s+0\\s+0\n"))))
        << qPrintable(out.value(QStringLiteral("Status")).toString());

    // Its environment holds only the allow-list, with the fixed PATH.
    const QSet<QString> allowed{QStringLiteral("_QRV_FRAMEWORK_PRIVILEGED_HANDLE"),
                                QStringLiteral("_QRV_FRAMEWORK_PRIVILEGED_LOG_MASK"),
                                QStringLiteral("QRV_LAUNCH_COMMAND"),
                                QStringLiteral("QRV Was Launched"),
                                QStringLiteral("QRV_PLATFORM"),
                                QStringLiteral("QRV_PLATFORM_ROOT"),
                                QStringLiteral("QRV_SIM_SCENARIO"),
                                QStringLiteral("LANG"),
                                QStringLiteral("PATH")};
    QMap<QString, QString> environment;
    for (const QString& entry :
         out.value(QStringLiteral("Environment")).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        environment.insert(entry.left(entry.indexOf(QLatin1Char('='))),
                           entry.mid(entry.indexOf(QLatin1Char('=')) + 1));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        EXPECT_TRUE(allowed.contains(it.key()) || it.key().startsWith(QLatin1String("LC_")))
            << qPrintable(it.key());
    for (const char* name :
         {"_QRV_FRAMEWORK_PRIVILEGED_HANDLE", "QRV_LAUNCH_COMMAND", "QRV_PLATFORM", "LC_TIME"})
        EXPECT_TRUE(environment.contains(QString::fromLatin1(name))) << name;
    // The application logs everything ("Kelvaro-Logging" 0): so does its service.
    EXPECT_EQ(environment.value(QStringLiteral("_QRV_FRAMEWORK_PRIVILEGED_LOG_MASK")),
              QStringLiteral("4294967295"));
    EXPECT_EQ(environment.value(QStringLiteral("PATH")), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    EXPECT_EQ(environment.value(QStringLiteral("QRV_LAUNCH_COMMAND")), QStringLiteral("Testing"));

    // The three records sent before the reply are logged in order, under "Privileged Process", with the
    // service's file, line, function and level; the service's own trace lines arrive the same way, with
    // the password masked.
    const QString log = QString::fromUtf8(readFile(logPath()));
    const QString where = QStringLiteral("|Privileged Process|Privileged/QRV_Framework_Privileged_Echo:%1(")
                              .arg(QRV::toInt64(echo.value(QStringLiteral("Source line"))));
    const QString expected[] = {QStringLiteral("|Trace") + where, QStringLiteral("|Milestone") + where,
                                QStringLiteral("|Error") + where};
    const QString messages[] = {QStringLiteral("first record"), QStringLiteral("second record"),
                                QStringLiteral("third record")};
    QStringList recordLines;
    for (const QString& line : log.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("|Privileged Process|Privileged/QRV_Framework_Privileged_Echo:")))
            recordLines << line;
    ASSERT_EQ(recordLines.size(), 3) << qPrintable(log);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(recordLines[i].contains(expected[i])) << qPrintable(recordLines[i]);
        EXPECT_TRUE(recordLines[i].endsWith(QStringLiteral("(process): ") + messages[i]))
            << qPrintable(recordLines[i]);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("|Privileged Process|Privileged/QRV_Framework_Privileged:")))
        << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Received: "))) << qPrintable(log);
    EXPECT_TRUE(
        log.contains(QStringLiteral("|Error|Privileged Process|Privileged/QRV_Framework_Privileged:")) &&
        log.contains(QStringLiteral("Refused \"Echo\"")))
        << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("hunter2")));
}

// An application that keeps only errors has a service that makes no other entries: no request is
// described for a log that would drop it, and its refusals still arrive.
TEST_F(PrivilegedEndToEnd, TheServiceMakesOnlyTheEntriesTheApplicationKeeps) {
    writePlist(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QLatin1Char('/') +
                   QRV_Bundle::bundleIdentifier() + QStringLiteral(".plist"),
               {{QStringLiteral("Kelvaro-Logging"), qint64(1) << QRV_Log_Error}});
    const QString securityFile = securityPath();
    const PrivilegedServiceRun run = PrivilegedServiceRun::run(
        [&] {
            // Every record the service sends is kept as it arrives.
            static QVariantList levels;
            QRV_Framework_Log_SetApplicationSink([](const QRV_Framework_Log_Entry& entry) {
                if (entry.threadName == QLatin1String("Privileged Process"))
                    levels.append(qint64(entry.level));
            });
            QRV_Framework_Privileged_Execute(
                {{QStringLiteral("Command"), QStringLiteral("Echo")}, {QStringLiteral("Value"), qint64(1)}});
            QRV_PropertyList::writeFile(
                securityFile, QVariantMap{{QStringLiteral("Denied Rights"),
                                           QVariantList{QStringLiteral("system.privilege.network")}}});
            QRV_Framework_Privileged_Execute({{QStringLiteral("Command"), QStringLiteral("Echo")}});
            QFile::remove(securityFile);
            QRV_Framework_Log_SetApplicationSink({});
            return QVariantMap{{QStringLiteral("Levels"), levels}};
        },
        60000);
    // One record: the refusal, an error. No "Received" or "Reply" lines were made for the requests.
    EXPECT_TRUE(QRV::equal(run.out.value(QStringLiteral("Levels")), QVariantList{qint64(QRV_Log_Error)}))
        << qPrintable(QRV::description(run.out)) << run.process.standardError.constData();
}

TEST_F(PrivilegedEndToEnd, UninstallOnlyModeLeavesTheSessionAndTheSocketStaysWithTheApplication) {
    const ForkedRun run = ForkedRun::run(
        [] {
            static char arg0[] = "Ambrel";
            static char* argv[] = {arg0, nullptr};
            LaunchPrivileged(1, argv, 2);
            const int fd = qEnvironmentVariableIntValue("_QRV_FRAMEWORK_PRIVILEGED_HANDLE");
            std::printf("session leader %d\n", getsid(0) == getpid() ? 1 : 0);
            // Programs the application starts later must not inherit the socket to the root service.
            std::printf("close on exec %d\n", (fcntl(fd, F_GETFD) & FD_CLOEXEC) ? 1 : 0);
            std::fflush(stdout);
            std::_Exit(0);
        },
        60000);
    ASSERT_TRUE(run.exited) << run.standardError.constData();
    EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
    EXPECT_TRUE(run.standardOutput.contains("session leader 1")) << run.standardOutput.constData();
    EXPECT_TRUE(run.standardOutput.contains("close on exec 1")) << run.standardOutput.constData();
}

TEST_F(PrivilegedEndToEnd, AServiceThatNeverSaysRunningEndsTheApplicationWithStatusOne) {
    // A bundle whose starter is missing: the child cannot execute it and the wait for "Running" reads
    // end of file.
    QTemporaryDir dir;
    const QString contents = dir.filePath(QStringLiteral("Broken.app/Contents"));
    ASSERT_TRUE(QDir().mkpath(contents + QStringLiteral("/MacOS")));
    QFile::copy(TestPaths::bundleDir() + QStringLiteral("/Contents/Info.plist"),
                contents + QStringLiteral("/Info.plist"));
    const QString bundle = dir.filePath(QStringLiteral("Broken.app"));
    const ForkedRun run = ForkedRun::run(
        [&] {
            QRV_Bundle::setMainBundlePath(bundle);
            static char arg0[] = "Ambrel";
            static char* argv[] = {arg0, nullptr};
            LaunchPrivileged(1, argv, 1);
            // The start does not wait for the service; the wait for "Running" (the client thread's first
            // work) ends the process.
            std::puts("launched");
            std::fflush(stdout);
            QRV_Framework_Privileged_WaitRunning();
            std::puts("returned");
            std::_Exit(0);
        },
        60000);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardOutput.contains("launched"));
    EXPECT_FALSE(run.standardOutput.contains("returned"));
}

} // namespace
