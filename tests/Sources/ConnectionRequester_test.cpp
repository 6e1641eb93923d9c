// The popups about two connections at once, built from the shipped requester files: with the mobile
// connection up and a WLAN network in reach that the program joins without asking, the requester offers
// to move there, and "Do change" joins it once and ends the mobile connection for a switch (reason 2)
// only when the WLAN is connected to it; a join that fails keeps the mobile connection; a stranger's
// locked network is never offered. With both up the WLAN-and-mobile bubble offers to end the mobile one;
// a wired LAN coming up shows the LAN bubbles. A question whose connections are no longer as it says (the
// mobile connection ended, the Wi-Fi joined or dropped, the wired LAN gone) closes itself; one whose
// connections only changed otherwise stays.
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/PopupNotificationManager.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "Modules/Network/QRV_Framework_NetState_Keys.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Sources/Interface/WLANInterfaceTestKit.h"
#include "Sources/Interface/ZQRLANClass.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/Requesters/ZQRConnectionBubble.h"
#include "Sources/Requesters/ZQRConnectionSwitchClass.h"
#include "Sources/Requesters/ZQRConnectionSwitchover.h"
#include "Sources/Requesters/ZQRUpdatedConnectionsClass.h"

#include "support/ModemThreadTestRig.h"

#include <gtest/gtest.h>

#include <functional>

namespace connection_requester_test {

// A modem whose connection the test sets; it records its disconnects.
class StandInModem : public ZQRModemClass {
public:
    int ConnectionState() override { return state; }
    bool Available() override { return true; }
    QString DisplayName() override { return QStringLiteral("Mobile · SimNet"); }
    void PerformDisconnect(int reason) override { disconnects.push_back(reason); }
    int state = Connected;
    std::vector<int> disconnects;
};

// Counts the posts of a popup ID.
class PostCounter : public QObject {
public:
    explicit PostCounter(const QString& id) {
        QRV_Framework_PopupNotificationManager::GetInstance()->addObserver(
            this, [this](const QRV_Framework_PopupNotification&) { ++posts; }, id);
    }
    ~PostCounter() override { QRV_Framework_PopupNotificationManager::GetInstance()->removeObserver(this); }
    int posts = 0;
};

// The WLAN available with "Home" joinable and a stranger's locked network listed first, the stand-in
// modem, both as the globals.
struct Interfaces {
    Interfaces() {
        clearWLANStorage();
        wlanNode()->setObject(qint64(2), QRV_Framework_WLAN_State_Key);
        publishNetwork("Home", 0.7, 5);
        publishNetwork("Neighbour", 0.3, 5);
        wlan = ZQRInterface::Make<RecordingWLAN>();
        wlan->SetKnownNetworks(knownByName({{"Home", 2}, {"Neighbour", 0}}),
                               {QRV_Framework_WLAN_SSIDName("Home")});
        modem = std::make_shared<StandInModem>();
        ZQRModem = modem;
        ZQRWLAN = wlan;
    }
    ~Interfaces() {
        ZQRModem.reset();
        ZQRWLAN.reset();
    }
    std::shared_ptr<RecordingWLAN> wlan;
    std::shared_ptr<StandInModem> modem;
};

// The modem interface over the simulator's modem, its connection as the connect thread publishes it ("QRV
// Connect Progress": 12 connected, 0 not); it records its disconnects instead of asking the connect thread.
class RecordingModem : public ZQRModemClass {
public:
    void PerformDisconnect(int reason) override { disconnects.push_back(reason); }
    std::vector<int> disconnects;
};

// The WLAN as in Interfaces, with "Home" joinable, and the recording modem on the simulator, connected.
struct LiveInterfaces {
    explicit LiveInterfaces(ModemThreadTestRig& rig) : node(rig.node()) {
        clearWLANStorage();
        wlanNode()->setObject(qint64(2), QRV_Framework_WLAN_State_Key);
        publishNetwork("Home", 0.7, 5);
        wlan = ZQRInterface::Make<RecordingWLAN>();
        wlan->SetKnownNetworks(knownByName({{"Home", 2}}), {QRV_Framework_WLAN_SSIDName("Home")});
        modem = ZQRInterface::Make<RecordingModem>();
        ZQRModem = modem;
        ZQRWLAN = wlan;
        setMobile(true);
    }
    ~LiveInterfaces() {
        ZQRModem.reset();
        ZQRWLAN.reset();
    }
    // The mobile connection up or down, once the modem interface has seen it.
    bool setMobile(bool up) {
        node->setObject(qint64(up ? 12 : 0), QRV_Framework_Connect_Progress_Key);
        return QTest::qWaitFor([&] { return modem->Available() && modem->IsConnected() == up; }, 10000);
    }
    QRV_Framework_StorageRef node;
    std::shared_ptr<RecordingWLAN> wlan;
    std::shared_ptr<RecordingModem> modem;
};

struct RigStop {
    ModemThreadTestRig& rig;
    ~RigStop() { rig.stop(); }
};

// Shown and waiting for an answer: open and not fading out.
bool asking(const QRV_Framework_PopupWindow* window) {
    return window && window->QRV_Framework_PopupWindow_IsOpen() &&
           !window->QRV_Framework_PopupWindow_IsFadingOut();
}

QRV_Framework_PopupWindow* popup(const QRV_Framework_GUIObjectsRef& objects, const char* name) {
    return objects ? objects->object<QRV_Framework_PopupWindow>(QString::fromLatin1(name)) : nullptr;
}

QString textOf(const QRV_Framework_GUIObjectsRef& objects, const char* name) {
    auto* view = objects->object<QRV_Framework_GUI_TextView>(QString::fromLatin1(name));
    return view ? view->string() : QStringLiteral("<missing>");
}

} // namespace connection_requester_test
using namespace connection_requester_test;

