// The ways into the settings from elsewhere: the roaming alert's Select and Network buttons (shown now
// that their panels exist) lead to the mobile network subpanel, Network choosing manual selection there,
// and a connection refused because roaming is off shows the roaming settings.
#include "Sources/Settings/SettingsTestKit.h"

#include "GUI_Old/GUIBuildKit.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"

#include <gtest/gtest.h>

namespace SettingsFromAlertsTest {

// These tests start at the modem class and end at the settings panel. A recording subclass
// supplies the roaming state and notes the answers given to the alert, while the base class does
// the rest. AlertRig puts the real panel on another page first, so that a page found afterwards
// was brought up by the button or the refused connection. Preferences are shared between rigs, so
// each rig removes the ones set here when it ends.
QRV_GUI_TEST_ENVIRONMENTS();

using namespace SettingsTestKit;

// Only the two virtual calls are replaced; the using declaration makes the alert's window set
// public so that AlertRig can look up its buttons.
class RecordingModem : public ZQRModemClass {
public:
    void AnswerRoaming(bool proceed) override { roaming.push_back(proceed); }
    int RoamingState() override { return roamingState; }
    std::vector<bool> roaming;
    int roamingState = 1;
    using ZQRModemClass::RoamingAlertGUI;
};

struct AlertRig {
    AlertRig() {
        // The alert's layout is copied from the source tree into the test bundle before a test
        // asks for the alert.
        QFile source(TestPaths::sourceDir() + "/resources/GUI/Requesters/Roaming.plist");
        EXPECT_TRUE(source.open(QIODevice::ReadOnly));
        QRV_TestFileEnvironment::Instance<GUIBundleEnvironment>()->bundle().writeGUI(
            QStringLiteral("Requesters/Roaming.plist"), source.readAll());
        // Somewhere else first.
        ZQRSettingsClass::ShowSettings(QStringLiteral("Settings SMS Subpanel"));
        // The SMS subpanel leaves the group switch on page 3, so mobileNetworkShown(), which wants
        // page 2, is false until something leads there.
        object<QRV_Framework_SwitchView>("Lower Panel Switch View")->QRV_Framework_SwitchView_Display(0);
        settle();
    }
    ~AlertRig() {
        QRV_Framework_Preferences->removeObjectForKey(ZQRPreferences_AllowRoaming_Key);
        QRV_Framework_Preferences->removeObjectForKey(ZQRPreferences_RoamingAlert_Key);
    }
    // Gives null until the alert's window set exists, so callers must check the result.
    QWidget* alertWidget(const char* name) {
        return recorder->RoamingAlertGUI
                   ? recorder->RoamingAlertGUI->object<QWidget>(QString::fromLatin1(name))
                   : nullptr;
    }
    // Page 2 alone is not enough: the roaming view lies in the same group, so the connection
    // subpanel itself must be active too.
    bool mobileNetworkShown() {
        auto* lower = object<QRV_Framework_SwitchView>("Lower Panel Switch View");
        return lower->QRV_Framework_SwitchView_Current() == object<QWidget>("Settings Panel") &&
               settings.page("Settings Group Switch") == 2 &&
               ZQRPanelClass::Panels()
                   .value(QStringLiteral("Settings/Connection/Connection Panel"))
                   ->IsActive();
    }
    SettingsRig settings;
    // Created after the settings and released before them, as members are destroyed in reverse
    // order.
    std::shared_ptr<RecordingModem> recorder = std::make_shared<RecordingModem>();
};

TEST(SettingsFromAlerts, TheRoamingAlertsButtonsLeadToTheMobileNetworkSettings) {
    struct Row {
        const char* button;
        int radio; // the operator choice afterwards
    };
    // Select leaves the choice automatic (0), Network turns it to manual (1). Each row builds a
    // new rig, so the second does not start from the page the first one reached.
    const Row rows[] = {{"Roaming Alert: Select Button", 0}, {"Roaming Alert: Network Button", 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        AlertRig rig;
        QRV_Framework_Preferences->setBool(true, ZQRPreferences_AllowRoaming_Key);
        rig.recorder->ShowRoamingAlert();
        QWidget* button = rig.alertWidget(row.button);
        ASSERT_TRUE(button);
        // isHidden() looks at the button's own state and not at whether its window is on screen.
        EXPECT_FALSE(button->isHidden());
        ASSERT_FALSE(rig.mobileNetworkShown());
        qobject_cast<QAbstractButton*>(button)->click();
        settle();
        // The braces make a vector with one element: exactly one answer, and that a refusal. A
        // second answer or a true would fail.
        EXPECT_EQ(rig.recorder->roaming, std::vector<bool>{false});
        EXPECT_TRUE(rig.mobileNetworkShown());
        EXPECT_EQ(object<QRV_Framework_RadioButtons>("Settings/Connection/Connection Radio")->intValue(),
                  row.radio);
        // Closes the alert before the rig, and with it the settings panel, goes away.
        rig.recorder->CloseRoamingAlert();
    }
}

TEST(SettingsFromAlerts, AConnectionRefusedForRoamingShowsTheRoamingSettings) {
    AlertRig rig;
    // Both preferences are set to false explicitly, so the result does not rest on their defaults.
    QRV_Framework_Preferences->setBool(false, ZQRPreferences_AllowRoaming_Key);
    QRV_Framework_Preferences->setBool(false, ZQRPreferences_RoamingAlert_Key);
    // Set before PerformConnect(), because the recorder's RoamingState() hands out whatever value
    // stands here at the time of the call.
    rig.recorder->roamingState = 2;
    rig.recorder->PerformConnect();
    settle();
    EXPECT_EQ(rig.settings.string("Lower Panel Status Info"), text(355));
    EXPECT_EQ(rig.settings.page("Settings Group Switch"), 2);
    // The mobile network subpanel is on page 2 as well, so the active subpanel is what shows that
    // the roaming settings were reached.
    EXPECT_TRUE(
        ZQRPanelClass::Panels().value(QStringLiteral("Settings/Connection/Roaming View"))->IsActive());
}

} // namespace SettingsFromAlertsTest
