// The project's answers to the framework's about box, to the end of an uninstallation and to the update
// window, whose texts it fills on the shipped "Updater.plist".
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "Sources/MainWindowTestKit.h"
#include "SubApp/Update/QRV_Framework_Update_Keys.h"
#include "support/TestLogCapture.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtWidgets/QProgressBar>

namespace ProjectHooksTest {

// Calls the project's hook methods directly, with the arguments each one takes, and compares what
// they leave behind: entries in an options map, a line in the log, or texts and a progress bar in
// the update window. Every test builds its own rig first; the update tests use one that adds the
// window's objects and a storage node to the common status rig. The refresh hook takes its input
// by two routes, the lists and failure record as arguments and the date of the last check through
// that node. Expected texts are either looked up by number or written out in English.
QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

TEST(ProjectHooks, TheAboutBoxShowsTheProductsTexts) {
    StatusRig rig;
    EXPECT_TRUE(rig.project->RespondsTo(QRV_Framework_ProjectHook::ModifyAbout));
    QVariantMap options{{"Version", "1.2.3"}, {"Credits", "kept"}};
    // The hook edits the caller's map in place, so the checks below read the same map that went
    // in.
    rig.project->QRV_Framework_Project_ModifyAbout(&options);
    EXPECT_EQ(options.value("ApplicationName").toString(), text(577));
    EXPECT_EQ(options.value("ApplicationVersion").toString(), text(578));
    // The "1.2.3" passed in has to be gone. An emptied entry and a removed one both pass, because
    // a missing key also reads as an empty string.
    EXPECT_EQ(options.value("Version").toString(), QString());
    EXPECT_EQ(options.value("Copyright").toString(), text(579));
    // An entry the hook has no text for must survive, so it may not replace the whole map.
    EXPECT_EQ(options.value("Credits").toString(), "kept");
}

TEST(ProjectHooks, TheEndOfAnUninstallationSaysWhetherItWorked) {
    StatusRig rig;
    EXPECT_TRUE(rig.project->RespondsTo(QRV_Framework_ProjectHook::Uninstall_Completed));
    for (const bool succeeded : {true, false}) {
        TestLogCapture log;
        // Offscreen nobody could close an alert: the call returns and the log tells it.
        rig.project->QRV_Framework_Uninstall_Completed(succeeded);
        // The capture is made anew in each pass, so the count of 1 belongs to this outcome alone:
        // text 542 for success, 543 for failure.
        EXPECT_EQ(log.count("Uninstall completed: " + text(succeeded ? 542 : 543)), 1);
    }
}

// The update window's objects from the shipped window file, and "/Updater" as the check leaves it.
struct UpdaterRig : StatusRig {
    // The base rig is complete before this body runs. The window file has to be in the test bundle
    // before the objects are created, since they are requested by file name only.
    UpdaterRig() {
        QFile source(TestPaths::sourceDir() + "/resources/GUI/Updater.plist");
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        QRV_TestFileEnvironment::Instance<GUIBundleEnvironment>()->bundle().writeGUI(
            QStringLiteral("Updater.plist"), source.readAll());
        objects = QRV_Framework_SkinnedGUI_Create(QStringLiteral("Updater.plist"));
        EXPECT_TRUE(objects);
        updater = QRV_Framework_Storage::Class_CreateNode(QRV_Framework_Update_StoragePath);
    }
    // The name must belong to a text view of the window, because the object found is used at once.
    QString shown(const char* name) const {
        return objects->object<QRV_Framework_GUI_TextView>(QString::fromLatin1(name))->string();
    }
    QRV_Framework_GUIObjectsRef objects;
    QRV_Framework_StorageRef updater;
};

TEST(ProjectHooks, TheUpdateWindowShowsTheIgnoredCountTheLastCheckAndWhetherThereIsAnything) {
    UpdaterRig rig;
    // The expected "Mar 9, 2024" depends on the language and country, so the default locale is
    // fixed before the first refresh. The setting holds for the whole process.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto hook : {QRV_Framework_ProjectHook::Update_RefreshGUI_Info,
                            QRV_Framework_ProjectHook::Update_ProgressGUI_Operation_Info,
                            QRV_Framework_ProjectHook::Update_FailedGUI_Operation_Info,
                            QRV_Framework_ProjectHook::Update_StatusText_forUpdate})
        EXPECT_TRUE(rig.project->RespondsTo(hook)) << int(hook);
    // Five seconds past midnight shows that "Today" goes by the calendar day and not by elapsed
    // hours: in a run at 23:00 this check is almost 23 hours old and must still read "Today".
    const QDateTime today = QDateTime(QDate::currentDate(), QTime(0, 0, 5));
    const QDateTime longAgo = QDateTime(QDate(2024, 3, 9), QTime(14, 30));
    const struct {
        QStringList ignored;
        QStringList available;
        QVariant lastChecked;
        const char* button;
        const char* checked; // the start of "Last Checked"
        const char* message;
    } cases[] = {
        {{}, {"Update: 00000001"}, {}, "Show Ignored", "Last checked: never", "Select the updates"},
        {{"Update: 00000002", "Update: 00000003"},
         {},
         today,
         "Show Ignored (2)",
         "Last checked: Today, ",
         "There are no updates"},
        {{"Update: 00000002"},
         {"Update: 00000001"},
         longAgo,
         "Show Ignored (1)",
         "Last checked: Mar 9, 2024, ",
         "Select the updates"},
        // Read from "Updates.xml", a file on disk: what is no date reads as never checked.
        {{}, {}, QStringLiteral("yesterday"), "Show Ignored", "Last checked: never", "There are no updates"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button + std::string(" / ") + c.checked);
        // An invalid variant stands for a missing key, as in the first row. The string "yesterday"
        // is a valid variant, so it is stored and the hook itself has to reject it as a date.
        if (c.lastChecked.isValid())
            rig.updater->setObject(c.lastChecked, QRV_Framework_Update_LastChecked_Key);
        else
            rig.updater->removeObjectForKey(QRV_Framework_Update_LastChecked_Key);
        rig.project->QRV_Framework_Update_RefreshGUI_Info(
            rig.objects, {{"Ignored", c.ignored}, {"Available", c.available}});
        EXPECT_EQ(rig.objects->object<QRV_Button>("Updates Unignore Button")->title(), c.button);
        // Only the start is compared; what follows "Today, " or the date is left open.
        EXPECT_TRUE(rig.shown("Last Checked").startsWith(c.checked))
            << rig.shown("Last Checked").toStdString();
        EXPECT_TRUE(rig.shown("Update message").startsWith(c.message))
            << rig.shown("Update message").toStdString();
        // The heading says what the list shows; up to date only after a check that was answered.
        EXPECT_EQ(rig.shown("Updates Title Text"),
                  !c.available.isEmpty()       ? QStringLiteral("Updates are available for this program")
                  : QRV::isDate(c.lastChecked) ? QStringLiteral("This program is up to date")
                                               : QStringLiteral("No updates are listed"));
        EXPECT_EQ(rig.shown("Update Check Failure"), QString()) << "no check failed";
    }
}