TEST(ConnectionRequester, MobileUpAndWLANAvailableAsksAndDoChangeSwitchesOnce) {
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject& project) {
        Interfaces interfaces;
        PostCounter questions(QStringLiteral("OnConnectionChange"));
        project.ZQRConnectionSwitch = std::make_unique<ZQRConnectionSwitchClass>();
        ZQRUpdatedConnectionsClass updates;

        // The WLAN switched off: no question.
        wlanNode()->setObject(qint64(1), QRV_Framework_WLAN_State_Key);
        updates.UpdateConnectedInterfaces();
        EXPECT_EQ(questions.posts, 0);
        wlanNode()->setObject(qint64(2), QRV_Framework_WLAN_State_Key);

        updates.UpdateConnectedInterfaces();
        ASSERT_EQ(questions.posts, 1);
        ZQRConnectionSwitchClass& requester = *project.ZQRConnectionSwitch;
        const QRV_Framework_GUIObjectsRef objects = requester.GUIObjects();
        ASSERT_TRUE(objects);
        auto* window = objects->object<QRV_Framework_PopupWindow>(QStringLiteral("Connection Change Window"));
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->QRV_Framework_PopupWindow_IsOpen());
        EXPECT_EQ(textOf(objects, "Connection Change: From Text"), QStringLiteral("Mobile · SimNet"));
        // It names the network the switch joins, not the stranger's the list shows first.
        EXPECT_TRUE(textOf(objects, "Connection Change: To Text").contains(QStringLiteral("Home")));
        EXPECT_TRUE(interfaces.wlan->DisplayName().contains(QStringLiteral("Neighbour")));

        // The decision object always asks anew; the same pair without reset is not posted twice, and a
        // question from an interface to itself is never posted.
        updates.UpdateConnectedInterfaces();
        EXPECT_EQ(questions.posts, 2);
        requester.AskForInterfaceChangeFrom(ZQRModem, ZQRWLAN, false);
        EXPECT_EQ(questions.posts, 2);

        // "Do change", clicked twice before the popup has faded: one join, and the mobile connection
        // stays up while the WLAN joins.
        QObject* doChange = objects->object(QStringLiteral("Connection Change: Do change Button"));
        ASSERT_TRUE(doChange);
        requester.GUIAction(doChange);
        requester.GUIAction(doChange);
        ASSERT_EQ(interfaces.wlan->connects.size(), 1u);
        EXPECT_EQ(interfaces.wlan->connects.front().toString(), QStringLiteral("Home"));
        EXPECT_TRUE(interfaces.modem->disconnects.empty());
        // The WLAN module takes the request, associates and is connected: now the mobile connection
        // ends, once, and no bubble asks about two connections.
        PostCounter bubbles(QStringLiteral("OnWLANMobileConnectionChange"));
        wlanNode()->setObject(QStringLiteral("Home"), QRV_Framework_WLAN_ConnectToSSID_Key);
        wlanNode()->setObject(qint64(5), QRV_Framework_WLAN_State_Key);
        QTest::qWait(50);
        EXPECT_TRUE(interfaces.modem->disconnects.empty());
        setConnectedTo(QByteArray("Home"));
        project.UpdateConnectedInterfaces();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !interfaces.modem->disconnects.empty(); }, 5000));
        EXPECT_EQ(interfaces.modem->disconnects, std::vector<int>{2});
        EXPECT_EQ(project.Switchover()->outcome(), ZQRConnectionSwitchover::Switched);
        EXPECT_EQ(bubbles.posts, 0);
        wlanNode()->removeObjectForKey(QRV_Framework_WLAN_ConnectToSSID_Key);
        QTest::qWait(50);
        EXPECT_EQ(interfaces.modem->disconnects, std::vector<int>{2});

        ZQRConnectionSwitchClass other;
        PostCounter again(QStringLiteral("OnConnectionChange"));
        other.AskForInterfaceChangeFrom(ZQRWLAN, ZQRWLAN, true);
        EXPECT_EQ(again.posts, 0);
        project.ZQRConnectionSwitch.reset();
    });
}

