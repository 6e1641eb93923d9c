// The main window's status line ("Lower Panel Status Info") is shared by every panel: a panel's short text
// (the reset's confirmation, a text it timed to come a second later) goes when the user switches to
// another panel, where it would read as that panel's news. A text that is no panel's (the modem refusing
// to connect, which itself opens the settings that can change that) stays over switches until it is
// cleared or replaced. The shipped window set, the settings and connection panels, the panel buttons
// clicked as a user does; time is a manual clock.
#include "Sources/Settings/SettingsTestKit.h"

#include "Core/QRV_Framework_SystemVersion.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/LowerPanel/Connection/ZQRConnectionPanelClass.h"
#include "Sources/LowerPanel/Settings/ZQRNetworkTechnologySetting.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "System/QRV_Framework_Launcher.h"

#include <gtest/gtest.h>

namespace StatusLineOnPanelSwitchTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace SettingsTestKit;

// A modem whose network is a roaming one; it connects as the program's modem does.
class RoamingModem : public ZQRModemClass {
public:
    int RoamingState() override { return 2; }
};

struct SwitchRig {
    SwitchRig() {
        QRV_Clock::install(clock);
        EXPECT_TRUE(_QRV_Framework_SystemVersion_Init());
        QRV_Framework_Launcher::_ForgetLaunchdInfo();
        QRV_UserDefaults::standard().setFallback({{ZQRPreferences_AllowRoaming_Key, false}});
        connection = std::make_unique<ZQRConnectionPanelClass>();
        settle();
        status = object<QRV_Framework_GUI_TextView>("Lower Panel Status Info");
    }
    ~SwitchRig() {
        forgetWhatTheResetWrote();
        QRV_UserDefaults::standard().setFallback({});
        connection.reset();
        QRV_Clock::install(nullptr);
    }
    bool shown(const char* panel) {
        return ZQRPanelClass::Panels().value(QString::fromLatin1(panel)) &&
               ZQRPanelClass::Panels().value(QString::fromLatin1(panel))->IsActive();
    }
    // Lets the manual clock pass, and what falls due in it happen.
    void pass(qint64 milliseconds) {
        clock->advance(milliseconds);
        settle();
    }

    std::shared_ptr<QRV_ManualClock> clock = std::make_shared<QRV_ManualClock>();
    SettingsRig settings;
    std::unique_ptr<ZQRConnectionPanelClass> connection;
    QRV_Framework_GUI_TextView* status = nullptr;
};

TEST(StatusLineOnPanelSwitch, APanelsTextGoesWithTheSwitchToAnotherPanel) {
    struct Row {
        const char* name;
        std::function<void(SwitchRig&)> write; // on the settings panel
        bool timed;                            // the text is to come, not shown yet
        const char* to;                        // the button the user clicks next
        const char* shownAfter;                // the panel then shown
    };
    const Row rows[] = {
        {"the reset's confirmation, then the connection panel",
         [](SwitchRig&) { click("Settings/Profile/ResetToDefaults"); }, false, "Main Connection Button",
         "Connection Panel"},
        {"the reset's confirmation, then another group of the settings",
         [](SwitchRig&) { click("Settings/Profile/ResetToDefaults"); }, false,
         "Settings Menu: Options Button", "Settings Options Subpanel"},
        // As the contacts panel says a contact is being saved: after a second, and then kept.
        {"a text timed to come, then the connection panel",
         [](SwitchRig& rig) { rig.status->SetTimer(1.0, QStringLiteral("A contact is being saved.")); }, true,
         "Main Connection Button", "Connection Panel"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SwitchRig rig;
        ASSERT_TRUE(rig.status);
        click("Main Settings Button");
        click("Settings Menu: Connection Button");
        settle();
        ASSERT_TRUE(rig.shown("Settings Panel"));
        row.write(rig);
        settle();
        if (row.timed)
            ASSERT_TRUE(rig.status->IsTimed());
        else
            ASSERT_EQ(rig.status->string(), text(76));

        click(row.to);
        settle();
        ASSERT_TRUE(rig.shown(row.shownAfter));
        EXPECT_EQ(rig.status->string(), QString());
        // Nothing of the panel left comes later either.
        rig.pass(6000);
        EXPECT_EQ(rig.status->string(), QString());

        // A text written on the panel now shown is its own, and stays while it is shown.
        rig.status->setString(QStringLiteral("Its own news"));
        click(row.to);
        settle();
        EXPECT_EQ(rig.status->string(), QStringLiteral("Its own news"));
    }
}

// Connecting while roaming is not allowed: the modem says so and opens the roaming settings itself; its
// text is no panel's and stays over that switch and the user's next one, for its five seconds.
TEST(StatusLineOnPanelSwitch, TheModemsRefusalStaysOverTheSwitchesAfterIt) {
    SwitchRig rig;
    ASSERT_TRUE(rig.status);
    click("Main Connection Button");
    settle();
    ASSERT_TRUE(rig.shown("Connection Panel"));
    QRV_Framework_Preferences->setBool(false, ZQRPreferences_AllowRoaming_Key);
    QRV_Framework_Preferences->setBool(false, ZQRPreferences_RoamingAlert_Key);
    RoamingModem modem;
    modem.PerformConnect();
    settle();
    ASSERT_TRUE(rig.shown("Settings/Connection/Roaming View"));
    EXPECT_EQ(rig.status->string(), text(355));

    click("Main Connection Button");
    settle();
    EXPECT_EQ(rig.status->string(), text(355));
    rig.pass(5100);
    EXPECT_EQ(rig.status->string(), QString());

    // A panel's text after it goes with the next switch as any other.
    click("Main Settings Button");
    click("Settings Menu: Connection Button");
    click("Settings/Profile/ResetToDefaults");
    settle();
    ASSERT_EQ(rig.status->string(), text(76));
    click("Main Connection Button");
    settle();
    EXPECT_EQ(rig.status->string(), QString());
}

} // namespace StatusLineOnPanelSwitchTest
