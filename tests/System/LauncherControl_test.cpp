// Launcher control against the sim agents backend: the launcher mode in the preferences, the agent
// description written under the test's platform root, and what was loaded and unloaded.
#include "System/QRV_Framework_Launcher.h"

#include "Core/QRV_Framework_ClassTable.h"
#include "Sources/QRV_Framework_RegisterClasses.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_SystemVersion.h"
#include "Platform/Agents/QRV_PlatformAgents.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "support/FrameworkTestThread.h"
#include "support/TemporaryBundle.h"
#include "support/TestLogCapture.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace {

// Drives the launcher's mode switching and compares what reached the sim agents backend, as an
// ordered list of load, unload and remove events. Each test builds a main bundle with useBundle,
// changes the mode, then looks at three results that have to agree: the stored mode, the
// description file and the events. useBundle comes first, since the description path and label are
// worked out from the bundle. Preferences, the fallback defaults and the event list outlive a
// single test, so SetUp and TearDown reset them, and tests clear the events after their own
// preparation.
const QString kModeKey = QStringLiteral("QRV Launcher Mode");

// gtest destroys the fixture object after TearDown, so the temporary bundle still exists while the
// preferences are being cleaned.
class LauncherControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureCoreApplication();
        ASSERT_TRUE(_QRV_Framework_SystemVersion_Init());
        ASSERT_TRUE(QRV_Framework_Storage::QRV_Framework_Init());
        // Events recorded by an earlier test would otherwise show up in the exact comparisons.
        QRV_PlatformAgents::simClearEvents();
    }
    void TearDown() override {
        // The stored mode and the fallback are separate sources; if either stayed, the next test
        // would start with a mode it never set.
        QRV_Framework_Preferences->removeObjectForKey(kModeKey);
        QRV_UserDefaults::standard().setFallback({});
    }

    // A bundle made the main one, with uninstall monitoring on or off and the bundle's default mode.
    void useBundle(bool monitorUninstall, QVariant defaultMode = QVariant()) {
        bundle = std::make_unique<TemporaryBundle>(QVariantMap{
            {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Ambrel")},
            {QStringLiteral("QRV Uninstaller Launcher"), monitorUninstall},
        });
        // GetLaunchdInfo must be worked out again from the bundle just made, not answered from one
        // used before.
        QRV_Framework_Launcher::_ForgetLaunchdInfo();
        QVariantMap fallback;
        if (defaultMode.isValid()) fallback.insert(kModeKey, defaultMode);
        // Set even when the map is empty, so that no default mode remains when none was asked for.
        QRV_UserDefaults::standard().setFallback(fallback);
    }

    static QString descriptionPath() { return QRV_Framework_Launcher::GetLaunchdInfo().Path; }
    static QVariant storedMode() { return QRV_Framework_Preferences->objectForKey(kModeKey, true); }
    using Event = std::pair<std::string, std::string>;
    // Turns the records into pairs of std::string, which gtest can compare and print when a test
    // fails. The order is kept, so a wrong sequence fails as much as a wrong event.
    static std::vector<Event> events() {
        std::vector<Event> out;
        for (const auto& e : QRV_PlatformAgents::simEvents()) out.emplace_back(e.action.toStdString(), e.argument.toStdString());
        return out;
    }
    // The path is looked up at the moment of the call, so the expected event belongs to whichever
    // bundle is current then.
    static Event load() { return {"load", descriptionPath().toStdString()}; }
    static Event unload() { return {"unload", descriptionPath().toStdString()}; }
    // Unlike load and unload, a remove event carries the label and not the path.
    static Event remove() { return {"remove", QRV_Framework_Launcher::GetLaunchdInfo().Label.toStdString()}; }

    std::unique_ptr<TemporaryBundle> bundle;
};

