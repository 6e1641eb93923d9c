// The Wi-Fi password sheet over the shipped "WlanKeys.plist" on the project's main window: OK is enabled
// only for a key the network's security accepts and the confirmation repeats, hiding the characters keeps
// what was typed, OK hands the password to the WLAN module and joins that network, Cancel drops the
// pending join, a second request for the same network while the sheet is open changes nothing, and an
// association that falls back to inactive opens the sheet.
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Modules/WLAN/QRV_Framework_WLAN.h"
#include "Sources/Interface/WLANInterfaceTestKit.h"
#include "Sources/Interface/WLANKeysWindow.h"
#include "Sources/Interface/ZQRWLANSettingsSecureEntryClass.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

namespace wlan_keys_test {

// A project whose main window is a plain window of the test.
class SheetProject : public InterfaceTestProject {
public:
    QWidget* QRV_Framework_Project_Get_MainWindow() override { return &window; }
    QWidget window;
};

// Runs the scenario in the project's event loop and ends the loop after it.
template <class F> bool runSheet(ProjectTestKit<SheetProject>& kit, F scenario) {
    return kit.run([&](SheetProject& project) {
        scenario(project);
        kit.application().terminate();
    });
}

struct SheetRig {
    SheetRig() {
        clearWLANStorage();
        if (QRV_Framework_WLAN_Passwords_Storage == nullptr)
            QRV_Framework_WLAN_Passwords_Storage = QRV_Framework_Storage::Class_GetNode(
                QRV_Framework_WLAN_Passwords_Node, true, std::nullopt, false);
        wlanNode()->setObject(qint64(2), QRV_Framework_WLAN_State_Key);
        publishNetwork("Wep", 0.5, 2);
        publishNetwork("Wpa", 0.5, 5);
        wlan = ZQRInterface::Make<RecordingWLAN>();
        QRV_Framework_Root_Storage->setObject(QRV::wrap(std::static_pointer_cast<ZQRInterface>(wlan)),
                                              ZQR_ActiveInterface_Key);
    }
    ~SheetRig() {
        WLANKeysWindow::Release();
        QRV_Framework_Root_Storage->removeObjectForKey(ZQR_ActiveInterface_Key);
    }
    WLANKeysWindow& sheet() { return *WLANKeysWindow::Instance(); }
    ZQRWLANSettingsSecureEntryClass& entry() { return *sheet().KeyEntry(); }
    QWidget* object(const char* name) {
        return sheet().GUIObjects()->object<QWidget>(QString::fromLatin1(name));
    }
    // Types into the shown password and confirmation fields as the user does.
    void type(const QString& password, const QString& confirmation) {
        for (auto [field, text] : {std::pair{shown(true), password}, std::pair{shown(false), confirmation}}) {
            field->clear();
            QTest::keyClicks(field, text);
        }
    }
    QLineEdit* shown(bool password) {
        QLineEdit* open = password ? entry().openEntry() : entry().confirmationOpenEntry();
        QLineEdit* secure = password ? entry().secureEntry() : entry().confirmationSecureEntry();
        return open->isVisibleTo(open->window()) ? open : secure;
    }
    bool okEnabled() { return object("WLAN Keys Entry: OK Button")->isEnabled(); }
    QString typedPassword(const QByteArray& ssid) {
        const QVariant secret =
            QRV_Framework_WLAN_Passwords_Storage->objectForKey(QRV_Framework_WLAN_SSIDName(ssid));
        const auto object = QRV::objectAs<QRV_Framework_WLAN_Secret>(secret);
        return object ? object->password() : QString();
    }

    std::shared_ptr<RecordingWLAN> wlan;
};

} // namespace wlan_keys_test
using namespace wlan_keys_test;

TEST(WLANKeysSheet, OKFollowsTheKeyRuleOfTheNetworksSecurity) {
    struct Row {
        const char* network;
        const char* password;
        const char* confirmation;
        bool ok;
    };
    const Row rows[] = {
        {"Wep", "0123456789abc", "0123456789abc", false}, // 13 characters: no WEP key
        {"Wep", "0123456789", "0123456789", true},
        {"Wep", "0123456789", "0123456788", false}, // the confirmation differs
        {"Wep", "0123456789ABCDEF0123456789", "0123456789ABCDEF0123456789", true},
        {"Wpa", "seven77", "seven77", false},
        {"Wpa", "eight888", "eight888", true},
        {"Wpa", "", "", false},
    };
    ProjectTestKit<SheetProject> kit;
    runSheet(kit, [&](SheetProject& project) {
        project.window.show();
        SheetRig rig;
        for (const Row& row : rows) {
            WLANKeysWindow::OpenKeysDialog(QString::fromLatin1(row.network));
            ASSERT_TRUE(rig.sheet().IsOpen());
            rig.type(QString::fromLatin1(row.password), QString::fromLatin1(row.confirmation));
            EXPECT_EQ(rig.okEnabled(), row.ok) << row.network << " " << row.password;
            WLANKeysWindow::CloseKeysDialog();
        }
        // A letter beyond "f" cannot be typed into a WEP key.
        WLANKeysWindow::OpenKeysDialog(QStringLiteral("Wep"));
        QTest::keyClicks(rig.shown(true), QStringLiteral("12g4"));
        EXPECT_EQ(rig.shown(true)->text(), QStringLiteral("124"));
    });
}

