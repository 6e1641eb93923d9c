/*
 * Checks a store of preferences kept as a property list on disk, comparing what the store answers
 * with what the file holds. Most cases open one or more stores over a path in a folder of their
 * own, often writing to the file behind the store's back to play another process, a hand edit or
 * damage. The process-wide store is touched only in forked children, which set the main bundle
 * path before they first ask for it. The installed clock is shared by the process as well, so the
 * case that replaces it puts it back at its end.
 */
#include "Platform/Foundation/QRV_UserDefaults.h"

#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/ForkedRun.h"
#include "support/TestLogCapture.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <thread>
#include <vector>

namespace {

// A file that cannot be opened reads as empty, just as an empty file does, so where existence
// matters it is checked separately.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Puts bytes in the file without the store's help. The QFile closes on return, so whoever reads
// next sees all of them.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// GoogleTest makes a new fixture for each test, so each starts with an empty folder. The nested
// folders do not exist yet: a store's first write has to create them, and a test that writes the
// file itself must make them first.
class QRV_UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("nested/folder/prefs.plist")); }
};

TEST_F(QRV_UserDefaultsTest, WritesThroughAtOnceAsXml) {
    QRV_UserDefaults store(path());
    // Making a store must not create its file; only a write does.
    EXPECT_FALSE(QFile::exists(path()));
    ASSERT_TRUE(store.setObject(QRV::number(3), QStringLiteral("QRV Launcher Mode")));

    // The folder was made, the file is XML, readable by the user only.
    const QByteArray bytes = readAll(path());
    EXPECT_TRUE(bytes.startsWith("<?xml")) << bytes.constData();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions; 0600 is read and
    // write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second store over the same file sees the value, both a new one and one that was already open.
    QRV_UserDefaults open(path());
    EXPECT_TRUE(QRV::equal(open.objectForKey(QStringLiteral("QRV Launcher Mode")), QRV::number(3)));
    ASSERT_TRUE(store.setObject(QStringLiteral("beta"), QStringLiteral("QRV Resource Branch")));
    // This store had already read the file before the other one wrote, so it must notice the
    // change without a call to reload().
    EXPECT_EQ(open.objectForKey(QStringLiteral("QRV Resource Branch")).toString(), QStringLiteral("beta"));
    QRV_UserDefaults fresh(path());
    EXPECT_EQ(fresh.dictionaryRepresentation().size(), 2);

    // Writes from the second store are not lost by the first one's next write.
    ASSERT_TRUE(open.setObject(true, QStringLiteral("Kelvaro-Debug")));
    // The first store writes after the second added a key. It has to merge its change into what is
    // on disk now; writing out only what it remembered would drop "Kelvaro-Debug".
    ASSERT_TRUE(store.setObject(QRV::number(7), QStringLiteral("QRV Launcher Mode")));
    const QVariantMap onDisk = QRV_PropertyList::readFile(path()).toMap();
    EXPECT_TRUE(QRV::equal(onDisk.value(QStringLiteral("Kelvaro-Debug")), true));
    EXPECT_TRUE(QRV::equal(onDisk.value(QStringLiteral("QRV Launcher Mode")), QRV::number(7)));
}

