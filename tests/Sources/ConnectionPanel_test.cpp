// The connection panel over the shipped main window set: its page follows the active interface, the
// inactive interface's picture (and its link-styled label) switches to it, the WLAN list shows the scanned
// networks with lock and signal pictures and marks the connected one, a selection is the user's choice, and a
// list that changes while the panel is hidden is reloaded when it shows again.
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Sources/Interface/WLANInterfaceTestKit.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/LowerPanel/Connection/Wlan/ZQRConnectionWLANScan.h"
#include "Sources/LowerPanel/Connection/Wlan/ZQRWlanConnectionClass.h"
#include "Sources/LowerPanel/Connection/ZQRConnectionPanelClass.h"
#include "Sources/SwitchButton.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QFont>

#include <gtest/gtest.h>

namespace connection_panel_test {

// The shipped window set, the panel, a WLAN interface (calls recorded) and a modem stand-in.
struct PanelRig {
    // The order matters. Storage is cleared and the WLAN state set before anything can read them,
    // and the window objects and colours are loaded before the panel is made. The scan model comes
    // from the finished panel, and the list is looked up by name among the loaded objects.
    PanelRig() {
        clearWLANStorage();
        // The starting state for every test. The last test relies on it: with 2 the hint shows
        // string 233, and changing the value to 1 turns it into string 234.
        wlanNode()->setObject(qint64(2), QRV_Framework_WLAN_State_Key);
        GUIObjects = QRV_Framework_SkinnedGUI_CreateMulti({QStringLiteral("Main.plist")});
        GUIColors = QRV_Framework_GUI_ReadColorList(QStringLiteral("Colors.plist"));
        InitColors();
        panel = std::make_unique<ZQRConnectionPanelClass>();
        // The rig and the global ZQRWLAN share one object, so a test can compare the interface in
        // an activation record with rig.wlan by address.
        wlan = ZQRInterface::Make<RecordingWLAN>();
        ZQRWLAN = wlan;
        scan = panel->WLANConnection()->WLANScan();
        list = ZQR_GUIObject<QRV_Framework_GUI_Listview>(QStringLiteral("WLAN Networks List"));
    }
    // The active interface is taken out of the storage first and the panel goes before GUIObjects,
    // the reverse of how they were built. The wlan member still holds its interface during this
    // body, because members are destroyed only after it.
    ~PanelRig() {
        QRV_Framework_Root_Storage->removeObjectForKey(ZQR_ActiveInterface_Key);
        ZQRWLAN.reset();
        ZQRModem.reset();
        panel.reset();
        GUIObjects.reset();
    }
    // The object name of the page now shown, or a null string when the switch is not registered or
    // has no current page, so a comparison fails instead of following a null pointer.
    QString page() const {
        auto* pages = ZQR_GUIObject<QRV_Framework_SwitchView>(QStringLiteral("Connection Panel Switch"));
        return pages && pages->QRV_Framework_SwitchView_Current()
                   ? pages->QRV_Framework_SwitchView_Current()->objectName()
                   : QString();
    }
    void activate(const std::shared_ptr<ZQRInterface>& interface) {
        QRV_Framework_Root_Storage->setObject(QRV::wrap(interface), ZQR_ActiveInterface_Key);
        // qWait runs the event loop, so queued calls and timers are handled during the pause; a
        // plain sleep would leave them waiting.
        QTest::qWait(50); // the panel follows the switch on its next pass
    }

    std::unique_ptr<ZQRConnectionPanelClass> panel;
    std::shared_ptr<RecordingWLAN> wlan;
    // Borrowed pointers, not owned by the rig: scan is reached through the panel and list through
    // the window objects, so neither may be used once the destructor has reset those.
    ZQRConnectionWLANScan* scan = nullptr;
    QRV_Framework_GUI_Listview* list = nullptr;
};

// An interface that is neither WLAN nor modem, for the case where the active interface has no page
// of its own.
struct LANStandIn : ZQRInterface {
    int InterfaceType() override { return TypeLAN; }
};

// Copies of a pixmap share its cache key, so equal keys mean the same image data and not just a
// similar picture. A variant without a pixmap gives a null one with key 0, so two missing pictures
// would also compare equal.
qint64 keyOf(const QVariant& value) {
    return value.value<QPixmap>().cacheKey();
}

} // namespace connection_panel_test
using namespace connection_panel_test;

