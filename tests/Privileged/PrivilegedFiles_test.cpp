// The service's file commands in this process, as root (the tests run so): "Save Data" into the bundle's
// privileged file folder, "Save Update Data" and "Install Update" with signed archives (good, damaged,
// signed by someone else, and hostile members), and "Uninstall Application" for the other users of a
// simulated machine, with and without authorization, never following a user's links; through the real
// service, requests whose fields are of another kind.
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetwork.h"
#include "Platform/Network/QRV_PlatformNetworkLinux.h"
#include "Privileged/QRV_Framework_Privileged.h"
#include "Privileged/QRV_Framework_PrivilegedFile.h"
#include "Privileged/QRV_Framework_Privileged_Names.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"
#include "Privileged/QRV_Framework_Update_GetPath.h"

#include "support/PrivilegedServiceRun.h"
#include "support/TemporaryBundle.h"
#include "support/TestEnvironment.h"
#include "support/TestPaths.h"
#include "support/UpdateArchiveMaker.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

using Member = UpdateArchiveMaker::Member;
using Kind = UpdateArchiveMaker::Kind;

// isFailed compares a whole reply with this dictionary through QRV::equal, rather than looking up
// the key. The file commands report success with an empty dictionary, which is why the tests
// compare with a bare QVariantMap() for that.
const QVariantMap kFailed{{"Failed", true}};

// Hands one request straight to the service's handler inside this process, so no second process is
// involved. The class slots are set up again on each call. If that setup fails, the result is an
// invalid QVariant and not the failure dictionary.
QVariant run(const QVariantMap& request, uid_t uid = 0) {
    std::vector<const QRV_Framework_Privileged_CommandClass*> classSlots;
    if (!QRV_Framework_Privileged_SetupClasses(&classSlots)) return QVariant();
    // The subject stands for the program that asks. Its uid is the one field a test chooses: the
    // uninstall tests pass 1001 to ask as user 1, while the process doing the work stays root.
    QRV_Security::Subject peer;
    peer.pid = getpid();
    peer.uid = uid;
    peer.gid = 0;
    return QRV_Framework_Privileged_HandleRequest(request, classSlots, peer);
}

bool isFailed(const QVariant& reply) {
    return QRV::equal(reply, kFailed);
}

// A file that can't be opened gives a marker text instead of empty bytes, so a comparison can tell
// a missing file from an empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The parent folders are made first and an existing file is truncated. A failing ASSERT_TRUE
// returns from this helper alone: the failure is recorded, but the calling function goes on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(bytes);
}

// lstat gives the mode of a link itself, not of its target. The mask 07777 keeps the set-uid,
// set-gid and sticky bits beside the permissions, and the failure value mode_t(-1) lies outside
// that range, so it equals no real mode.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// Every file below a folder (links as they are) with its bytes, to see that nothing changed.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    // Keys are full paths, so the maps of nested folders merge without clashing. Kind, bytes and
    // mode go into the value; owner, times and inode number do not, so a file replaced by an equal
    // one counts as unchanged.
    QMap<QString, QByteArray> files;
    QDir dir(folder);
    // Hidden brings in names that begin with a dot, as the service's temporary copies do; System
    // brings in FIFOs, device files and links whose target does not exist. Without these flags
    // such leftovers would go unseen.
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
        // Links are tested first because isDir follows them. A link to a folder would otherwise be
        // walked as a folder, and one such as Resources/Here -> "." would lead the recursion back
        // into the same folder.
        if (info.isSymLink())
            files.insert(info.filePath(), "-> " + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            files.insert(info.filePath(), "<dir> mode " + QByteArray::number(modeOf(info.filePath()), 8)),
                files.insert(snapshot(info.filePath()));
        else
            files.insert(info.filePath(), readAll(info.filePath()) + " mode " +
                                              QByteArray::number(modeOf(info.filePath()), 8));
    }
    return files;
}

// Base of the fixtures below. Members are built in the order they are declared and destroyed in
// reverse, so the bundle is made after the test environment and goes before it.
class PrivilegedFiles : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps googletest from running the test body, so no command is
        // tried under another user.
        ASSERT_EQ(geteuid(), 0u) << "the service's commands run as root, as the tests do here";
    }

    TestEnvironment env;
    // The identifier is also the stem of the per-user file names that the uninstall tests plant,
    // and the executable's name gives Contents/MacOS/Test and "Test Starter" in the update tests.
    // Changing either here means changing those paths too.
    TemporaryBundle bundle{{{"CFBundleIdentifier", "com.example.uninstalltest"},
                            {"CFBundleExecutable", "Test"},
                            {"CFBundleName", "Test"}}};
};