TEST_F(QRV_UserDefaultsTest, RemovalFallsBackToTheDefault) {
    const QVariantMap defaults{{QStringLiteral("QRV Launcher Mode"), QRV::number(2)}};
    QRV_UserDefaults store(path(), defaults);
    EXPECT_TRUE(QRV::equal(store.objectForKey(QStringLiteral("QRV Launcher Mode")), QRV::number(2)));
    // objectForKey() falls back to the defaults, while persistentObjectForKey() and hasUserValue()
    // look only at what was set. That is how a caller tells a default of 2 from a 2 the user
    // chose.
    EXPECT_FALSE(store.persistentObjectForKey(QStringLiteral("QRV Launcher Mode")).isValid());
    EXPECT_FALSE(store.hasUserValue(QStringLiteral("QRV Launcher Mode")));

    ASSERT_TRUE(store.setObject(QRV::number(6), QStringLiteral("QRV Launcher Mode")));
    EXPECT_TRUE(QRV::equal(store.objectForKey(QStringLiteral("QRV Launcher Mode")), QRV::number(6)));
    EXPECT_TRUE(store.hasUserValue(QStringLiteral("QRV Launcher Mode")));

    ASSERT_TRUE(store.removeObject(QStringLiteral("QRV Launcher Mode")));
    EXPECT_TRUE(QRV::equal(store.objectForKey(QStringLiteral("QRV Launcher Mode")), QRV::number(2)));
    EXPECT_FALSE(store.persistentObjectForKey(QStringLiteral("QRV Launcher Mode")).isValid());
    // Removal takes the key out of the file instead of writing the default there, so the default
    // stays in charge of the value.
    EXPECT_FALSE(QRV_PropertyList::readFile(path()).toMap().contains(QStringLiteral("QRV Launcher Mode")));

    // Setting an absent value is a removal too; a key neither set nor defaulted is absent.
    ASSERT_TRUE(store.setObject(QStringLiteral("x"), QStringLiteral("Other")));
    ASSERT_TRUE(store.setObject(QVariant(), QStringLiteral("Other")));
    EXPECT_FALSE(store.objectForKey(QStringLiteral("Other")).isValid());
}

// The files beside the preferences whose names begin with the prefix.
QStringList filesBeginning(const QString& folder, const QString& prefix) {
    // Hidden is needed because the temporary files' names begin with a dot. Sorting by name lets a
    // caller compare the list with a fixed one.
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name);
}

TEST_F(QRV_UserDefaultsTest, UnreadableFilesReadAsEmptyAndAreSetAsideBeforeTheFirstWrite) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    // The date of the name set aside is the clock's, in local time.
    auto clock =
        std::make_shared<QRV_ManualClock>(QDateTime(QDate(2024, 3, 5), QTime(13, 2, 11), Qt::LocalTime));
    QRV_Clock::install(clock);
    // The clock's 5 March 2024, 13:02:11 becomes 20240305-130211.
    const QString aside = path() + QStringLiteral(".damaged-20240305-130211");
    // The array is a well-formed property list, but its top level is not a dictionary, so it
    // counts as unreadable too. So does a file of no bytes.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"garbage", QByteArray("this is not a property list \x01\x02")},
        {"truncated XML", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>")},
        {"an array", QRV_PropertyList::toData(QVariantList{1, 2}, QRV_PropertyList::Format::XML)},
        {"empty file", QByteArray()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The clock stands still, so every case expects the same name. A file left by the case
        // before would occupy it and push this one to a numbered name.
        for (const QString& old :
             filesBeginning(QFileInfo(path()).path(), QStringLiteral("prefs.plist.damaged")))
            QFile::remove(QFileInfo(path()).path() + QLatin1Char('/') + old);
        writeRaw(path(), bytes);
        // The capture starts before the store is made, so an error logged while constructing is
        // counted as well.
        TestLogCapture log;
        QRV_UserDefaults store(path(), QVariantMap{{QStringLiteral("k"), QStringLiteral("default")}});
        EXPECT_TRUE(store.dictionaryRepresentation().isEmpty());
        EXPECT_EQ(store.objectForKey(QStringLiteral("k")).toString(), QStringLiteral("default"));
        // Reported once, however often it is read.
        EXPECT_EQ(log.messages(QRV_Log_Error).size(), 1) << log.messages().join('\n').toStdString();
        // Reading alone changes nothing on disk.
        EXPECT_EQ(readAll(path()), bytes);
        EXPECT_FALSE(QFile::exists(aside));

        // The store stays usable: the first write sets the damaged file aside, then writes a good one.
        ASSERT_TRUE(store.setObject(QStringLiteral("mine"), QStringLiteral("k")));
        EXPECT_TRUE(QFile::exists(aside));
        EXPECT_EQ(readAll(aside), bytes);
        EXPECT_EQ(QRV_PropertyList::readFile(path()).toMap(),
                  (QVariantMap{{QStringLiteral("k"), QStringLiteral("mine")}}));
        EXPECT_EQ(log.count(QStringLiteral("were set aside as \"%1\"").arg(aside)), 1);
        // Later writes leave the set-aside file alone.
        ASSERT_TRUE(store.setObject(QStringLiteral("more"), QStringLiteral("k2")));
        EXPECT_EQ(filesBeginning(QFileInfo(path()).path(), QStringLiteral("prefs.plist.damaged")).size(), 1);
    }

    // A second damaged file within the same second is not written over the first one.
    writeRaw(path(), "<<< second");
    // The clock still gives the same second, so the plain name is taken by the last case's file
    // and this one gets "-2" behind it.
    QRV_UserDefaults again(path());
    ASSERT_TRUE(again.setObject(QRV::number(1), QStringLiteral("x")));
    EXPECT_TRUE(QFile::exists(aside)); // the last case's, kept
    EXPECT_EQ(readAll(aside + QStringLiteral("-2")), QByteArray("<<< second"));
    // Without this the stopped clock would go on serving the tests that follow in the same
    // process.
    QRV_Clock::install(nullptr);
}

