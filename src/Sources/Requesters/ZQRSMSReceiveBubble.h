// The new-SMS popup ("Requesters/SMSReceiveBubble.plist", popup ID "OnSMSReceived"): every received
// message is announced; Read opens the SMS panel on the conversation of the last sender. One instance,
// made on first use. Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QVariantMap>

class ZQRSMSReceiveBubble : public QRV_Framework_GUIOwner, public QRV_Framework_PopupWindowDelegate {
    Q_OBJECT
public:
    // Announces the received message (an SMSMessage record).
    static void NewSMSReceived(const QVariantMap& message);
    // The one instance (made on first use) and the sender of the last received message.
    static ZQRSMSReceiveBubble* Instance();
    static const QString& LastThreadID();

    ZQRSMSReceiveBubble();
    ~ZQRSMSReceiveBubble() override;

    // Root "ZQRSMSRecivedNumber" and the last sender become the message's sender (when it has one);
    // then the popup opens.
    void OnNewSMS(const QVariantMap& message);
    void GUIAction(QObject* sender) override;
    void CloseWindow();

    const QRV_Framework_GUIObjectsRef& objects() const { return MyGUIObjects; }

private:
    QRV_Framework_GUIObjectsRef MyGUIObjects;
};
