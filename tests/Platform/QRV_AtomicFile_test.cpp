// The clean-up of copies that writers killed halfway left behind: only the writer's own temporary names
// in its own folder go, and only this user's regular files (or folders), a minute old, locked by no
// writer at work, never through a link; names that merely look alike stay. Real files in the test's own
// folder.
#include "Platform/Foundation/QRV_AtomicFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <vector>

namespace {

// Tests the clean-up functions through tables of directory entries: a row names an entry, how to
// plant it and whether it must go. The fixture plants the rows, runs one clean-up, compares its
// return value with the number of rows due to go, and then looks at each entry. A second folder
// beside the cleaned one shows whether a link was followed. Two further tests use the writer
// itself: one leaves a copy behind by killing a child process, the other has a finished copy
// refused by its check.
enum class Plant {
    OldFile,
    FreshFile,
    // Aged like an old file, so the lock is the only thing that keeps it.
    LockedFile,
    OldFolder,
    FreshFolder,
    LockedFolder,
    // The link itself is aged as well, so it stays for being a link and not for being young.
    LinkToOutside,
    // An old file given to another user; only its owner sets it apart from OldFile.
    Foreign
};

struct Row {
    const char* name;
    Plant plant;
    // Used twice: it adds to the count the clean-up must return, and it decides whether the entry
    // may still exist.
    bool removed;
};

class Leftovers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_TRUE(QDir().mkpath(outside()));
        writeFile(outside() + "/keep", "outside");
    }
    void TearDown() override {
        // The descriptors stay open until here because closing one releases its flock, and the
        // clean-up would then find the entry unlocked.
        for (int fd : m_locks)
            ::close(fd);
    }

    QString folder() const { return m_dir.path() + "/folder"; }
    QString outside() const { return m_dir.path() + "/outside"; }

    // The file is closed on return, so its times can be set afterwards. A failed assertion leaves
    // only this helper, not the calling test.
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }
    static void age(const QString& path) {
        const struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        // Without AT_SYMLINK_NOFOLLOW the times of the link's target would change and the link
        // itself would stay fresh.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    // A flock belongs to the opened file description, not to the process, so a clean-up that opens
    // the same path in this process still meets the lock.
    void lock(const QString& path, bool isFolder) {
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        m_locks.push_back(fd);
    }

    // Ageing comes last in each case, because writing a file or adding entries to a folder sets a
    // new modification time.
    void plant(const Row& row) {
        const QString path = folder() + "/" + row.name;
        switch (row.plant) {
        case Plant::OldFile:
        case Plant::FreshFile:
        case Plant::LockedFile:
        case Plant::Foreign:
            writeFile(path, "a copy of everything");
            if (row.plant == Plant::LockedFile) lock(path, false);
            if (row.plant == Plant::Foreign) {
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            }
            // A foreign or locked file is aged too; otherwise its age alone would keep it and the
            // row would prove nothing.
            if (row.plant != Plant::FreshFile) age(path);
            break;
        case Plant::OldFolder:
        case Plant::FreshFolder:
        case Plant::LockedFolder:
            // A copy of a bundle, with links that lead out of it, which must not be followed.
            ASSERT_TRUE(QDir().mkpath(path + "/Contents/MacOS"));
            writeFile(path + "/Contents/Info.plist", "info");
            writeFile(path + "/Contents/MacOS/Program", "program");
            // A removal that followed this link or the next one would delete "keep", which check
            // looks for at the end.
            ASSERT_TRUE(QFile::link(outside(), path + "/Contents/out"));
            ASSERT_TRUE(QFile::link(outside() + "/keep", path + "/Contents/MacOS/keep"));
            if (row.plant == Plant::LockedFolder) lock(path, true);
            // Only the top folder is aged. Its contents stay fresh, and an OldFolder row must go
            // all the same.
            if (row.plant != Plant::FreshFolder) age(path);
            break;
        case Plant::LinkToOutside:
            ASSERT_TRUE(QFile::link(outside(), path));
            age(path);
            break;
        }
    }

    // Plants every row, runs the clean-up and checks what is left.
    void check(const std::vector<Row>& rows, const std::function<int()>& clean) {
        int expected = 0;
        for (const Row& row : rows) {
            // The loop below skips the same rows; a row skipped only here would be reported as
            // wrongly removed.
            if (row.plant == Plant::Foreign && ::geteuid() != 0) continue; // only root gives files away
            plant(row);
            if (row.removed) ++expected;
        }
        // A folder counts once, whatever it holds: two OldFolder rows marked for removal give 2.
        EXPECT_EQ(clean(), expected);
        for (const Row& row : rows) {
            if (row.plant == Plant::Foreign && ::geteuid() != 0) continue;
            const QFileInfo info(folder() + "/" + row.name);
            // exists() follows links and is false for a dangling one, so isSymLink() is needed to
            // see that the link itself is still there.
            EXPECT_EQ(info.exists() || info.isSymLink(), !row.removed) << row.name;
        }
        EXPECT_TRUE(QFileInfo(outside() + "/keep").isFile()) << "nothing is removed through a link";
    }

    QTemporaryDir m_dir;
    std::vector<int> m_locks;
};

