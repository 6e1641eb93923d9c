// Which library the recovery plug-in's Linux opener loads, seen through two builds of a stand-in whose
// recovery file answers "checked" or "swapped": every folder and link from the root down decides, and the
// library that was checked is the one loaded, however the folders above it are renamed meanwhile, by
// another user or by anyone. Run as root (the tests and CI are): the trees belong to root and to another
// user, all inside the test's temporary folder.
#include "Sources/LowerPanel/Profiles/M2RecoveryClass.h"

#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <map>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace recovery_loading_test {

constexpr uid_t kOther = 4321;

// What the opener loaded from the folder: the stand-in's name, empty when it loaded nothing.
QString loadedFrom(const QString& folder) {
    bool found = false;
    const auto plugin = M2Recovery_OpenLinux(folder, &found);
    if (!plugin) return QString();
    const auto file = plugin->initWithPin(QStringLiteral("code"));
    return file ? file->dslUsername() : QStringLiteral("a plug-in without its recovery file");
}

bool ownAndMode(const QString& path, uid_t owner, mode_t mode) {
    const QByteArray p = QFile::encodeName(path);
    return ::lchown(p.constData(), owner, owner) == 0 && ::chmod(p.constData(), mode) == 0;
}

// <top>/Versions/A/D2UvidizivEru.so, a build of the stand-in, and the link <top>/Versions/Current -> A, as
// a framework lays itself out; every folder and file the owner's.
bool makeTree(const QString& top, const char* kind, uid_t owner) {
    const QString a = top + QStringLiteral("/Versions/A");
    const QString library = a + QStringLiteral("/D2UvidizivEru.so");
    if (!QDir().mkpath(a) ||
        !QFile::copy(TestPaths::binaryDir() + QStringLiteral("/test-plugins/RecoveryStandIn-%1.so").arg(kind),
                     library) ||
        !QFile::link(QStringLiteral("A"), top + QStringLiteral("/Versions/Current")))
        return false;
    return ownAndMode(top, owner, 0755) && ownAndMode(top + QStringLiteral("/Versions"), owner, 0755) &&
           ownAndMode(a, owner, 0755) && ownAndMode(library, owner, 0644) &&
           ::lchown(QFile::encodeName(top + QStringLiteral("/Versions/Current")).constData(), owner, owner) ==
               0;
}

class RecoveryPluginLoading : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the plug-in is loaded only from root's folders, and the other user's are "
                            "made by root: these cases need root, as the tests run here";
        ASSERT_TRUE(dir.isValid());
        // The test's own folder is root's alone, below folders that are.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        up = dir.path() + QStringLiteral("/up");
        ASSERT_TRUE(QDir().mkpath(up));
        ASSERT_TRUE(makeTree(up + QStringLiteral("/x"), "checked", 0));
        ASSERT_TRUE(makeTree(up + QStringLiteral("/evil"), "swapped", kOther));
        folder = up + QStringLiteral("/x/Versions/Current");
        ASSERT_EQ(loadedFrom(folder), QStringLiteral("checked")) << "root's own tree, through its link";
    }

    // Opens the plug-in n times; how often each build was loaded ("" for none).
    std::map<QString, int> openTimes(int n) const {
        std::map<QString, int> loads;
        for (int i = 0; i < n; ++i)
            ++loads[loadedFrom(folder)];
        return loads;
    }

    QTemporaryDir dir;
    QString up;     // the folder above the plug-in's, where the trees are swapped
    QString folder; // the plug-in's folder as the program names it
};

TEST_F(RecoveryPluginLoading, AFolderSwappedAboveByAnotherUserNeverLoadsTheirLibrary) {
    // Another user may write the folder above: they swap their tree for root's, again and again.
    ASSERT_EQ(::chmod(QFile::encodeName(up).constData(), 0777), 0);
    // The other user reaches the folder through a descriptor root opened: the test's own folders above
    // it are root's alone.
    const int upFd = ::open(QFile::encodeName(up).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(upFd, 0);
    int swapped[2];
    ASSERT_EQ(::pipe2(swapped, O_CLOEXEC), 0);
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        // Only system calls in the child of a process with threads.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
            ::syscall(SYS_setresgid, kOther, kOther, kOther) != 0 ||
            ::syscall(SYS_setresuid, kOther, kOther, kOther) != 0)
            ::_exit(2);
        bool told = false;
        for (;;) {
            if (::syscall(SYS_renameat2, upFd, "x", upFd, "evil", RENAME_EXCHANGE) == 0 && !told) {
                told = ::write(swapped[1], "s", 1) == 1;
            }
        }
    }
    ::close(swapped[1]);
    ::close(upFd);
    // Waits for the first swap (or the child's end), never longer than a busy machine could need.
    struct pollfd first {
        swapped[0], POLLIN, 0
    };
    char token = 0;
    const bool swapping = ::poll(&first, 1, 120000) == 1 && ::read(swapped[0], &token, 1) == 1;
    ::close(swapped[0]);
    TestLogCapture log;
    const std::map<QString, int> loads = swapping ? openTimes(1000) : std::map<QString, int>();
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    ASSERT_TRUE(swapping) << "the other user could not swap the folders";

    EXPECT_EQ(loads.count(QStringLiteral("swapped")), 0u) << "the other user's library ran";
    EXPECT_EQ(loads.count(QStringLiteral("checked")), 0u) << "a folder above it others can write";
    EXPECT_EQ(log.count("can be written by others than root"), 1000);
}