TEST_F(PrivilegedFiles, SaveDataRefusesNamesThatAreNoPlainFileName) {
    // The snapshot takes in the whole temporary folder and not just the bundle, so a file that
    // "../Info.plist" or "a/b" put beside the intended folder would show as well.
    const auto before = snapshot(QDir::tempPath());
    // These names are refused outright, not cut down to their last part: "a/b" does not become
    // "b". "Save Update Data" treats slashes differently, as a later test shows.
    for (const char* name : {"a/b", ".", "..", "", "/etc/passwd", "../Info.plist"}) {
        EXPECT_TRUE(isFailed(run({{"Command", "Save Data"}, {"Filename", name}, {"Data", QByteArray("x")}})))
            << name;
    }
    auto after = snapshot(QDir::tempPath());
    // This drops just the entry of the folder itself. A file inside has its own key and would
    // still make the comparison below fail.
    after.remove(QRV_Framework_PrivilegedFile_GetPath()); // the folder may have been made, empty
    EXPECT_EQ(after, before);
}

TEST_F(PrivilegedFiles, SecondSaveReplacesTheFileWithMode0644) {
    const QString path = QRV_Framework_PrivilegedFile_GetPath("Installed.plist");
    EXPECT_EQ(path, bundle.path() + "/Contents/Resources/QRV/Installed.plist");
    // After this first save the mode is set to 0600, so the 0644 expected at the end must come
    // from the second save and can't be left over from the first.
    ASSERT_TRUE(QRV::equal(
        run({{"Command", "Save Data"}, {"Filename", "Installed.plist"}, {"Data", QByteArray("first")}}),
        QVariantMap()));
    ::chmod(QFile::encodeName(path).constData(), 0600);
    struct stat first {
    }, second{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &first), 0);
    ASSERT_TRUE(QRV::equal(
        run({{"Command", "Save Data"}, {"Filename", "Installed.plist"}, {"Data", QByteArray("second")}}),
        QVariantMap()));
    // The old file's inode is still in use while its replacement is being written, so the numbers
    // must differ after a rename; rewriting in place would keep the same one.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &second), 0);
    EXPECT_EQ(readAll(path), "second");
    EXPECT_EQ(second.st_mode & 07777, 0644u);
    EXPECT_NE(second.st_ino, first.st_ino); // a new file renamed into place, never the old one rewritten
    // Hidden files are listed too, because a temporary copy here would be named like
    // ".Installed.plist.Ab12Cd". One entry means that none was left.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Installed.plist"});
}

TEST_F(PrivilegedFiles, SaveUpdateDataKeepsOnlyTheLastPathComponent) {
    // "../../evil/1234" is accepted and stored as "1234": everything up to the last slash is
    // dropped before the path is built.
    EXPECT_TRUE(QRV::equal(
        run({{"Command", "Save Update Data"}, {"Fule", "../../evil/1234"}, {"Data", QByteArray("upd")}}),
        QVariantMap()));
    EXPECT_EQ(readAll(QRV_Framework_Update_GetPath("1234")), "upd");
    EXPECT_EQ(modeOf(QRV_Framework_Update_GetPath("1234")), 0644u);
    EXPECT_FALSE(QFileInfo::exists(bundle.path() + "/../evil"));
    // The last part of "a/.." is "..", which would name a folder, so cutting the name down is not
    // enough and the command refuses it.
    EXPECT_TRUE(
        isFailed(run({{"Command", "Save Update Data"}, {"Fule", "a/.."}, {"Data", QByteArray("x")}})));
}

// A name with nothing after its last slash names no file: refused, and the service goes on.
TEST_F(PrivilegedFiles, UpdateNamesEndingInASlashAreRefused) {
    const auto before = snapshot(bundle.path());
    // After the last slash each of these has an empty name. Taken as valid, it would give the
    // updates folder itself, since QRV_Framework_Update_GetPath with an empty name stands for that
    // folder.
    for (const char* name : {"a/", "/", "a//"}) {
        EXPECT_TRUE(
            isFailed(run({{"Command", "Save Update Data"}, {"Fule", name}, {"Data", QByteArray("x")}})))
            << name;
        EXPECT_TRUE(isFailed(run({{"Command", "Install Update"}, {"Update File", name}}))) << name;
    }
    // The folder's path is found through an arbitrary file name in it. As in the "Save Data" test,
    // only the entry for the folder is taken out, so a file stored in it would still be noticed.
    auto after = snapshot(bundle.path());
    // The updates folder may have been made, empty.
    after.remove(QFileInfo(QRV_Framework_Update_GetPath("x")).absolutePath());
    EXPECT_EQ(after, before);
}