TEST_F(QRV_UserDefaultsTest, TemporaryFilesOfInterruptedWritesAreRemoved) {
    const QString folder = QFileInfo(path()).absolutePath();
    QDir().mkpath(folder);
    // Makes a leftover file and, if asked, dates its access and modification times an hour back,
    // so that it looks abandoned without the test having to wait.
    auto make = [&](const QString& name, bool old) {
        const QString file = folder + QLatin1Char('/') + name;
        writeRaw(file, QByteArray(4096, 'x'));
        if (old) {
            const struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        }
        return file;
    };
    // Only this one meets all the conditions for removal: the store's own file name between dots,
    // six letters or digits after it, old, and locked by nobody. Each of the others fails one of
    // them.
    const QString stale = make(QStringLiteral(".prefs.plist.Ab12Cd"), true);
    const QString fresh =
        make(QStringLiteral(".prefs.plist.Fr35hX"), false); // a writer may be about to lock it
    const QString busy = make(QStringLiteral(".prefs.plist.Busy01"), true);      // a writer still at work
    const QString other = make(QStringLiteral(".prefs.plist.old-copy"), true);   // not a name of ours
    const QString otherFile = make(QStringLiteral(".other.plist.Ab12Cd"), true); // another file's
    const int busyFd = ::open(QFile::encodeName(busy).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busyFd, 0);
    // The lock stands for a writer still at work. flock() locks belong to the open file, not to
    // the process, so the store meets this one as a foreign lock although both are in one process.
    ASSERT_EQ(::flock(busyFd, LOCK_EX), 0);

    // Making the store is enough to clear leftovers; no read or write is needed.
    QRV_UserDefaults store(path());
    EXPECT_FALSE(QFile::exists(stale));
    for (const QString& kept : {fresh, busy, other, otherFile})
        EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
    ::close(busyFd);

    // A write of the store itself leaves nothing behind.
    ASSERT_TRUE(store.setObject(QRV::number(1), QStringLiteral("a")));
    // Busy01 is unlocked by now and still old, yet it stays: this write does not sweep the folder
    // again. The other file's leftover does not begin with the prefix, so it is not in the list.
    EXPECT_EQ(filesBeginning(folder, QStringLiteral(".prefs.plist.")),
              (QStringList{QStringLiteral(".prefs.plist.Busy01"), QStringLiteral(".prefs.plist.Fr35hX"),
                           QStringLiteral(".prefs.plist.old-copy")}));
}