TEST(ConnectionRequester, BothUpShowsTheWLANAndMobileBubbleWhoseOKEndsTheMobileConnection) {
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject& project) {
        Interfaces interfaces;
        setConnectedTo(QByteArray("Home"));
        PostCounter questions(QStringLiteral("OnConnectionChange"));
        PostCounter bubbles(QStringLiteral("OnWLANMobileConnectionChange"));
        project.ZQRConnectionSwitch = std::make_unique<ZQRConnectionSwitchClass>();
        ZQRUpdatedConnectionsClass updates;
        updates.UpdateConnectedInterfaces();
        EXPECT_EQ(questions.posts, 0);
        ASSERT_EQ(bubbles.posts, 1);
        ZQRWLANModemConnectionBubble& bubble = *updates.Bubble();
        QObject* ok = bubble.GUIObjects()->object(QStringLiteral("WLANMobile: Ok Button"));
        ASSERT_TRUE(ok);
        bubble.GUIAction(ok);
        EXPECT_EQ(interfaces.modem->disconnects, std::vector<int>{2});
        // The mobile connection ended meanwhile: OK only closes.
        interfaces.modem->state = ZQRInterface::Disconnected;
        bubble.GUIAction(ok);
        EXPECT_EQ(interfaces.modem->disconnects, std::vector<int>{2});
        // The mobile connection down: nothing to ask.
        updates.UpdateConnectedInterfaces();
        EXPECT_EQ(bubbles.posts, 1);
        project.ZQRConnectionSwitch.reset();
    });
}

