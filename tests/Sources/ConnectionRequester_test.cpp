// The popups about two connections at once, built from the shipped requester files: with the mobile
// connection up and the WLAN available the requester offers to move to the WLAN, and "Do change" ends
// the mobile connection for a switch (reason 2) and joins the WLAN once; with both up the WLAN-and-mobile
// bubble offers to end the mobile one; a wired LAN coming up shows the LAN bubbles.
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/PopupNotificationManager.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "Modules/Network/QRV_Framework_NetState_Keys.h"
#include "Sources/Interface/WLANInterfaceTestKit.h"
#include "Sources/Interface/ZQRLANClass.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/Requesters/ZQRConnectionBubble.h"
#include "Sources/Requesters/ZQRConnectionSwitchClass.h"
#include "Sources/Requesters/ZQRUpdatedConnectionsClass.h"

#include <gtest/gtest.h>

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

// The WLAN available with "Home" joinable, the stand-in modem, both as the globals.
struct Interfaces {
    Interfaces() {
        clearWLANStorage();
        wlanNode()->setObject(qint64(2), QRV_Framework_WLAN_State_Key);
        publishNetwork("Home", 0.7, 5);
        wlan = ZQRInterface::Make<RecordingWLAN>();
        wlan->SetKnownNetworks(knownByName({{"Home", 2}}), {QRV_Framework_WLAN_SSIDName("Home")});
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
        EXPECT_EQ(textOf(objects, "Connection Change: To Text"), interfaces.wlan->DisplayName());
        EXPECT_TRUE(textOf(objects, "Connection Change: To Text").contains(QStringLiteral("Home")));

        // The decision object always asks anew; the same pair without reset is not posted twice, and a
        // question from an interface to itself is never posted.
        updates.UpdateConnectedInterfaces();
        EXPECT_EQ(questions.posts, 2);
        requester.AskForInterfaceChangeFrom(ZQRModem, ZQRWLAN, false);
        EXPECT_EQ(questions.posts, 2);

        // "Do change", clicked twice before the popup has faded: one switch.
        QObject* doChange = objects->object(QStringLiteral("Connection Change: Do change Button"));
        ASSERT_TRUE(doChange);
        requester.GUIAction(doChange);
        requester.GUIAction(doChange);
        EXPECT_EQ(interfaces.modem->disconnects, std::vector<int>{2});
        ASSERT_EQ(interfaces.wlan->connects.size(), 1u);
        EXPECT_EQ(interfaces.wlan->connects.front().toString(), QStringLiteral("Home"));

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