TEST_F(QRV_UserDefaultsTest, HandEditedFileIsTakenOnReload) {
    QRV_UserDefaults store(path());
    ASSERT_TRUE(store.setObject(QStringLiteral("before"), QStringLiteral("a")));
    ASSERT_TRUE(QRV_PropertyList::writeFile(path(), QVariantMap{{QStringLiteral("a"), QStringLiteral("edited")}}));
    store.reload();
    EXPECT_EQ(store.objectForKey(QStringLiteral("a")).toString(), QStringLiteral("edited"));
    // A file that turns bad later reads as empty, and the store goes on.
    writeRaw(path(), "<<<");
    // The values read earlier must go as well. Keeping "edited" would show the caller something
    // the file no longer says.
    store.reload();
    EXPECT_FALSE(store.objectForKey(QStringLiteral("a")).isValid());
}

TEST_F(QRV_UserDefaultsTest, ValuesThatCannotBeSavedAreRefused) {
    QRV_UserDefaults store(path());
    ASSERT_TRUE(store.setObject(QStringLiteral("kept"), QStringLiteral("a")));
    const QByteArray before = readAll(path());
    class Thing : public QRV_Object {};
    // A null, an object with no property list form, and a null one level down in a dictionary: the
    // check has to look inside containers, not only at the value itself.
    for (const QVariant& bad : {QRV::null(), QRV::wrap(std::make_shared<Thing>()),
                                QVariant(QVariantMap{{QStringLiteral("x"), QRV::null()}})}) {
        EXPECT_FALSE(store.setObject(bad, QStringLiteral("b")));
        EXPECT_FALSE(store.objectForKey(QStringLiteral("b")).isValid());
    }
    // A refused value must not touch the file at all, so the bytes are compared, not just the
    // keys.
    EXPECT_EQ(readAll(path()), before);
    // Later writes still work: nothing unsavable stayed behind in the store.
    EXPECT_TRUE(store.setObject(QRV::number(1), QStringLiteral("c")));
}

TEST_F(QRV_UserDefaultsTest, AFailedWriteIsReported) {
    // The folder is a file: the store cannot write and says so, but keeps the value for this run.
    QDir().mkpath(dir.path());
    // A regular file where a folder is needed stops the write for any user, while a folder without
    // write permission would not stop root.
    writeRaw(dir.filePath(QStringLiteral("blocked")), "x");
    QRV_UserDefaults store(dir.filePath(QStringLiteral("blocked/prefs.plist")));
    // False means the value was not saved, not that it was ignored: the next line still finds it.
    EXPECT_FALSE(store.setObject(QRV::number(1), QStringLiteral("a")));
    EXPECT_TRUE(QRV::equal(store.objectForKey(QStringLiteral("a")), QRV::number(1)));
}

TEST_F(QRV_UserDefaultsTest, ConcurrentWritersLoseNothing) {
    QRV_UserDefaults store(path());
    std::vector<std::thread> threads;
    // Four threads with 25 keys each make 100 different keys, t0-0 to t3-24, through one shared
    // store. Each also reads between its writes, so reading is tried against writing too.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 25; ++i) {
                store.setObject(QRV::number(i), QStringLiteral("t%1-%2").arg(t).arg(i));
                (void)store.objectForKey(QStringLiteral("t0-0"));
            }
        });
    for (auto& t : threads) t.join();
    // A new store reads the file, so this counts what reached the disk and not what the shared
    // store remembers.
    EXPECT_EQ(QRV_UserDefaults(path()).dictionaryRepresentation().size(), 100);
}

// The process-wide store is made once per process: each case runs in a fresh child.
void expectInChild(const std::function<void()>& body) {
    const ForkedRun run = ForkedRun::run(body);
    EXPECT_TRUE(run.exited && run.exitCode == 0) << "child: exit " << run.exitCode << " signal " << run.signal
                                                  << "\n" << run.standardError.constData();
}