TEST(ConnectionRequester, AWiredLANComingUpWithBothConnectionsShowsBothLANBubbles) {
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject& project) {
        Interfaces interfaces;
        setConnectedTo(QByteArray("Home"));
        QRV_Framework_Root_Storage->removeObjectForKey(QRV_Framework_LANDetect_Key);
        PostCounter modemBubble(QStringLiteral("OnLANConnectionChangeModem"));
        PostCounter wlanBubble(QStringLiteral("OnLANConnectionChangeWLAN"));
        auto lan = ZQRInterface::Make<ZQRLANClass>();
        EXPECT_EQ(lan->InterfaceType(), ZQRInterface::TypeLAN);
        EXPECT_EQ(lan->ConnectionState(), ZQRInterface::Disconnected);
        // The subscription's first delivery (the LAN down) shows nothing.
        QTest::qWait(50);
        EXPECT_EQ(wlanBubble.posts + modemBubble.posts, 0);
        const qsizetype refreshes = project.refreshes.size();
        QRV_Framework_Root_Storage->setObject(QRV::boolean(true), QRV_Framework_LANDetect_Key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return wlanBubble.posts == 1; }, 5000));
        EXPECT_EQ(modemBubble.posts, 1);
        EXPECT_EQ(lan->ConnectionState(), ZQRInterface::Connected);
        EXPECT_GT(project.refreshes.size(), refreshes);
        // The LAN bubble about the WLAN ends the WLAN for a switch.
        QObject* ok = lan->BubbleWLAN()->GUIObjects()->object(QStringLiteral("LAN: Ok Button"));
        ASSERT_TRUE(ok);
        lan->BubbleWLAN()->GUIAction(ok);
        EXPECT_EQ(interfaces.wlan->disconnects, std::vector<int>{2});
        // The LAN going down shows nothing.
        QRV_Framework_Root_Storage->setObject(QRV::boolean(false), QRV_Framework_LANDetect_Key);
        QTest::qWait(100);
        EXPECT_EQ(wlanBubble.posts, 1);
        QRV_Framework_Root_Storage->removeObjectForKey(QRV_Framework_LANDetect_Key);
    });
}

TEST(ConnectionRequester, AFailedOrCancelledSwitchKeepsTheMobileConnection) {
    struct Row {
        const char* what;
        int fallsTo; // the WLAN state after associating
        bool dropsRequest;
    };
    // Refused (the password sheet then opens and is cancelled, which drops the request), back to
    // inactive with the request dropped (out of reach), or back to inactive with the request left
    // standing (the network answered no join; the WLAN would try again at each scan).
    const Row rows[] = {{"refused and cancelled", 3, true},
                        {"failed, network gone", 2, true},
                        {"failed, the request still standing", 2, false}};
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject& project) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            Interfaces interfaces;
            PostCounter questions(QStringLiteral("OnConnectionChange"));
            project.ZQRConnectionSwitch = std::make_unique<ZQRConnectionSwitchClass>();
            project.DoChangeConnectionFrom(ZQRModem, ZQRWLAN);
            ASSERT_EQ(interfaces.wlan->connects.size(), 1u);
            wlanNode()->setObject(QStringLiteral("Home"), QRV_Framework_WLAN_ConnectToSSID_Key);
            wlanNode()->setObject(qint64(5), QRV_Framework_WLAN_State_Key);
            wlanNode()->setObject(qint64(row.fallsTo), QRV_Framework_WLAN_State_Key);
            if (row.dropsRequest) wlanNode()->removeObjectForKey(QRV_Framework_WLAN_ConnectToSSID_Key);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return project.Switchover()->outcome() != ZQRConnectionSwitchover::Pending; }, 5000));
            EXPECT_EQ(project.Switchover()->outcome(), ZQRConnectionSwitchover::Failed);
            // A request left standing is withdrawn: the WLAN does not join later by itself.
            EXPECT_FALSE(wlanNode()->objectForKey(QRV_Framework_WLAN_ConnectToSSID_Key).isValid());
            // The WLAN's fall back to inactive belongs to the failed switch: no question again.
            project.UpdateConnectedInterfaces();
            QTest::qWait(50);
            EXPECT_TRUE(interfaces.modem->disconnects.empty());
            EXPECT_EQ(questions.posts, 0);
            project.ZQRConnectionSwitch.reset();
        }
    });
}

