// The project's answers to the framework's about box and to the end of an uninstallation.
#include "Sources/MainWindowTestKit.h"
#include "support/TestLogCapture.h"

namespace ProjectHooksTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

TEST(ProjectHooks, TheAboutBoxShowsTheProductsTexts) {
    StatusRig rig;
    EXPECT_TRUE(rig.project->RespondsTo(QRV_Framework_ProjectHook::ModifyAbout));
    QVariantMap options{{"Version", "1.2.3"}, {"Credits", "kept"}};
    rig.project->QRV_Framework_Project_ModifyAbout(&options);
    EXPECT_EQ(options.value("ApplicationName").toString(), text(577));
    EXPECT_EQ(options.value("ApplicationVersion").toString(), text(578));
    EXPECT_EQ(options.value("Version").toString(), QString());
    EXPECT_EQ(options.value("Copyright").toString(), text(579));
    EXPECT_EQ(options.value("Credits").toString(), "kept");
}

TEST(ProjectHooks, TheEndOfAnUninstallationSaysWhetherItWorked) {
    StatusRig rig;
    EXPECT_TRUE(rig.project->RespondsTo(QRV_Framework_ProjectHook::Uninstall_Completed));
    for (const bool succeeded : {true, false}) {
        TestLogCapture log;
        // Offscreen nobody could close an alert: the call returns and the log tells it.
        rig.project->QRV_Framework_Uninstall_Completed(succeeded);
        EXPECT_EQ(log.count("Uninstall completed: " + text(succeeded ? 542 : 543)), 1);
    }
}

} // namespace ProjectHooksTest
