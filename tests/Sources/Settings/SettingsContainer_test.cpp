// The settings panel's container: its groups and their subpanels as the shipped window set has them, the
// profile group only with the profile editor's factory, the subpanel base's modem following, and the reset
// to defaults.
#include "Sources/LowerPanel/Settings/ZQRSettingsGroups.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsSubpanelClass.h"
#include "Sources/Settings/SettingsTestKit.h"

#include "GUI_Old/GUIBuildKit.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"

#include <gtest/gtest.h>

namespace SettingsContainerTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace SettingsTestKit;

QStringList names(const ZQRPanelClass* group) {
    QStringList list;
    if (const auto* settingsGroup = dynamic_cast<const ZQRSettingsGroupClass*>(group))
        for (const auto& subpanel : settingsGroup->Subpanels())
            list << subpanel->PanelName();
    return list;
}

TEST(SettingsContainer, MakesItsGroupsAndTheirSubpanelsInOrder) {
    SettingsRig rig;
    ASSERT_TRUE(rig.settings);
    ASSERT_TRUE(rig.settings->OptionsSettings());
    ASSERT_TRUE(rig.settings->ConnectionSettings());
    ASSERT_TRUE(rig.settings->SMSSettings());
    EXPECT_EQ(names(rig.settings->OptionsSettings()),
              QStringList({"Settings/Options/Application Panel", "Settings/Connection/Security Panel",
                           "Settings/Options/Display Panel", "Settings/Options : Update Panel"}));
    EXPECT_EQ(names(rig.settings->ConnectionSettings()),
              QStringList({"Settings/Connection/Connection Panel", "Settings/Connection/Roaming View",
                           "Settings/Connection/WLAN Panel"}));
    // Without the profile editor there is no profile group: its menu item goes, the connection group leads.
    EXPECT_FALSE(rig.settings->ProfileSettings());
    EXPECT_TRUE(rig.hidden("Settings Menu: Profile Button"));
    EXPECT_EQ(rig.page("Settings Group Switch"), 2);
    // The reset button starts hidden ("ZQR Reset Button" is not set); a group's menu button shows it.
    EXPECT_TRUE(rig.hidden("Settings/Profile/ResetToDefaults"));
    click("Settings Menu: Options Button");
    EXPECT_EQ(rig.page("Settings Group Switch"), 0);
    EXPECT_EQ(rig.page("Options Panel Switch"), 0);
    EXPECT_FALSE(rig.hidden("Settings/Profile/ResetToDefaults"));
    click("Settings Menu: SMS Button");
    EXPECT_EQ(rig.page("Settings Group Switch"), 3);
}

TEST(SettingsContainer, ShowSettingsBringsASubpanelIntoView) {
    SettingsRig rig;
    auto* lower = object<QRV_Framework_SwitchView>("Lower Panel Switch View");
    ASSERT_TRUE(lower);
    struct Row {
        const char* view;
        int group;
    };
    const Row rows[] = {{"Settings/Connection/WLAN Panel", 2},
                        {"Settings/Connection/Security Panel", 0},
                        {"Settings/Connection/Roaming View", 2},
                        {"Settings SMS Subpanel", 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.view);
        // Elsewhere first: the options' PIN page, and another group.
        ZQRSettingsClass::ShowSettings(QStringLiteral("Settings SMS Subpanel"));
        object<QRV_Framework_SwitchView>("Options Panel Switch")->QRV_Framework_SwitchView_Display(1);
        ASSERT_TRUE(ZQRSettingsClass::ShowSettings(QString::fromLatin1(row.view)));
        EXPECT_EQ(lower->QRV_Framework_SwitchView_Current(), object<QWidget>("Settings Panel"));
        EXPECT_EQ(rig.page("Settings Group Switch"), row.group);
        if (row.group == 0) {
            EXPECT_EQ(rig.page("Options Panel Switch"), 0);
        }
        EXPECT_TRUE(ZQRPanelClass::Panels().value(QString::fromLatin1(row.view))->IsActive());
    }
    // A panel this build lacks: nothing happens.
    EXPECT_FALSE(ZQRSettingsClass::ShowSettings(QStringLiteral("Settings Profile Subpanel")));
}

