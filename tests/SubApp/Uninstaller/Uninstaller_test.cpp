// The uninstaller in its window (offscreen) over the stand-in privileged service: the three levels, what
// each removes of this user's data, the request to the service, the classes in their order, a refused
// authorization that keeps the window, and a window that cannot be closed in the uninstall-only mode.
#include "SubApp/Uninstaller/QRV_Framework_Module_InstallTracker.h"
#include "SubApp/Uninstaller/QRV_Framework_Uninstaller.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "Modules/QRV_Framework_PIN_Save.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Security/QRV_Security.h"
#include "Privileged/QRV_Framework_PrivilegedFile.h"

#include "support/InProcessPrivileged.h"
#include "support/QtTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestFileEnvironment.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QWidget>

#include <cstdlib>

namespace uninstaller_test {

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QApplication>);

// Each test gets its own fixture object. SetUp plants one trace of each kind that the levels
// decide about: a preference, a file in the user's folder and a saved PIN. A test then picks a
// level with choose, presses the button with clickOK and reads the outcome from exits, ran and the
// requests the service received.
class Uninstaller : public ::testing::Test {
protected:
    void SetUp() override {
        if (bundle.isEmpty()) {
            bundle = env.makeBundle({{"CFBundleIdentifier", "com.example.uninstalltest"},
                                     {"CFBundleExecutable", "Test"},
                                     {"CFBundleName", "Test"},
                                     {"QRV Build ID", "1.0"},
                                     {"QRV UQE product", 7},
                                     {"QRV UQE release", 1},
                                     {"QRV Build Time", QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)}});
            QDir().mkpath(bundle + "/Contents/Resources/GUI");
            ASSERT_TRUE(QFile::copy(TestPaths::sourceDir() + "/resources/GUI/Uninstaller.plist",
                                    bundle + "/Contents/Resources/GUI/Uninstaller.plist"));
        }
        QRV_Bundle::setMainBundlePath(bundle);
        ASSERT_TRUE(_QRV_Framework_ApplicationInfo_Init());
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        QRV_Framework_Application_RunMode = QRV_Framework_RunMode_Normal;
        privileged = InProcessPrivileged::start();
        // Both commands get an empty answer, one without a "Failed" entry. A test that needs a
        // failing service answers the command again with its own map before clicking.
        privileged->answerCommand("Uninstall Application", {});
        privileged->answerCommand("Uninstall", {});
        // ProcessExit hands out a replaceable function. Recording the status instead of exiting
        // lets the test go on and look at what the uninstall left behind. The lambda holds this
        // fixture's address, so TearDown has to put another function in its place.
        QRV_Framework_Uninstaller::ProcessExit() = [this](int status) { exits << status; };

        // The PIN class is registered with its real operations, unlike the two recorders below, so
        // the saved PIN can serve as evidence of what a level removes.
        QRV_Framework_PIN_Save::RegisterClass();
        // The project's part: it records the level it was given, in the order the classes ran.
        for (const QString& name :
             {QStringLiteral("QRV_Framework_Module_ModemConnect"), QStringLiteral("QRV_Project")}) {
            QRV_Framework_Class cls;
            cls.name = name;
            // The level arrives as the first argument, so a run at level 2 adds "QRV_Project:2" to
            // ran. The success flag is read when the operation runs, not when it is registered,
            // which is why a test may still clear projectSucceeds after SetUp.
            cls.operations[QStringLiteral("Uninstall:")] = [this, name](const QVariantList& arguments) {
                ran << name + ":" + arguments.value(0).toString();
                return QVariant(name != "QRV_Project" || projectSucceeds);
            };
            QRV_Framework_ClassRegistry::Register(std::move(cls));
        }

