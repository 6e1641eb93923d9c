// Application information from Info.plist, the system version record, the run modes and the class-table
// walk.
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Project/QRV_Framework_Startup.h"
#include "Core/QRV_Framework_SystemVersion.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdlib>

namespace {

// The smallest set of keys that QRV_Framework_ApplicationInfo_Read accepts; the two name keys are
// left out because they have fallbacks. The cases copy this map and add, replace or remove
// entries. EveryRequiredKeyIsRequired loops over it, so a key added here must be one that Read
// refuses to do without.
QVariantMap requiredKeys() {
    return {{"CFBundleIdentifier", "com.example.info-test"},
            {"QRV Build ID", "1.0 (test)"},
            {"QRV UQE product", qint64(3)},
            {"QRV UQE release", qint64(200)},
            {"QRV Build Time", QDateTime(QDate(2024, 5, 6), QTime(23, 59, 30), Qt::UTC)}};
}

// A bundle folder holding exactly the given Info.plist, made the main bundle.
struct BundleFixture {
    // Owns the bundle on disk, so the files go when the fixture does. The main bundle path is not
    // put back then, which is why a case that needs a bundle sets its own first.
    QTemporaryDir dir;
    explicit BundleFixture(const QVariantMap& info) {
        const QString contents = dir.path() + "/Fixture.app/Contents";
        QDir().mkpath(contents);
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // GoogleTest does not allow that in a constructor.
        EXPECT_TRUE(QRV_PropertyList::writeFile(contents + "/Info.plist", info));
        QRV_Bundle::setMainBundlePath(dir.path() + "/Fixture.app");
    }
};

} // namespace

// A missing name takes the other's value, and with both missing each gets the fixed text. Read
// still answers true in all four rows, so neither name counts as a required key.
TEST(ApplicationInfo, NamesFallBackOnEachOther) {
    struct Case {
        const char* display;
        const char* name;
        const char* expectedDisplay;
        const char* expectedName;
    } cases[] = {
        {"Shown", "Bundle", "Shown", "Bundle"},
        {nullptr, "Bundle", "Bundle", "Bundle"},
        {"Shown", nullptr, "Shown", "Shown"},
        {nullptr, nullptr, "Unknown QRV App", "Unknown QRV App"},
    };
    for (const Case& c : cases) {
        QVariantMap info = requiredKeys();
        // A null pointer leaves the key out of the map altogether, which is not the same as giving
        // it an empty value.
        if (c.display) info.insert("CFBundleDisplayName", c.display);
        if (c.name) info.insert("CFBundleName", c.name);
        QRV_Framework_ApplicationInfoRecord record;
        EXPECT_TRUE(QRV_Framework_ApplicationInfo_Read(info, &record));
        EXPECT_EQ(record.DisplayName, c.expectedDisplay) << (c.display ? c.display : "-") << "/" << (c.name ? c.name : "-");
        EXPECT_EQ(record.BundleName, c.expectedName) << (c.display ? c.display : "-") << "/" << (c.name ? c.name : "-");
    }
}

// Text is read as far as it is numeric: " -7 apples" gives -7 and "none" gives 0, both with ok
// true. A fraction is cut off (41.9 becomes 41) and text too large for 32 bits stops at
// 2147483647. Only a value that is neither number nor text, here a list or an invalid QVariant,
// sets ok to false.
TEST(ApplicationInfo, NumbersMayBeNumbersOrNumericText) {
    struct Case {
        QVariant value;
        bool ok;
        qint32 expected;
    } cases[] = {
        {QVariant("42"), true, 42},
        {QVariant(qint64(42)), true, 42},
        {QVariant(" -7 apples"), true, -7},
        {QVariant("none"), true, 0},
        {QVariant(41.9), true, 41},
        {QVariant("99999999999"), true, 2147483647},
        {QVariant(QVariantList{1}), false, 0},
        {QVariant(), false, 0},
    };
    for (const Case& c : cases) {
        // Starts false, so a row that expects true passes only if the call itself sets it.
        bool ok = false;
        const qint32 value = QRV_Framework_ApplicationInfo_IntValue(c.value, &ok);
        EXPECT_EQ(ok, c.ok) << qPrintable(c.value.toString());
        EXPECT_EQ(value, c.expected) << qPrintable(c.value.toString());
    }

    // The same conversion seen through Read: the text "42" replaces the product number 3, while
    // the release stays at the 200 of the base map.
    QVariantMap info = requiredKeys();
    info.insert("QRV UQE product", "42");
    QRV_Framework_ApplicationInfoRecord record;
    ASSERT_TRUE(QRV_Framework_ApplicationInfo_Read(info, &record));
    EXPECT_EQ(record.ProductNumber, 42);
    EXPECT_EQ(record.ReleaseNumber, 200);
}

