// The SMS panel ("SMS Panel", button "Main SMS Button"): the lower panel in which the user reads and
// writes SMS. It keeps the SMS button's caption at the unread count, turns delivery reports into popups
// (one per message and final state), shows the send status line, says where a modem with a web interface
// takes no part in SMS, and is the one entry through which the
// popups, the message bubbles and the send row reach the conversations and the compose view
// (ZQRSMSPanelClass::MainSMS(), ZQRSMSPanelClass::NewSMS()).
//
// Main thread only; made once with the other panels and kept for the life of the application.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Sources/ZQRPanelClass.h"

#include <QtCore/QSet>

#include <memory>
#include <vector>

class ZQRNewSMSClass;
class ZQRSMSMainClass;
class ZQRSMSSendStatusClass;

class ZQRSMSPanelClass : public ZQRPanelClass {
    Q_OBJECT
public:
    ZQRSMSPanelClass();
    ~ZQRSMSPanelClass() override;

    // The main view and the compose view of the registered panel; a missing panel, or one of another
    // class, is a fatal internal error.
    static ZQRSMSMainClass* MainSMS();
    static ZQRNewSMSClass* NewSMS();

    void GUIAction(QObject* sender) override;
    void ShowNewestUnread();
    // The SMS button's caption with the number of unread messages (the project keeps it up to date while
    // the panel is not made).
    static void UpdateUnreadSMSCounter();
    void HandleDeliveryNotification(const QRV_Framework_StorageRef& message);
    void Notification(const QRV_Framework_StorageRef& node, const QString& key, const QVariant& value);
    // The notice for a current modem that cannot take part in SMS (one with a web interface) in the place
    // of the send row and the compose page's Send, or those controls for any other modem.
    void ShowModemNotice();
    void PanelActive() override;
    void PanelInactive() override;
    void ShowHelp() override;

    ZQRSMSMainClass* mainSMS() const { return m_MainSMS.get(); }
    ZQRSMSSendStatusClass* sendStatus() const { return m_SendStatus.get(); }
    bool initialNotificationsDone() const { return InitialNotificationsDone; }

    static inline const QString DummyKey = QStringLiteral("ZQR Dummy Key");

private:
    std::unique_ptr<ZQRSMSMainClass> m_MainSMS;
    std::unique_ptr<ZQRSMSSendStatusClass> m_SendStatus;
    bool InitialNotificationsDone = false;
    // "<message ID> <status>" of every delivery state already announced (or found at start-up).
    QSet<QString> m_Announced;
    std::vector<QRV_Framework_Storage_SubscriptionRef> m_Subscriptions;
};