        // This user's traces: preferences, the data folder, the saved PIN.
        QRV_Framework_Preferences->setObject(QStringLiteral("x"), QStringLiteral("Some Preference"));
        userFolder = QRV_Framework_UserFilePath();
        ASSERT_FALSE(userFolder.isEmpty());
        QFile file(userFolder + "/SMS");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("messages");
        // Closing writes the buffered bytes out before the uninstaller looks at the folder.
        file.close();
        ASSERT_TRUE(QRV_Security::storeSecret(QRV_Framework_PIN_Save::ServiceName(),
                                              QRV_Framework_PIN_Save::Account(), "1234"));
    }
    void TearDown() override {
        QRV_Framework_Uninstaller::_Reset();
        QRV_Framework_Uninstaller::ProcessExit() = [](int status) { std::exit(status); };
        privileged->stop();
        // The variable belongs to the whole process, so a denial left set would also refuse the
        // authorization in the tests that follow. Unsetting it when it was never set does no harm.
        unsetenv("QRV_SIM_SECURITY_DENY");
    }

    QWidget* window() const {
        return QRV_Framework_Uninstaller::Instance()->GetGUIObjects()->object<QWidget>("Uninstall Window");
    }
    // The dropdown's index is the level itself, 0 to 2, and checking for three choices first makes
    // sure index 2 exists. ASSERT macros return from the function they stand in, so this helper
    // has to return void.
    void choose(int level) {
        QRV_Framework_Uninstaller::Show(false);
        auto* choice = QRV_Framework_Uninstaller::Instance()->GetGUIObjects()->object<QComboBox>(
            "Uninstall user data dropdown");
        ASSERT_TRUE(choice);
        ASSERT_EQ(choice->count(), 3);
        choice->setCurrentIndex(level);
    }
    void clickOK() {
        QObject* ok = QRV_Framework_Uninstaller::Instance()->GetGUIObjects()->object("Uninstall Ok Button");
        ASSERT_TRUE(ok);
        ASSERT_TRUE(QRV_Framework_GUI_PerformClick(ok));
    }
    // Returns the first matching request, or an empty map when the service was never asked, so
    // isEmpty() on the result means "no request".
    QVariantMap uninstallRequest() const {
        for (const QVariant& request : privileged->requests())
            if (request.toMap().value("Command") == "Uninstall Application") return request.toMap();
        return {};
    }

    TestEnvironment env;
    QString bundle;
    std::shared_ptr<InProcessPrivileged> privileged;
    // One entry for each call of the exit function: comparing with a list holding a single 0
    // checks both the status and that the exit came once.
    QList<int> exits;
    QStringList ran;
    bool projectSucceeds = true;
    QString userFolder;
};

// userDataGone is about the current user's traces; othersData is the "Remove user data" flag
// expected in the request to the service. They differ at level 1, where this user's data goes but
// the service is not told to remove user data.
struct Level {
    int level;
    bool userDataGone;
    bool othersData;
};

class UninstallLevels : public Uninstaller, public ::testing::WithParamInterface<Level> {};

TEST_P(UninstallLevels, DecideWhatGoes) {
    const Level c = GetParam();
    choose(c.level);
    clickOK();
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_FALSE(window()->isVisible()) << "the windows are closed first";
    EXPECT_EQ(ran, QStringList({QStringLiteral("QRV_Framework_Module_ModemConnect:%1").arg(c.level),
                                QStringLiteral("QRV_Project:%1").arg(c.level)}));
    const QVariantMap request = uninstallRequest();
    // The request names the user by numeric id, the one this test process runs under.
    EXPECT_EQ(request.value("User").toLongLong(), qint64(getuid()));
    EXPECT_EQ(request.value("Remove user data").toBool(), c.othersData);
    EXPECT_EQ(QFileInfo::exists(userFolder + "/SMS"), !c.userDataGone);
    EXPECT_EQ(
        QRV_Security::findSecret(QRV_Framework_PIN_Save::ServiceName(), QRV_Framework_PIN_Save::Account())
            .has_value(),
        !c.userDataGone);
    // The preferences object may be gone after the removal, so the pointer is tested before it is
    // used, and a null one counts as a preference not kept.
    const bool preferenceKept = QRV_Framework_Preferences != nullptr &&
                                QRV_Framework_Preferences->objectForKey("Some Preference").isValid();
    EXPECT_EQ(preferenceKept, !c.userDataGone);
}