// Ends the child with status 3, which expectInChild() reports as a failure along with the printed
// condition. _exit() skips the exit handlers and static destructors inherited from the parent, but
// also the flushing of stdio, hence the fflush() before it.
#define CHILD_CHECK(condition)                                                       \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::fprintf(stderr, "failed: %s (line %d)\n", #condition, __LINE__);    \
            std::fflush(stderr);                                                     \
            ::_exit(3);                                                              \
        }                                                                            \
    } while (0)

QString configHome() { return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")); }

TEST(QRV_UserDefaultsStandard, UsesTheBundleIdentifierAndItsDefaults) {
    QTemporaryDir bundleDir;
    const QString bundle = bundleDir.filePath(QStringLiteral("Test.app"));
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents")));
    // The identifier gives the preferences file its name, and the inner dictionary supplies the
    // defaults that the store falls back to.
    const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.prefs-test")},
                           {QStringLiteral("QRV Preferences Defaults"),
                            QVariantMap{{QStringLiteral("QRV Launcher Mode"), QRV::number(2)}}}};
    ASSERT_TRUE(QRV_PropertyList::writeFile(bundle + QStringLiteral("/Contents/Info.plist"), info));
    const QString expected = configHome() + QStringLiteral("/org.example.prefs-test.plist");
    expectInChild([&] {
        // This must come before the first call of standard(), which makes the store; a path set
        // later would not change the file it uses.
        QRV_Bundle::setMainBundlePath(bundle);
        QRV_UserDefaults& standard = QRV_UserDefaults::standard();
        CHILD_CHECK(standard.filePath() == expected);
        CHILD_CHECK(&standard == &QRV_UserDefaults::standard());
        CHILD_CHECK(QRV::equal(standard.objectForKey(QStringLiteral("QRV Launcher Mode")), QRV::number(2)));
        CHILD_CHECK(standard.setObject(QRV::number(4), QStringLiteral("QRV Launcher Mode")));
        // Reads the file directly, so the 4 is known to be on disk and not only in the store.
        CHILD_CHECK(QRV::equal(QRV_PropertyList::readFile(expected).toMap().value(QStringLiteral("QRV Launcher Mode")),
                               QRV::number(4)));
        CHILD_CHECK(standard.removeObject(QStringLiteral("QRV Launcher Mode")));
        // With the user's 4 removed, the 2 from Info.plist shows again.
        CHILD_CHECK(QRV::equal(standard.objectForKey(QStringLiteral("QRV Launcher Mode")), QRV::number(2)));
    });
    // What the child wrote is on disk for the next process.
    EXPECT_TRUE(QFile::exists(expected));
}

TEST(QRV_UserDefaultsStandard, WithoutABundleIdentifierTheStoreIsAmbrel) {
    expectInChild([] {
        QRV_Bundle::setMainBundlePath(QString());
        CHILD_CHECK(QRV_UserDefaults::standard().filePath() == configHome() + QStringLiteral("/Ambrel.plist"));
    });
}

TEST(QRV_UserDefaultsStandard, AGarbageFileIsNotFatal) {
    const QString file = configHome() + QStringLiteral("/Ambrel.plist");
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Written before the child starts, so the shared store meets the garbage the first time it
    // reads. The file has the name used when there is no bundle identifier, as in the test above.
    writeRaw(file, "\xff\xfe garbage");
    expectInChild([] {
        QRV_Bundle::setMainBundlePath(QString());
        // No defaults exist for this key, so an unreadable file must give an absent value and not
        // a crash.
        CHILD_CHECK(!QRV_UserDefaults::standard().objectForKey(QStringLiteral("Kelvaro-Logging")).isValid());
        CHILD_CHECK(QRV_UserDefaults::standard().setObject(QRV::number(1), QStringLiteral("Kelvaro-Logging")));
    });
    // The child did nothing after setObject() to flush the store, so finding the value here shows
    // that the call itself wrote it.
    EXPECT_TRUE(QRV::equal(QRV_PropertyList::readFile(file).toMap().value(QStringLiteral("Kelvaro-Logging")),
                           QRV::number(1)));
}

} // namespace
