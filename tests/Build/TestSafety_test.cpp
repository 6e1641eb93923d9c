// No test program can touch the machine it runs on, however it is started. The tests' main gives every
// run and every case folders of its own (tests/support/TestMain.cpp), and QRV_SystemPath refuses, under
// the tests, a system path outside the run's folder, so that a case that removes QRV_SystemPath("/tmp")
// removes the run's own. Shown here on the guard itself, and by starting test programs directly, as a
// newcomer would (without ctest or tests/run-test, as the current user, root included), with canary
// files planted in the machine's real /tmp and in the user's real home folder that must survive.
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "support/ForkedRun.h"
#include "support/ProcessSignals.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

QString testFolder() {
    return QString::fromLocal8Bit(qgetenv("QRV_TEST_FOLDER"));
}

TEST(TestConfinement, TheMainGaveThisRunFoldersOfItsOwn) {
    const QString folder = testFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith("qrv.")) << folder.toStdString();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "QRV_PLATFORM_ROOT", "TMPDIR"}) {
        const QString value = QString::fromLocal8Bit(qgetenv(name));
        EXPECT_TRUE(value.startsWith(folder + "/")) << name << "=" << value.toStdString();
        EXPECT_TRUE(QFileInfo(value).isDir()) << name;
    }
    EXPECT_TRUE(QDir::tempPath().startsWith(folder + "/"));
    EXPECT_TRUE(QDir::homePath().startsWith(folder + "/"));
    EXPECT_TRUE(QRV_SystemPath("/tmp").startsWith(folder + "/"));
    EXPECT_EQ(qgetenv("QRV_PLATFORM"), "sim");
}

// A case that points QRV_PLATFORM_ROOT anywhere but inside the run's folder (or unsets it) and asks for
// a system path stops the program there, before it could act on the machine's path.
TEST(TestConfinement, ASystemPathOutsideTheRunsFolderStopsTheProgram) {
    const QString folder = testFolder();
    ASSERT_FALSE(folder.isEmpty());
    QTemporaryDir dir; // inside the run's folder (TMPDIR)
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::link("/", dir.filePath("to-the-top")));
    struct Case {
        const char* what;
        const char* root; // nullptr: unset
        QString rootText;
    } const cases[] = {
        {"unset", nullptr, {}},
        {"empty", "", {}},
        {"the top", "/", {}},
        {"the top twice", "//", {}},
        {"the top by a dot", "/.", {}},
        {"the machine's /tmp", "/tmp", {}},
        {"relative", "root", {}},
        {"out of the folder by ..", nullptr, folder + "/../.."},
        {"beside the folder, its name a prefix", nullptr, folder + "x"},
        {"a link inside the folder to the top", nullptr, dir.filePath("to-the-top")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray root = c.root ? QByteArray(c.root) : QFile::encodeName(c.rootText);
        const bool unset = !c.root && c.rootText.isEmpty();
        const ForkedRun run = ForkedRun::run([&] {
            if (unset) {
                qunsetenv("QRV_PLATFORM_ROOT");
                qunsetenv("QRV_TEST_FOLDER"); // the folder the process started with is kept
            } else {
                qputenv("QRV_PLATFORM_ROOT", root);
            }
            std::printf("%s\n", qPrintable(QRV_SystemPath("/tmp")));
        });
        EXPECT_EQ(run.signal, SIGABRT) << run.standardOutput.constData() << run.standardError.constData();
        EXPECT_TRUE(run.standardOutput.isEmpty()) << run.standardOutput.constData();
        EXPECT_TRUE(run.standardError.contains("QRV_SystemPath: refusing /tmp under the tests"))
            << run.standardError.constData();
    }

    // Inside the run's folder it answers as ever.
    const ForkedRun inside = ForkedRun::run([&] {
        qputenv("QRV_PLATFORM_ROOT", QFile::encodeName(dir.path() + "/"));
        std::printf("%s\n", qPrintable(QRV_SystemPath("/tmp")));
    });
    EXPECT_TRUE(inside.exited);
    EXPECT_EQ(inside.standardOutput, QFile::encodeName(dir.path() + "/tmp\n"))
        << inside.standardError.constData();
}

// The user the tests run as, as the machine knows it: where a newcomer's shell would have HOME.
QString realHome() {
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QString();
}

