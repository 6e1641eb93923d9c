// The test programs' main. However a test program is started (by ctest through tests/run-test, or by
// hand, with or without a filter, --gtest_repeat or --gtest_list_tests, as any user, root included),
// no test can reach the machine's own files:
//
// - Before any other code of the program runs, the run gets a fresh folder of its own with HOME,
//   XDG_CONFIG_HOME, QRV_PLATFORM_ROOT and TMPDIR inside it, whatever the environment said, and
//   QRV_SystemPath refuses any system path outside it (support/TestConfinement.cpp).
//
// - By default every selected case runs in a child forked from this process before any test code ran,
//   with a HOME, XDG_CONFIG_HOME, QRV_PLATFORM_ROOT and TMPDIR of its own inside the run's folder,
//   removed when it ends: each case starts from a clean process and clean folders, and a crash, a leak
//   or global state left behind stays with its case. Starting a sanitized test program costs a quarter
//   of a second of loading, relocating and registering its globals; a fork of the loaded program costs
//   a few milliseconds. (--qrv-fork-each, which ctest passes, asks for what is now the default.)
//
// - --qrv-one-process runs the selected cases in this process, one after the other, as gtest's own main
//   does (to debug a case in gdb, say). Each case still gets fresh folders of its own, made when it
//   starts and removed when it ends. Many cases pass only in a process of their own (they meet state
//   that lasts for the process: the log's file and mask, thread IDs from zero, the device layer started
//   once, the SMS store loaded once); run one case at a time that way. A case that crashes the process
//   leaves the run's folder behind (its path is written at the start).
#include "Platform/Foundation/QRV_AddressSanitizer.h"
#include "support/GTestFilter.h"
#include "support/TestConfinement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if QRV_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace QRV_TestMain_Detail {

using QRV_TestConfinement::Folders;

// --qrv-one-process: every case gets fresh folders when it starts; the run's come back when it ends.
class FoldersPerCase : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        if (!m_case.make(QRV_TestConfinement::run().root, "c")) {
            std::fprintf(stderr, "test main: no folders of its own for %s.%s (%s); stopping\n",
                         info.test_suite_name(), info.name(), std::strerror(errno));
            std::_Exit(2);
        }
        m_case.enter();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        QRV_TestConfinement::run().enter();
        m_case.remove();
    }
    Folders m_case;
};

// Ends a case's child with its output written and its leak check done, the two things of exit that
// belong to the case. The rest of exit, every library's clean-up of its globals, is the same for every
// case and costly under AddressSanitizer: it unregisters each instrumented global of the sanitized
// libraries, writing to pages the child shares with its parent, and with the leak check it was most of a
// child's own time. A leak ends the child in the check, with the sanitizer's report and status. No
// destructor of the caller's frame runs, so the folders stay for the parent to remove.
[[noreturn]] void endCase(int result) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#if QRV_ADDRESS_SANITIZER
    __lsan_do_leak_check();
#endif
    std::_Exit(result);
}

// Runs one case in a forked child with folders of its own; true when it passed.
bool runCase(const std::string& name) {
    Folders folders;
    if (!folders.make(QRV_TestConfinement::run().root, "c")) {
        std::cerr << "test main: no temporary folders for " << name << ": " << std::strerror(errno) << '\n';
        folders.remove();
        return false;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::cerr << "test main: fork failed for " << name << ": " << std::strerror(errno) << '\n';
        folders.remove();
        return false;
    }
    if (child == 0) {
        folders.enter();
        GTEST_FLAG_SET(filter, name);
        endCase(RUN_ALL_TESTS());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    folders.remove();
    if (WIFSIGNALED(status))
        std::cerr << "qrv-fork-each: " << name << " ended by signal " << WTERMSIG(status) << '\n';
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int runEachInFork() {
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool alsoDisabled = GTEST_FLAG_GET(also_run_disabled_tests);
    std::vector<std::string> names;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(t);
            const std::string name = std::string(info.test_suite_name()) + "." + info.name();
            const bool disabled = std::string_view(info.test_suite_name()).starts_with("DISABLED_") ||
                                  std::string_view(info.name()).starts_with("DISABLED_");
            if ((alsoDisabled || !disabled) && QRV_GTestFilter::selects(filter, name)) names.push_back(name);
        }
    }

    // --gtest_repeat=N repeats every case N times, each time in a fresh process, up to the first round
    // with a failure (hunting a flaky case).
    const int rounds = std::max(1, int(GTEST_FLAG_GET(repeat)));
    GTEST_FLAG_SET(repeat, 1);
    std::vector<std::string> failed;
    for (int round = 0; round < rounds && failed.empty(); ++round) {
        for (const std::string& name : names) {
            if (!runCase(name)) failed.push_back(name);
        }
    }

    std::cout << "qrv-fork-each: " << names.size() << " cases, " << failed.size()
              << " failed, each run in a process of its own\n";
    for (const std::string& name : failed)
        std::cout << "qrv-fork-each: FAILED " << name << '\n';
    return failed.empty() ? 0 : 1;
}

} // namespace QRV_TestMain_Detail

int main(int argc, char** argv) {
    bool oneProcess = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--qrv-fork-each") == 0)
            oneProcess = false;
        else if (std::strcmp(argv[i], "--qrv-one-process") == 0)
            oneProcess = true;
        else
            argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    argc = kept;
    ::testing::InitGoogleMock(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (!oneProcess) return QRV_TestMain_Detail::runEachInFork();
    std::fprintf(stderr, "test main: every case in this process, the run's folder is %s\n",
                 QRV_TestConfinement::run().root.c_str());
    ::testing::UnitTest::GetInstance()->listeners().Append(new QRV_TestMain_Detail::FoldersPerCase);
    return RUN_ALL_TESTS();
}