// Checks each signal twice: the picture name chosen from the percentage, then the picture that the
// list's cell returns for a network published with that signal.
TEST(ConnectionPanelWLANList, SignalPicturesByPercent) {
    struct Row {
        double fraction;
        const char* picture; // nullptr: none
    };
    // The values sit on both sides of the limits: 24 percent still gives picture 1 and 25 gives
    // picture 2, 74 gives picture 3 and 75 gives picture 4. A negative signal has no picture.
    const Row rows[] = {{0.249, "WiFiSignal1.png"}, {0.25, "WiFiSignal2.png"},  {0.5, "WiFiSignal3.png"},
                        {0.749, "WiFiSignal3.png"}, {0.75, "WiFiSignal4.png"},  {1.0, "WiFiSignal4.png"},
                        {0.0, "WiFiSignal0.png"},   {0.009, "WiFiSignal0.png"}, {-0.1, nullptr}};
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject&) {
        PanelRig rig;
        for (const Row& row : rows) {
            // The conversion cuts off the fraction: 0.249 becomes 24, 0.009 becomes 0 and so
            // shares the picture of 0.0, and -0.1 becomes -10.
            const int percent = int(row.fraction * 100);
            EXPECT_EQ(ZQRConnectionWLANScan::SignalStrengthImageName(percent),
                      row.picture ? QString::fromLatin1(row.picture) : QString())
                << row.fraction;
            // The same picture in the list's cell for a network of that signal.
            clearWLANStorage();
            publishNetwork("Net", row.fraction, 5);
            // The list is written straight into the node, so row 0 is "Net" without a call to
            // SetKnownNetworks.
            wlanNode()->setObject(QVariantList{QStringLiteral("Net")}, ZQR_NetworksList_Key);
            const QVariant cell = rig.scan->objectValue(QStringLiteral("RSSI %"), 0);
            if (row.picture) {
                // Without this check a picture that failed to load would go unnoticed, as two null
                // pixmaps have the same key.
                ASSERT_FALSE(QRV_Framework_GetImage(QString::fromLatin1(row.picture)).isNull())
                    << row.picture;
                EXPECT_EQ(keyOf(cell), keyOf(ZQRConnectionWLANScan::GetSignalStrengthImage(percent)))
                    << row.fraction;
            } else {
                EXPECT_FALSE(cell.isValid()) << row.fraction;
            }
        }
    });
}

TEST(ConnectionPanelWLANList, RowsShowNameLockAndSignalAndMarkTheConnectedNetwork) {
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject&) {
        PanelRig rig;
        ASSERT_TRUE(rig.list);
        // The panel has to be active before the networks arrive. While it is hidden the model is
        // not reset, as the last test shows, and the wait for three rows below depends on the list
        // being reloaded.
        rig.panel->MakeActive();
        publishNetwork("Home", 0.8, 5);
        publishNetwork("Cafe", 0.5, 1);
        publishNetwork("Old", 0.3, std::nullopt);
        rig.wlan->SetKnownNetworks(knownByName({{"Home", 2}, {"Cafe", 3}, {"Old", 0}}), {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.list->model()->rowCount() == 3; }, 5000));
        // Neither the order of publishing nor the alphabet. The row numbers below count in this
        // order: 0 is Old, 1 is Cafe, 2 is Home.
        EXPECT_EQ(shownList(), (QStringList{"Old", "Cafe", "Home"}));
        EXPECT_EQ(rig.scan->objectValue("SSID", 0).toString(), QStringLiteral("Old"));
        // A lock for every network that is not open, a record without security included.
        EXPECT_TRUE(rig.scan->objectValue("Protected", 0).isValid());
        // Cafe was published with security 1, the open one of the three; Home has 5 and Old has
        // none recorded, and both get the lock.
        EXPECT_FALSE(rig.scan->objectValue("Protected", 1).isValid());
        EXPECT_EQ(keyOf(rig.scan->objectValue("Protected", 2)),
                  ZQRConnectionWLANScan::LockImage().cacheKey());
        // Rows outside the list, an SSID without a node: nothing.
        EXPECT_FALSE(rig.scan->objectValue("SSID", 3).isValid());
        EXPECT_FALSE(rig.scan->objectValue("SSID", -1).isValid());
        wlanNode()->setObject(QVariantList{QStringLiteral("Gone")}, ZQR_NetworksList_Key);
        EXPECT_FALSE(rig.scan->objectValue("SSID", 0).isValid());
        // Replaces the list written by hand above. A set with one more name goes in first, so the
        // call that restores the three networks differs from the one before it.
        rig.wlan->SetKnownNetworks(knownByName({{"Home", 2}, {"Cafe", 3}, {"Old", 0}, {"Zed", 0}}), {});
        rig.wlan->SetKnownNetworks(knownByName({{"Home", 2}, {"Cafe", 3}, {"Old", 0}}), {});

        // Connected to "Home" with the WLAN active: its row is marked, the others are not.
        setConnectedTo(QByteArray("Home"));
        // The same three networks are handed over again so that the list is put in order with the
        // connection known: Home moves from row 2 to row 0, and Old and Cafe keep their order
        // behind it.
        rig.wlan->SetKnownNetworks(knownByName({{"Home", 2}, {"Cafe", 3}, {"Old", 0}}), {});
        EXPECT_EQ(shownList(), (QStringList{"Home", "Old", "Cafe"}));
        rig.activate(rig.wlan);
        const QColor selected = GUIColors.value(QStringLiteral("Selected Color"));
        EXPECT_EQ(rig.scan->objectValue("SSID", 0, Qt::BackgroundRole).value<QColor>(), selected);
        EXPECT_TRUE(rig.scan->objectValue("SSID", 0, Qt::FontRole).value<QFont>().bold());
        EXPECT_FALSE(rig.scan->objectValue("SSID", 1, Qt::BackgroundRole).isValid());
        // With the modem active no row is marked.
        auto modem = std::make_shared<ZQRModemClass>();
        // Home stays connected here and only the active interface changes, so the mark needs both:
        // the connection and the WLAN being active.
        rig.activate(modem);
        EXPECT_FALSE(rig.scan->objectValue("SSID", 0, Qt::BackgroundRole).isValid());
    });
}