TEST(WLANKeysSheet, HidingTheCharactersKeepsWhatWasTypedAndHidesByDefault) {
    ProjectTestKit<SheetProject> kit;
    runSheet(kit, [&](SheetProject& project) {
        project.window.show();
        SheetRig rig;
        WLANKeysWindow::OpenKeysDialog(QStringLiteral("Wpa"));
        // The characters start hidden.
        EXPECT_EQ(rig.shown(true), rig.entry().secureEntry());
        EXPECT_EQ(rig.shown(true)->echoMode(), QLineEdit::Password);
        rig.type(QStringLiteral("secret-1"), QStringLiteral("secret-1"));
        auto* checkbox = qobject_cast<QRV_Button*>(rig.object("WLAN Keys Entry: Hide Characters Checkbox"));
        ASSERT_TRUE(checkbox);
        checkbox->setChecked(false);
        rig.entry().GUIAction(checkbox);
        EXPECT_EQ(rig.shown(true), rig.entry().openEntry());
        EXPECT_EQ(rig.shown(true)->text(), QStringLiteral("secret-1"));
        EXPECT_EQ(rig.shown(false)->text(), QStringLiteral("secret-1"));
        QTest::keyClicks(rig.shown(true), QStringLiteral("2"));
        checkbox->setChecked(true);
        rig.entry().GUIAction(checkbox);
        EXPECT_EQ(rig.entry().stringValue(), QStringLiteral("secret-12"));
        EXPECT_FALSE(rig.entry().IsValid()); // the confirmation still says "secret-1"
    });
}

TEST(WLANKeysSheet, OKHandsThePasswordOverAndJoinsThatNetworkCancelDropsTheJoin) {
    ProjectTestKit<SheetProject> kit;
    runSheet(kit, [&](SheetProject& project) {
        project.window.show();
        SheetRig rig;
        // The list shows another network first; the password is for "Wpa".
        wlanNode()->setObject(QVariantList{QStringLiteral("Wep"), QStringLiteral("Wpa")},
                              ZQR_NetworksList_Key);
        WLANKeysWindow::OpenKeysDialog(QStringLiteral("Wpa"));
        rig.type(QStringLiteral("eight888"), QStringLiteral("eight888"));
        rig.sheet().GUIAction(rig.object("WLAN Keys Entry: OK Button"));
        EXPECT_FALSE(rig.sheet().IsOpen());
        EXPECT_EQ(rig.typedPassword("Wpa"), QStringLiteral("eight888"));
        ASSERT_EQ(rig.wlan->connects.size(), 1u);
        EXPECT_EQ(rig.wlan->connects.front().toString(), QStringLiteral("Wpa"));
        // Nothing of the password stays in the sheet.
        EXPECT_TRUE(rig.entry().openEntry()->text().isEmpty());
        EXPECT_TRUE(rig.entry().secureEntry()->text().isEmpty());

        wlanNode()->setObject(QStringLiteral("Wep"), QRV_Framework_WLAN_ConnectToSSID_Key);
        WLANKeysWindow::OpenKeysDialog(QStringLiteral("Wep"));
        rig.sheet().GUIAction(rig.object("WLAN Keys Entry: Cancel Button"));
        EXPECT_FALSE(rig.sheet().IsOpen());
        EXPECT_FALSE(wlanNode()->objectForKey(QRV_Framework_WLAN_ConnectToSSID_Key).isValid());
        EXPECT_EQ(rig.wlan->connects.size(), 1u);
    });
}

TEST(WLANKeysSheet, AskedOncePerNetworkWhileOpenAndOpenedByAFailedAssociation) {
    ProjectTestKit<SheetProject> kit;
    runSheet(kit, [&](SheetProject& project) {
        project.window.show();
        SheetRig rig;
        WLANKeysWindow::OpenKeysDialog(QStringLiteral("Wpa"));
        rig.type(QStringLiteral("half"), QString());
        // The module asks again for the same network: what the user types stays.
        WLANKeysWindow::OpenKeysDialog(QStringLiteral("Wpa"));
        EXPECT_EQ(rig.shown(true)->text(), QStringLiteral("half"));
        // Another network takes the sheet over with an empty entry.
        WLANKeysWindow::OpenKeysDialog(QStringLiteral("Wep"));
        EXPECT_EQ(rig.sheet().SSID()->toString(), QStringLiteral("Wep"));
        EXPECT_TRUE(rig.shown(true)->text().isEmpty());
        WLANKeysWindow::CloseKeysDialog();

        // Associating (5), then inactive (2) with a pending join: the sheet opens for that network.
        wlanNode()->setObject(QStringLiteral("Wpa"), QRV_Framework_WLAN_ConnectToSSID_Key);
        wlanNode()->setObject(qint64(5), QRV_Framework_WLAN_State_Key);
        wlanNode()->setObject(qint64(2), QRV_Framework_WLAN_State_Key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.sheet().IsOpen(); }, 5000));
        EXPECT_EQ(rig.sheet().SSID()->toString(), QStringLiteral("Wpa"));
        auto* text = rig.sheet().GUIObjects()->object<QRV_Framework_GUI_TextView>(
            QStringLiteral("WLAN Keys: Network Text"));
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->string().contains(QStringLiteral("Wpa")));
        // Cancel drops the join: the next fall to inactive opens nothing.
        rig.sheet().GUIAction(rig.object("WLAN Keys Entry: Cancel Button"));
        wlanNode()->setObject(qint64(4), QRV_Framework_WLAN_State_Key);
        wlanNode()->setObject(qint64(2), QRV_Framework_WLAN_State_Key);
        QTest::qWait(100);
        EXPECT_FALSE(rig.sheet().IsOpen());
    });
}