// Through the real service process (the built bundle's starter runs the application as root): a field of
// another kind than its command takes is refused with the command's failure reply and an error line, and
// the same service answers the next request. Nothing reaches the bundle.
TEST(PrivilegedFilesService, FieldsOfAnotherKindAreRefusedAndTheServiceGoesOn) {
    ASSERT_EQ(geteuid(), 0u) << "the privileged service runs as root, as the tests do here";
    const QVariantMap failed{{"Failed", true}};
    // Each row spoils a single field, by a wrong kind or by leaving it out, and keeps the rest
    // valid, so the refusal can only be about that field. A refused "Connect" replies with an
    // empty dictionary, the same value that means success for the file commands, so for those rows
    // the logged error is what proves the refusal.
    const struct {
        const char* what;
        QVariantMap request;
        QVariantMap reply;
        // A part of the expected error message, looked for in the joined log lines; the rest of
        // the wording is free to change.
        const char* error;
    } cases[] = {
        {"Save Data, a number for the name",
         {{"Command", "Save Data"}, {"Filename", 5}, {"Data", QByteArray("x")}},
         failed,
         "Refused \"Save Data\""},
        {"Save Data, bytes for the name",
         {{"Command", "Save Data"}, {"Filename", QByteArray("KindTest.plist")}, {"Data", QByteArray("x")}},
         failed,
         "Refused \"Save Data\""},
        {"Save Data, no name",
         {{"Command", "Save Data"}, {"Data", QByteArray("x")}},
         failed,
         "Refused \"Save Data\""},
        {"Save Data, text for the data",
         {{"Command", "Save Data"}, {"Filename", "KindTest.plist"}, {"Data", "x"}},
         failed,
         "Refused \"Save Data\""},
        {"Save Update Data, a list for the name",
         {{"Command", "Save Update Data"}, {"Fule", QVariantList{"KindTest"}}, {"Data", QByteArray("x")}},
         failed,
         "Refused \"Save Update Data\""},
        {"Save Update Data, a dictionary for the data",
         {{"Command", "Save Update Data"}, {"Fule", "KindTest"}, {"Data", QVariantMap()}},
         failed,
         "Refused \"Save Update Data\""},
        {"Install Update, a number for the name",
         {{"Command", "Install Update"}, {"Update File", 1}},
         failed,
         "Refused \"Install Update\""},
        {"Connect, a number for the device",
         {{"Command", "Connect"}, {"Modem", 136}},
         {},
         "Refused \"Connect\""},
        {"Connect, one text for the DNS servers",
         {{"Command", "Connect"}, {"Modem", "/dev/pts/0"}, {"DNS", "10.0.0.1"}},
         {},
         "Refused \"Connect\""},
    };
    const PrivilegedServiceRun run = PrivilegedServiceRun::run(
        [&] {
            // The service's error lines, as they arrive, each with the request that was being served.
            static QVariantList errors;
            // The sink captures nothing, so it can reach the list only because the list is static.
            // It keeps just error lines from the thread named "Privileged Process", which leaves
            // out what other threads log meanwhile.
            QRV_Framework_Log_SetApplicationSink([](const QRV_Framework_Log_Entry& entry) {
                if (entry.threadName == QLatin1String("Privileged Process") && entry.level == QRV_Log_Error)
                    errors.append(entry.message);
            });
            QVariantMap out;
            for (const auto& c : cases) {
                // Emptying the list before each request ties the errors to one row; otherwise a
                // refusal from an earlier row could satisfy a later one.
                errors.clear();
                // "Reply" must stay before "Errors". A braced list is evaluated from left to
                // right, so the request runs first and the error list is copied afterwards;
                // swapped, the copy would be taken while still empty.
                out.insert(c.what, QVariantMap{{"Reply", QRV_Framework_Privileged_Execute(c.request)},
                                               {"Errors", errors}});
            }
            // The sink is taken off before the results are returned, so nothing logged later is
            // added to the list.
            QRV_Framework_Log_SetApplicationSink({});
            return out;
        },
        60000);
    // With no results at all the loop below would report every row as wrong; stopping here shows
    // the process's standard error instead.
    ASSERT_FALSE(run.out.isEmpty()) << "the service ended: " << run.process.standardError.constData();
    for (const auto& c : cases) {
        const QVariantMap seen = run.out.value(c.what).toMap();
        EXPECT_TRUE(QRV::equal(seen.value("Reply"), c.reply))
            << c.what << ": " << qPrintable(QRV::description(seen.value("Reply")));
        EXPECT_TRUE(seen.value("Errors").toStringList().join('\n').contains(c.error))
            << c.what << ": " << qPrintable(QRV::description(seen.value("Errors")));
    }
    const QString contents = TestPaths::bundleDir() + "/Contents";
    // The rows with a readable name all use KindTest, so a file that was written in spite of a
    // refusal would be found under that name in the built bundle.
    EXPECT_FALSE(QFileInfo::exists(contents + "/Resources/QRV/KindTest.plist"));
    EXPECT_FALSE(QFileInfo::exists(contents + "/Updates/KindTest"));
}