TEST_F(RecoveryPluginLoading, WhatWasCheckedIsWhatIsLoadedWhileTheFoldersAreSwapped) {
    // Root's folders all the way, swapped meanwhile for a tree of another user's: every open loads the
    // tree it checked, never the one the name leads to a moment later.
    std::atomic<bool> stop{false};
    std::atomic<int> exchanges{0};
    const QByteArray x = QFile::encodeName(up + QStringLiteral("/x"));
    const QByteArray evil = QFile::encodeName(up + QStringLiteral("/evil"));
    std::thread swapper([&] {
        while (!stop.load()) {
            if (::syscall(SYS_renameat2, AT_FDCWD, x.constData(), AT_FDCWD, evil.constData(),
                          RENAME_EXCHANGE) == 0)
                ++exchanges;
        }
    });
    TestLogCapture log;
    const std::map<QString, int> loads = openTimes(1000);
    stop = true;
    swapper.join();
    ASSERT_GT(exchanges.load(), 0);
    EXPECT_EQ(loads.count(QStringLiteral("swapped")), 0u) << "the other user's library ran";
    EXPECT_GT(loads.count(QStringLiteral("checked")) ? loads.at(QStringLiteral("checked")) : 0, 0)
        << "root's own tree loads when the walk found it";
}

TEST_F(RecoveryPluginLoading, EveryFolderAndLinkFromTheRootDownDecides) {
    struct Row {
        const char* what;
        std::function<void(const QString& up)> change;
        const char* refusal; // nullptr: loaded
    };
    const QString current = up + QStringLiteral("/x/Versions/Current");
    const Row rows[] = {
        {"a folder above that others can write",
         [](const QString& u) { ::chmod(QFile::encodeName(u).constData(), 0777); },
         "can be written by others than root"},
        {"a folder above that its group can write",
         [](const QString& u) { ::chmod(QFile::encodeName(u).constData(), 0775); },
         "can be written by others than root"},
        {"a sticky folder of root's above (as /tmp)",
         [](const QString& u) { ::chmod(QFile::encodeName(u).constData(), 01777); }, nullptr},
        {"a folder above of another user's",
         [](const QString& u) { ::chown(QFile::encodeName(u).constData(), kOther, kOther); },
         "is not owned by root"},
        {"the link of another user's",
         [current](const QString&) { ::lchown(QFile::encodeName(current).constData(), kOther, kOther); },
         "is not owned by root"},
        {"the link leading into the other user's tree",
         [current](const QString&) {
             QFile::remove(current);
             QFile::link(QStringLiteral("../../evil/Versions/A"), current);
         },
         "is not owned by root"},
        {"the library writable by others",
         [](const QString& u) {
             ::chmod(QFile::encodeName(u + QStringLiteral("/x/Versions/A/D2UvidizivEru.so")).constData(),
                     0646);
         },
         "can be written by others than root"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from root's own tree.
        ASSERT_EQ(::chmod(QFile::encodeName(up).constData(), 0755), 0);
        ASSERT_EQ(::chown(QFile::encodeName(up).constData(), 0, 0), 0);
        QFile::remove(current);
        ASSERT_TRUE(QFile::link(QStringLiteral("A"), current));
        ASSERT_EQ(
            ::chmod(QFile::encodeName(up + QStringLiteral("/x/Versions/A/D2UvidizivEru.so")).constData(),
                    0644),
            0);
        row.change(up);
        TestLogCapture log;
        EXPECT_EQ(loadedFrom(folder), row.refusal ? QString() : QStringLiteral("checked"));
        if (row.refusal) {
            EXPECT_EQ(log.count("Recovery plug-in refused"), 1);
            EXPECT_EQ(log.count(row.refusal), 1) << qPrintable(log.messages().join('\n'));
        }
    }
}

} // namespace recovery_loading_test
