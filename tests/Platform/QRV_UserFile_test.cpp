// Files the user saves, as a hostile neighbour meets them: a link another user planted under the chosen
// name in a folder others can write is refused and what it points at stays as it was (an existing file
// of the user, a start-up entry that does not exist yet); the user's own links and files are written as
// before, and save dialogs start in Documents, else in the home folder. Real files in the test's own
// folder; giving a link to another user needs root, and those cases are skipped without it.
#include "Platform/Foundation/QRV_UserFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t OtherUser = 65534;

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

class UserFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The user's private files: a key only the user may read, and a folder of start-up entries.
        ASSERT_TRUE(QDir().mkpath(home() + "/.config/autostart"));
        ASSERT_EQ(::chmod(QFile::encodeName(home()).constData(), 0700), 0);
        writeFile(secret(), "the user's own secret\n", 0600);
    }
    QString home() const { return m_dir.path() + "/home"; }
    QString secret() const { return home() + "/secret"; }
    QString autostart() const { return home() + "/.config/autostart/planted.desktop"; }
    // A folder of the given mode and owner in the test's folder.
    QString folder(const char* name, mode_t mode, uid_t owner) {
        const QString path = m_dir.path() + "/" + name;
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), owner, gid_t(-1)), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }
    // A link at path to target, made by owner.
    static void link(const QString& target, const QString& path, uid_t owner) {
        ASSERT_TRUE(QFile::link(target, path));
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner, gid_t(-1)), 0);
    }

    QTemporaryDir m_dir;
};

TEST_F(UserFile, ALinkAnotherUserPlantedInASharedFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    struct Row {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool dangling; // the link points at a start-up entry that does not exist yet
        bool refused;
    };
    const Row rows[] = {
        {"another user's link in a sticky folder everybody writes", 01777, 0, OtherUser, false, true},
        {"another user's dangling link in a folder everybody writes", 0777, 0, OtherUser, true, true},
        {"another user's link in a folder the group writes", 0775, 0, OtherUser, false, true},
        {"another user's link in that user's own folder", 0755, OtherUser, OtherUser, true, true},
        // The user's own link (root's here) is followed, as a link of the user's own making.
        {"the user's own link in a sticky folder everybody writes", 01777, 0, ::geteuid(), false, false},
        // Nobody else can add a name to a folder only the user writes.
        {"another user's link in a folder only the user writes", 0700, 0, OtherUser, false, false},
    };
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(secret(), "the user's own secret\n", 0600);
        QFile::remove(autostart());
        const QString shared = folder(QByteArray("shared" + QByteArray::number(++number)).constData(),
                                      row.folderMode, row.folderOwner);
        const QString chosen = shared + "/report.pdf";
        const QString target = row.dangling ? autostart() : secret();
        link(target, chosen, row.linkOwner);

        QString why;
        EXPECT_EQ(QRV_UserFile::check(chosen, &why) == QRV_UserFile::Outcome::Refused, row.refused);
        const QRV_UserFile::Outcome outcome = QRV_UserFile::write(chosen, "%PDF-1.4 report\n", &why);
        EXPECT_TRUE(QFileInfo(chosen).isSymLink()) << "the link itself stays";
        if (row.refused) {
            EXPECT_EQ(outcome, QRV_UserFile::Outcome::Refused);
            EXPECT_TRUE(why.contains(chosen)) << why.toStdString();
            EXPECT_EQ(contents(secret()), "the user's own secret\n");
            EXPECT_EQ(modeOf(secret()) & 07777, 0600u);
            EXPECT_FALSE(QFileInfo::exists(autostart())) << "nothing was made where the link points";
            // Nothing of the write was left in the shared folder either.
            EXPECT_EQ(
                QDir(shared).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList{"report.pdf"});
        } else {
            EXPECT_EQ(outcome, QRV_UserFile::Outcome::Written) << why.toStdString();
            EXPECT_EQ(contents(target), "%PDF-1.4 report\n");
            EXPECT_EQ(modeOf(target) & 07777, 0600u) << "the file keeps its mode";
        }
    }
}