// Root's own writes cut short (the service killed between making its copy and the rename) leave copies
// beside the peer file, its record, the saved data, the update store and the bundle; the next start of
// the service removes them, and nothing that merely looks like one. (The modem script's copies go when
// the script is next written.)
TEST_F(PrivilegedFiles, TheServiceStartRemovesCopiesLeftByWritesCutShort) {
    const QString name = QRV_Framework_Privileged_BundleName();
    // The name becomes part of the paths below, so the test stops here if it is not a valid
    // service name.
    ASSERT_TRUE(QRV_PlatformNetwork::isServiceName(name)) << name.toStdString();
    const QString peers = QFileInfo(QRV_PlatformNetworkLinux::peerPath(name)).absolutePath();
    const QString records = QFileInfo(QRV_PlatformNetworkLinux::settingsPath(name)).absolutePath();
    const QString saved = QRV_Framework_PrivilegedFile_GetPath();
    const QString updates = QRV_Framework_Update_GetPath(QString());
    const QString beside = QFileInfo(bundle.path()).absolutePath();
    // For a bundle called Test.app this gives ".Test.app.update-", and a staged copy is then named
    // like ".Test.app.update-Ab12Cd", beside the bundle and not inside it.
    const QString copy = "." + QFileInfo(bundle.path()).fileName() + ".update-";
    // Each entry says whether it is a folder and whether the start should remove it. A leftover
    // file is a dot, the target's name, a dot and six characters; a leftover bundle may also end
    // in ".old". The entries to be kept miss this by one detail each: no leading dot, a further
    // suffix, or another service's name.
    struct Planted {
        QString path;
        bool folder;
        bool removed;
    } const planted[] = {
        {peers + "/." + name + ".Ab12Cd", false, true},
        {peers + "/.other-service.Ab12Cd", false, false}, // another program's peer file
        {peers + "/" + name + ".Ab12Cd", false, false},
        {records + "/." + name + ".plist.Ab12Cd", false, true},
        {saved + "/.Installed.plist.Ab12Cd", false, true},
        {saved + "/Installed.plist.Ab12Cd", false, false},
        {updates + "/.1234.Ab12Cd", false, true},
        {updates + "/.1234.Ab12Cd.part", false, false},
        {beside + "/" + copy + "Ab12Cd", true, true},
        {beside + "/" + copy + "Ab12Cd.old", true, true},
        {beside + "/" + copy + "Ab12Cd.keep", true, false},
    };
    // Access and modification times are both put an hour back, so the planted copies look like
    // leftovers of an earlier run and not like writes going on now.
    const struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const Planted& p : planted) {
        // A bundle copy gets nested folders and a file, so removing it takes a recursive delete;
        // removing an empty folder would not do.
        if (p.folder) {
            ASSERT_TRUE(QDir().mkpath(p.path + "/Contents/MacOS"));
            writeAll(p.path + "/Contents/Info.plist", "a copy");
        } else {
            writeAll(p.path, "a copy");
        }
        // The times are set last, because creating or filling an entry would set them to the
        // present again.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(p.path).constData(), old, 0), 0);
    }
    // Taken after planting and before the start, then reduced by the entries due to go. Paths
    // outside the bundle are not among its keys, so removing those has no effect. cleanPath folds
    // doubled slashes, since the keys must match exactly.
    auto expected = snapshot(bundle.path());
    for (const Planted& p : planted)
        if (p.removed) expected.remove(QDir::cleanPath(p.path));

    // Setting up the classes is all it takes to clean up: no request is sent in this test. run()
    // makes the same call, so each command the other tests send goes through it too.
    std::vector<const QRV_Framework_Privileged_CommandClass*> classSlots;
    ASSERT_TRUE(QRV_Framework_Privileged_SetupClasses(&classSlots));
    for (const Planted& p : planted)
        EXPECT_EQ(QFileInfo::exists(p.path), !p.removed) << p.path.toStdString();
    EXPECT_EQ(snapshot(bundle.path()), expected) << "the bundle lost nothing else";
}

// Gives the bundle an update key, an old application and an old starter. Every test then stores an
// archive with save() and applies it with install(), in that order, both under the name "77".
class InstallUpdate : public PrivilegedFiles {
protected:
    void SetUp() override {
        PrivilegedFiles::SetUp();
        // The bundle carries this maker's public key, so archives signed by it pass the signature
        // check, and those of a second maker do not.
        writeAll(bundle.path() + "/Contents/Resources/UpdateKey.pem", maker.publicKeyPEM());
        writeAll(bundle.path() + "/Contents/MacOS/Test", "old application");
        // The starter begins without the set-uid bit. Its mode thus tells whether an install got
        // through: 04755 after a good one, still 0755 after a refusal.
        writeAll(starter, "old starter");
        ::chmod(QFile::encodeName(starter).constData(), 0755);
        // A folder beyond the bundle at which several hostile members aim.
        QDir().mkpath(outside);
    }

    // Stores the archive through the service's own command. Tests that loop over cases reuse the
    // name, so each save replaces the archive that the previous refusal left in the store.
    void save(const QByteArray& file) {
        EXPECT_TRUE(QRV::equal(run({{"Command", "Save Update Data"}, {"Fule", "77"}, {"Data", file}}),
                               QVariantMap()));
    }
    QVariant install() { return run({{"Command", "Install Update"}, {"Update File", "77"}}); }

    UpdateArchiveMaker maker;
    // These paths are built from bundle and env, which belong to the base class and so exist
    // before these members are initialized.
    const QString starter = bundle.path() + "/Contents/MacOS/Test Starter";
    const QString outside = env.root() + "/outside";
};