// A uniquely named file made with mkstemp in a folder of the machine's, removed when it goes.
struct Canary {
    QString path;
    explicit Canary(const QString& folder, const char* prefix) {
        QByteArray pattern = QFile::encodeName(folder + "/" + prefix + ".XXXXXX");
        const int fd = mkstemp(pattern.data());
        if (fd < 0) return;
        const bool written = ::write(fd, "canary\n", 7) == 7;
        ::close(fd);
        path = QFile::decodeName(pattern);
        if (!written) path.clear();
    }
    ~Canary() {
        if (!path.isEmpty()) QFile::remove(path);
    }
    bool alive() const {
        QFile file(path);
        return !path.isEmpty() && file.open(QIODevice::ReadOnly) && file.readAll() == "canary\n";
    }
    Canary(const Canary&) = delete;
    Canary& operator=(const Canary&) = delete;
};

// Who a folder is: the file system's identity of the folder itself, and the names in it (hidden ones
// too), to tell it was neither replaced nor given new entries.
struct FolderState {
    dev_t device = 0;
    ino_t inode = 0;
    QStringList names;
    static FolderState of(const QString& path) {
        FolderState state;
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
            state.device = info.st_dev;
            state.inode = info.st_ino;
        }
        state.names =
            QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        // The canaries of this check come and go with every run of it, another suite's beside this one too.
        state.names.removeIf(
            [](const QString& name) { return name.startsWith(QStringLiteral(".qrv-canary.")); });
        return state;
    }
};

struct DirectRun {
    QString what;
    QString program;
    QStringList arguments;
    QList<QPair<QString, QString>> variables; // set; an empty name list unsets the rest below
};

// A test program started directly from a newcomer's shell: the real HOME, no TMPDIR, no
// XDG_CONFIG_HOME, QRV_PLATFORM_ROOT and QRV_PLATFORM unset (or as the case sets them), and none of
// this run's variables.
int runDirectly(const DirectRun& run, const QString& home, QString* output) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"TMPDIR", "XDG_CONFIG_HOME", "QRV_PLATFORM_ROOT", "QRV_PLATFORM", "QRV_TEST_FOLDER",
          "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("HOME", home);
    for (const auto& [name, value] : run.variables)
        environment.insert(name, value);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(TestPaths::binaryDir());
    process.start(run.program, run.arguments);
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished();
        *output = QString::fromLocal8Bit(process.readAll()) + "\n(timed out)";
        return -1;
    }
    *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// tests/run-test gives a suite of windows on X ("...Xvfb") an X server of its own; a filter that only
// leaves those suites out runs the others on the offscreen platform, as ctest runs them.
TEST(RunTest, AnXServerOnlyForAFilterThatChoosesXvfbSuites) {
    const struct {
        const char* filter;
        const char* platform;
    } rows[] = {
        {"--gtest_filter=MainWindowXvfb.*", "xcb"},
        {"--gtest_filter=*Xvfb.*-MainWindowXvfb.*", "xcb"},
        {"--gtest_filter=Panels.*:ConnectionPanelXvfb.*", "xcb"},
        {"--gtest_filter=-*Xvfb.*", "offscreen"},
        {"--gtest_filter=Panels.*-*Xvfb.*", "offscreen"},
        {"--gtest_filter=Panels.*", "offscreen"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.filter);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        run.setProcessEnvironment(env);
        // The "program" says which platform it was given; the filter is its first argument.
        run.start(TestPaths::sourceDir() + "/tests/run-test",
                  {"sh", "-c", "echo \"$QT_QPA_PLATFORM\"", "sh", QString::fromLatin1(row.filter)});
        ASSERT_TRUE(run.waitForFinished(120000));
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
        EXPECT_EQ(run.readAllStandardOutput().trimmed().toStdString(), row.platform);
    }
}