TEST(ConnectionPanelWLANList, OneSelectedRowIsTheChoiceAndAListUpdateClearsIt) {
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject&) {
        PanelRig rig;
        rig.panel->MakeActive();
        for (const char* name : {"A", "B", "C"})
            publishNetwork(name, 0.5, 5);
        // The three networks are alike except for their names, and they are expected in the order
        // A, B, C, which makes row 1 "B".
        rig.wlan->SetKnownNetworks(knownByName({{"A", 0}, {"B", 0}, {"C", 0}}), {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.list->model()->rowCount() == 3; }, 5000));
        rig.list->selectRow(1);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return wlanNode()->objectForKey(ZQR_WLANScanCurrentSelection_Key) == QVariant("B"); },
            5000));
        // The choice has to reach the interface as well as the storage, so both are waited for.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return rig.wlan->SelectedNetwork() == QStringLiteral("B"); }, 5000));
        // Two rows: no choice.
        rig.list->selectionModel()->select(rig.list->model()->index(2, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Row 2 is added to the selected row 1. With two rows the key has to be removed, not left
        // at the earlier "B".
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !wlanNode()->objectForKey(ZQR_WLANScanCurrentSelection_Key).isValid(); }, 5000));
        // One again, then the list changes: the selection is cleared.
        rig.list->selectRow(0);
        // A choice must exist again before the list changes; otherwise the key would already be
        // missing and the last check would prove nothing.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return wlanNode()->objectForKey(ZQR_WLANScanCurrentSelection_Key).isValid(); }, 5000));
        publishNetwork("D", 0.5, 5);
        rig.wlan->SetKnownNetworks(knownByName({{"A", 0}, {"B", 0}, {"C", 0}, {"D", 0}}), {});
        // Four rows show that the reload has happened, so the selection and the key are checked at
        // once, without another wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.list->model()->rowCount() == 4; }, 5000));
        EXPECT_TRUE(rig.list->selectionModel()->selectedRows().isEmpty());
        EXPECT_FALSE(wlanNode()->objectForKey(ZQR_WLANScanCurrentSelection_Key).isValid());
    });
}

