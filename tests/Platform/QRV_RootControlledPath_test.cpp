// Whether only root can change what a path names: the path itself and every folder on the way to it.
#include "Platform/Foundation/QRV_RootControlledPath.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// top/a/b/file, all root's and closed to others; each case changes one entry.
class RootControlled : public testing::Test {
protected:
    // Also called by hand before each case to put the modes back, so it must work when the tree
    // already exists: mkpath accepts existing folders and opening the file for writing truncates
    // it. Modes are set explicitly because the umask affects those of new entries. It does not
    // reset owners.
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the checks run as root, as the tests do here";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(path("a/b")));
        QFile f(path("a/b/file"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        for (const char* p : {"", "a", "a/b"})
            ASSERT_EQ(chmod(encoded(p).constData(), 0755), 0);
        ASSERT_EQ(chmod(encoded("a/b/file").constData(), 0755), 0);
    }
    // An empty name gives the temporary folder itself without a trailing slash, so the result can
    // be compared with the paths in reasons.
    QString path(const char* relative) const {
        return *relative ? m_dir.path() + QLatin1Char('/') + QLatin1String(relative) : m_dir.path();
    }
    QByteArray encoded(const char* relative) const { return QFile::encodeName(path(relative)); }

private:
    QTemporaryDir m_dir;
};

TEST_F(RootControlled, EveryFolderOnTheWayCounts) {
    // Describes one change to the tree and the verdict expected for a/b/file. As 0 means
    // unchanged, a row cannot ask for mode 0.
    struct Case {
        const char* name;
        const char* changed;
        mode_t mode; // 0: unchanged
        uid_t owner; // 0: unchanged
        bool controlled;
        const char* reason;
    };
    // Starting from 0755, 0775 adds write permission for the group and 0757 for everyone else. The
    // leading 1 in 01777 and 01757 is the sticky bit, which excuses a folder but not a file.
    const Case cases[] = {
        {"as made", "", 0, 0, true, ""},
        {"the file belongs to a user", "a/b/file", 0, 1234, false, "belongs to user 1234, not to root"},
        {"the file is writable by its group", "a/b/file", 0775, 0, false,
         "writable by users other than root"},
        {"the file is writable by everyone", "a/b/file", 0757, 0, false, "writable by users other than root"},
        {"a folder on the way belongs to a user", "a", 0, 1234, false, "belongs to user 1234"},
        {"a folder on the way is writable by everyone", "a", 0777, 0, false,
         "writable by users other than root"},
        // In a sticky folder only root may rename or remove root's entries.
        {"a sticky folder on the way", "a", 01777, 0, true, ""},
        {"a sticky file is no folder", "a/b/file", 01757, 0, false, "writable by users other than root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.mode) {
            ASSERT_EQ(chmod(encoded(c.changed).constData(), c.mode), 0);
        }
        if (c.owner) {
            ASSERT_EQ(chown(encoded(c.changed).constData(), c.owner, c.owner), 0);
        }
        QString why;
        EXPECT_EQ(QRV_IsRootControlled(path("a/b/file"), &why), c.controlled) << qPrintable(why);
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << qPrintable(why);
        // A refusal must open with the path of the changed entry, while an accepted change needs
        // no reason.
        if (*c.changed) {
            EXPECT_TRUE(c.controlled || why.startsWith(path(c.changed))) << qPrintable(why);
        }
        // SetUp restores modes but not owners, so the entry goes back to root here. The checks
        // above are EXPECTs, so a failed one does not skip this step.
        if (c.owner) {
            ASSERT_EQ(chown(encoded(c.changed).constData(), 0, 0), 0);
        }
    }
}

TEST_F(RootControlled, LinksAreFollowedAndWhereTheyLeadIsChecked) {
    ASSERT_TRUE(QDir().mkpath(path("user")));
    QFile f(path("user/file"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Only the folder changes hands and user/file stays root's, so the refusal below must come
    // from a folder on the way to the target.
    ASSERT_EQ(chown(encoded("user").constData(), 1234, 1234), 0);
    ASSERT_EQ(symlink(encoded("a/b/file").constData(), encoded("to-root").constData()), 0);
    ASSERT_EQ(symlink(encoded("user/file").constData(), encoded("to-user").constData()), 0);

    QString why, resolved;
    EXPECT_TRUE(QRV_IsRootControlled(path("to-root"), &why, &resolved)) << qPrintable(why);
    // The third argument receives the place the link leads to, not the name that was asked about.
    EXPECT_EQ(resolved, path("a/b/file"));
    EXPECT_FALSE(QRV_IsRootControlled(path("to-user"), &why, &resolved));
    EXPECT_TRUE(why.startsWith(path("user") + QStringLiteral(" belongs to user 1234"))) << qPrintable(why);
    // A path that leads to nothing, or an empty one, counts as not controlled.
    EXPECT_FALSE(QRV_IsRootControlled(path("missing"), &why));
    EXPECT_FALSE(QRV_IsRootControlled(QString(), &why));
}

} // namespace