// The name must be a dot, the file's name, a dot and exactly six letters or digits. "Ab12C" is one
// short, "Ab12Cd7" one too long, and "Ab-2Cd" has a character that does not count. ".SMS.Dir001"
// fits but is a folder, which this clean-up leaves alone.
TEST_F(Leftovers, OfOneFileWrittenAtomically) {
    check(
        {
            {".SMS.Ab12Cd", Plant::OldFile, true},
            {".SMS.zz0099", Plant::OldFile, true},
            {".SMS.Fresh1", Plant::FreshFile, false},  // a writer may be about to lock it
            {".SMS.Busy01", Plant::LockedFile, false}, // a writer at work
            {".SMS.Link01", Plant::LinkToOutside, false},
            {".SMS.Dir001", Plant::OldFolder, false},
            {".SMS.Other1", Plant::Foreign, false},
            {"SMS", Plant::OldFile, false},
            {"SMS.Ab12Cd", Plant::OldFile, false},
            {".SMS.Ab12C", Plant::OldFile, false},
            {".SMS.Ab12Cd7", Plant::OldFile, false},
            {".SMS.Ab-2Cd", Plant::OldFile, false},
            {".SMSX.Ab12Cd", Plant::OldFile, false},
            {".SMS.Ab12Cd.old", Plant::OldFile, false},
            {".SMS.unreadable-20260101-120000", Plant::OldFile, false},
        },
        [&] { return QRV_RemoveStaleTemporaries(folder() + "/SMS"); });
}

// Here any base name will do, from ".a." to one with dots of its own, but it may not be empty:
// "..Ab12Cd" has nothing between its dots and stays.
TEST_F(Leftovers, OfAnyFileOfAFolderWrittenAtomically) {
    check(
        {
            {".Installed.plist.Ab12Cd", Plant::OldFile, true},
            {".1234.x0Y1z2", Plant::OldFile, true},
            {".a.Ab12Cd", Plant::OldFile, true},
            {".Installed.plist.Fresh1", Plant::FreshFile, false},
            {".Installed.plist.Busy01", Plant::LockedFile, false},
            {".Installed.plist.Link01", Plant::LinkToOutside, false},
            {".Installed.plist.Other1", Plant::Foreign, false},
            {"Installed.plist", Plant::OldFile, false},
            {"Installed.plist.Ab12Cd", Plant::OldFile, false},
            {"..Ab12Cd", Plant::OldFile, false},
            {".Installed.plist.Ab12C", Plant::OldFile, false},
            {".Installed.plist.Ab12Cd.old", Plant::OldFile, false},
        },
        [&] { return QRV_RemoveStaleTemporariesInFolder(folder()); });
}

// These temporary names have no leading dot, so the dotted form that the other two file clean-ups
// remove must stay here.
TEST_F(Leftovers, OfOneFileWrittenThroughQSaveFile) {
    check(
        {
            {"Ambrel.desktop.Ab12Cd", Plant::OldFile, true},
            {"Ambrel.desktop.Fresh1", Plant::FreshFile, false},
            {"Ambrel.desktop.Link01", Plant::LinkToOutside, false},
            {"Ambrel.desktop.Other1", Plant::Foreign, false},
            {"Ambrel.desktop", Plant::OldFile, false},
            {".Ambrel.desktop.Ab12Cd", Plant::OldFile, false},
            {"Other.desktop.Ab12Cd", Plant::OldFile, false},
            {"Ambrel.desktop.Ab12Cd.x", Plant::OldFile, false},
        },
        [&] { return QRV_RemoveStaleSaveFileTemporaries(folder() + "/Ambrel.desktop"); });
}