TEST(ConnectionPanel, PagesFollowTheActiveInterfaceAndThePicturesSwitch) {
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject& project) {
        PanelRig rig;
        auto modem = std::make_shared<ZQRModemClass>();
        ZQRModem = modem;
        // Both switches are made and registered, the knob at the left.
        auto* button = ZQR_GUIObject<SwitchButton>(QStringLiteral("Switch Modem-Wifi Button"));
        ASSERT_TRUE(button);
        EXPECT_TRUE(ZQR_GUIObject<SwitchButton>(QStringLiteral("Mini Switch Modem-Wifi Button")));
        EXPECT_EQ(button->GetCurrentTrackPosition(), SwitchButton::Left);

        rig.activate(modem);
        EXPECT_EQ(rig.page(), QStringLiteral("Mobile Connection View"));
        // The WLAN picture on the mobile page: the WLAN becomes active by the user's choice.
        QObject* wlanPicture = ZQR_GUIObject<QObject>(QStringLiteral("WlanInactiveImage"));
        ASSERT_TRUE(wlanPicture);
        // The action is called with the picture as its sender, which is how the panel tells which
        // interface is wanted.
        rig.panel->GUIAction(wlanPicture);
        // Guards the calls of last() below, which must not be made on an empty list.
        ASSERT_FALSE(project.activations.isEmpty());
        EXPECT_EQ(project.activations.last().interface, rig.wlan.get());
        // The reason must be a null string; an empty but non-null one would fail here.
        EXPECT_TRUE(project.activations.last().reason.isNull());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return rig.page() == QStringLiteral("Wifi Connection View"); }, 5000));
        // A LAN as the active interface leaves the page.
        rig.activate(std::make_shared<LANStandIn>());
        // The page must stay as it was. The pause inside activate gives a wrong switch time to
        // show before this is checked.
        EXPECT_EQ(rig.page(), QStringLiteral("Wifi Connection View"));
        rig.panel->GUIAction(ZQR_GUIObject<QObject>(QStringLiteral("MiniMobileInactiveImage")));
        EXPECT_EQ(project.activations.last().interface, modem.get());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return rig.page() == QStringLiteral("Mobile Connection View"); }, 5000));
    });
}

// Clicks each label with a real mouse event instead of calling GUIAction, so the way from the
// label to the panel is covered too.
TEST(ConnectionPanel, TheLinkStyledLabelsSwitchLikeTheirPictures) {
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject& project) {
        PanelRig rig;
        auto modem = std::make_shared<ZQRModemClass>();
        ZQRModem = modem;
        struct Row {
            const char* label;
            ZQRInterface* chosen;
            const char* page;
        };
        // The WLAN comes first, so the modem's row starts from the Wi-Fi page and has to bring
        // about a real change of page.
        const Row rows[] = {{"Wlan Inactive Label", rig.wlan.get(), "Wifi Connection View"},
                            {"Mobile Inactive Label", modem.get(), "Mobile Connection View"}};
        for (const Row& row : rows) {
            SCOPED_TRACE(row.label);
            auto* label = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QString::fromLatin1(row.label));
            ASSERT_TRUE(label);
            // A link's pointer, and the click reaches the text (not the page behind it).
            EXPECT_EQ(label->viewport()->cursor().shape(), Qt::PointingHandCursor);
            EXPECT_FALSE(label->viewport()->testAttribute(Qt::WA_TransparentForMouseEvents));
            // Counting from here shows that one click makes exactly one activation; looking at the
            // last entry alone would not reveal a second one.
            const qsizetype before = project.activations.size();
            QTest::mouseClick(label->viewport(), Qt::LeftButton, {}, label->viewport()->rect().center());
            ASSERT_EQ(project.activations.size(), before + 1);
            EXPECT_EQ(project.activations.last().interface, row.chosen);
            EXPECT_TRUE(project.activations.last().reason.isNull());
            EXPECT_TRUE(QTest::qWaitFor([&] { return rig.page() == QString::fromLatin1(row.page); }, 5000));
            // A right click does nothing.
            QTest::mouseClick(label->viewport(), Qt::RightButton, {}, label->viewport()->rect().center());
            // No wait is needed: the left click above was recorded by the time mouseClick
            // returned, so a right click that acted would show here too.
            EXPECT_EQ(project.activations.size(), before + 1);
        }
    });
}

TEST(ConnectionPanel, AListChangedWhileHiddenIsReloadedOnTheNextActivation) {
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject&) {
        PanelRig rig;
        int resets = 0;
        QObject::connect(rig.scan, &QAbstractItemModel::modelReset, [&] { ++resets; });
        publishNetwork("A", 0.5, 5);
        rig.wlan->SetKnownNetworks(knownByName({{"A", 0}}), {});
        // Runs the event loop for a while, so that a reload queued by the hidden panel would be
        // counted before the check for zero.
        QTest::qWait(100);
        EXPECT_EQ(resets, 0);
        rig.panel->MakeActive();
        // The reload takes place within MakeActive, and only once, so the counter is right as soon
        // as the call returns.
        EXPECT_EQ(resets, 1);
        // The hint says whether the WLAN is off.
        auto* hint = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QStringLiteral("Wlan Status Hint"));
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->string(), QRV_Framework_GetString(233));
        wlanNode()->setObject(qint64(1), QRV_Framework_WLAN_State_Key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return hint->string() == QRV_Framework_GetString(234); }, 5000));
    });
}