// One key is taken out at a time from a fresh copy, so the list of missing keys must hold exactly
// that key and no other.
TEST(ApplicationInfo, EveryRequiredKeyIsRequired) {
    for (const QString& key : requiredKeys().keys()) {
        QVariantMap info = requiredKeys();
        info.remove(key);
        QRV_Framework_ApplicationInfoRecord record;
        QStringList missing;
        EXPECT_FALSE(QRV_Framework_ApplicationInfo_Read(info, &record, &missing)) << qPrintable(key);
        EXPECT_EQ(missing, QStringList{key});
    }
    // A build time given as text is no date.
    QVariantMap info = requiredKeys();
    // Unlike the numbers, the build time is not converted from text, even when the text reads as a
    // date.
    info.insert("QRV Build Time", "2024-05-06");
    QRV_Framework_ApplicationInfoRecord record;
    EXPECT_FALSE(QRV_Framework_ApplicationInfo_Read(info, &record));
}

// Init answers false because the required keys are absent, yet it still fills the global record
// with the names it could find. The display name falls back on the bundle name here too.
TEST(ApplicationInfo, InfoPlistWithOnlyTheBundleName) {
    BundleFixture bundle({{"CFBundleName", "Solo"}});
    EXPECT_FALSE(_QRV_Framework_ApplicationInfo_Init());
    EXPECT_EQ(QRV_Framework_ApplicationInfo.BundleName, "Solo");
    EXPECT_EQ(QRV_Framework_ApplicationInfo.DisplayName, "Solo");
}

TEST(ApplicationInfo, TheBuiltBundleCarriesEveryRequiredKey) {
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    ASSERT_TRUE(_QRV_Framework_ApplicationInfo_Init());
    const auto& info = QRV_Framework_ApplicationInfo;
    EXPECT_EQ(info.BundleIdentifier, "com.orvanthe.ambrel");
    EXPECT_EQ(info.DisplayName, "Ambrel");
    EXPECT_EQ(info.BundleName, "Ambrel");
    EXPECT_FALSE(info.BuildID.isEmpty());
    EXPECT_GT(info.ProductNumber, 0);
    EXPECT_GT(info.ReleaseNumber, 0);
    EXPECT_TRUE(info.BuildTime.isValid());
    // The build may be up to 60 seconds ahead of this clock before the check fails.
    EXPECT_LE(info.BuildTime, QDateTime::currentDateTimeUtc().addSecs(60));
    EXPECT_EQ(QRV_Bundle::infoValue("CFBundleExecutable").toString(), "Ambrel");
    EXPECT_TRUE(QRV::isDictionary(QRV_Bundle::infoValue("QRV Options")));
    EXPECT_TRUE(QRV::isDictionary(QRV_Bundle::infoValue("QRV Preferences Defaults")));
}

TEST(SystemVersion, TakesTheRoadOf107AndNamesTheRealSystem) {
    ASSERT_TRUE(_QRV_Framework_SystemVersion_Init());
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    const auto& version = QRV_Framework_SystemVersion;
    EXPECT_EQ(version.Major, 10u);
    EXPECT_EQ(version.Minor, 7u);
    // The major number sits in the high byte and the minor in the low one: 10 is 0x0A and 7 is
    // 0x07, giving 0x0A07, or 2567. By the same packing 10.4 is 0x0A04, the 2564 of the next
    // check.
    EXPECT_EQ(version.Version, 0x0A07u);
    EXPECT_GT(version.Version, 2564u);   // "later than 10.4"
    // The text names the running kernel's release from uname, not the 10.7 held in the numeric
    // fields.
    EXPECT_EQ(version.VersionString, QString("Linux ") + names.release);
    if (QByteArray(names.machine) == "x86_64") {
        EXPECT_TRUE(version.Is64Bit);
    }
}