// The link may stand anywhere on the name: as a folder on the way (a shared folder leading into the user's
// private folder, "/tmp/shared/secret"), one level higher ("/tmp/shared/inner/secret"), or as the file's
// name itself. Each row plants one link at one position of "<base>/c0/c1/c2/<file>", in a sticky folder
// everybody writes, leading to the same place in the user's private tree.
TEST_F(UserFile, ALinkAnotherUserPlantedAtAnyComponentOfTheNameIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    struct Row {
        int position;    // of the link among c0, c1, c2 and the file's name (3)
        bool existing;   // the user's file is there (else the name makes a new one, as a start-up entry)
        uid_t linkOwner; // who made the link
        bool refused;
    };
    const Row rows[] = {
        {0, true, OtherUser, true},    {1, true, OtherUser, true},     {2, true, OtherUser, true},
        {3, true, OtherUser, true},    {0, false, OtherUser, true},    {1, false, OtherUser, true},
        {2, false, OtherUser, true},   {3, false, OtherUser, true},    {0, true, ::geteuid(), false},
        {2, true, ::geteuid(), false}, {2, false, ::geteuid(), false}, {3, true, ::geteuid(), false},
    };
    // "%1" in a folder's name must reach the message as it is, not be taken for a place of the uid.
    const QStringList components = {"c0", "c%1", "c2", "secret.pdf"};
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "link at " << row.position << (row.existing ? ", existing" : ", new")
                     << ", link of uid " << row.linkOwner);
        const QString base = m_dir.path() + "/walk" + QString::number(++number);
        // The user's private tree: the components after the link, ending in the user's file.
        const QString privateTree = home() + "/private" + QString::number(number);
        QString target = privateTree;
        for (int i = row.position + 1; i < components.size() - 1; ++i)
            target += "/" + components[i];
        ASSERT_TRUE(QDir().mkpath(target));
        ASSERT_EQ(::chmod(QFile::encodeName(privateTree).constData(), 0700), 0);
        const QString file =
            row.position == components.size() - 1 ? privateTree + "/secret.pdf" : target + "/secret.pdf";
        if (row.existing) writeFile(file, "the user's own secret\n", 0600);
        // The shared path: real folders up to the link, the link's folder one that everybody writes.
        QString at = base;
        for (int i = 0; i < row.position; ++i)
            at += "/" + components[i];
        ASSERT_TRUE(QDir().mkpath(at));
        ASSERT_EQ(::chmod(QFile::encodeName(at).constData(), 01777), 0);
        const QString linkPath = at + "/" + components[row.position];
        link(row.position == components.size() - 1 ? file : privateTree, linkPath, row.linkOwner);
        QString chosen = linkPath;
        for (int i = row.position + 1; i < components.size(); ++i)
            chosen += "/" + components[i];

        QString why;
        EXPECT_EQ(QRV_UserFile::check(chosen, &why) == QRV_UserFile::Outcome::Refused, row.refused);
        const QRV_UserFile::Outcome outcome = QRV_UserFile::write(chosen, "%PDF-1.4 report\n", &why);
        EXPECT_TRUE(QFileInfo(linkPath).isSymLink()) << "the link itself stays";
        if (row.refused) {
            EXPECT_EQ(outcome, QRV_UserFile::Outcome::Refused);
            EXPECT_TRUE(why.contains(linkPath)) << "the message names the link: " << why.toStdString();
            if (row.existing) {
                EXPECT_EQ(contents(file), "the user's own secret\n");
                EXPECT_EQ(modeOf(file) & 07777, 0600u);
            } else {
                EXPECT_FALSE(QFileInfo::exists(file)) << "nothing was made where the link points";
            }
            // Nothing of the write was left in the user's folder either.
            EXPECT_EQ(QDir(QFileInfo(file).path())
                          .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                      row.existing ? QStringList{"secret.pdf"} : QStringList{});
        } else {
            EXPECT_EQ(outcome, QRV_UserFile::Outcome::Written) << why.toStdString();
            EXPECT_EQ(contents(file), "%PDF-1.4 report\n");
            if (row.existing) {
                EXPECT_EQ(modeOf(file) & 07777, 0600u) << "the file keeps its mode";
            }
        }
    }
}

