// Keeping a user's file that cannot be read: under the first free name beside it, moved or copied, never
// over an earlier copy or through a link that stands on a name; and the reading that keeps a damaged file
// aside before the caller goes on. Real files in the test's own folder.
#include "Platform/Foundation/QRV_UserDataFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// A failed ASSERT in here returns from this helper only and the calling test goes on, though it is
// marked as failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(UserDataFile, ADamagedFileIsKeptUnderTheFirstFreeNameAndNothingIsReplaced) {
    using Keep = QRV_UserDataFile::Keep;
    struct Row {
        const char* what;
        bool numberedFromOne;
        Keep keep;
        QStringList taken; // names beside the file that exist already (suffixes of the stem)
        QString expected;  // suffix of the stem the file is kept under
    };
    // With numberedFromOne the names tried are -1, -2, -3 and so on; without it the bare stem
    // comes first and then -2, so -1 is never used. The fifth row has "", -2 and -4 taken and
    // expects -3: the first gap is filled, not the place after the highest number.
    const Row rows[] = {
        {"numbered from one, moved", true, Keep::Move, {}, "-1"},
        {"numbered from one, two taken", true, Keep::Move, {"-1", "-2"}, "-3"},
        {"bare first, copied", false, Keep::Copy, {}, ""},
        {"bare taken, copied", false, Keep::Copy, {""}, "-2"},
        {"bare and -2 taken, moved", false, Keep::Move, {"", "-2", "-4"}, "-3"},
        {"a link standing on a name is passed by", true, Keep::Copy, {"-1=link"}, "-2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new folder for each row, so that the names taken in one do not count in the next.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath("Phonebook_PC");
        const QString stem = file + ".unreadable";
        // This file is never made, so a link to it dangles. A check that follows links would call
        // the link's name free, and a write through it would create this file.
        const QString elsewhere = dir.filePath("elsewhere");
        writeFile(file, "the user's damaged book");
        for (const QString& taken : row.taken) {
            if (taken.endsWith("=link")) {
                // chopped(5) drops the "=link" mark: "-1=link" makes a link named stem + "-1".
                ASSERT_TRUE(QFile::link(elsewhere, stem + taken.chopped(5)));
                continue;
            }
            writeFile(stem + taken, "an earlier copy " + taken.toUtf8());
        }
        int error = 0;
        const QString kept = QRV_UserDataFile::setAside(file, {stem, row.numberedFromOne, row.keep}, &error);
        EXPECT_EQ(kept, stem + row.expected) << std::strerror(error);
        EXPECT_EQ(contents(kept), "the user's damaged book");
        EXPECT_EQ(QFileInfo::exists(file), row.keep == Keep::Copy);
        if (row.keep == Keep::Copy) {
            EXPECT_EQ(contents(file), "the user's damaged book");
            // Whoever could read the original, the kept copy must not be readable by group or
            // others.
            EXPECT_EQ(QFile::permissions(kept) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        }
        // Links are left out, since reading one would follow it to a file that does not exist; the
        // check after the loop covers them.
        for (const QString& taken : row.taken) {
            if (!taken.endsWith("=link")) {
                EXPECT_EQ(contents(stem + taken), "an earlier copy " + taken.toUtf8());
            }
        }
        EXPECT_FALSE(QFileInfo::exists(elsewhere)) << "nothing was written through the link";
    }
}

TEST(UserDataFile, AFileThatIsGoneIsNotKeptAndSaysSo) {
    QTemporaryDir dir;
    const QString file = dir.filePath("gone");
    for (QRV_UserDataFile::Keep keep : {QRV_UserDataFile::Keep::Move, QRV_UserDataFile::Keep::Copy}) {
        int error = 0;
        // A null name means nothing was kept, and the reason comes back through the error argument
        // as an errno value.
        EXPECT_TRUE(QRV_UserDataFile::setAside(file, {file + ".damaged", false, keep}, &error).isNull());
        EXPECT_EQ(error, ENOENT);
    }
    // The failed attempts must leave no empty target or temporary file behind; Hidden makes names
    // with a leading dot count too.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(UserDataFile, ReadingKeepsADamagedFileAsideBeforeAnswering) {
    QTemporaryDir dir;
    const QString file = dir.filePath("SMS");
    const QRV_UserDataFile::Aside aside{file + ".unreadable", true, QRV_UserDataFile::Keep::Move};
    int calls = 0;
    // Makes a reader that always gives the same verdict: true for whole, false for damaged. The
    // verdict is captured by value because the parameter is gone once the outer lambda returns,
    // while calls is shared by reference to count across readers.
    const auto reader = [&](bool whole) {
        return [&calls, whole](const QString&) {
            ++calls;
            return whole;
        };
    };
    // Missing: the reader is not asked.
    EXPECT_EQ(QRV_UserDataFile::read(file, reader(true), aside).reading, QRV_UserDataFile::Reading::Missing);
    EXPECT_EQ(calls, 0);
    writeFile(file, "messages");
    const QRV_UserDataFile::Read whole = QRV_UserDataFile::read(file, reader(true), aside);
    EXPECT_EQ(whole.reading, QRV_UserDataFile::Reading::Whole);
    EXPECT_TRUE(whole.aside.isNull());
    EXPECT_EQ(contents(file), "messages");
    // The bytes are the same as before; the reader's verdict alone makes the file damaged.
    const QRV_UserDataFile::Read damaged = QRV_UserDataFile::read(file, reader(false), aside);
    EXPECT_EQ(damaged.reading, QRV_UserDataFile::Reading::Damaged);
    EXPECT_EQ(damaged.aside, file + ".unreadable-1");
    EXPECT_EQ(contents(damaged.aside), "messages");
    EXPECT_FALSE(QFileInfo::exists(file));
    // One call for the whole file and one for the damaged one: the file is not read again after it
    // was moved.
    EXPECT_EQ(calls, 2);
}

} // namespace
