/*
 * Checks how the main bundle's path is found and how its Info.plist is read, using throwaway
 * layouts in temporary directories. Derivation from the executable's location is tested by copying
 * this very test binary into a layout and running the copy, which prints the path it derived for
 * the parent to parse. The environment override is checked in a child run that reports back
 * through its exit code and error output. The other tests stay in this process and switch bundles
 * through setMainBundlePath.
 */
#include "Platform/Foundation/QRV_Bundle.h"

#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/ForkedRun.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// When set, the test below only prints the bundle path it derived: the executable copied into a
// bundle layout runs itself this way.
constexpr const char* kPrintRequest = "QRV_BUNDLE_TEST_PRINT";

TEST(QRV_Bundle, PrintsDerivedPathWhenAsked) {
    if (!qEnvironmentVariableIsSet(kPrintRequest)) GTEST_SKIP() << "only run by the other tests";
    // The brackets let the parent tell an empty path, printed as BUNDLE=[], from no answer at all.
    std::printf("BUNDLE=[%s]\n", QRV_Bundle::mainBundlePath().toUtf8().constData());
    std::fflush(stdout);
}

// Runs the executable with only the printing test selected and returns the text between the
// brackets. The parenthesised failure texts match neither an empty result nor an absolute path, so
// a child that hangs or prints nothing fails the caller's comparison instead of passing for "no
// bundle".
QByteArray derivedBundlePath(const QString& executable) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited QRV_BUNDLE_PATH would name the bundle for the child and hide what it derives
    // from its own location.
    env.remove(QStringLiteral("QRV_BUNDLE_PATH"));
    env.insert(QString::fromLatin1(kPrintRequest), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(executable, {QStringLiteral("--gtest_filter=QRV_Bundle.PrintsDerivedPathWhenAsked")});
    // A child that could not be started ends here too, because waitForFinished returns false for
    // it.
    if (!process.waitForFinished(60000)) return "(did not finish)";
    const QByteArray out = process.readAllStandardOutput();
    const qsizetype start = out.indexOf("BUNDLE=[");
    const qsizetype end = out.indexOf("]\n", start);
    // 8 is the length of "BUNDLE=[". For BUNDLE=[/tmp/x] at offset 0 the closing bracket is at 14,
    // so mid(8, 6) gives /tmp/x; an empty path gives a length of 0.
    return start >= 0 && end > start ? out.mid(start + 8, end - start - 8) : "(no answer)";
}

// Each false row breaks one part of the Name.app/Contents/MacOS chain: the .app suffix, the MacOS
// folder, or the Contents folder between them.
TEST(QRV_Bundle, PathFollowsTheExecutablesPlaceInABundle) {
    QTemporaryDir dir;
    // The link's target is copied, so that the layout holds the real binary; this ties the test to
    // Linux's /proc.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    struct Case {
        const char* layout;
        bool isBundle;
    };
    for (const Case& c : {Case{"Fake.app/Contents/MacOS", true}, Case{"Fake/Contents/MacOS", false},
                          Case{"Fake.app/Contents/bin", false}, Case{"Fake.app/MacOS", false}}) {
        const QString folder = dir.filePath(QString::fromLatin1(c.layout));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString copy = folder + QStringLiteral("/Fake");
        ASSERT_TRUE(QFile::copy(self, copy)) << c.layout;
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray expected = c.isBundle ? QDir::cleanPath(dir.filePath(QStringLiteral("Fake.app"))).toUtf8() : QByteArray();
        EXPECT_EQ(derivedBundlePath(copy), expected) << c.layout;
        QFile::remove(copy);
    }
    // The test executable itself lies outside any bundle.
    EXPECT_EQ(derivedBundlePath(self), QByteArray());
}