// A signal meant for a started process never reaches the test's own process group: a process that has
// ended has no ID, and kill() with 0 (or -0) would end ctest and every test beside it. Each case runs in a
// child of its own group, so that a signal that went astray ends only that child.
TEST(TestSignals, ReachOnlyAProcessThatStillRuns) {
    const struct {
        const char* what;
        bool group;
    } rows[] = {{"the process", false}, {"its group", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ForkedRun run = ForkedRun::run([group = row.group] {
            if (::setpgid(0, 0) != 0) std::_Exit(3);
            const auto send = [group](const QProcess& process) {
                return group ? signalProcessGroup(process, SIGTERM) : signalProcess(process, SIGTERM);
            };
            QProcess sleeper;
            sleeper.setChildProcessModifier([] { ::setpgid(0, 0); });
            sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            if (!sleeper.waitForStarted(30000)) std::_Exit(4);
            if (!send(sleeper)) std::_Exit(5);
            if (!sleeper.waitForFinished(30000) || sleeper.exitStatus() != QProcess::CrashExit) std::_Exit(6);
            // Ended: no ID, nothing sent, and this child lives on to say so.
            if (send(sleeper)) std::_Exit(7);
            QProcess never;
            never.start(QStringLiteral("/nonexistent/program"), {});
            never.waitForFinished(30000);
            if (send(never)) std::_Exit(8);
        });
        EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
        EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
    }
}

// Devices_tests holds HuaweiHTTPSwitching.AProgramThatCannotStartLeavesNoFolderBehind, which removes
// QRV_SystemPath("/tmp") with everything in it: with no root of the run's own that was the machine's
// /tmp. Run here every way a person might run it.
TEST(DirectRuns, LeaveTheMachinesTmpAndHomeAlone) {
    const QString devices = TestPaths::binaryDir() + "/Devices_tests";
    ASSERT_TRUE(QFileInfo(devices).isExecutable()) << "build Devices_tests first";
    const QString home = realHome();
    ASSERT_FALSE(home.isEmpty());

    const Canary tmpCanary(QStringLiteral("/tmp"), "qrv-canary");
    ASSERT_TRUE(tmpCanary.alive()) << "no canary in /tmp";
    // A canary in the real home only where this user may write one (root, or the owner of the folder).
    std::unique_ptr<Canary> homeCanary;
    if (QFileInfo(home).isDir() && ::access(QFile::encodeName(home).constData(), W_OK) == 0) {
        homeCanary = std::make_unique<Canary>(home, ".qrv-canary");
        ASSERT_TRUE(homeCanary->alive()) << "no canary in " << home.toStdString();
    }
    const FolderState tmpBefore = FolderState::of("/tmp");
    const FolderState homeBefore = FolderState::of(home);
    const FolderState homeConfigBefore = FolderState::of(home + "/.config");

    const QString huawei = "--gtest_filter=HuaweiHTTPSwitching.*";
    const QList<DirectRun> runs = {
        {"the case that removes /tmp, no root", devices, {huawei}, {}},
        {"the case that removes /tmp, a root of /",
         devices,
         {huawei},
         {{"QRV_PLATFORM_ROOT", "/"}, {"TMPDIR", "/"}}},
        {"the case that removes /tmp, an empty root, in one process",
         devices,
         {huawei, "--qrv-one-process"},
         {{"QRV_PLATFORM_ROOT", ""}}},
        {"the case that removes /tmp, repeated",
         devices,
         {"--gtest_filter=HuaweiHTTPSwitching.*NoFolder*", "--gtest_repeat=3"},
         {}},
        {"the list of cases", devices, {"--gtest_list_tests"}, {}},
        {"every case, no filter", devices, {}, {}},
    };
    for (const DirectRun& run : runs) {
        SCOPED_TRACE(run.what.toStdString());
        QString output;
        const int status = runDirectly(run, home, &output);
        EXPECT_EQ(status, 0) << output.toStdString();
        EXPECT_TRUE(tmpCanary.alive()) << "the canary in /tmp is gone";
        if (homeCanary) {
            EXPECT_TRUE(homeCanary->alive()) << "the canary in " << home.toStdString() << " is gone";
        }
        const FolderState tmpNow = FolderState::of("/tmp");
        EXPECT_EQ(tmpNow.device, tmpBefore.device);
        EXPECT_EQ(tmpNow.inode, tmpBefore.inode) << "/tmp was replaced";
    }
    // Other programs may come and go in /tmp; nothing may come to the home folder or its .config.
    EXPECT_EQ(FolderState::of(home).names, homeBefore.names);
    EXPECT_EQ(FolderState::of(home + "/.config").names, homeConfigBefore.names);
}

} // namespace
