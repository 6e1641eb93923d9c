// The tests' own main (tests/support/TestMain.cpp): how it picks cases by gtest's filter, and, run on
// this very program, that it gives every case a fresh process and fresh folders (by default, and with
// --qrv-fork-each as ctest asks), goes on after a case that crashes, removes the folders and repeats
// cases each in a new process; that --qrv-one-process runs the cases in one process, each still with
// fresh folders; and that whatever the environment says, the run's folders are fresh ones of its own.
#include "Platform/Foundation/QRV_AddressSanitizer.h"
#include "support/GTestFilter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Matches gtest filters against a table, then starts this same program as a child and judges it by
// exit code, merged output and what is left in a temporary folder. The DISABLED_ cases are the
// child's half: they skip unless QRV_FORK_EACH_PROBE is set, and report through their assertions
// or "probe:" lines on stdout. The ForkEach cases are the parent's half: they hand runProbe a
// folder and a filter naming one probe suite, then read the returned ProbeRun. The case counter
// and the marker files in HOME show whether two probe cases shared a process or folders.
struct FilterCase {
    const char* filter;
    const char* name;
    bool selected;
};

TEST(GTestFilter, SelectsAsGTestDoes) {
    // Patterns after the "-" exclude, and an empty part before it selects everything. For
    // "Suite.*-A.*:Suite.Fa*", Suite.Fast matches the first part but also the second excluding
    // pattern, so it is not selected. A "?" takes exactly one character, which is why "Suite.Ca?e"
    // refuses Suite.Cae.
    const FilterCase cases[] = {
        {"", "Suite.Case", true},
        {"*", "Suite.Case", true},
        {"Suite.*", "Suite.Case", true},
        {"Suite.*", "SuiteTwo.Case", false},
        {"Suite.*", "Prefix/Suite.Case/0", false},
        {"Prefix/Suite.*", "Prefix/Suite.Case/0", true},
        {"*Xvfb.*", "PopupPlacementXvfb.Centres", true},
        {"Suite.Ca?e", "Suite.Case", true},
        {"Suite.Ca?e", "Suite.Cae", false},
        {"A.*:Suite.Case", "Suite.Case", true},
        {"A.*:B.*", "Suite.Case", false},
        {"Suite.*-Suite.Slow*", "Suite.SlowOne", false},
        {"Suite.*-Suite.Slow*", "Suite.Fast", true},
        {"-*Death*", "SuiteDeathTest.Dies", false},
        {"-*Death*", "Suite.Lives", true},
        {"Suite.*-A.*:Suite.Fa*", "Suite.Fast", false},
        {"*a*b*c", "xaxbxbxc", true},
        {"*a*b*c", "xaxbxbxcx", false},
        {"Suite.Case", "Suite.CaseLonger", false},
        {"Suite.Case*", "Suite.Case", true},
    };
    for (const FilterCase& c : cases)
        EXPECT_EQ(QRV_GTestFilter::selects(c.filter, c.name), c.selected) << c.filter << " on " << c.name;
}

// Cases run only by ForkEach.* below, through the program itself; a plain run skips them (and ctest
// lists no disabled suite).
bool probing() {
    // Being set is enough, whatever the value; the child inherits the variable from runProbe.
    return std::getenv("QRV_FORK_EACH_PROBE") != nullptr;
}
// A forked process starts with a copy of its parent's count, so a case reaches 1 only if no
// counting case ran before it in this process or in the one it was forked from.
int casesInThisProcess = 0;

void freshProcessAndFolders() {
    if (!probing()) GTEST_SKIP() << "run by ForkEach.*";
    EXPECT_EQ(++casesInThisProcess, 1) << "another case ran in this process before";
    // The marker is left behind on purpose: a later case given the same HOME would find it and
    // fail.
    const QString marker = QDir::homePath() + "/marker";
    EXPECT_FALSE(QFile::exists(marker)) << "another case's HOME";
    QFile file(marker);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // runProbe puts the same folder into this variable and into TMPDIR, so the path given to the
    // case must begin with it.
    EXPECT_TRUE(QDir::tempPath().startsWith(QString::fromLocal8Bit(qgetenv("QRV_FORK_EACH_PROBE"))))
        << "the case's TMPDIR lies in the folder it was started with";
}

TEST(DISABLED_ForkEachProbe, Aborts) {
    if (!probing()) GTEST_SKIP() << "run by ForkEach.*";
    // The process dies by a signal before gtest can print a result, so only a surviving parent
    // process can report this case as failed.
    std::abort();
}
TEST(DISABLED_ForkEachProbe, FirstInAFreshProcess) {
    // GTEST_SKIP inside the helper returns from the helper only; statements added after this call
    // would run even in a skipped case.
    freshProcessAndFolders();
}
TEST(DISABLED_ForkEachProbe, SecondInAFreshProcess) {
    freshProcessAndFolders();
}

