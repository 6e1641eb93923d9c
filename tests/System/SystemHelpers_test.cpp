// System helpers: safe names, removing and listing folders, property-list files, users, authorization,
// comparisons, unique IDs, the tracking judge, the browser and result-code names.
#include "AT/QRV_Framework_Modem.h"
#include "Text/QRV_Framework_CompareDict.h"
#include "Core/QRV_Framework_Files.h"
#include "Modules/QRV_Framework_IsCGMI.h"
#include "Core/QRV_Framework_KernelErrorString.h"
#include "System/QRV_Framework_LaunchBrowser.h"
#include "System/QRV_Framework_SavePrivileged.h"
#include "HTTP/QRV_Framework_UQETracker_OKChecker.h"
#include "Core/QRV_Framework_UniqueID.h"
#include "Core/QRV_Framework_Users.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "support/TestFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// Checks a set of independent helpers, mostly with tables of inputs and expected answers and with
// real files in temporary folders. Tests that need the system replace it with controllable parts:
// a manual clock, environment variables, files under the test's platform root and a recorded list
// of opened pages. Those parts are shared by the whole process, so the tests put the clock, the
// variables and the written file back when they finish. A failed ASSERT leaves its test early and
// skips the cleanup that follows it.
TEST(CheckSafeFilename, AcceptsSafeComponentsOnly) {
    struct Case {
        const char* name;
        bool allowFolders;
        bool expected;
    };
    // With folders allowed, each part between slashes must be a safe name by itself. That is why
    // "/a", "a/" and "a//b" fail: each contains an empty part. Letters, digits, spaces, dots,
    // underscores and hyphens pass; the last case fails on a letter outside ASCII.
    const Case cases[] = {
        {"Installed.plist", false, true},
        {"Installed.plist", true, true},
        {"a/b", false, false},
        {"a/b", true, true},
        {"My File_1.2-x/Sub Dir 9", true, true},
        {"../x", true, false},
        {"../x", false, false},
        {"x/..", true, false},
        {"a/./b", true, false},
        {"/a", true, false},
        {"a/", true, false},
        {"a//b", true, false},
        {"", false, false},
        {"", true, false},
        {".", false, false},
        {"..", false, false},
        {"...", false, true},   // three dots are just a name
        {"a\\b", false, false},
        {"a:b", false, false},
        {"x\ny", false, false},
        {"na\xc3\xafve", false, false},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message; some names appear twice and differ only in the
        // folder flag.
        SCOPED_TRACE(QString::fromUtf8(c.name).toStdString() + (c.allowFolders ? " (folders)" : ""));
        EXPECT_EQ(QRV_Framework_CheckSafeFilename(QString::fromUtf8(c.name), c.allowFolders), c.expected);
    }
}

// Every test gets its own temporary folder, which QTemporaryDir deletes along with its contents at
// the end.
class FolderHelpers : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }
    QTemporaryDir dir;
};

TEST_F(FolderHelpers, RemoveDirectoryRemovesTreesButNotWhatLinksPointTo) {
    QDir(dir.path()).mkpath("tree/sub/deeper");
    QDir(dir.path()).mkpath("outside");
    writeTestFile(path("tree/file"), "x");
    writeTestFile(path("tree/sub/deeper/file"), "y");
    writeTestFile(path("outside/keep"), "z");
    // QFile::link takes the target first and the name of the new link second.
    ASSERT_TRUE(QFile::link(path("outside"), path("tree/sub/link-to-folder")));
    ASSERT_TRUE(QFile::link(path("outside/keep"), path("tree/link-to-file")));

    EXPECT_TRUE(QRV_Framework_RemoveDirectory(path("tree")));
    EXPECT_FALSE(QFileInfo::exists(path("tree")));
    // Following either link while deleting would have taken this file along, so its survival shows
    // that links are removed as links.
    EXPECT_TRUE(QFileInfo::exists(path("outside/keep")));
}