// The walk takes "." and ".." as the kernel does (".." of a folder reached through a link is that folder's
// parent), and a file another user made in a shared folder does not lend its mode to the user's data.
TEST_F(UserFile, DotsAreWalkedAsTheKernelDoesAndAnotherUsersFileLendsNoMode) {
    const QString documents = folder("dots", 0755, ::geteuid());
    ASSERT_TRUE(QDir().mkpath(documents + "/deep/inner"));
    ASSERT_TRUE(QFile::link(documents + "/deep/inner", documents + "/to-inner"));
    // "to-inner/.." is "deep", not "dots".
    EXPECT_EQ(QRV_UserFile::write(documents + "/to-inner/.././x.csv", "x\n"), QRV_UserFile::Outcome::Written);
    EXPECT_EQ(contents(documents + "/deep/x.csv"), "x\n");
    EXPECT_FALSE(QFileInfo::exists(documents + "/x.csv"));
    QString why;
    EXPECT_EQ(QRV_UserFile::write(documents + "/to-inner", "x", &why), QRV_UserFile::Outcome::Failed);
    EXPECT_EQ(QRV_UserFile::write(documents + "/deep/..", "x", &why), QRV_UserFile::Outcome::Failed);
    EXPECT_EQ(QRV_UserFile::write(documents + "/deep/x.csv/y", "x", &why), QRV_UserFile::Outcome::Failed);

    if (::geteuid() != 0) return;
    const QString shared = folder("open", 01777, 0);
    writeFile(shared + "/report.pdf", "made by another user beforehand\n", 0666);
    ASSERT_EQ(::chown(QFile::encodeName(shared + "/report.pdf").constData(), OtherUser, gid_t(-1)), 0);
    const mode_t mask = ::umask(077);
    EXPECT_EQ(QRV_UserFile::write(shared + "/report.pdf", "the user's report\n"),
              QRV_UserFile::Outcome::Written);
    ::umask(mask);
    EXPECT_EQ(contents(shared + "/report.pdf"), "the user's report\n");
    EXPECT_EQ(modeOf(shared + "/report.pdf") & 07777, 0600u);
}

// Between the check and the write the folder the name went through is swapped for another user's link
// into the user's private folder, or the file's own name for such a link: the write still goes into the
// folder that was checked, replacing a link planted there, and the user's file stays as it was.
TEST_F(UserFile, ASwapAfterTheCheckDoesNotMoveTheWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const QString shared = folder("swap", 01777, 0);
    const QString privateFolder = home() + "/private";
    ASSERT_TRUE(QDir().mkpath(privateFolder));
    writeFile(privateFolder + "/report.pdf", "the user's own report\n", 0600);
    struct Row {
        const char* what;
        bool folderSwapped; // else the file's name is replaced by a link
    };
    for (const Row& row :
         {Row{"the folder swapped for a link", true}, Row{"a link put at the name", false}}) {
        SCOPED_TRACE(row.what);
        const QString inbox = shared + "/inbox";
        const QString moved = shared + "/inbox.checked";
        // The link of the row before goes first: removing a folder through it would empty the private one.
        if (QFileInfo(inbox).isSymLink()) {
            ASSERT_TRUE(QFile::remove(inbox));
        }
        QDir(inbox).removeRecursively();
        QDir(moved).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(inbox));
        QRV_UserFile::setAfterCheckForTesting([&] {
            if (row.folderSwapped) {
                ASSERT_TRUE(QDir().rename(inbox, moved));
                link(privateFolder, inbox, OtherUser);
            } else {
                link(privateFolder + "/report.pdf", inbox + "/report.pdf", OtherUser);
            }
        });
        QString why;
        const QRV_UserFile::Outcome outcome =
            QRV_UserFile::write(inbox + "/report.pdf", "%PDF-1.4 new\n", &why);
        QRV_UserFile::setAfterCheckForTesting(nullptr);
        EXPECT_EQ(outcome, QRV_UserFile::Outcome::Written) << why.toStdString();
        EXPECT_EQ(contents(privateFolder + "/report.pdf"), "the user's own report\n");
        EXPECT_EQ(QDir(privateFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"report.pdf"});
        const QString written = (row.folderSwapped ? moved : inbox) + "/report.pdf";
        EXPECT_FALSE(QFileInfo(written).isSymLink());
        EXPECT_EQ(contents(written), "%PDF-1.4 new\n");
    }
}