TEST_F(InstallUpdate, GoodSignedArchiveIsInstalled) {
    // The mode 0640 is neither of the two that members of an archive receive, so finding it
    // afterwards shows that untouched files keep their own mode.
    writeAll(bundle.path() + "/Contents/Resources/Kept.txt", "not in the update");
    ::chmod(QFile::encodeName(bundle.path() + "/Contents/Resources/Kept.txt").constData(), 0640);
    // The application is listed with 04755 to see the set-uid bit dropped. The links are there to
    // be accepted: a check that refused every "..", or every link through another link, would fail
    // here.
    const QByteArray file = maker.signedArchive({
        {"Contents/MacOS/Test", Kind::File, "new application", 04755},
        {"Contents/MacOS/Test Starter", Kind::File, "new starter", 0755},
        {"Contents/Resources/New", Kind::Folder, {}, 0755},
        {"Contents/Resources/New/strings.txt", Kind::File, "hello", 0644},
        {"Contents/Resources/New/link", Kind::SymbolicLink, "strings.txt", 0777},
        // Links through links and to folders, all inside.
        {"Contents/Resources/Current", Kind::SymbolicLink, "New", 0777},
        {"Contents/Resources/strings", Kind::SymbolicLink, "Current/link", 0777},
        {"Contents/Resources/New/programs", Kind::SymbolicLink, "../../MacOS", 0777},
        {"Contents/Resources/up", Kind::SymbolicLink, "Current/programs/../..", 0777},
    });
    save(file);
    EXPECT_TRUE(QRV::equal(install(), QVariantMap()));
    EXPECT_EQ(readAll(bundle.path() + "/Contents/MacOS/Test"), "new application");
    EXPECT_EQ(readAll(bundle.path() + "/Contents/Resources/New/link"), "hello");
    // Followed step by step: strings leads to Current/link, Current is New, and New/link names
    // strings.txt, which holds "hello".
    EXPECT_EQ(readAll(bundle.path() + "/Contents/Resources/strings"), "hello");
    // "up" goes through Current to New, then through programs to Contents/MacOS, and two steps up
    // from there is the top of the bundle. Read as plain text, "Current/programs/../.." would end
    // in Contents/Resources, where this path does not exist.
    EXPECT_EQ(readAll(bundle.path() + "/Contents/Resources/up/Contents/MacOS/Test"), "new application");
    // What the update does not name stays as it was; the staged copy is gone.
    EXPECT_EQ(readAll(bundle.path() + "/Contents/Resources/Kept.txt"), "not in the update");
    EXPECT_EQ(modeOf(bundle.path() + "/Contents/Resources/Kept.txt"), 0640u);
    EXPECT_EQ(readAll(bundle.path() + "/Contents/Resources/UpdateKey.pem"), maker.publicKeyPEM());
    // The folder around the bundle must hold nothing else, hidden names included, so neither a
    // staged copy nor the replaced bundle remains.
    EXPECT_EQ(QDir(QFileInfo(bundle.path()).absolutePath())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"Test.app"});
    // No set-uid bit and no owner from the archive; the starter alone is made set-uid root again.
    EXPECT_EQ(modeOf(bundle.path() + "/Contents/MacOS/Test"), 0755u);
    struct stat st {};
    ASSERT_EQ(
        ::stat(QFile::encodeName(bundle.path() + "/Contents/Resources/New/strings.txt").constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(readAll(starter), "new starter");
    EXPECT_EQ(modeOf(starter), 04755u);
    // A successful install also removes the archive from the store; the tests below show that a
    // refused one leaves it there.
    EXPECT_FALSE(QFileInfo::exists(QRV_Framework_Update_GetPath("77")));
}

TEST_F(InstallUpdate, UntrustedOrHostileArchiveChangesNothing) {
    // A second maker with a key pair of its own. Its archive is well formed and validly signed,
    // but not by the key in the bundle.
    UpdateArchiveMaker stranger;
    const QList<Member> good{{"Contents/MacOS/Test", Kind::File, "new application", 0755}};
    QByteArray flipped = maker.signedArchive(good);
    // One bit of one byte is turned over after signing, so the signature no longer fits the
    // content.
    flipped[10] = char(flipped[10] ^ 0x01);
    QByteArray damaged = maker.tarBz2(good);
    // Cut in half before signing, so the signature holds and the refusal has to come from reading
    // the archive.
    damaged.truncate(damaged.size() / 2);
    // From "damaged, but signed" on, every file bears the right signature, so what is tested there
    // is the handling of the content. In "member ../x" a harmless member comes first: writing
    // straight into the bundle would already have replaced the application before the bad name was
    // reached.
    struct Case {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"unsigned", maker.tarBz2(good)},
        {"signed by another key", stranger.signedArchive(good)},
        {"changed after signing", flipped},
        {"damaged, but signed", maker.signedFile(damaged)},
        {"member ../x", maker.signedArchive({{"Contents/MacOS/Test", Kind::File, "new", 0755},
                                             {"../x", Kind::File, "escaped", 0644}})},
        {"member climbing out in the middle",
         maker.signedArchive({{"Contents/../../outside/y", Kind::File, "escaped", 0644}})},
        {"absolute member",
         maker.signedArchive({{QFile::encodeName(outside + "/abs"), Kind::File, "escaped", 0644}})},
        {"link out of the tree",
         maker.signedArchive({{"Contents/out", Kind::SymbolicLink, QFile::encodeName(outside), 0777},
                              {"Contents/out/through", Kind::File, "escaped", 0644}})},
        {"relative link out of the tree",
         maker.signedArchive({{"Contents/up", Kind::SymbolicLink, "../../outside", 0777}})},
        {"hard link to an outside file",
         maker.signedArchive({{"Contents/h", Kind::HardLink, "../../outside/z", 0644}})},
        {"device file", maker.signedArchive({{"Contents/null", Kind::CharacterDevice, {}, 0666}})},
        {"FIFO", maker.signedArchive({{"Contents/fifo", Kind::Fifo, {}, 0644}})},
    };
    for (const auto& c : cases) {
        save(c.file);
        // Taken after save(), which itself changes the store, so that any difference comes from
        // the install alone.
        const auto before = snapshot(QDir::tempPath());
        const QVariant reply = install();
        EXPECT_TRUE(isFailed(reply)) << c.what << ": " << qPrintable(QRV::description(reply));
        // The bundle, the starter, the archive and the folders around the bundle are as they were.
        EXPECT_EQ(snapshot(QDir::tempPath()), before) << c.what;
        EXPECT_EQ(readAll(QRV_Framework_Update_GetPath("77")), c.file) << c.what;
        EXPECT_EQ(modeOf(starter), 0755u) << c.what;
    }
}