TEST_F(LauncherControlTest, StringForModeNamesTheSetBitsInOrder) {
    // Device is 1, Login 2 and Uninstall 128; 131 = 128 + 2 + 1 gives all three names. A value
    // with no named bit, such as 4, reads as "None", just like 0.
    const struct {
        int mode;
        const char* text;
    } cases[] = {
        {0, "None"},  {1, "Device"}, {2, "Login"}, {3, "Device/Login"}, {128, "Uninstall"},
        {130, "Login/Uninstall"}, {131, "Device/Login/Uninstall"}, {4, "None"}, {129, "Device/Uninstall"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QRV_Framework_Launcher::StringForMode(c.mode).toStdString(), c.text) << "mode " << c.mode;
}

TEST_F(LauncherControlTest, CurrentModeReadsOnlyDeviceAndLoginBits) {
    useBundle(false);
    // A stored value outside 0 to 3 gives 0 as a whole and is not masked: 6 is 4 + 2, yet the
    // answer is 0 and not 2. The same goes for 130, because the uninstall bit is never taken from
    // the preferences here.
    const struct {
        QVariant stored;
        int expected;
    } cases[] = {
        {QVariant(qint64(2)), 2},  {QVariant(qint64(3)), 3},  {QVariant(qint64(4)), 0},
        {QVariant(qint64(6)), 0},  {QVariant(qint64(-1)), 0}, {QVariant(qint64(130)), 0},
        {QVariant(QStringLiteral("2")), 0},   // a hand-edited text is not a mode
    };
    for (const auto& c : cases) {
        QRV_Framework_Preferences->setObject(c.stored, kModeKey);
        EXPECT_EQ(QRV_Framework_Launcher::CurrentMode(), c.expected) << QRV::description(c.stored).toStdString();
    }
    // Without a stored mode the bundle's default counts.
    QRV_Framework_Preferences->removeObjectForKey(kModeKey);
    QRV_UserDefaults::standard().setFallback({{kModeKey, qint64(1)}});
    EXPECT_EQ(QRV_Framework_Launcher::CurrentMode(), 1);
}

TEST_F(LauncherControlTest, UninstallMonitoringCountsOnlyWithTheDescription) {
    useBundle(true);
    QRV_Framework_Preferences->setInteger(2, kModeKey);
    EXPECT_FALSE(QRV_Framework_Launcher::HasPList());
    // Monitoring is switched on in the bundle, but without a description the 128 is left out. Once
    // the file is written, the same stored 2 gives 2 + 128 = 130.
    EXPECT_EQ(QRV_Framework_Launcher::RealCurrentMode(), 2);
    ASSERT_TRUE(QRV_Framework_Launcher::CreateLaunchdItem());
    EXPECT_TRUE(QRV_Framework_Launcher::HasPList());
    EXPECT_EQ(QRV_Framework_Launcher::RealCurrentMode(), 130);
    EXPECT_EQ(QRV_Framework_Launcher::StringForMode(QRV_Framework_Launcher::RealCurrentMode()),
              QStringLiteral("Login/Uninstall"));
}

TEST_F(LauncherControlTest, DescriptionKeepsTheAgentDictionary) {
    useBundle(false);
    ASSERT_TRUE(QRV_Framework_Launcher::CreateLaunchdItem());
    const QString path = descriptionPath();
    // Under the test's platform root, in the user's autostart folder, named after the label.
    EXPECT_TRUE(path.startsWith(qEnvironmentVariable("QRV_PLATFORM_ROOT"))) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/autostart/") + bundle->identifier() + QStringLiteral(".desktop")));
    // The comparison covers the whole dictionary, so a key added to the description has to be
    // added here too.
    const QVariantMap expected{
        {QStringLiteral("Label"), bundle->identifier()},
        {QStringLiteral("WorkingDirectory"), bundle->path()},
        {QStringLiteral("Program"), bundle->path() + QStringLiteral("/Contents/MacOS/Ambrel Launcher")},
        {QStringLiteral("LimitLoadToSessionType"), QStringLiteral("Aqua")},
        {QStringLiteral("RunAtLoad"), true},
        {QStringLiteral("KeepAlive"), false},
        {QStringLiteral("Disabled"), false},
    };
    EXPECT_TRUE(QRV::equal(QRV_PlatformAgents::readDescription(path), expected))
        << QRV::description(QRV_PlatformAgents::readDescription(path)).toStdString();
    // Qt reports the owner's and the current user's rights separately, and both are set because
    // the test's user owns the file. The sum is the usual 0644: read and write for the owner, read
    // for the others.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                                          | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// Mode 0 turns off device and login, but uninstall monitoring still needs a running agent, so the
// description is written and loaded. The stored mode stays 0; the 128 appears only in
// RealCurrentMode.
TEST_F(LauncherControlTest, SetModeZeroWithUninstallMonitoringLoadsTheAgent) {
    useBundle(true);
    EXPECT_TRUE(QRV_Framework_Launcher::SetMode(0));
    EXPECT_TRUE(QFileInfo::exists(descriptionPath()));
    EXPECT_EQ(events(), (std::vector{load()}));
    EXPECT_EQ(QRV_PlatformAgents::simLoaded(), QList<QString>{descriptionPath()});
    EXPECT_TRUE(QRV::equal(storedMode(), qint64(0))) << QRV::description(storedMode()).toStdString();
    EXPECT_EQ(QRV_Framework_Launcher::RealCurrentMode(), 128);
    // The same mode again changes nothing.
    QRV_PlatformAgents::simClearEvents();
    EXPECT_TRUE(QRV_Framework_Launcher::SetMode(0));
    EXPECT_TRUE(events().empty());
}

// Login alone needs the file in the autostart folder but no agent running now. Unload and remove
// are requested even though this test never loaded anything.
TEST_F(LauncherControlTest, LoginOnlyWritesTheDescriptionAndUnloadsTheAgent) {
    useBundle(false);
    EXPECT_TRUE(QRV_Framework_Launcher::SetMode(2));
    EXPECT_TRUE(QFileInfo::exists(descriptionPath()));
    // The outer parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(events(), (std::vector{unload(), remove()}));
    EXPECT_TRUE(QRV::equal(storedMode(), qint64(2)));
}

TEST_F(LauncherControlTest, EveryModeOffUnloadsAndRemovesTheAgent) {
    useBundle(false);
    ASSERT_TRUE(QRV_Framework_Launcher::SetMode(1));
    EXPECT_EQ(events(), (std::vector{load()}));
    EXPECT_EQ(QRV_PlatformAgents::simLoaded().size(), 1);
    // Dropping the load event of the preparation leaves only what switching off causes.
    QRV_PlatformAgents::simClearEvents();
    EXPECT_TRUE(QRV_Framework_Launcher::SetMode(0));
    EXPECT_EQ(events(), (std::vector{unload(), remove()}));
    EXPECT_FALSE(QFileInfo::exists(descriptionPath()));
    EXPECT_TRUE(QRV_PlatformAgents::simLoaded().isEmpty());
    EXPECT_TRUE(QRV::equal(storedMode(), qint64(0)));
    EXPECT_EQ(QRV_Framework_Launcher::RealCurrentMode(), 0);
}

// With nothing stored and no description, the apparent mode is None while the bundle's default
// asks for Device. Init settles the difference by storing 1, writing the file and loading the
// agent.
TEST_F(LauncherControlTest, FirstStartTakesTheBundleDefault) {
    useBundle(false, qint64(1));
    TestLogCapture log;
    ASSERT_TRUE(QRV_Framework_Launcher::QRV_Framework_Init());
    // The log text is matched letter for letter, so a change of wording in the launcher has to be
    // repeated here.
    EXPECT_EQ(log.count(QStringLiteral("Apparent launcher mode: \"None\"; Preferrred launcher mode: \"Device\"")), 1);
    EXPECT_TRUE(QRV::equal(storedMode(), qint64(1)));
    EXPECT_TRUE(QFileInfo::exists(descriptionPath()));
    EXPECT_EQ(events(), (std::vector{load()}));
    // Reconciled once, the next start finds nothing to do.
    QRV_PlatformAgents::simClearEvents();
    ASSERT_TRUE(QRV_Framework_Launcher::QRV_Framework_Init());
    EXPECT_TRUE(events().empty());
}

TEST_F(LauncherControlTest, ReconcilingPutsBackAMissingDescriptionForUninstallMonitoring) {
    useBundle(true);
    QRV_Framework_Preferences->setInteger(2, kModeKey);
    // The stored mode says login, but the description is gone (removed by hand).
    ASSERT_TRUE(QRV_Framework_Launcher::QRV_Framework_Init());
    EXPECT_TRUE(QFileInfo::exists(descriptionPath()));
    // Mode 2 alone would end in unload and remove; the load comes from uninstall monitoring, which
    // makes the effective mode 130.
    EXPECT_EQ(events(), (std::vector{load()}));
    EXPECT_EQ(QRV_Framework_Launcher::RealCurrentMode(), 130);
}

TEST_F(LauncherControlTest, ResetReturnsToTheBundleDefault) {
    useBundle(false, qint64(0));
    ASSERT_TRUE(QRV_Framework_Launcher::SetMode(1));
    QRV_PlatformAgents::simClearEvents();
    QRV_Framework_Launcher::Reset();
    EXPECT_TRUE(QRV::isAbsent(storedMode()) || QRV::equal(storedMode(), qint64(0)));
    // The user's mode was 1 and is now the default 0: the agent is taken down.
    EXPECT_EQ(events(), (std::vector{unload(), remove()}));
    EXPECT_FALSE(QFileInfo::exists(descriptionPath()));
}

// The opposite direction: the user's 0 gives way to the default 1, so Reset has to start an agent
// instead of stopping one.
TEST_F(LauncherControlTest, ResetToADefaultThatWatchesDevicesLoadsTheAgent) {
    useBundle(false, qint64(1));
    ASSERT_TRUE(QRV_Framework_Launcher::SetMode(0));
    QRV_PlatformAgents::simClearEvents();
    QRV_Framework_Launcher::Reset();
    EXPECT_TRUE(QRV::equal(storedMode(), qint64(1)));
    EXPECT_EQ(events(), (std::vector{load()}));
    EXPECT_EQ(QRV_Framework_Launcher::RealCurrentMode(), 1);
}

TEST_F(LauncherControlTest, MoveWithoutAnyModeDoesNothing) {
    useBundle(false);
    QRV_Framework_Launcher::Move();
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(QFileInfo::exists(descriptionPath()));
}

TEST_F(LauncherControlTest, MoveRegistersTheAgentFromTheNewPlace) {
    useBundle(false);
    ASSERT_TRUE(QRV_Framework_Launcher::SetMode(1));
    // The label comes from the identifier. With the same identifier the old and new descriptions
    // share one path, so load and unload below name the same file.
    const QString identifier = bundle->identifier();
    // The "Moved" relaunch is a new process that finds the bundle in its new place.
    auto moved = std::make_unique<TemporaryBundle>(QVariantMap{
        {QStringLiteral("CFBundleIdentifier"), identifier},
        {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Ambrel")},
    });
    // The launch details still belong to the first bundle; forgetting them stands in for the fresh
    // process.
    QRV_Framework_Launcher::_ForgetLaunchdInfo();
    QRV_PlatformAgents::simClearEvents();
    QRV_Framework_Launcher::Move();
    // The old registration has to go before the new one is loaded, as both use the same label.
    EXPECT_EQ(events(), (std::vector{unload(), remove(), load()}));
    EXPECT_EQ(QRV_PlatformAgents::readDescription(descriptionPath()).value(QStringLiteral("WorkingDirectory")).toString(),
              moved->path());
    EXPECT_TRUE(QRV::equal(storedMode(), qint64(1)));
}

TEST_F(LauncherControlTest, AFailedWriteIsReportedAndNothingIsLoaded) {
    useBundle(false);
    // A folder where the description belongs: the write cannot replace it (this holds for root, too).
    ASSERT_TRUE(QDir().mkpath(descriptionPath()));
    TestLogCapture log;
    EXPECT_FALSE(QRV_Framework_Launcher::CreateLaunchdItem());
    // Loading depends on a successful write, so SetMode fails as well and the event list stays
    // empty.
    EXPECT_FALSE(QRV_Framework_Launcher::SetMode(1));
    EXPECT_TRUE(events().empty());
    // Each of the two calls has to report its own failure, hence at least two lines.
    EXPECT_GE(log.count(QStringLiteral("Unable to write the launcher description")), 2);
    // A folder at the description's path does not count as a description.
    EXPECT_FALSE(QRV_Framework_Launcher::HasPList());
}

TEST_F(LauncherControlTest, UninstallStopsTheAgentAndReportsWhatItCouldNotRemove) {
    useBundle(true);
    ASSERT_TRUE(QRV_Framework_Launcher::SetMode(1));
    QRV_PlatformAgents::simClearEvents();
    EXPECT_TRUE(QRV_Framework_Launcher::Uninstall(0));
    EXPECT_EQ(events(), (std::vector{unload(), remove()}));
    EXPECT_FALSE(QFileInfo::exists(descriptionPath()));

    // Something that cannot be deleted as a file stays, and the uninstall says so.
    ASSERT_TRUE(QDir().mkpath(descriptionPath() + QStringLiteral("/inside")));
    EXPECT_FALSE(QRV_Framework_Launcher::Uninstall(0));
}

TEST_F(LauncherControlTest, TheClassTableReachesTheOperationsByName) {
    useBundle(true);
    // Registration comes before Find, which looks the class up by name.
    QRV_Framework_RegisterClasses();
    const QRV_Framework_ClassRef launcher = QRV_Framework_ClassRegistry::Find(QStringLiteral("QRV_Framework_Launcher"));
    ASSERT_TRUE(launcher);
    // A trailing colon is part of the name and marks an operation that takes an argument.
    for (const char* operation : {"Move", "Reset", "SetMode:", "Uninstall:"})
        EXPECT_TRUE(launcher->answers(QString::fromLatin1(operation))) << operation;
    const QRV_Framework_ClassTableRow rows[] = {{"QRV_Framework_Launcher", 0x2}};
    const QRV_Framework_ClassWalk walk = QRV_Framework_WalkClassTable(rows, QRV_Framework_RunMode_Normal);
    EXPECT_TRUE(walk.ok);
    EXPECT_EQ(walk.setUp, QStringList{QStringLiteral("QRV_Framework_Launcher")});
    // Uninstall monitoring on and nothing stored: reconciling wrote and loaded the agent.
    EXPECT_EQ(events(), (std::vector{load()}));
    EXPECT_TRUE(QRV::equal(launcher->perform(QStringLiteral("StringForMode:"), {qint64(130)}), QStringLiteral("Login/Uninstall")));
}

} // namespace
