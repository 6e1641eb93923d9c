// The test programs' main. By default it is gtest's own: every selected case runs in this process.
//
// With --qrv-fork-each (how ctest runs a test suite) every selected case runs in a child forked from
// this process before any test code ran, in a temporary HOME, XDG_CONFIG_HOME, QRV_PLATFORM_ROOT and
// TMPDIR of its own, removed when it ends: each case still starts from a clean process and clean
// folders, and a crash, a leak or global state left behind stays with its case. Starting a sanitized
// test program costs a quarter of a second of loading, relocating and registering its globals; a fork
// of the loaded program costs a few milliseconds, which is most of what a test run on a small machine
// spends per case.
#include "support/GTestFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

struct CaseFolders {
    std::filesystem::path root;
    bool make() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qrv-case.XXXXXX";
        if (!mkdtemp(pattern.data())) return false;
        root = pattern;
        for (const char* sub : {"home", "config", "root/tmp", "tmp"}) {
            std::error_code error;
            std::filesystem::create_directories(root / sub, error);
            if (error) return false;
        }
        return true;
    }
    void enter() const {
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("QRV_PLATFORM_ROOT", (root / "root").c_str(), 1);
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
    }
    ~CaseFolders() {
        std::error_code error;
        if (!root.empty()) std::filesystem::remove_all(root, error);
    }
};

// Runs one case in a forked child with folders of its own; true when it passed.
bool runCase(const std::string& name) {
    CaseFolders folders;
    if (!folders.make()) {
        std::cerr << "qrv-fork-each: no temporary folders for " << name << ": " << std::strerror(errno)
                  << '\n';
        return false;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        std::cerr << "qrv-fork-each: fork failed for " << name << ": " << std::strerror(errno) << '\n';
        return false;
    }
    if (child == 0) {
        folders.enter();
        GTEST_FLAG_SET(filter, name);
        // exit, not _exit: the leak check and the sanitizers' reports run at exit. It runs no destructor
        // of this frame, so the folders stay for the parent to remove.
        std::exit(RUN_ALL_TESTS());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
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
    bool forkEach = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--qrv-fork-each") == 0)
            forkEach = true;
        else
            argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    argc = kept;
    ::testing::InitGoogleMock(&argc, argv);
    if (forkEach && !GTEST_FLAG_GET(list_tests)) return QRV_TestMain_Detail::runEachInFork();
    return RUN_ALL_TESTS();
}