// Links that each look harmless read on their own, but lead out of the bundle through one another.
TEST_F(InstallUpdate, ChainedLinksLeadingOutAreRefused) {
    // A link the bundle already has, which later links may pass.
    ASSERT_EQ(::symlink(".", QFile::encodeName(bundle.path() + "/Contents/Resources/Here").constData()), 0);
    // Put at the head of each archive, so that it holds something installable and a change made
    // before the links are judged would show in the bundle.
    const Member first{"Contents/MacOS/Test", Kind::File, "new application", 0755};
    // The text of each target stays inside; following it does not. With s -> ".", "s/../escaped"
    // reads as "escaped" but means the bundle's parent. a/b/up is the bundle's top, so z ends two
    // levels above it, though it reads as "a". d/t comes before d/s, so judging each link as it
    // arrives would miss it. Contents/x reads as the bundle's top, but Here is Resources itself,
    // and three steps up from there is the parent. The loop has no end point at all.
    struct Case {
        const char* what;
        QList<Member> members;
    } cases[] = {
        {"s -> . then t -> s/../outside",
         {first, {"s", Kind::SymbolicLink, ".", 0777}, {"t", Kind::SymbolicLink, "s/../escaped", 0777}}},
        {"a/b/up -> ../.. then z -> a/b/up/../..",
         {first,
          {"a/b/up", Kind::SymbolicLink, "../..", 0777},
          {"z", Kind::SymbolicLink, "a/b/up/../..", 0777}}},
        {"a link made before the link it passes",
         {first, {"d/t", Kind::SymbolicLink, "s/../escaped", 0777}, {"d/s", Kind::SymbolicLink, "..", 0777}}},
        {"through a link of the bundle",
         {first, {"Contents/x", Kind::SymbolicLink, "Resources/Here/../../..", 0777}}},
        {"a loop of links",
         {first, {"l1", Kind::SymbolicLink, "l2", 0777}, {"l2", Kind::SymbolicLink, "l1", 0777}}},
    };
    for (const auto& c : cases) {
        const QByteArray file = maker.signedArchive(c.members);
        save(file);
        const auto before = snapshot(QDir::tempPath());
        const QVariant reply = install();
        EXPECT_TRUE(isFailed(reply)) << c.what << ": " << qPrintable(QRV::description(reply));
        EXPECT_EQ(snapshot(QDir::tempPath()), before) << c.what;
        EXPECT_EQ(readAll(QRV_Framework_Update_GetPath("77")), file) << c.what;
    }
}

