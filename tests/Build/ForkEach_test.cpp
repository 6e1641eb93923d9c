// The tests' own main (tests/support/TestMain.cpp): how it picks cases by gtest's filter, and, run on
// this very program, that --qrv-fork-each gives every case a fresh process and fresh folders, goes on
// after a case that crashes, removes the folders and repeats cases each in a new process.
#include "support/GTestFilter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

struct FilterCase {
    const char* filter;
    const char* name;
    bool selected;
};

TEST(GTestFilter, SelectsAsGTestDoes) {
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
    return std::getenv("QRV_FORK_EACH_PROBE") != nullptr;
}
int casesInThisProcess = 0;

void freshProcessAndFolders() {
    if (!probing()) GTEST_SKIP() << "run by ForkEach.*";
    EXPECT_EQ(++casesInThisProcess, 1) << "another case ran in this process before";
    const QString marker = QDir::homePath() + "/marker";
    EXPECT_FALSE(QFile::exists(marker)) << "another case's HOME";
    QFile file(marker);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(QDir::tempPath().startsWith(QString::fromLocal8Bit(qgetenv("QRV_FORK_EACH_PROBE"))))
        << "the case's TMPDIR lies in the folder it was started with";
}

TEST(DISABLED_ForkEachProbe, Aborts) {
    if (!probing()) GTEST_SKIP() << "run by ForkEach.*";
    std::abort();
}
TEST(DISABLED_ForkEachProbe, FirstInAFreshProcess) {
    freshProcessAndFolders();
}
TEST(DISABLED_ForkEachProbe, SecondInAFreshProcess) {
    freshProcessAndFolders();
}

struct ProbeRun {
    int exitCode = -1;
    QString output;
};

ProbeRun runProbe(const QString& tmp, const QStringList& arguments) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QRV_FORK_EACH_PROBE", tmp);
    environment.insert("TMPDIR", tmp);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                  QStringList{"--gtest_also_run_disabled_tests", "--qrv-fork-each"} + arguments);
    if (!program.waitForFinished(120000)) return {};
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            QString::fromUtf8(program.readAll())};
}

TEST(ForkEach, EveryCaseGetsAFreshProcessAndFoldersAndACrashStopsOnlyItsCase) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const ProbeRun run = runProbe(tmp.path(), {"--gtest_filter=DISABLED_ForkEachProbe.*"});
    EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("qrv-fork-each: 3 cases, 1 failed")) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("qrv-fork-each: FAILED DISABLED_ForkEachProbe.Aborts"));
    EXPECT_EQ(run.output.count("[       OK ] DISABLED_ForkEachProbe."), 2) << run.output.toStdString();
    EXPECT_TRUE(QDir(tmp.path()).isEmpty()) << "the cases' folders are removed";
}

TEST(ForkEach, RepeatsEachCaseInANewProcess) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const ProbeRun run =
        runProbe(tmp.path(), {"--gtest_filter=DISABLED_ForkEachProbe.*-*.Aborts", "--gtest_repeat=3"});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(run.output.count("[       OK ] DISABLED_ForkEachProbe.FirstInAFreshProcess"), 3);
    EXPECT_EQ(run.output.count("[       OK ] DISABLED_ForkEachProbe.SecondInAFreshProcess"), 3);
}

} // namespace