// Run only by ForkEach.ALeakFailsOnlyItsCaseAndEveryCasesOutputIsKept: a case that loses memory, and
// one whose last words have no line end (left in the output buffer when its process ends).
TEST(DISABLED_LeakProbe, LosesMemory) {
    if (!probing()) GTEST_SKIP() << "run by ForkEach.*";
    // The volatile pointer keeps the compiler from dropping the allocation. Clearing it below
    // removes the last reference, so the block counts as leaked; its 4096 bytes are looked for in
    // the leak report.
    char* volatile lost = new char[4096];
    lost[0] = 'x';
    lost = nullptr;
}
TEST(DISABLED_LeakProbe, SaysSomethingWithoutALineEnd) {
    if (!probing()) GTEST_SKIP() << "run by ForkEach.*";
    // Into a pipe, stdio holds this text until a flush, so it reaches the parent only if the
    // process flushes before it ends.
    std::printf("probe: said");
}

// Run only by ForkEach.OneProcessStillGivesEveryCaseFoldersOfItsOwn: both cases in one process.
void oneProcessProbe() {
    if (!probing()) GTEST_SKIP() << "run by ForkEach.*";
    const QString marker = QDir::homePath() + "/marker";
    EXPECT_FALSE(QFile::exists(marker)) << "another case's HOME";
    QFile file(marker);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // In one shared process the two cases print 1 and 2; in separate ones both would print 1. The
    // parent cuts this line at a fixed offset, so a changed wording must be changed there too.
    std::printf("probe: case %d home %s\n", ++casesInThisProcess, qPrintable(QDir::homePath()));
}
TEST(DISABLED_OneProcessProbe, First) {
    oneProcessProbe();
}
TEST(DISABLED_OneProcessProbe, Second) {
    oneProcessProbe();
}

// Run only by ForkEach.TheEnvironmentsFoldersAreNeverUsed: what the case was given.
TEST(DISABLED_EnvironmentProbe, Folders) {
    if (!probing()) GTEST_SKIP() << "run by ForkEach.*";
    for (const char* name : {"QRV_TEST_FOLDER", "HOME", "XDG_CONFIG_HOME", "QRV_PLATFORM_ROOT", "TMPDIR",
                             "QRV_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"})
        std::printf("probe: %s=%s\n", name, qgetenv(name).constData());
}

struct ProbeRun {
    // Stays -1 when the child did not finish in time, and is also -1 when it was ended by a
    // signal.
    int exitCode = -1;
    QString output;
    // The "probe: NAME=value" lines.
    QString value(const QString& name) const {
        // The 8 is the length of "probe: " plus the "=": for HOME, 12 characters are cut from
        // "probe: HOME=/x", leaving "/x". A missing line gives a null string, which fails the
        // callers' prefix checks.
        for (const QString& line : output.split('\n'))
            if (line.startsWith("probe: " + name + "=")) return line.mid(8 + name.size());
        return QString();
    }
};

ProbeRun runProbe(const QString& tmp, const QStringList& arguments,
                  const QList<QPair<QString, QString>>& variables = {}) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QRV_FORK_EACH_PROBE", tmp);
    environment.insert("TMPDIR", tmp);
    // Inserted last, so a case can replace the TMPDIR set above.
    for (const auto& [name, value] : variables)
        environment.insert(name, value);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // The link names the running executable, so the child is the same build whatever the working
    // folder. The probe suites are disabled by name and would not run without the extra flag.
    program.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                  QStringList{"--gtest_also_run_disabled_tests"} + arguments);
    if (!program.waitForFinished(120000)) return {};
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            QString::fromUtf8(program.readAll())};
}

TEST(ForkEach, EveryCaseGetsAFreshProcessAndFoldersAndACrashStopsOnlyItsCase) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const ProbeRun run = runProbe(tmp.path(), {"--qrv-fork-each", "--gtest_filter=DISABLED_ForkEachProbe.*"});
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("qrv-fork-each: 3 cases, 1 failed")) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("qrv-fork-each: FAILED DISABLED_ForkEachProbe.Aborts"));
    // Two, because the aborted case ends before its OK line.
    EXPECT_EQ(run.output.count("[       OK ] DISABLED_ForkEachProbe."), 2) << run.output.toStdString();
    EXPECT_TRUE(QDir(tmp.path()).isEmpty()) << "the cases' folders are removed";
}

TEST(ForkEach, ALeakFailsOnlyItsCaseAndEveryCasesOutputIsKept) {
#if !QRV_ADDRESS_SANITIZER
    GTEST_SKIP() << "leaks are found by the sanitized build";
#endif
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Both variables replace what the child would inherit, so the result does not depend on the
    // options of the surrounding run.
    const ProbeRun run = runProbe(tmp.path(), {"--gtest_filter=DISABLED_LeakProbe.*"},
                                  {{"ASAN_OPTIONS", "detect_leaks=1"}, {"LSAN_OPTIONS", ""}});
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("qrv-fork-each: 2 cases, 1 failed")) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("qrv-fork-each: FAILED DISABLED_LeakProbe.LosesMemory"))
        << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("detected memory leaks")) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("4096 byte(s)")) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("probe: said")) << run.output.toStdString();
    EXPECT_TRUE(QDir(tmp.path()).isEmpty()) << "the run's and the cases' folders are removed";
}