TEST_F(FolderHelpers, RemoveDirectoryOfLinksFilesAndMissingPaths) {
    QDir(dir.path()).mkpath("target");
    writeTestFile(path("target/keep"), "z");
    ASSERT_TRUE(QFile::link(path("target"), path("link")));
    EXPECT_TRUE(QRV_Framework_RemoveDirectory(path("link")));   // the link goes, not the folder
    // QFileInfo::exists follows links and would also be false for a link whose target is gone;
    // isSymLink looks at the link itself.
    EXPECT_FALSE(QFileInfo(path("link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(path("target/keep")));

    writeTestFile(path("plain"), "p");
    EXPECT_TRUE(QRV_Framework_RemoveDirectory(path("plain")));
    EXPECT_FALSE(QFileInfo::exists(path("plain")));

    // A path that is already absent counts as success, since nothing is left to remove. A null or
    // empty path is refused instead of being treated as absent.
    EXPECT_TRUE(QRV_Framework_RemoveDirectory(path("never-existed")));
    EXPECT_FALSE(QRV_Framework_RemoveDirectory(QString()));
    EXPECT_FALSE(QRV_Framework_RemoveDirectory(""));
    // A path through a plain file cannot even be examined.
    writeTestFile(path("file"), "f");
    // The system reports "not a directory" here and not "no such file", so this is a failure and
    // not the harmless missing case above.
    EXPECT_FALSE(QRV_Framework_RemoveDirectory(path("file/inside")));
}

TEST_F(FolderHelpers, ReadDirListsRegularFilesWithLinksFollowed) {
    QDir(dir.path()).mkpath("folder/sub");
    writeTestFile(path("folder/a.plist"), "a");
    writeTestFile(path("folder/b"), "b");
    ASSERT_TRUE(QFile::link(path("folder/a.plist"), path("folder/link-to-file")));
    ASSERT_TRUE(QFile::link(path("folder/sub"), path("folder/link-to-folder")));
    // A link counts as what it leads to: the one to a file is listed, while the one to a folder
    // and this one, which leads nowhere, are left out.
    ASSERT_TRUE(QFile::link(path("folder/missing"), path("folder/dangling")));

    const auto files = QRV_Framework_ReadDir(path("folder"));
    ASSERT_TRUE(files.has_value());
    // Sorted so that the check does not depend on the order in which the folder is read.
    QStringList sorted = *files;
    sorted.sort();
    // Entries are full paths, and a link is listed under its own name, not its target's.
    EXPECT_EQ(sorted, QStringList({path("folder/a.plist"), path("folder/b"), path("folder/link-to-file")}));

    EXPECT_FALSE(QRV_Framework_ReadDir(path("no-such-folder")).has_value());
    EXPECT_FALSE(QRV_Framework_ReadDir(path("folder/b")).has_value());   // a file is no folder
    // An empty folder gives an empty list; having no value is kept for a folder that cannot be
    // read.
    const auto empty = QRV_Framework_ReadDir(path("folder/sub"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

TEST_F(FolderHelpers, WritePListReplacesTheFileWholeOrNotAtAll) {
    const QString file = path("Profiles");
    // Mixes an integer, a text and a real number, so the round trip also covers a list with
    // different kinds of values.
    const QVariantMap first{{"Name", "One"}, {"List", QVariantList{1, "two", 3.5}}};
    ASSERT_TRUE(QRV_Framework_WritePList(first, file));
    EXPECT_TRUE(QRV::equal(QRV_PropertyList::readFile(file), first));
    EXPECT_TRUE(QRV_Framework_CreatePList(first)->startsWith("<?xml"));

    const QVariantMap second{{"Name", "Two"}};
    ASSERT_TRUE(QRV_Framework_WritePList(second, file));
    // The "List" key of the first dictionary must be gone: writing replaces the content and does
    // not merge it.
    EXPECT_TRUE(QRV::equal(QRV_PropertyList::readFile(file), second));

    // A value that is no property list is refused, and the old file stays as it was.
    const QVariantMap bad{{"Object", QRV::fromObject(std::make_shared<QRV_Object>())}};
    EXPECT_FALSE(QRV_Framework_CreatePList(bad).has_value());
    EXPECT_FALSE(QRV_Framework_WritePList(bad, file));
    EXPECT_TRUE(QRV::equal(QRV_PropertyList::readFile(file), second));

    // The parent folder is not created on demand; the write fails.
    EXPECT_FALSE(QRV_Framework_WritePList(second, path("missing-folder/file")));
    // Hidden files are included so that a temporary file with a leading dot would be noticed as
    // well.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Profiles"}));   // no leftovers
}

TEST(SavePrivileged, RequestCarriesBytesOrTheXMLPropertyList) {
    // The length is given because the data starts with a zero byte; without it QByteArray would
    // stop there and be empty.
    const auto raw = _QRV_Framework_SavePrivileged_Request(QByteArray("\x00\x01raw", 5), "Installed.plist");
    ASSERT_TRUE(raw.has_value());
    EXPECT_TRUE(QRV::equal(*raw, QVariantMap{{"Command", "Save Data"},
                                             {"Filename", "Installed.plist"},
                                             {"Data", QByteArray("\x00\x01raw", 5)}}));

    const QVariantMap record{{"Version", 3}, {"Users", QVariantList{"alice"}}};
    const auto plist = _QRV_Framework_SavePrivileged_Request(record, "Installed.plist");
    ASSERT_TRUE(plist.has_value());
    // Bytes travel unchanged, while any other value is first turned into an XML property list.
    // Reading it back has to give the same record.
    const QByteArray data = plist->value("Data").toByteArray();
    EXPECT_TRUE(data.startsWith("<?xml"));
    EXPECT_TRUE(QRV::equal(QRV_PropertyList::fromData(data), record));

    // An object is neither bytes nor a property list, so no request is built, and the call that
    // would send it returns false.
    EXPECT_FALSE(_QRV_Framework_SavePrivileged_Request(QRV::fromObject(std::make_shared<QRV_Object>()), "x"));
    EXPECT_FALSE(QRV_Framework_SavePrivileged(QRV::fromObject(std::make_shared<QRV_Object>()), "x"));
}

TEST(SavePrivileged, OnlyAReportedFailureIsAFailure) {
    // A reply without "Failed" counts as success; only the key with a true value means failure.
    EXPECT_TRUE(_QRV_Framework_SavePrivileged_Succeeded(QVariantMap()));
    EXPECT_TRUE(_QRV_Framework_SavePrivileged_Succeeded(QVariantMap{{"Failed", false}}));
    EXPECT_FALSE(_QRV_Framework_SavePrivileged_Succeeded(QVariantMap{{"Failed", true}}));
}

TEST(ListUsers, RealUsersFollowLoginDefsAndNoPasswordIsListed) {
    const auto all = QRV_Framework_ListUsers(true);
    ASSERT_TRUE(all.has_value());
    bool sawRoot = false;
    for (const QVariantMap& user : *all) {
        EXPECT_FALSE(user.contains("password"));
        EXPECT_TRUE(user.contains("name") && user.contains("uid") && user.contains("dir"));
        // User IDs are stored as text, hence the comparison with "0".
        if (user.value("uid").toString() == "0") sawRoot = user.value("name").toString() == "root";
    }
    EXPECT_TRUE(sawRoot);

    auto uids = [](const QList<QVariantMap>& users) {
        QList<qint64> list;
        for (const QVariantMap& u : users) list << u.value("uid").toString().toLongLong();
        return list;
    };
    // Without login.defs: 1000 to 60000, so neither root nor "nobody" (65534). The file is written under
    // the test's own platform root, never the machine's.
    if (qEnvironmentVariableIsEmpty("QRV_PLATFORM_ROOT")) GTEST_SKIP() << "needs QRV_PLATFORM_ROOT (tests/run-test)";
    const QString defs = QRV_SystemPath("/etc/login.defs");
    // A file left by an earlier run would replace the default range.
    QFile::remove(defs);
    for (qint64 uid : uids(*QRV_Framework_ListUsers(false))) EXPECT_TRUE(uid >= 1000 && uid <= 60000) << uid;

    QDir().mkpath(QFileInfo(defs).path());
    // Covers a comment that mentions UID_MIN, a tab and several spaces as separators, and an
    // unrelated key. The resulting range is 0 to 0, and since both ends are included, root is the
    // one user left.
    writeTestFile(defs, "# comment UID_MIN 5\nUID_MIN\t0\nUID_MAX   0\nGID_MIN 100\n");
    const QList<qint64> rootOnly = uids(*QRV_Framework_ListUsers(false));
    EXPECT_EQ(rootOnly, QList<qint64>({0}));
    QFile::remove(defs);
}

TEST(Authorize, FollowsTheSecurityService) {
    // A value inherited from the environment could deny the first request.
    qunsetenv("QRV_SIM_SECURITY_DENY");
    const auto granted = QRV_Framework_Authorize();
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->subject().pid, getpid());

    qputenv("QRV_SIM_SECURITY_DENY", "system.privilege.admin");
    // The earlier grant is still held, yet the new request is refused, so each call asks the
    // service again.
    EXPECT_FALSE(QRV_Framework_Authorize());
    qputenv("QRV_SIM_SECURITY_DENY", "system.privilege.network");
    // Denying a different right has no effect; the admin right is the one that decides.
    EXPECT_TRUE(QRV_Framework_Authorize());
    qunsetenv("QRV_SIM_SECURITY_DENY");
}

TEST(CompareDict, DeepEqualityRespectsKinds) {
    struct Case {
        const char* what;
        QVariantMap a, b;
        bool identical;
    };
    const QVariantMap nested{{"a", QVariantMap{{"b", 1}}}};
    // Numbers are compared by value, so 1 equals 1.0, but a number never equals a text with the
    // same digits. Lists must agree in order as well.
    const Case cases[] = {
        {"equal nested copy", nested, QVariantMap{{"a", QVariantMap{{"b", 1}}}}, true},
        {"extra key in the second", nested, QVariantMap{{"a", QVariantMap{{"b", 1}}}, {"c", 2}}, false},
        {"extra key in the first", QVariantMap{{"a", 1}, {"c", 2}}, QVariantMap{{"a", 1}}, false},
        {"number and string", QVariantMap{{"k", 1}}, QVariantMap{{"k", "1"}}, false},
        {"integer and real", QVariantMap{{"k", 1}}, QVariantMap{{"k", 1.0}}, true},
        {"deep difference", nested, QVariantMap{{"a", QVariantMap{{"b", 2}}}}, false},
        {"array order", QVariantMap{{"k", QVariantList{1, 2}}}, QVariantMap{{"k", QVariantList{2, 1}}}, false},
        {"empty", QVariantMap(), QVariantMap(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QRV_Framework_IdenticalDictionaries(c.a, c.b), c.identical);
        // Swapping the sides must not change the answer; a comparison that walks only one
        // dictionary's keys would miss an extra key in the other.
        EXPECT_EQ(QRV_Framework_IdenticalDictionaries(c.b, c.a), c.identical);
    }
}

TEST(CompareDict, SameObjectTreatsAbsenceAsAValue) {
    EXPECT_TRUE(QRV_Framework_SameObject(QVariant(), QVariant()));
    // An empty text is a value and so differs from an absent one, whichever side it is on.
    EXPECT_FALSE(QRV_Framework_SameObject(QVariant(), QString("")));
    EXPECT_FALSE(QRV_Framework_SameObject(QString(""), QVariant()));
    EXPECT_TRUE(QRV_Framework_SameObject(QString("Profile 1"), QString("Profile 1")));
    EXPECT_FALSE(QRV_Framework_SameObject(1, QString("1")));
    EXPECT_TRUE(QRV_Framework_SameObject(QRV::null(), QRV::null()));
}

TEST(UniqueID, StrictlyIncreasingEvenWhenTheClockStandsOrGoesBack) {
    const QDateTime start(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC);   // later than any ID already handed out
    auto clock = std::make_shared<QRV_ManualClock>(start);
    QRV_Clock::install(clock);
    // IDs count microseconds while the clock gives milliseconds, hence the factor 1000. The number
    // is written as 16 hex digits, padded with zeros.
    const quint64 micro = quint64(start.toMSecsSinceEpoch()) * 1000;

    EXPECT_EQ(QRV_Framework_UniqueID("Modem"), QStringLiteral("Modem %1").arg(micro, 16, 16, QLatin1Char('0')));
    // The clock has not moved, so the ID is the last one plus 1. The prefix does not matter: all
    // names share one sequence.
    EXPECT_EQ(QRV_Framework_UniqueID(), QStringLiteral("%1").arg(micro + 1, 16, 16, QLatin1Char('0')));
    clock->setWallClock(start.addSecs(-3600));
    // An hour back in time changes nothing; the sequence goes on to micro + 2.
    EXPECT_EQ(QRV_Framework_UniqueID("WLAN"), QStringLiteral("WLAN %1").arg(micro + 2, 16, 16, QLatin1Char('0')));
    clock->advance(5);   // a later time wins again only once it passes the last ID
    clock->setWallClock(start.addMSecs(5));
    // 5 ms are 5000 microseconds, which is beyond the last micro + 2, so the clock's time is used
    // again.
    EXPECT_EQ(QRV_Framework_UniqueID(), QStringLiteral("%1").arg(micro + 5000, 16, 16, QLatin1Char('0')));
    QRV_Clock::install(nullptr);
}

TEST(UQETrackerOKChecker, AcceptsOnlyAnAnswerBeginningWithOK) {
    // Only the first two bytes count, and they must be capitals: "OKAY" passes, while "ok" and "
    // OK" do not.
    const std::pair<QByteArray, bool> cases[] = {
        {"OK", true}, {"OK\nmore", true}, {"OKAY", true}, {"O", false},
        {"ok", false}, {"", false}, {" OK", false}, {"<html>404</html>", false},
    };
    for (const auto& [body, accepted] : cases) {
        SCOPED_TRACE(body.toStdString());
        const QVariantMap entry{{"Result", body}, {"Params", "id=1&r=5"}};
        EXPECT_EQ(QRV_Framework_UQETracker_OKChecker::QRV_Framework_UQETracker_SentEntry(entry, "Update Tracking 7"),
                  accepted);
    }
}

TEST(LaunchBrowser, OpensOnlyWebLinks) {
    QRV_PlatformUI::simClearOpenedURLs();
    EXPECT_TRUE(QRV_Framework_Launch_Browser(QUrl("http://example.com/offer?id=1")));
    EXPECT_TRUE(QRV_Framework_Launch_Browser(QUrl("HTTPS://Example.com/")));
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@example.com",
                                "ftp://example.com/x", "http://", "not a url at all"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(QRV_Framework_Launch_Browser(QUrl(refused)));
    }
    EXPECT_TRUE(QRV_Framework_Launch_Browser());   // the default browser without a page
    const QList<QUrl> opened = QRV_PlatformUI::simOpenedURLs();
    // Two links and the call without a page make three; the refused ones left no record. The
    // assertion also protects the indexing below.
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0], QUrl("http://example.com/offer?id=1"));
    // QUrl turns the scheme into lower case, so "HTTPS" is accepted and recorded as "https".
    EXPECT_EQ(opened[1].scheme(), "https");
    EXPECT_TRUE(opened[2].isEmpty());
}

TEST(IsCGMI, ComparesTheModemsManufacturerExactly) {
    const auto modem = std::make_shared<QRV_Framework_Storage>("0000000a", QVariantMap{{"QRV CGMI", "huawei"}});
    // The manufacturer is stored as a number here; it must not be converted to text and then match
    // "7".
    const auto other = std::make_shared<QRV_Framework_Storage>("0000000b", QVariantMap{{"QRV CGMI", 7}});
    const auto unknown = std::make_shared<QRV_Framework_Storage>("0000000c");
    EXPECT_TRUE(QRV_Framework_IsCGMI(modem, "huawei"));
    EXPECT_FALSE(QRV_Framework_IsCGMI(modem, "Huawei"));
    EXPECT_FALSE(QRV_Framework_IsCGMI(modem, "huawei "));
    EXPECT_FALSE(QRV_Framework_IsCGMI(other, "7"));   // not a text
    EXPECT_FALSE(QRV_Framework_IsCGMI(unknown, "huawei"));

    // Without a node: the calling thread's current modem, and NO when it has none.
    std::thread([&] {
        EXPECT_FALSE(QRV_Framework_IsCGMI(nullptr, "huawei"));
        QRV_Framework_SetModem(modem);
        EXPECT_TRUE(QRV_Framework_IsCGMI(nullptr, "huawei"));
        QRV_Framework_SetModem(nullptr);
    }).join();
}

TEST(KernelErrorString, NamesKnownCodesAndFormatsOthers) {
    // A code without a name comes out as 0x and eight lower-case hex digits, padded with zeros: 1
    // becomes 0x00000001.
    const std::pair<quint32, const char*> cases[] = {
        {0, "kIOReturnSuccess"},
        {0xE00002BE, "kIOReturnNoResources"},
        {0xE00002C0, "kIOReturnNoDevice"},
        {0xE00002C5, "kIOReturnExclusiveAccess"},
        {0xE00002CD, "kIOReturnNotOpen"},
        {0xE00002BC, "0xe00002bc"},
        {1, "0x00000001"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(QRV_Framework_KernelErrorString(code), QString(name)) << code;
}

} // namespace