TEST(ConnectionRequester, AStrangersLockedNetworkIsNeverOffered) {
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject& project) {
        Interfaces interfaces;
        // Only the stranger's network in reach, and one the user chose by hand in the list.
        removeNetwork("Home");
        interfaces.wlan->SetKnownNetworks(knownByName({{"Neighbour", 0}}), {});
        wlanNode()->setObject(QStringLiteral("Neighbour"), ZQR_WLANScanCurrentSelection_Key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !interfaces.wlan->SelectedNetwork().isNull(); }, 5000));
        PostCounter questions(QStringLiteral("OnConnectionChange"));
        project.ZQRConnectionSwitch = std::make_unique<ZQRConnectionSwitchClass>();
        ZQRUpdatedConnectionsClass updates;
        updates.UpdateConnectedInterfaces();
        QTest::qWait(50);
        EXPECT_EQ(questions.posts, 0);
        // Asked all the same (by an older caller), the switch joins nothing and ends nothing.
        project.DoChangeConnectionFrom(ZQRModem, ZQRWLAN);
        EXPECT_TRUE(interfaces.wlan->connects.empty());
        EXPECT_TRUE(interfaces.modem->disconnects.empty());
        EXPECT_EQ(project.Switchover()->outcome(), ZQRConnectionSwitchover::Failed);
        project.ZQRConnectionSwitch.reset();
    });
}

// "Switch" to the Wi-Fi: the WLAN joins, the switch ends the mobile connection, and the WLAN's report of the
// join (which may come after the switch saw it) finds both connections up for a moment and shows the bubble
// that offers to end the mobile one. Once the mobile link is down the bubble closes by itself.
TEST(ConnectionRequester, AfterTheSwitchToTheWiFiTheBubbleGoesWithTheMobileConnection) {
    ModemThreadTestRig rig;
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject& project) {
        // The modem thread ends in the project's loop, however the case ends.
        const RigStop stop{rig};
        QString error;
        ASSERT_TRUE(rig.start(&error)) << error.toStdString();
        LiveInterfaces interfaces(rig);
        ASSERT_TRUE(interfaces.modem->IsConnected());
        project.ZQRConnectionSwitch = std::make_unique<ZQRConnectionSwitchClass>();
        ZQRUpdatedConnectionsClass updates;
        updates.UpdateConnectedInterfaces();
        ZQRConnectionSwitchClass& requester = *project.ZQRConnectionSwitch;
        ASSERT_TRUE(asking(popup(requester.GUIObjects(), "Connection Change Window")));
        requester.GUIAction(
            requester.GUIObjects()->object(QStringLiteral("Connection Change: Do change Button")));
        ASSERT_EQ(interfaces.wlan->connects.size(), 1u);

        wlanNode()->setObject(QStringLiteral("Home"), QRV_Framework_WLAN_ConnectToSSID_Key);
        wlanNode()->setObject(qint64(5), QRV_Framework_WLAN_State_Key);
        setConnectedTo(QByteArray("Home"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !interfaces.modem->disconnects.empty(); }, 5000));
        EXPECT_EQ(interfaces.modem->disconnects, std::vector<int>{2});
        updates.UpdateConnectedInterfaces();
        QRV_Framework_PopupWindow* bubble =
            popup(updates.Bubble()->GUIObjects(), "Connection Change WLAN Mobile");
        ASSERT_TRUE(asking(bubble));

        ASSERT_TRUE(interfaces.setMobile(false));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !asking(bubble); }, 5000));
        project.ZQRConnectionSwitch.reset();
    });
}