// Answers 1 for a 64-bit machine, 0 for a 32-bit one and -1 for a name it does not know, so the
// result must not be used as a plain bool.
TEST(SystemVersion, MachineNames) {
    EXPECT_EQ(QRV_Framework_SystemVersion_BitsOfMachine("x86_64"), 1);
    EXPECT_EQ(QRV_Framework_SystemVersion_BitsOfMachine("aarch64"), 1);
    EXPECT_EQ(QRV_Framework_SystemVersion_BitsOfMachine("i386"), 0);
    EXPECT_EQ(QRV_Framework_SystemVersion_BitsOfMachine("i686"), 0);
    EXPECT_EQ(QRV_Framework_SystemVersion_BitsOfMachine("pdp11"), -1);
}

// --- Run modes ----------------------------------------------------------------------------------------

TEST(RunMode, FollowsTheLaunchCommandAndTheUninstaller) {
    // Mode 2 needs both the exact command "Trashed", case included, and a registered uninstaller
    // class; any other pairing gives the normal mode, 1.
    struct Case {
        const char* command;
        bool uninstaller;
        int expected;
    } cases[] = {
        {nullptr, false, 1}, {nullptr, true, 1},   {"Trashed", true, 2}, {"Trashed", false, 1},
        {"Moved", true, 1},  {"Moved", false, 1},  {"trashed", true, 1}, {"", true, 1},
    };
    for (const Case& c : cases) {
        // The environment and the class registry belong to the whole process, so a row sets or
        // clears both and nothing carries over from the row before.
        if (c.command) setenv("QRV_LAUNCH_COMMAND", c.command, 1);
        else unsetenv("QRV_LAUNCH_COMMAND");
        if (c.uninstaller) {
            QRV_Framework_Class cls;
            cls.name = "QRV_Framework_Uninstaller";
            QRV_Framework_ClassRegistry::Register(cls);
        }
        EXPECT_EQ(QRV_Framework_DetermineRunMode(), c.expected)
            << (c.command ? c.command : "(absent)") << " uninstaller " << c.uninstaller;
        QRV_Framework_ClassRegistry::Unregister("QRV_Framework_Uninstaller");
    }
    unsetenv("QRV_LAUNCH_COMMAND");
}

// A null argument asks whether there is no launch command at all. Otherwise the text must match
// exactly, so a trailing space is enough to answer false.
TEST(RunMode, CheckCommand) {
    unsetenv("QRV_LAUNCH_COMMAND");
    EXPECT_TRUE(CheckCommand(nullptr));
    EXPECT_FALSE(CheckCommand("Moved"));
    setenv("QRV_LAUNCH_COMMAND", "Moved", 1);
    EXPECT_FALSE(CheckCommand(nullptr));
    EXPECT_TRUE(CheckCommand("Moved"));
    EXPECT_FALSE(CheckCommand("Moved "));
    unsetenv("QRV_LAUNCH_COMMAND");
}

// --- The class table ------------------------------------------------------------------------------------

namespace {
// Registers classes whose set-up notes its name in calls, so a test can compare the order of a
// walk. Names given to add must also stand in the destructor's list, or the class stays registered
// for later tests.
struct Recorder {
    QStringList calls;
    QString failOn;
    void add(const char* name, bool withInit = true) {
        QRV_Framework_Class cls;
        cls.name = name;
        if (withInit) {
            // The closure keeps a pointer to this recorder, so the recorder must stay where it is
            // while its classes are registered. The name is noted before the answer is given, so a
            // failing class appears in calls too.
            cls.init = [this](const QRV_Framework_Class& c) {
                calls << c.name;
                return c.name != failOn;
            };
        }
        QRV_Framework_ClassRegistry::Register(cls);
    }
    // Runs before calls and failOn are destroyed, so no registered closure is left pointing at
    // them.
    ~Recorder() {
        for (const char* name : {"T_A", "T_B", "T_C", "T_D", "T_NoInit"}) QRV_Framework_ClassRegistry::Unregister(name);
    }
};
} // namespace

