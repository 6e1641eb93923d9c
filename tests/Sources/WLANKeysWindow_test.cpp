// The Wi-Fi password sheet over the shipped "WlanKeys.plist" on the project's main window: the password is
// asked once (no confirmation), OK is enabled only for a key the network's security accepts, showing the
// characters keeps what was typed, OK hands the password to the WLAN module and joins that network and the
// sheet waits: a refused password is said in it, a joined network closes it; Cancel drops the pending
// join, a second request for the same network while the sheet is open changes nothing, and an association
// that falls back to inactive opens the sheet.
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Modules/WLAN/QRV_Framework_WLAN.h"
#include "Sources/Interface/WLANInterfaceTestKit.h"
#include "Sources/Interface/WLANKeysWindow.h"
#include "Sources/Interface/ZQRWLANSettingsSecureEntryClass.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <functional>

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
    // Types into the shown password field as the user does.
    void type(const QString& password) {
        shown(true)->clear();
        QTest::keyClicks(shown(true), password);
    }
    QLineEdit* shown(bool password) {
        QLineEdit* open = password ? entry().openEntry() : entry().confirmationOpenEntry();
        QLineEdit* secure = password ? entry().secureEntry() : entry().confirmationSecureEntry();
        return open->isVisibleTo(open->window()) ? open : secure;
    }
    bool okEnabled() { return object("WLAN Keys Entry: OK Button")->isEnabled(); }
    QString message() {
        auto* text = sheet().GUIObjects()->object<QRV_Framework_GUI_TextView>(
            QStringLiteral("WLAN Keys: Message Text"));
        return text ? text->string() : QStringLiteral("<missing>");
    }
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
        bool ok;
        int rule; // the text that says what the network's key needs; 0: none shown
    };
    const Row rows[] = {
        {"Wep", "0123456789abc", false, 5466}, // 13 characters: no WEP key
        {"Wep", "0123456789", true, 0},
        {"Wep", "0123456789ABCDEF0123456789", true, 0},
        {"Wpa", "seven77", false, 5465},
        {"Wpa", "eight888", true, 0},
        {"Wpa", "", false, 0},
    };
    ProjectTestKit<SheetProject> kit;
    runSheet(kit, [&](SheetProject& project) {
        project.window.show();
        SheetRig rig;
        for (const Row& row : rows) {
            WLANKeysWindow::OpenKeysDialog(QString::fromLatin1(row.network));
            ASSERT_TRUE(rig.sheet().IsOpen());
            rig.type(QString::fromLatin1(row.password));
            EXPECT_EQ(rig.okEnabled(), row.ok) << row.network << " " << row.password;
            // A greyed OK is never left unexplained.
            EXPECT_EQ(rig.message(), row.rule ? QRV_Framework_GetString(row.rule) : QString())
                << row.network << " " << row.password;
            WLANKeysWindow::CloseKeysDialog();
        }
        // A letter beyond "f" cannot be typed into a WEP key.
        WLANKeysWindow::OpenKeysDialog(QStringLiteral("Wep"));
        QTest::keyClicks(rig.shown(true), QStringLiteral("12g4"));
        EXPECT_EQ(rig.shown(true)->text(), QStringLiteral("124"));
        // The password is typed once: no confirmation to fill in.
        for (const char* name :
             {"WLAN Keys Entry: Confirm Password Entry Switch", "WLAN Keys: Confirm Label"})
            EXPECT_FALSE(rig.object(name)->isVisible()) << name;
    });
}