TEST(ProjectHooks, TheUpdateWindowSaysThatTheLastCheckFailedAndWhy) {
    UpdaterRig rig;
    const struct {
        QVariantMap failure;
        const char* shown;
    } cases[] = {
        {{{"Reason", 1}}, "The check for updates failed: there is no internet connection."},
        {{{"Reason", 2}}, "The check for updates failed: no update server is configured."},
        {{{"Reason", 3}, {"Detail", "Connection refused"}},
         "The check for updates failed: the update server could not be reached (Connection refused)."},
        {{{"Reason", 4}, {"Detail", 503}},
         "The check for updates failed: the update server answered with error 503."},
        {{{"Reason", 5}}, "The check for updates failed: the update server's answer is no list of updates."},
        // A record of a kind this program does not know says nothing rather than something wrong.
        {{{"Reason", 99}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // All rows go through one window, so each call must replace the previous row's line;
        // reason 99 has to clear the text that reason 5 left.
        rig.project->QRV_Framework_Update_RefreshGUI_Info(
            rig.objects,
            {{"Ignored", QStringList()}, {"Available", QStringList()}, {"Check Failure", c.failure}});
        EXPECT_EQ(rig.shown("Update Check Failure"), QString::fromUtf8(c.shown));
        // This test stores no date of a last check and lists no update, so the heading may claim
        // neither updates nor an up-to-date program.
        EXPECT_EQ(rig.shown("Updates Title Text"), QStringLiteral("No updates are listed"))
            << "not up to date";
    }
    // A later good check brings no record: the line is emptied.
    rig.project->QRV_Framework_Update_RefreshGUI_Info(
        rig.objects, {{"Ignored", QStringList()}, {"Available", QStringList()}});
    EXPECT_EQ(rig.shown("Update Check Failure"), QString());
}

TEST(ProjectHooks, TheUpdateProgressShowsTheItemAndTheBytes) {
    UpdaterRig rig;
    auto* bar = rig.objects->object<QProgressBar>("Update progress");
    // The bar is dereferenced in every row below, so the test ends here if the window has none.
    ASSERT_TRUE(bar);
    // "Current" counts from zero and the text from one: Current 2 with Count 3 reads "3 of 3".
    // Rows without sizes, and the installing row, expect an indeterminate bar.
    const struct {
        int operation;
        QVariantMap info;
        const char* text;
        int maximum; // 0: indeterminate
        double fraction;
    } cases[] = {
        {0,
         {{"Current", 0}, {"Count", 3}, {"Max Size", 2000}, {"Current Size", 500}},
         "Downloading update 1 of 3",
         2000,
         0.25},
        {0, {{"Current", 1}, {"Count", 3}}, "Downloading update 2 of 3", 0, 0},
        {1, {{"Current", 0}, {"Count", 3}}, "Installing update 1 of 3", 0, 0},
        // Beyond what the bar counts in int: shown in proportion.
        {0,
         {{"Current", 2},
          {"Count", 3},
          {"Max Size", qint64(5000000000)},
          {"Current Size", qint64(3750000000)}},
         "Downloading update 3 of 3",
         -1,
         0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        rig.project->QRV_Framework_Update_ProgressGUI_Operation_Info(rig.objects, c.operation, c.info);
        EXPECT_EQ(rig.shown("Update progress text"), c.text);
        EXPECT_EQ(bar->minimum(), 0);
        // A range of 0 to 0 is Qt's busy indicator. It has no fraction to check, and the division
        // below would be by zero.
        if (c.maximum == 0) {
            EXPECT_EQ(bar->maximum(), 0);
            continue;
        }
        // The row with -1 leaves the maximum open: 5000000000 bytes do not fit an int, so only the
        // proportion counts there, 3750000000 / 5000000000 = 0.75.
        if (c.maximum > 0) {
            EXPECT_EQ(bar->maximum(), c.maximum);
        }
        ASSERT_GT(bar->maximum(), 0);
        // The tolerance leaves room for rounding when large sizes are scaled down to the bar's
        // range.
        EXPECT_NEAR(double(bar->value()) / bar->maximum(), c.fraction, 0.001);
    }
}

TEST(ProjectHooks, AFailedInstallationExplainsItselfAFailedDownloadSaysNothing) {
    UpdaterRig rig;
    // Operation 1 is the installation and 0 the download, as in the progress texts. The
    // installation comes first so that the second call has a text to clear.
    rig.project->QRV_Framework_Update_FailedGUI_Operation_Info(rig.objects, 1, {});
    EXPECT_EQ(rig.shown("Update Failed Info"), text(535));
    // Without this check, a missing text 535 would let the comparison above pass with both sides
    // empty.
    EXPECT_FALSE(text(535).isEmpty());
    rig.project->QRV_Framework_Update_FailedGUI_Operation_Info(rig.objects, 0, {});
    EXPECT_EQ(rig.shown("Update Failed Info"), QString());
}

} // namespace ProjectHooksTest