// Reports a failed condition on stderr and ends the child with status 3, which the parent sees as
// a non-zero exit code. _exit runs no exit handlers and flushes no stdio buffers, hence the
// explicit flush before it.
#define CHILD_CHECK(condition)                                                    \
    do {                                                                          \
        if (!(condition)) {                                                       \
            std::fprintf(stderr, "failed: %s (line %d)\n", #condition, __LINE__); \
            std::fflush(stderr);                                                  \
            ::_exit(3);                                                           \
        }                                                                         \
    } while (0)

TEST(QRV_Bundle, EnvironmentNamesTheBundle) {
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("Env.app"));
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents")));
    ASSERT_TRUE(QRV_PropertyList::writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
                                            QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.env")}}));
    const ForkedRun run = ForkedRun::run([&] {
        // The path is given with a trailing slash and a "." step: it is kept in its clean form.
        ::setenv("QRV_BUNDLE_PATH", (bundle + QStringLiteral("/./")).toUtf8().constData(), 1);
        CHILD_CHECK(QRV_Bundle::mainBundlePath() == bundle);
        CHILD_CHECK(QRV_Bundle::contentsPath() == bundle + QStringLiteral("/Contents"));
        // Neither Resources nor MacOS was created in this layout, so the paths are composed
        // without asking whether they exist.
        CHILD_CHECK(QRV_Bundle::resourcesPath() == bundle + QStringLiteral("/Contents/Resources"));
        CHILD_CHECK(QRV_Bundle::executablePath(QStringLiteral("Ambrel Starter")) ==
                    bundle + QStringLiteral("/Contents/MacOS/Ambrel Starter"));
        CHILD_CHECK(QRV_Bundle::bundleIdentifier() == QStringLiteral("org.example.env"));
    });
    // The exit code means something only when the child ended by exiting, so both are checked.
    EXPECT_TRUE(run.exited && run.exitCode == 0) << run.standardError.constData();
}

TEST(QRV_Bundle, InfoIsReadOnceUntilThePathIsSetAgain) {
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("Test.app"));
    const QString info = bundle + QStringLiteral("/Contents/Info.plist");
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents")));
    ASSERT_TRUE(QRV_PropertyList::writeFile(info, QVariantMap{{QStringLiteral("QRV Build ID"), QStringLiteral("first")}}));
    QRV_Bundle::setMainBundlePath(bundle);
    EXPECT_EQ(QRV_Bundle::infoValue(QStringLiteral("QRV Build ID")).toString(), QStringLiteral("first"));

    ASSERT_TRUE(QRV_PropertyList::writeFile(info, QVariantMap{{QStringLiteral("QRV Build ID"), QStringLiteral("second")}}));
    // The file already says "second", but the dictionary loaded by the first infoValue call is
    // still the one served.
    EXPECT_EQ(QRV_Bundle::infoValue(QStringLiteral("QRV Build ID")).toString(), QStringLiteral("first"));
    // Setting the path drops the loaded dictionary even though the path is the same; skipping an
    // unchanged path would keep "first" alive.
    QRV_Bundle::setMainBundlePath(bundle);
    EXPECT_EQ(QRV_Bundle::infoValue(QStringLiteral("QRV Build ID")).toString(), QStringLiteral("second"));
}

TEST(QRV_Bundle, BadInfoReadsAsEmpty) {
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("Bad.app"));
    const QString info = bundle + QStringLiteral("/Contents/Info.plist");
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents")));
    // The rows fail at successive stages: bytes that do not parse, a valid plist whose top level
    // is an array, and a proper dictionary whose identifier is the number 5, which must not be
    // turned into "5".
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"garbage", QByteArray("not a plist")},
        {"an array", QRV_PropertyList::toData(QVariantList{QStringLiteral("CFBundleIdentifier")}, QRV_PropertyList::Format::XML)},
        {"identifier not a string", QRV_PropertyList::toData(QVariantMap{{QStringLiteral("CFBundleIdentifier"), 5}},
                                                             QRV_PropertyList::Format::Binary)},
    };
    for (const auto& [name, bytes] : cases) {
        QFile f(info);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        // Without setting the path again, the later rows would be answered from the dictionary
        // loaded for the first one.
        QRV_Bundle::setMainBundlePath(bundle);
        EXPECT_TRUE(QRV_Bundle::bundleIdentifier().isEmpty()) << name;
    }
    QFile::remove(info);
    QRV_Bundle::setMainBundlePath(bundle);
    EXPECT_TRUE(QRV_Bundle::infoDictionary().isEmpty());

    // No bundle at all: every path is empty rather than a path at the file-system root.
    QRV_Bundle::setMainBundlePath(QString());
    EXPECT_TRUE(QRV_Bundle::mainBundlePath().isEmpty());
    EXPECT_TRUE(QRV_Bundle::resourcesPath().isEmpty());
    EXPECT_TRUE(QRV_Bundle::executablePath(QStringLiteral("Ambrel")).isEmpty());
    EXPECT_TRUE(QRV_Bundle::infoDictionary().isEmpty());
}

} // namespace
