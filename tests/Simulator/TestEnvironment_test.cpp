// The per-test environment: its folders, its variables and what it leaves behind.
#include "support/TestEnvironment.h"

#include "Platform/Foundation/QRV_PropertyList.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace {

// Checks that a TestEnvironment redirects the process's variables to folders of its own for as
// long as it lives, and that its end brings the earlier values back and removes the folders. The
// tests let environments go out of scope, singly and nested, and compare the variables before,
// during and after. The last test has one build an application bundle and reads its property list
// back from disk. The helper here asks the process environment anew on each call, so it sees every
// change.
QString env(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

TEST(TestEnvironmentTest, PointsTheVariablesAtFreshFoldersAndRestoresThemAfterwards) {
    const QByteArray platformBefore = qgetenv("QRV_PLATFORM");
    const QByteArray rootBefore = qgetenv("QRV_PLATFORM_ROOT");
    // One variable is set and the other unset, to cover both ways back: the first must return to
    // "linux", the second must be unset again and not just empty.
    qputenv("QRV_PLATFORM", "linux");
    qunsetenv("QRV_PLATFORM_ROOT");
    const QString homeBefore = env("HOME");
    QString root;
    {
        TestEnvironment e;
        ASSERT_TRUE(e.isValid());
        // Copied out of the block, because the environment is gone by the time the folder's
        // absence is checked.
        root = e.root();
        struct Case {
            const char* variable;
            QString expected;
        } cases[] = {{"HOME", e.home()},
                     {"XDG_CONFIG_HOME", e.configHome()},
                     {"QRV_PLATFORM_ROOT", e.platformRoot()},
                     {"QRV_PLATFORM", QStringLiteral("sim")}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.variable);
            EXPECT_EQ(env(c.variable), c.expected);
        }
        for (const QString& folder : {e.home(), e.configHome(), e.platformRoot()}) {
            // The slash makes this a test for a folder inside root: with root /tmp/a, the path
            // /tmp/ab would not pass.
            EXPECT_TRUE(folder.startsWith(root + QLatin1Char('/')));
            EXPECT_TRUE(QFileInfo(folder).isDir());
            EXPECT_TRUE(QDir(folder).isEmpty());
        }
        // Leaves a file behind, so the clean-up has to remove a folder that is not empty. The
        // QFile is declared after the environment and is therefore closed before it goes.
        QFile file(e.home() + QStringLiteral("/.note"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_EQ(env("HOME"), homeBefore);
    EXPECT_EQ(env("QRV_PLATFORM"), QStringLiteral("linux"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QRV_PLATFORM_ROOT"));
    // The test main's values back: under the tests a system path outside the run's folder stops the program.
    qputenv("QRV_PLATFORM", platformBefore);
    qputenv("QRV_PLATFORM_ROOT", rootBefore);
}

TEST(TestEnvironmentTest, TwoEnvironmentsDoNotShareFolders) {
    TestEnvironment a;
    const QString aHome = a.home();
    {
        TestEnvironment b;
        EXPECT_NE(b.home(), aHome);
        EXPECT_EQ(env("HOME"), b.home());
    }
    EXPECT_EQ(env("HOME"), aHome); // nested: the outer one's value comes back
}

TEST(TestEnvironmentTest, MakesABundleWithInfoPlist) {
    TestEnvironment e;
    const QString bundle = e.makeBundle({{QStringLiteral("CFBundleVersion"), QStringLiteral("2.5")},
                                         {QStringLiteral("Servers"), QVariantList{QStringLiteral("a"), 3}}},
                                        QStringLiteral("Ambrel"));
    ASSERT_FALSE(bundle.isEmpty());
    EXPECT_EQ(bundle, e.root() + QStringLiteral("/Ambrel.app"));
    EXPECT_TRUE(QFileInfo(bundle + QStringLiteral("/Contents/MacOS")).isDir());
    EXPECT_TRUE(QFileInfo(bundle + QStringLiteral("/Contents/Resources")).isDir());
    QString error;
    const QVariantMap info =
        QRV_PropertyList::readFile(bundle + QStringLiteral("/Contents/Info.plist"), &error).toMap();
    // Checked first, since a failed read would leave an empty map and hide its cause behind the
    // mismatches below.
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(info.value(QStringLiteral("CFBundleVersion")).toString(), QStringLiteral("2.5"));
    // Name and identifier were not in the map passed in. They follow from the bundle name: Ambrel
    // stays as it is in the first and becomes lower case at the end of the second.
    EXPECT_EQ(info.value(QStringLiteral("CFBundleName")).toString(), QStringLiteral("Ambrel"));
    EXPECT_EQ(info.value(QStringLiteral("CFBundleIdentifier")).toString(),
              QStringLiteral("org.example.ambrel"));
    EXPECT_EQ(info.value(QStringLiteral("Servers")).toList().value(1).toInt(), 3);
}

} // namespace