// The write fails after some members are written: the bundle is as it was, byte for byte and mode for
// mode, and the staged copy is gone.
TEST_F(InstallUpdate, ArchiveFailingHalfWayLeavesTheBundleAsItWas) {
    // Each file gets its own content, a number repeated 50 times; file 2, for example, repeats
    // "15838".
    QList<Member> many;
    for (int i = 0; i < 200; ++i)
        many.append({QByteArray("Contents/Resources/Many/") + QByteArray::number(i), Kind::File,
                     QByteArray::number(i * 7919).repeated(50), 0644});
    // A plain tar file whose 151st member's header is damaged: the first 150 read well.
    QByteArray corrupt = maker.tar(many);
    // A tar header begins with the member's name, so the place where the name is found is the
    // start of the header. This works because the tar is not compressed. Numbers stop at 199, so
    // no other name contains "150".
    const qsizetype header = corrupt.indexOf("Contents/Resources/Many/150");
    // indexOf gives -1 when nothing is found, and 0 would be the first member; either would put
    // the damage in the wrong place.
    ASSERT_GT(header, 0);
    corrupt[header + 148] = char(corrupt[header + 148] ^ 0x11); // the header's checksum
    const Member first{"Contents/MacOS/Test", Kind::File, "new application", 0755};
    const Member second{"Contents/Resources/New/strings.txt", Kind::File, "hello", 0644};
    // In the first two cases two good members come before the one that fails. Contents/Resources
    // holds the update key, so a plain file can't take its place. The hard link's target lies
    // inside the bundle, so its path is acceptable and the failure comes from the file not being
    // there.
    struct Case {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"a file where the bundle has a folder with files",
         maker.signedArchive({first, second, {"Contents/Resources", Kind::File, "no folder", 0644}})},
        {"a hard link to a file that is not there",
         maker.signedArchive({first, second, {"Contents/h", Kind::HardLink, "Contents/Missing", 0644}})},
        {"corrupt after some members", maker.signedFile(corrupt)},
    };
    for (const auto& c : cases) {
        save(c.file);
        const auto before = snapshot(QDir::tempPath());
        const QVariant reply = install();
        EXPECT_TRUE(isFailed(reply)) << c.what << ": " << qPrintable(QRV::description(reply));
        EXPECT_EQ(snapshot(QDir::tempPath()), before) << c.what;
        EXPECT_EQ(readAll(bundle.path() + "/Contents/MacOS/Test"), "old application") << c.what;
    }
}

TEST_F(InstallUpdate, ModesAreOnly0755Or0644) {
    const QString r = bundle.path() + "/Contents/Resources";
    // Folders end as 0755. A file becomes 0755 if any execute bit is set, whoever it is for, and
    // 0644 otherwise: 0001 and 0700 give 0755, while 0666, 0600 and 01644 give 0644. The set-id
    // and sticky bits are dropped.
    const struct {
        const char* name;
        Kind kind;
        int mode;
        mode_t installed;
    } cases[] = {
        {"Contents", Kind::Folder, 0777, 0755},
        {"Contents/Resources/Open", Kind::Folder, 01777, 0755},
        {"Contents/Resources/Open/set-id", Kind::File, 06777, 0755},
        {"Contents/Resources/Open/writable", Kind::File, 0666, 0644},
        {"Contents/Resources/Open/private", Kind::File, 0600, 0644},
        {"Contents/Resources/Open/owner-runs", Kind::File, 0700, 0755},
        {"Contents/Resources/Open/others-run", Kind::File, 0001, 0755},
        {"Contents/Resources/Open/sticky", Kind::File, 01644, 0644},
        // Folders the archive does not list are made on the way, whatever the service's file mask.
        {"Contents/Resources/Implicit/deep/file", Kind::File, 0644, 0644},
    };
    QList<Member> members;
    for (const auto& c : cases)
        members.append({c.name, c.kind, c.kind == Kind::File ? QByteArray("x") : QByteArray(), c.mode});
    save(maker.signedArchive(members));
    // With an empty mask the system takes no bits away from new files and folders, so the modes
    // found are those the service chose itself. The mask belongs to the whole process, so it is
    // put back right after the install, before an assertion can leave the test.
    const mode_t mask = ::umask(0);
    const QVariant reply = install();
    ::umask(mask);
    ASSERT_TRUE(QRV::equal(reply, QVariantMap())) << qPrintable(QRV::description(reply));
    for (const auto& c : cases)
        EXPECT_EQ(modeOf(bundle.path() + "/" + c.name), c.installed) << c.name;
    // These two folders are not in the table, as the archive names only the file below them.
    EXPECT_EQ(modeOf(r + "/Implicit"), 0755u);
    EXPECT_EQ(modeOf(r + "/Implicit/deep"), 0755u);
}

class UninstallApplication : public PrivilegedFiles {
protected:
    void SetUp() override {
        PrivilegedFiles::SetUp();
        // Three real users of the machine; the first asks.
        QByteArray passwd = "root:x:0:0:root:/root:/bin/sh\n";
        // User i gets uid and gid 1000 + i, so the tests' 1001 is user 1. Each home holds a
        // launcher entry, preferences and a data folder named after the bundle identifier, and one
        // unrelated file in the same .config folder.
        for (int i = 1; i <= 3; ++i) {
            const QString home = homeOf(i);
            passwd += QStringLiteral("user%1:x:%2:%2::%3:/bin/sh\n").arg(i).arg(1000 + i).arg(home).toUtf8();
            writeAll(home + "/.config/autostart/com.example.uninstalltest.desktop", "agent");
            writeAll(home + "/.config/com.example.uninstalltest.plist", "prefs");
            writeAll(home + "/.com.example.uninstalltest/SMS", "messages");
            writeAll(home + "/.config/other.plist", "someone else's");
        }
        writeAll(QRV_SystemPath("/etc/passwd"), passwd);
    }