TEST(WLANKeysSheet, ShowingTheCharactersKeepsWhatWasTypedAndTheyStartHidden) {
    ProjectTestKit<SheetProject> kit;
    runSheet(kit, [&](SheetProject& project) {
        project.window.show();
        SheetRig rig;
        WLANKeysWindow::OpenKeysDialog(QStringLiteral("Wpa"));
        // The characters start hidden.
        EXPECT_EQ(rig.shown(true), rig.entry().secureEntry());
        EXPECT_EQ(rig.shown(true)->echoMode(), QLineEdit::Password);
        rig.type(QStringLiteral("secret-1"));
        // The checkbox shows the characters ("Show password").
        auto* checkbox = qobject_cast<QRV_Button*>(rig.object("WLAN Keys Entry: Hide Characters Checkbox"));
        ASSERT_TRUE(checkbox);
        EXPECT_FALSE(checkbox->isChecked());
        QTest::mouseClick(checkbox, Qt::LeftButton);
        EXPECT_EQ(rig.shown(true), rig.entry().openEntry());
        EXPECT_EQ(rig.shown(true)->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(rig.shown(true)->text(), QStringLiteral("secret-1"));
        QTest::keyClicks(rig.shown(true), QStringLiteral("2"));
        QTest::mouseClick(checkbox, Qt::LeftButton);
        EXPECT_EQ(rig.shown(true), rig.entry().secureEntry());
        EXPECT_EQ(rig.entry().stringValue(), QStringLiteral("secret-12"));
        EXPECT_TRUE(rig.entry().IsValid());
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
        rig.type(QStringLiteral("wrong-one"));
        QTest::mouseClick(qobject_cast<QAbstractButton*>(rig.object("WLAN Keys Entry: OK Button")),
                          Qt::LeftButton);
        EXPECT_EQ(rig.typedPassword("Wpa"), QStringLiteral("wrong-one"));
        ASSERT_EQ(rig.wlan->connects.size(), 1u);
        EXPECT_EQ(rig.wlan->connects.front().toString(), QStringLiteral("Wpa"));
        // The sheet waits for the network's answer, the entry and OK disabled.
        EXPECT_TRUE(rig.sheet().IsOpen());
        EXPECT_TRUE(rig.sheet().IsJoining());
        EXPECT_FALSE(rig.okEnabled());
        EXPECT_EQ(rig.message(), QStringLiteral("Joining…"));
        // The network refuses it: said in the sheet, which stays open with what was typed, selected.
        wlanNode()->setObject(QStringLiteral("Wpa"), QRV_Framework_WLAN_ConnectToSSID_Key);
        wlanNode()->setObject(qint64(5), QRV_Framework_WLAN_State_Key);
        wlanNode()->setObject(qint64(3), QRV_Framework_WLAN_State_Key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.sheet().IsJoining(); }, 5000));
        EXPECT_TRUE(rig.sheet().IsOpen());
        EXPECT_TRUE(rig.message().contains(QStringLiteral("did not accept"))) << rig.message().toStdString();
        EXPECT_TRUE(rig.okEnabled());
        EXPECT_EQ(rig.shown(true)->selectedText(), QStringLiteral("wrong-one"));
        // Both lines of the refusal are in view.
        auto* message = rig.sheet().GUIObjects()->object<QRV_Framework_GUI_TextView>(
            QStringLiteral("WLAN Keys: Message Text"));
        ASSERT_TRUE(message);
        EXPECT_LE(message->document()->documentLayout()->documentSize().height(), message->height());
        // The module asks again for the same network meanwhile: the message stays.
        WLANKeysWindow::OpenKeysDialog(QStringLiteral("Wpa"));
        EXPECT_TRUE(rig.message().contains(QStringLiteral("did not accept")));
        // Too short a new one: the refusal gives way to what a password needs.
        rig.type(QStringLiteral("short"));
        EXPECT_FALSE(rig.okEnabled());
        EXPECT_EQ(rig.message(), QRV_Framework_GetString(5465));

        // The right one: joined, the sheet closes.
        rig.type(QStringLiteral("eight888"));
        QTest::keyClick(rig.shown(true), Qt::Key_Return);
        EXPECT_EQ(rig.typedPassword("Wpa"), QStringLiteral("eight888"));
        EXPECT_TRUE(rig.sheet().IsJoining());
        setConnectedTo(QByteArray("Wpa"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.sheet().IsOpen(); }, 5000));
        setConnectedTo(std::nullopt);
        wlanNode()->removeObjectForKey(QRV_Framework_WLAN_ConnectToSSID_Key);
        // Nothing of the password stays in the sheet.
        EXPECT_TRUE(rig.entry().openEntry()->text().isEmpty());
        EXPECT_TRUE(rig.entry().secureEntry()->text().isEmpty());

        wlanNode()->setObject(QStringLiteral("Wep"), QRV_Framework_WLAN_ConnectToSSID_Key);
        WLANKeysWindow::OpenKeysDialog(QStringLiteral("Wep"));
        rig.sheet().GUIAction(rig.object("WLAN Keys Entry: Cancel Button"));
        EXPECT_FALSE(rig.sheet().IsOpen());
        EXPECT_FALSE(wlanNode()->objectForKey(QRV_Framework_WLAN_ConnectToSSID_Key).isValid());
        EXPECT_EQ(rig.wlan->connects.size(), 2u);
    });
}

TEST(WLANKeysSheet, AskedOncePerNetworkWhileOpenAndOpenedByAFailedAssociation) {
    ProjectTestKit<SheetProject> kit;
    runSheet(kit, [&](SheetProject& project) {
        project.window.show();
        SheetRig rig;
        WLANKeysWindow::OpenKeysDialog(QStringLiteral("Wpa"));
        rig.type(QStringLiteral("half"));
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

// The sheet closes by itself once its question has gone: its network joined without it (the user typed
// nothing yet), or the WLAN switched off. Another network joined leaves it asking.
TEST(WLANKeysSheet, ClosesItselfWhenItsNetworkIsJoinedOrTheWLANIsOff) {
    struct Row {
        const char* what;
        std::function<void()> change;
        bool closes;
    };
    const auto joined = [](const QByteArray& ssid) {
        return [ssid] {
            wlanNode()->setObject(
                QVariantMap{{QRV_Framework_WLAN_SSID_Key, QRV_Framework_WLAN_SSIDText(ssid)},
                            {QRV_Framework_WLAN_SSIDData_Key, ssid}},
                QRV_Framework_WLAN_CurrentNetwork_Key);
            wlanNode()->setObject(qint64(7), QRV_Framework_WLAN_State_Key);
        };
    };
    const Row rows[] = {
        {"its network joined", joined("Wpa"), true},
        {"the WLAN switched off", [] { wlanNode()->setObject(qint64(1), QRV_Framework_WLAN_State_Key); },
         true},
        {"another network joined", joined("Wep"), false},
        {"scanning", [] { wlanNode()->setObject(qint64(4), QRV_Framework_WLAN_State_Key); }, false},
    };
    ProjectTestKit<SheetProject> kit;
    runSheet(kit, [&](SheetProject& project) {
        project.window.show();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            SheetRig rig;
            WLANKeysWindow::OpenKeysDialog(QStringLiteral("Wpa"));
            ASSERT_TRUE(rig.sheet().IsOpen());
            QWidget* sheet = rig.object("WLAN Keys: Sheet");
            ASSERT_TRUE(sheet && sheet->isVisible());
            rig.type(QStringLiteral("half"));
            row.change();
            if (row.closes) {
                EXPECT_TRUE(
                    QTest::qWaitFor([&] { return !rig.sheet().IsOpen() && !sheet->isVisible(); }, 5000));
                // Nothing of what was typed stays.
                EXPECT_TRUE(rig.shown(true)->text().isEmpty());
            } else {
                QTest::qWait(100);
                EXPECT_TRUE(rig.sheet().IsOpen());
                EXPECT_EQ(rig.shown(true)->text(), QStringLiteral("half"));
            }
        }
    });
}
