// Options and preferences, the user data folder, the resource branch and the build time text, against a
// bundle and a user defaults file on disk.
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace {

// One bundle for the whole program: the user defaults store binds to the first bundle it sees.
class ConfigurationEnvironment : public testing::Environment {
public:
    void SetUp() override {
        const QString contents = m_dir.path() + "/Config.app/Contents";
        QDir().mkpath(contents + "/Resources");
        const QVariantMap info{
            {"CFBundleIdentifier", "com.example.configuration"},
            {"CFBundleName", "Config"},
            {"QRV Build ID", "DEBUG 7"},
            {"QRV UQE product", qint64(1)},
            {"QRV UQE release", qint64(2)},
            {"QRV Build Time", QDateTime(QDate(2024, 5, 6), QTime(23, 59, 30), Qt::UTC)},
            {"QRV Options", QVariantMap{{"Opt A", true}, {"Opt Text", "text"}}},
            {"QRV Preferences Defaults", QVariantMap{{"Pref D", true}}},
        };
        ASSERT_TRUE(QRV_PropertyList::writeFile(contents + "/Info.plist", info));
        QRV_Bundle::setMainBundlePath(m_dir.path() + "/Config.app");
        ASSERT_TRUE(_QRV_Framework_ApplicationInfo_Init());
        QRV_UserDefaults& defaults = QRV_UserDefaults::standard();
        defaults.setObject(false, "Opt A");
        defaults.setObject(true, "Pref B");
        defaults.setObject("yes", "Pref Wrong");
        defaults.setObject(qint64(5), "QRV Resource Branch");
    }

private:
    QTemporaryDir m_dir;
};

QRV_TEST_ENVIRONMENT(ConfigurationEnvironment);

} // namespace

TEST(Options, TheBundleFirstThenThePreferences) {
    EXPECT_EQ(QRV_Framework_Option_Get("Opt A"), QVariant(true));     // the preference of the same key is not read
    EXPECT_EQ(QRV_Framework_Option_Get("Opt Text"), QVariant("text"));
    EXPECT_EQ(QRV_Framework_Option_Get("Pref B"), QVariant(true));
    EXPECT_EQ(QRV_Framework_Option_Get("Pref D"), QVariant(true));    // the bundle's preference default
    EXPECT_FALSE(QRV_Framework_Option_Get("Absent").isValid());

    struct Case {
        const char* key;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {"Opt A", false, true},      {"Pref B", false, true},     {"Pref D", false, true},
        {"Absent", true, true},      {"Absent", false, false},
        // A hand-edited preference of the wrong kind reads as absent.
        {"Pref Wrong", false, false}, {"Pref Wrong", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_Option_GetBool(c.key, c.defaultValue), c.expected) << c.key << " " << c.defaultValue;
}

TEST(OptionsDeathTest, ABundleOptionOfTheWrongKindIsAFaultOfTheBundle) {
    EXPECT_EXIT(QRV_Framework_Option_GetBool("Opt Text", false), testing::ExitedWithCode(1), "Assertion Failed");
}

TEST(Configuration, DebugBuildAndResourceBranch) {
    EXPECT_TRUE(QRV_Framework_IsDebugBuild());              // the build ID begins with DEBUG
    // "QRV Resource Branch" holds a number: read as absent, so no file is ever renamed.
    EXPECT_TRUE(QRV_Framework_GetResourceBranch().isEmpty());
    EXPECT_EQ(QRV_Framework_ResourceBranchName("/R/logo.png"), "/R/logo.png");
}

TEST(Configuration, ResourceBranchVariants) {
    QTemporaryDir dir;
    const QString plain = dir.path() + "/logo.png";
    const QString variant = dir.path() + "/[Test] logo.png";
    EXPECT_EQ(QRV_Framework_ResourceBranchNameFor("Test", plain), plain);   // no variant yet
    QFile file(variant);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(QRV_Framework_ResourceBranchNameFor("Test", plain), variant);
    EXPECT_EQ(QRV_Framework_ResourceBranchNameFor("Other", plain), plain);
    EXPECT_EQ(QRV_Framework_ResourceBranchNameFor(QString(), plain), plain);
    EXPECT_EQ(QRV_Framework_ResourceBranchNameFor("Test", dir.path() + "/"), dir.path() + "/");
}

TEST(Configuration, BuildTimeTextIsUTC) {
    EXPECT_EQ(QRV_Framework_BuildTime_Compat(), "240506.235930");
    // Just before midnight UTC keeps its day, also when the time is given east of UTC.
    const QDateTime east(QDate(2024, 5, 7), QTime(1, 59, 30), Qt::OffsetFromUTC, 2 * 3600);
    EXPECT_EQ(QRV_Framework_BuildTimeText(east), "240506.235930");
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    EXPECT_EQ(QRV_Framework_BuildTimeText(QDateTime(QDate(2031, 1, 2), QTime(3, 4, 5), Qt::UTC)), "310102.030405");
    unsetenv("TZ");
    tzset();
}

TEST(UserFilePath, CreatesAPrivateFolderInTheHome) {
    QTemporaryDir home;
    setenv("HOME", qPrintable(home.path()), 1);
    const QString folder = home.path() + "/.com.example.configuration";
    EXPECT_EQ(QRV_Framework_UserFilePath(), folder);
    struct stat info;
    ASSERT_EQ(stat(qPrintable(folder), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // An existing folder is fine; files are named inside it.
    EXPECT_EQ(QRV_Framework_UserFilePath("SMS"), folder + "/SMS");
}

TEST(UserFilePath, AnExistingWiderFolderIsNarrowedToItsOwner) {
    QTemporaryDir home;
    setenv("HOME", qPrintable(home.path()), 1);
    const QString folder = home.path() + "/.com.example.configuration";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const mode_t wider : {0755, 0777, 0711, 0750}) {
        SCOPED_TRACE(wider);
        ASSERT_EQ(chmod(qPrintable(folder), wider), 0);
        EXPECT_EQ(QRV_Framework_UserFilePath("SMS"), folder + "/SMS");
        struct stat info;
        ASSERT_EQ(stat(qPrintable(folder), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

TEST(UserFilePath, AnyRealHomeFolderWillDo) {
    struct Case {
        const char* home;
        const char* expected;   // nullptr: no usable home
    } cases[] = {
        {"/root", "/root/.com.example.configuration"},
        {"/h", "/h/.com.example.configuration"},
        {"/home/user/", "/home/user/.com.example.configuration"},
        {"/", "/.com.example.configuration"},
        {"relative/home", nullptr},
    };
    for (const Case& c : cases) {
        const QString path = QRV_Framework_MakeUserFilePath(c.home);
        if (c.expected) EXPECT_EQ(path, c.expected) << c.home;
        else EXPECT_TRUE(path.isNull()) << c.home;
    }
}

TEST(UserFilePath, FailuresAreAnsweredNotFatal) {
    QTemporaryDir home;
    setenv("HOME", qPrintable(home.path()), 1);
    // Something that is not a folder stands where the folder belongs.
    QFile blocker(home.path() + "/.com.example.configuration");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(QRV_Framework_UserFilePath("SMS").isNull());

    // A home that is not there at all.
    setenv("HOME", qPrintable(home.path() + "/missing/deeper"), 1);
    EXPECT_TRUE(QRV_Framework_UserFilePath().isNull());

    setenv("HOME", "not/absolute", 1);
    EXPECT_TRUE(QRV_Framework_UserFilePath().isNull());
}