TEST_F(UserFile, TheUsersOwnFilesAndLinksAreWrittenAsBefore) {
    const QString documents = folder("documents", 0755, ::geteuid());

    // A new file: the usual mode for the umask.
    const mode_t mask = ::umask(022);
    const QString fresh = documents + "/new.csv";
    EXPECT_EQ(QRV_UserFile::write(fresh, "a,b\n"), QRV_UserFile::Outcome::Written);
    ::umask(mask);
    EXPECT_EQ(contents(fresh), "a,b\n");
    EXPECT_EQ(modeOf(fresh) & 07777, 0644u);

    // An existing file is replaced whole and keeps its mode.
    writeFile(fresh, "a much longer old content that must not shine through\n", 0640);
    EXPECT_EQ(QRV_UserFile::write(fresh, "new\n"), QRV_UserFile::Outcome::Written);
    EXPECT_EQ(contents(fresh), "new\n");
    EXPECT_EQ(modeOf(fresh) & 07777, 0640u);

    // The user's own link, relative, through another of the user's links: the final file is written and
    // both links stay.
    ASSERT_TRUE(QFile::link("new.csv", documents + "/first.csv"));
    ASSERT_TRUE(QFile::link(documents + "/first.csv", documents + "/second.csv"));
    EXPECT_EQ(QRV_UserFile::write(documents + "/second.csv", "linked\n"), QRV_UserFile::Outcome::Written);
    EXPECT_EQ(contents(fresh), "linked\n");
    EXPECT_TRUE(QFileInfo(documents + "/first.csv").isSymLink());
    EXPECT_TRUE(QFileInfo(documents + "/second.csv").isSymLink());

    // What cannot be written fails with a reason: a folder's name, a folder that does not exist, a loop.
    QString why;
    EXPECT_EQ(QRV_UserFile::write(documents, "x", &why), QRV_UserFile::Outcome::Failed);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(QRV_UserFile::write(documents + "/missing/x.csv", "x", &why), QRV_UserFile::Outcome::Failed);
    EXPECT_FALSE(why.isEmpty());
    ASSERT_TRUE(QFile::link(documents + "/loop-b", documents + "/loop-a"));
    ASSERT_TRUE(QFile::link(documents + "/loop-a", documents + "/loop-b"));
    EXPECT_EQ(QRV_UserFile::write(documents + "/loop-a", "x", &why), QRV_UserFile::Outcome::Failed);
}

TEST_F(UserFile, DialogsStartInDocumentsElseInTheHomeFolder) {
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home()));
    // No user-dirs file: Documents is "~/Documents".
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home() + "/.config"));
    EXPECT_EQ(QRV_UserFile::dialogFolder(), home());
    EXPECT_EQ(QRV_UserFile::dialogStart("Status report.pdf"), home() + "/Status report.pdf");
    ASSERT_TRUE(QDir().mkpath(home() + "/Documents"));
    EXPECT_EQ(QRV_UserFile::dialogFolder(), home() + "/Documents");
    EXPECT_EQ(QRV_UserFile::dialogStart("Contacts.csv"), home() + "/Documents/Contacts.csv");
    EXPECT_EQ(QRV_UserFile::dialogStart(QString()), home() + "/Documents");
    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

} // namespace