    QString homeOf(int user) const { return env.root() + QStringLiteral("/home/user%1").arg(user); }
    // Follows links, so it is also false for a link whose target is gone.
    bool has(int user, const QString& file) const { return QFileInfo::exists(homeOf(user) + "/" + file); }

    // Writes the simulated machine's list of denied rights. It has to be called before the
    // request, and before a snapshot that is compared later, since it adds a file itself.
    void denyAdministrator() {
        QDir().mkpath(QRV_SystemPath("/etc/qrv-sim"));
        ASSERT_TRUE(QRV_PropertyList::writeFile(
            QRV_SystemPath("/etc/qrv-sim/Security.plist"),
            QVariantMap{{"Denied Rights", QVariantList{"system.privilege.admin"}}}));
    }
};

TEST_F(UninstallApplication, OnlyTheOtherUsersLoseTheirFiles) {
    // "User" names someone else: the peer (user 1) is believed, not the request.
    const QVariant reply =
        run({{"Command", "Uninstall Application"}, {"User", 1002}, {"Remove user data", true}}, 1001);
    EXPECT_TRUE(QRV::equal(reply, QVariantMap())) << qPrintable(QRV::description(reply));
    for (const char* file : {".config/autostart/com.example.uninstalltest.desktop",
                             ".config/com.example.uninstalltest.plist", ".com.example.uninstalltest/SMS"}) {
        EXPECT_TRUE(has(1, file)) << file;
        EXPECT_FALSE(has(2, file)) << file;
        EXPECT_FALSE(has(3, file)) << file;
    }
    // The unrelated file shares .config with the removed ones, so it shows that single entries are
    // deleted and not the folder.
    for (int user : {1, 2, 3})
        EXPECT_TRUE(has(user, ".config/other.plist"));
    // The application's bundle goes as well, not just the users' files.
    EXPECT_FALSE(QFileInfo::exists(bundle.path()));
}

TEST_F(UninstallApplication, WithoutUserDataOnlyTheLauncherGoes) {
    // The request leaves out "Remove user data", and leaving it out means that preferences and
    // messages are kept.
    EXPECT_TRUE(QRV::equal(run({{"Command", "Uninstall Application"}}, 1001), QVariantMap()));
    EXPECT_FALSE(has(2, ".config/autostart/com.example.uninstalltest.desktop"));
    EXPECT_TRUE(has(2, ".config/com.example.uninstalltest.plist"));
    EXPECT_TRUE(has(2, ".com.example.uninstalltest/SMS"));
}

TEST_F(UninstallApplication, NothingIsRemovedWithoutAuthorization) {
    denyAdministrator();
    // Taken after the right was denied, so the file that denies it is part of both snapshots.
    const auto before = snapshot(QDir::tempPath());
    EXPECT_TRUE(isFailed(run({{"Command", "Uninstall Application"}, {"Remove user data", true}}, 1001)));
    EXPECT_EQ(snapshot(QDir::tempPath()), before);
}

TEST_F(UninstallApplication, AUsersLinksAreNotFollowed) {
    // User 2 points the folders root walks through at someone else's files.
    const QString victim = env.root() + "/victim";
    writeAll(victim + "/autostart/com.example.uninstalltest.desktop", "victim's agent");
    writeAll(victim + "/com.example.uninstalltest.plist", "victim's prefs");
    writeAll(victim + "/data/keep", "victim's data");
    // The real folders have to go first, because symlink fails when the name is already taken.
    ASSERT_TRUE(QDir(homeOf(2) + "/.config").removeRecursively());
    ASSERT_TRUE(QDir(homeOf(2) + "/.com.example.uninstalltest").removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(homeOf(2) + "/.config").constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(victim + "/data").constData(),
                        QFile::encodeName(homeOf(2) + "/.com.example.uninstalltest").constData()),
              0);

    // User 1 asks, so users 2 and 3 are both to be cleaned up. Trouble with one user makes the
    // whole reply a failure but does not stop the work on the next.
    const QVariant reply = run({{"Command", "Uninstall Application"}, {"Remove user data", true}}, 1001);
    EXPECT_TRUE(isFailed(reply)); // user 2's entries behind the link could not be removed
    EXPECT_EQ(readAll(victim + "/autostart/com.example.uninstalltest.desktop"), "victim's agent");
    EXPECT_EQ(readAll(victim + "/com.example.uninstalltest.plist"), "victim's prefs");
    EXPECT_EQ(readAll(victim + "/data/keep"), "victim's data");
    // exists() follows links, and the check above found the target's file still there, so false
    // here means that the link is gone and not that it dangles.
    EXPECT_FALSE(QFileInfo(homeOf(2) + "/.com.example.uninstalltest").exists()); // the link itself went
    EXPECT_FALSE(has(3, ".config/autostart/com.example.uninstalltest.desktop")); // the others still went
}

} // namespace