// Each question closes itself when what it says no longer holds, and stays while its connections only
// change otherwise (a new signal strength).
TEST(ConnectionRequester, AQuestionWhoseConnectionsChangedClosesItself) {
    struct Row {
        const char* what;
        bool wlanUp; // before the question
        bool lanUp;  // the question is the LAN's
        const char* question;
        std::function<void(LiveInterfaces&)> change;
    };
    const Row rows[] = {
        {"the switch question, the mobile connection ended", false, false, "OnConnectionChange",
         [](LiveInterfaces& i) { EXPECT_TRUE(i.setMobile(false)); }},
        {"the switch question, the Wi-Fi joined meanwhile", false, false, "OnConnectionChange",
         [](LiveInterfaces&) { setConnectedTo(QByteArray("Home")); }},
        {"the WLAN-and-mobile bubble, the Wi-Fi dropped", true, false, "OnWLANMobileConnectionChange",
         [](LiveInterfaces&) { setConnectedTo(std::nullopt); }},
        {"the WLAN-and-mobile bubble, the mobile connection ended", true, false,
         "OnWLANMobileConnectionChange", [](LiveInterfaces& i) { EXPECT_TRUE(i.setMobile(false)); }},
        {"the LAN-and-mobile bubble, the mobile connection ended", true, true, "OnLANConnectionChangeModem",
         [](LiveInterfaces& i) { EXPECT_TRUE(i.setMobile(false)); }},
        {"the LAN-and-mobile bubble, the wired LAN went", true, true, "OnLANConnectionChangeModem",
         [](LiveInterfaces&) {
             QRV_Framework_Root_Storage->setObject(QRV::boolean(false), QRV_Framework_LANDetect_Key);
         }},
        {"the LAN-and-WLAN bubble, the Wi-Fi dropped", true, true, "OnLANConnectionChangeWLAN",
         [](LiveInterfaces&) { setConnectedTo(std::nullopt); }},
        {"the LAN-and-WLAN bubble, the wired LAN went", true, true, "OnLANConnectionChangeWLAN",
         [](LiveInterfaces&) {
             QRV_Framework_Root_Storage->setObject(QRV::boolean(false), QRV_Framework_LANDetect_Key);
         }},
    };
    ModemThreadTestRig rig;
    ProjectTestKit<InterfaceTestProject> kit;
    runInProject(kit, [&](InterfaceTestProject& project) {
        // The modem thread ends in the project's loop, however the case ends.
        const RigStop stop{rig};
        QString error;
        ASSERT_TRUE(rig.start(&error)) << error.toStdString();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            QRV_Framework_Root_Storage->removeObjectForKey(QRV_Framework_LANDetect_Key);
            LiveInterfaces interfaces(rig);
            setConnectedTo(row.wlanUp ? std::optional<QByteArray>("Home") : std::nullopt);
            project.ZQRConnectionSwitch = std::make_unique<ZQRConnectionSwitchClass>();
            ZQRUpdatedConnectionsClass updates;
            std::shared_ptr<ZQRLANClass> lan;
            QRV_Framework_PopupWindow* window = nullptr;
            const QString id = QString::fromLatin1(row.question);
            if (row.lanUp) {
                lan = ZQRInterface::Make<ZQRLANClass>();
                QRV_Framework_Root_Storage->setObject(QRV::boolean(true), QRV_Framework_LANDetect_Key);
                ZQRConnectionBubble* bubble = id == QLatin1String("OnLANConnectionChangeWLAN")
                                                  ? static_cast<ZQRConnectionBubble*>(lan->BubbleWLAN())
                                                  : lan->BubbleModem();
                window = popup(bubble->GUIObjects(), "Connection Change LAN Window");
            } else {
                updates.UpdateConnectedInterfaces();
                window = id == QLatin1String("OnConnectionChange")
                             ? popup(project.ZQRConnectionSwitch->GUIObjects(), "Connection Change Window")
                             : popup(updates.Bubble()->GUIObjects(), "Connection Change WLAN Mobile");
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return asking(window); }, 5000));
            // The signal changes: the question still holds.
            interfaces.node->setObject(QVariantMap{{QStringLiteral("dBm"), qint64(-60)}},
                                       QRV_Framework_Network_CSQ_Key);
            QTest::qWait(50);
            EXPECT_TRUE(asking(window));
            row.change(interfaces);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !asking(window); }, 5000));
            if (window) window->QRV_Framework_PopupWindow_Close();
            lan.reset();
            project.ZQRConnectionSwitch.reset();
        }
        QRV_Framework_Root_Storage->removeObjectForKey(QRV_Framework_LANDetect_Key);
    });
}