// A name is the given prefix, six characters and, if present, one of the listed endings: ".old" is
// passed and goes, ".new" is not and stays. A regular file with a fitting name stays too.
TEST_F(Leftovers, FoldersGoWholeWithoutFollowingTheirLinks) {
    check(
        {
            {".Ambrel.app.update-Ab12Cd", Plant::OldFolder, true},
            {".Ambrel.app.update-Xy34Zw.old", Plant::OldFolder, true},
            {".Ambrel.app.update-Fresh1", Plant::FreshFolder, false},
            {".Ambrel.app.update-Busy01", Plant::LockedFolder, false}, // an install at work
            {".Ambrel.app.update-Link01", Plant::LinkToOutside, false},
            {".Ambrel.app.update-File01", Plant::OldFile, false},
            {".Ambrel.app.update-Ab12Cd.new", Plant::OldFolder, false},
            {".Other.app.update-Ab12Cd", Plant::OldFolder, false},
            {"Ambrel.app", Plant::OldFolder, false},
        },
        [&] { return QRV_RemoveStaleTemporaryFolders(folder(), ".Ambrel.app.update-", {".old"}); });
    // Compares the whole listing, so an entry added outside would be noticed as well as one
    // removed.
    EXPECT_EQ(QDir(outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep"});
}

// What a writer leaves when it is killed: its copy, found and removed by the next start; the file itself
// is the last complete one.
TEST_F(Leftovers, AWriteKilledHalfwayLeavesACopyTheNextStartRemoves) {
    const QString path = folder() + "/SMS";
    ASSERT_TRUE(QRV_WriteFileAtomically(path, "complete", 0600));
    // The child ends by SIGKILL, so no destructor runs in it; a normal return would let its copy
    // of the fixture delete the folder the parent still uses.
    const pid_t child = ::fork();
    if (child == 0) {
        // As the writer does, up to the point where it is killed.
        QByteArray temp = QFile::encodeName(folder() + "/.SMS.XXXXXX");
        // mkostemp puts six letters or digits in place of the X's, which gives the kind of name
        // the clean-up looks for.
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        ::flock(fd, LOCK_EX);
        (void)::write(fd, "half", 4);
        ::kill(::getpid(), SIGKILL);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    // Once the child has been waited for, its copy is on disk and its lock is released, so the
    // listing below cannot come too early.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const QStringList left = QDir(folder()).entryList({".SMS.*"}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(QRV_RemoveStaleTemporaries(path), 0) << "too young: a writer may be at work";
    // The lock went with the child, so age was all that kept the copy; an hour older, the same
    // call removes it.
    age(folder() + "/" + left[0]);
    EXPECT_EQ(QRV_RemoveStaleTemporaries(path), 1);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"SMS"});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "complete");
}

} // namespace

// A written copy that fails its check never replaces the file, and does not stay beside it.
TEST(AtomicFile, ACopyThatFailsItsCheckLeavesTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("book");
    ASSERT_TRUE(QRV_WriteFileAtomically(path, "old", 0600));
    QByteArray seen;
    // The check gets the path of the written copy before it replaces the file; its false makes the
    // whole write return false.
    EXPECT_FALSE(QRV_WriteFileAtomically(path, "new", 0600, [&](const QString& written) {
        QFile file(written);
        if (file.open(QIODevice::ReadOnly)) seen = file.readAll();
        return false;
    }));
    // The copy was already complete and readable under its own path when the check ran.
    EXPECT_EQ(seen, "new");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    // Hidden entries are listed as well, because a temporary copy starts with a dot and would
    // otherwise go unnoticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"book"});
    EXPECT_TRUE(QRV_WriteFileAtomically(path, "new", 0600, [](const QString&) { return true; }));
    // An open QFile cannot be opened again, and its handle would still belong to the file that was
    // replaced.
    old.close();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "new");
}