INSTANTIATE_TEST_SUITE_P(Levels, UninstallLevels,
                         ::testing::Values(Level{0, false, false}, Level{1, true, false},
                                           Level{2, true, true}));

TEST_F(Uninstaller, FailingClassIsLoggedAndTheOthersStillRun) {
    TestLogCapture log;
    projectSucceeds = false;
    // This replaces the empty answer from SetUp, so the project's class and the service both fail
    // in the same run.
    privileged->answerCommand("Uninstall Application", {{"Failed", true}});
    choose(0);
    clickOK();
    EXPECT_EQ(log.count("QRV_Project failed to uninstall"), 1);
    EXPECT_FALSE(uninstallRequest().isEmpty()) << "the service is still asked";
    EXPECT_EQ(exits, QList<int>{0}) << "the process ends with 0 whatever the result";
}

TEST_F(Uninstaller, RefusedAuthorizationKeepsTheWindow) {
    // The refusal is set up before the click, and level 2 is chosen because it would remove the
    // most: anything done before the authorization would show in the checks below.
    setenv("QRV_SIM_SECURITY_DENY", "system.privilege.admin", 1);
    choose(2);
    clickOK();
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_TRUE(window()->isVisible()) << "open for another try";
    EXPECT_TRUE(uninstallRequest().isEmpty());
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(userFolder + "/SMS"));
}

TEST_F(Uninstaller, WindowStaysInTheUninstallOnlyMode) {
    QRV_Framework_Application_RunMode = QRV_Framework_RunMode_UninstallOnly;
    QRV_Framework_Uninstaller::Show(true);
    // QWidget::close() returns false when the window refuses the close event.
    EXPECT_FALSE(window()->close());
    EXPECT_TRUE(window()->isVisible());
    auto* cancel =
        QRV_Framework_Uninstaller::Instance()->GetGUIObjects()->object<QWidget>("Uninstall Cancel Button");
    EXPECT_FALSE(cancel->isEnabled());

    // The same window is closed again without being shown anew, so the mode has to be looked up at
    // the time of closing, not remembered from Show.
    QRV_Framework_Application_RunMode = QRV_Framework_RunMode_Normal;
    EXPECT_TRUE(window()->close()) << "in the normal mode the window closes";
}

TEST_F(Uninstaller, InstallRecordKeepsEntriesAndTheirGroupsPassOver) {
    TestLogCapture log;
    privileged->answerCommand("Save Data", {});
    EXPECT_TRUE(QRV_Framework_Module_InstallTracker::AddEntry("modem script", "PPP"));
    // Adding an entry twice counts as success both times. The log count of 1 shows that the first
    // call did not report a duplicate.
    EXPECT_TRUE(QRV_Framework_Module_InstallTracker::AddEntry("modem script", "PPP"));
    EXPECT_EQ(log.count("Entry \"modem script\" in group \"PPP\" already exists"), 1);
    EXPECT_TRUE(QRV_Framework_Module_InstallTracker::GetInstance()->Entries().value("PPP").toMap().contains(
        "modem script"));
    // A group without a class of its own is passed over.
    QRV_PropertyList::writeFile(QRV_Framework_PrivilegedFile_GetPath("Installed.plist"),
                                QVariantMap{{"PPP", QVariantMap{{"modem script", QVariantMap()}}}});
    QRV_Framework_Uninstaller::Show(false);
    // No class called "PPP" is registered by this fixture, and the result must still be true.
    EXPECT_TRUE(QRV_Framework_Uninstaller::Instance()->UninstallEntries());
}

} // namespace uninstaller_test