// Classes are registered as C, A, B but must run as A, B, C: the table sets the order, not the
// registration. A row with no registered class, or one without a set-up, is listed as skipped and
// does not fail the walk.
TEST(ClassTable, WalksPresentRowsInOrderForTheRunMode) {
    Recorder recorder;
    recorder.add("T_C");
    recorder.add("T_A");
    recorder.add("T_B");
    recorder.add("T_NoInit", false);
    const QRV_Framework_ClassTableRow rows[] = {
        {"T_A", 0x6}, {"T_Missing", 0x6}, {"T_B", 0x2}, {"T_NoInit", 0x6}, {"T_C", 0x6},
    };
    QRV_Framework_ClassWalk walk = QRV_Framework_WalkClassTable(rows, QRV_Framework_RunMode_Normal);
    EXPECT_TRUE(walk.ok);
    EXPECT_EQ(recorder.calls, (QStringList{"T_A", "T_B", "T_C"}));
    EXPECT_EQ(walk.skipped, (QStringList{"T_Missing", "T_NoInit"}));

    // The mask has one bit per run mode, 1 << mode. Uninstall-only is mode 2, so it tests 0x4: 0x6
    // has that bit and 0x2 does not, which drops T_B. The calls are cleared first because they add
    // up over walks.
    recorder.calls.clear();
    walk = QRV_Framework_WalkClassTable(rows, QRV_Framework_RunMode_UninstallOnly);
    EXPECT_TRUE(walk.ok);
    EXPECT_EQ(recorder.calls, (QStringList{"T_A", "T_C"}));
}

// T_B is called and answers no, so it is both the failed class and the last one noted; T_C is
// never reached.
TEST(ClassTable, ARowAnsweringNoStopsTheWalk) {
    Recorder recorder;
    recorder.failOn = "T_B";
    recorder.add("T_A");
    recorder.add("T_B");
    recorder.add("T_C");
    const QRV_Framework_ClassTableRow rows[] = {{"T_A", 0x6}, {"T_B", 0x6}, {"T_C", 0x6}};
    const QRV_Framework_ClassWalk walk = QRV_Framework_WalkClassTable(rows, QRV_Framework_RunMode_Normal);
    EXPECT_FALSE(walk.ok);
    EXPECT_EQ(walk.failedClass, "T_B");
    EXPECT_EQ(recorder.calls, (QStringList{"T_A", "T_B"}));
}

TEST(ClassTable, InitClassesAnswersNoWhenARowFails) {
    // The table's first row stands in for a class whose set-up cannot succeed.
    QRV_Framework_Class failing;
    failing.name = "QRV_Framework_Debugger";
    failing.init = [](const QRV_Framework_Class&) { return false; };
    QRV_Framework_ClassRegistry::Register(failing);
    // InitClasses takes no argument and reads the run mode from this global, so it has to be set
    // before the call.
    QRV_Framework_Application_RunMode = QRV_Framework_RunMode_Normal;
    EXPECT_FALSE(InitClasses());
    QRV_Framework_ClassRegistry::Unregister("QRV_Framework_Debugger");
}

// Pins the names, their order and the table's length, so a row added to or moved within the class
// list has to be matched here.
TEST(ClassTable, UninstallOnlyModeTakesTheSixSharedRows) {
    QStringList rows;
    for (const QRV_Framework_ClassTableRow& row : QRV_Framework_ClassList())
        if (row.mask & (1u << QRV_Framework_RunMode_UninstallOnly)) rows << row.name;
    EXPECT_EQ(rows, (QStringList{"QRV_Framework_Debugger", "QRV_Framework_Thread", "QRV_Project",
                                 "QRV_Framework_Storage", "QRV_Framework_Thread_Privileged",
                                 "QRV_Framework_Uninstaller"}));
    EXPECT_EQ(QRV_Framework_ClassList().size(), 47u);
}

// A class in the table must offer the set-up that takes the class as its argument. One with only
// initPlain is not skipped like a class without any set-up; it ends the program with code 1.
TEST(ClassTableDeathTest, ATableClassWithTheArgumentLessSetUpIsAProgrammingError) {
    QRV_Framework_Class wrong;
    wrong.name = "T_D";
    wrong.initPlain = [] { return true; };
    QRV_Framework_ClassRegistry::Register(wrong);
    const QRV_Framework_ClassTableRow rows[] = {{"T_D", 0x6}};
    EXPECT_EXIT(QRV_Framework_WalkClassTable(rows, QRV_Framework_RunMode_Normal), testing::ExitedWithCode(1),
                "Assertion Failed");
    // EXPECT_EXIT runs the walk in a child process, so this process lives on with T_D still
    // registered and has to remove it.
    QRV_Framework_ClassRegistry::Unregister("T_D");
}