// A profile group as the profile editor makes it.
class ProfileGroup : public ZQRSettingsSubpanelClass {
public:
    ProfileGroup()
        : ZQRSettingsSubpanelClass(QStringLiteral("Settings Profile Subpanel"),
                                   QStringLiteral("Settings Menu: Profile Button")) {}
};

TEST(SettingsContainer, TheProfileGroupComesFromTheEditorsFactoryAndLeads) {
    int made = 0;
    ZQRSettingsClass::SetProfileGroupFactory([&made]() -> std::unique_ptr<ZQRPanelClass> {
        ++made;
        return std::make_unique<ProfileGroup>();
    });
    SettingsRig rig;
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(rig.settings->ProfileSettings());
    EXPECT_EQ(rig.page("Settings Group Switch"), 1);
    EXPECT_FALSE(rig.hidden("Settings Menu: Profile Button"));
}

// A subpanel that follows the modem and records what it was told.
class Follower : public ZQRSettingsSubpanelClass {
public:
    explicit Follower(Follows follows)
        : ZQRSettingsSubpanelClass(QStringLiteral("Test Follower %1").arg(++count), QString(), 0, follows) {}
    void DeviceChanged() override {
        const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
        modems << (modem ? modem->GetPath() : QStringLiteral("none"));
        SubscribeModem(modem, {QStringLiteral("QRV CSCA")});
    }
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override {
        told << node->GetPath() + " " + element + " " + value.toString();
    }
    QStringList modems;
    QStringList told;
    static inline int count = 0;
};

TEST(SettingsSubpanelBase, FollowsTheCurrentModemOnlyWhenAskedTo) {
    SettingsRig rig;
    Follower still(ZQRSettingsSubpanelClass::Follows::Nothing);
    Follower follower(ZQRSettingsSubpanelClass::Follows::Modem);
    EXPECT_TRUE(still.InternalSubscriptions().empty());
    ASSERT_EQ(follower.InternalSubscriptions().size(), 1u);
    // The first report: the modem current at creation, and its key's present value.
    rig.modem->setObject(QVariantMap{{"Number", "+100"}}, QStringLiteral("QRV CSCA"));
    ASSERT_TRUE(eventually([&] { return !follower.told.isEmpty(); }));
    EXPECT_EQ(follower.modems, QStringList({"/Modems/Fake"}));

    // Two changes in a row: only the second modem's subscription stays, and only it reports.
    const auto second = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/Second"));
    const auto third = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/Third"));
    switchModem(second);
    switchModem(third);
    ASSERT_TRUE(eventually([&] { return follower.modems.size() >= 3; }));
    settle();
    ASSERT_EQ(follower.Subscriptions().size(), 1u);
    EXPECT_EQ(follower.Subscriptions().front()->GetStorage(), third);
    follower.told.clear();
    second->setObject(QStringLiteral("old"), QStringLiteral("QRV CSCA"));
    third->setObject(QStringLiteral("new"), QStringLiteral("QRV CSCA"));
    ASSERT_TRUE(eventually([&] { return !follower.told.isEmpty(); }));
    settle();
    EXPECT_EQ(follower.told, QStringList({"/Modems/Third QRV CSCA new"}));
    EXPECT_TRUE(still.modems.isEmpty());

    // No modem: the hook runs with none and subscribes nothing.
    switchModem(nullptr);
    ASSERT_TRUE(eventually([&] { return follower.modems.last() == "none"; }));
    EXPECT_TRUE(follower.Subscriptions().empty());
    switchModem(rig.modem);
}

} // namespace SettingsContainerTest