TEST(ForkEach, IsTheDefault) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // No mode flag is passed here, yet the same summary and counts are expected as with
    // --qrv-fork-each.
    const ProbeRun run = runProbe(tmp.path(), {"--gtest_filter=DISABLED_ForkEachProbe.*"});
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("qrv-fork-each: 3 cases, 1 failed")) << run.output.toStdString();
    EXPECT_EQ(run.output.count("[       OK ] DISABLED_ForkEachProbe."), 2) << run.output.toStdString();
    EXPECT_TRUE(QDir(tmp.path()).isEmpty()) << "the run's and the cases' folders are removed";
}

TEST(ForkEach, OneProcessStillGivesEveryCaseFoldersOfItsOwn) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const ProbeRun run =
        runProbe(tmp.path(), {"--qrv-one-process", "--gtest_filter=DISABLED_OneProcessProbe.*"});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains("qrv-fork-each")) << run.output.toStdString();
    const QStringList lines = run.output.split('\n').filter("probe: case ");
    ASSERT_EQ(lines.size(), 2) << run.output.toStdString();
    EXPECT_TRUE(lines[0].startsWith("probe: case 1 home " + tmp.path() + "/")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("probe: case 2 home " + tmp.path() + "/")) << lines[1].toStdString();
    // "probe: case 1" is 13 characters long. Cutting it off removes the case number, which would
    // make the two lines differ even with the same HOME.
    EXPECT_NE(lines[0].mid(13), lines[1].mid(13)) << "each case its own HOME";
    EXPECT_TRUE(QDir(tmp.path()).isEmpty()) << "the run's and the cases' folders are removed";
}

// Whatever the environment names (a root of "/" or "", another HOME, a TMPDIR of "/"), a case sees fresh
// folders of the run's own and the simulated platform.
TEST(ForkEach, TheEnvironmentsFoldersAreNeverUsed) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Stands for a user's own folder; it must be empty after all the cases, including the one
    // whose run folder is made inside it.
    const QString inherited = tmp.path() + "/inherited";
    ASSERT_TRUE(QDir().mkpath(inherited));
    struct Case {
        const char* what;
        QList<QPair<QString, QString>> variables;
        // This is the TMPDIR in effect if it can be used, and "/tmp" for the two cases where it is
        // "/" or does not exist.
        QString parent; // where the run's folder is made
    } const cases[] = {
        {"a root of /",
         {{"QRV_PLATFORM_ROOT", "/"},
          {"HOME", inherited},
          {"XDG_CONFIG_HOME", inherited},
          {"QRV_PLATFORM", "linux"}},
         tmp.path()},
        {"an empty root", {{"QRV_PLATFORM_ROOT", ""}, {"HOME", inherited}}, tmp.path()},
        {"a root and a TMPDIR of run-test's",
         {{"QRV_PLATFORM_ROOT", inherited}, {"TMPDIR", inherited}},
         inherited},
        {"a TMPDIR of /", {{"TMPDIR", "/"}}, "/tmp"},
        {"a TMPDIR that is no folder", {{"TMPDIR", tmp.path() + "/missing"}}, "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProbeRun run =
            runProbe(tmp.path(), {"--gtest_filter=DISABLED_EnvironmentProbe.*"}, c.variables);
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
        const QString folder = run.value("QRV_TEST_FOLDER");
        EXPECT_TRUE(folder.startsWith(c.parent + "/qrv.")) << folder.toStdString();
        // Each of these must lie in a case folder "c." within the run's folder "qrv.", not merely
        // differ from the inherited value.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "QRV_PLATFORM_ROOT", "TMPDIR"}) {
            const QString value = run.value(name);
            EXPECT_TRUE(value.startsWith(folder + "/c.")) << name << "=" << value.toStdString();
        }
        EXPECT_EQ(run.value("QRV_PLATFORM"), "sim");
        EXPECT_EQ(run.value("DBUS_SYSTEM_BUS_ADDRESS"), "unix:path=" + folder + "/no-bus");
        EXPECT_EQ(run.value("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + folder + "/no-bus");
        EXPECT_FALSE(QFileInfo::exists(folder)) << "removed at the end";
    }
    // Hidden entries are listed too, so a stray dot file or configuration folder also fails the
    // test.
    EXPECT_EQ(QDir(inherited).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{})
        << "nothing written in the inherited folders";
}

TEST(ForkEach, RepeatsEachCaseInANewProcess) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The part after "-" leaves out the aborting case, so the run can end with 0. The two others
    // count their process's cases themselves, so three OK lines for each mean three separate
    // processes.
    const ProbeRun run =
        runProbe(tmp.path(), {"--gtest_filter=DISABLED_ForkEachProbe.*-*.Aborts", "--gtest_repeat=3"});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(run.output.count("[       OK ] DISABLED_ForkEachProbe.FirstInAFreshProcess"), 3);
    EXPECT_EQ(run.output.count("[       OK ] DISABLED_ForkEachProbe.SecondInAFreshProcess"), 3);
}

} // namespace
