// The delivery-report popups of sent messages: delivered ("Requesters/SMSDeliveryNotificationBubble.plist",
// popup ID "OnSMSDelivered") and failed ("Requesters/SMSDeliveryFailedNotificationBubble.plist",
// "OnSMSFailed"), one instance each, made on first use. The text names the recipient and the discharge
// time, with no-break spaces so neither is wrapped; a report without either shows the variant's generic
// text. Read opens the SMS panel on the recipient's conversation (root "ZQRSMSDeliveredNumber"), once
// per notice. Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QDateTime>
#include <QtCore/QVariantMap>

class ZQRSMSDeliveryNotificationBubble : public QRV_Framework_GUIOwner,
                                         public QRV_Framework_PopupWindowDelegate {
    Q_OBJECT
public:
    // The outgoing message record of the report.
    static void SMSDelivered(const QVariantMap& message);
    static void SMSFailed(const QVariantMap& message);
    static ZQRSMSDeliveryNotificationBubble* Instance(bool fail);
    // The recipient of the last notice that Read has not taken yet.
    static const QString& LastDestinationNumber();

    explicit ZQRSMSDeliveryNotificationBubble(bool fail);
    ~ZQRSMSDeliveryNotificationBubble() override;

    void OnSMSDelivered(const QVariantMap& message);
    void OnSMSFailed(const QVariantMap& message);
    // {"PopupText": the text of that number with the recipient and the date} for a report with both;
    // else {"PopupText": the generic text of that number}.
    QVariantMap MakeInfo_forMessage(int textNumber, int genericNumber, const QVariantMap& message);
    // The date in the medium date and short time styles of the user's locale; null for none.
    static QString FormatDate(const QDateTime& date);
    void GUIAction(QObject* sender) override;
    void CloseWindow();

    bool FailMode() const { return m_failMode; }
    const QRV_Framework_GUIObjectsRef& objects() const { return MyGUIObjects; }

private:
    void post(int textNumber, int genericNumber, const QString& name, const QVariantMap& message);

    QRV_Framework_GUIObjectsRef MyGUIObjects;
    bool m_failMode = false;
};
