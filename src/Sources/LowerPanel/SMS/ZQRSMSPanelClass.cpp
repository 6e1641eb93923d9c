#include "Sources/LowerPanel/SMS/ZQRSMSPanelClass.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/SMS/QRV_Framework_SMS_GetSendStatus.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/SMS/ZQRNewSMSClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSFunctions.h"
#include "Sources/LowerPanel/SMS/ZQRSMSMainClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelTexts.h"
#include "Sources/LowerPanel/SMS/ZQRSMSSendRow.h"
#include "Sources/LowerPanel/SMS/ZQRSMSSendStatusClass.h"
#include "Sources/Requesters/ZQRSMSDeliveryNotificationBubble.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"

#include <mutex>

namespace {

const QString kSourceFile = QStringLiteral("Sources/LowerPanel/SMS/SMSPanel");
const QString kModems = QStringLiteral("/Modems");
const QString kCurrentModemChanged = QStringLiteral("Current Modem Changed");

ZQRSMSPanelClass* registeredPanel() {
    auto* panel = dynamic_cast<ZQRSMSPanelClass*>(ZQRPanelClass::PanelForView(ZQRSMS_PanelView));
    QRV_AssertObject(panel != nullptr, kSourceFile);
    return panel;
}

} // namespace

ZQRSMSPanelClass::ZQRSMSPanelClass() : ZQRPanelClass(ZQRSMS_PanelView, ZQRSMS_PanelButton) {
    const auto sms = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global);
    const auto messages = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
    // The dummy key comes last: its first (and only) report follows the present references of every
    // stored message, which must raise no popups.
    GrabGUIObjects({ZQRSMS_PanelButton}, this);
    if (ZQR_GUIObject<QObject>(ZQRSMS_SendAgainButton)) GrabGUIObjects({ZQRSMS_SendAgainButton}, this);
    m_MainSMS = std::make_unique<ZQRSMSMainClass>();
    m_SendStatus = std::make_unique<ZQRSMSSendStatusClass>();
    // The views first: the modem's first report (the present one) shows or hides their sending controls.
    for (const auto& subscription :
         {sms->Subscribe(QRV_Framework_SMS_UnreadCounter),
          messages->SubscribeForChildren(QRV_Framework_SMS_MessageReferences_Key),
          messages->Subscribe(DummyKey),
          QRV_Framework_Storage::Class_CreateNode(kModems)->Subscribe(kCurrentModemChanged)})
        m_Subscriptions.push_back(
            QRV_Framework_DivertSubscription_Selector(subscription, this, &ZQRSMSPanelClass::Notification));
    ShowModemNotice();
    UpdateUnreadSMSCounter();
}

ZQRSMSPanelClass::~ZQRSMSPanelClass() {
    m_Subscriptions.clear();
    m_SendStatus.reset();
    m_MainSMS.reset();
}

ZQRSMSMainClass* ZQRSMSPanelClass::MainSMS() {
    return registeredPanel()->m_MainSMS.get();
}

ZQRNewSMSClass* ZQRSMSPanelClass::NewSMS() {
    return registeredPanel()->m_MainSMS->NewSMS();
}

void ZQRSMSPanelClass::GUIAction(QObject* sender) {
    if (!sender) return;
    if (sender == ZQR_GUIObject<QObject>(ZQRSMS_PanelButton)) {
        MakeActive();
        ShowNewestUnread();
        const bool selected = QRV_Framework_Root_Storage->objectForKey(ZQRSMS_SelectionSMS_Changed).isValid();
        QRV_Framework_Root_Storage->removeObjectForKey(ZQRSMS_SelectionSMS_Changed);
        // Nothing was selected, so no change reaches the compose view: it is told directly.
        if (!selected) m_MainSMS->NewSMS()->LeavePage();
    } else if (sender == ZQR_GUIObject<QObject>(ZQRSMS_SendAgainButton)) {
        m_SendStatus->SendAgain();
    }
}

void ZQRSMSPanelClass::ShowNewestUnread() {
    const QVariant newest = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global)
                                ->objectForKey(QRV_Framework_SMS_NewestUnread);
    m_MainSMS->ShowMessage(QRV::isString(newest) ? newest.toString() : QString());
}

void ZQRSMSPanelClass::UpdateUnreadSMSCounter() {
    auto* caption = ZQR_GUIObject<QRV_Framework_GUI_TextView>(ZQRSMS_ButtonText);
    if (!caption) return;
    const qint64 unread = QRV::toInt64(QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global)
                                           ->objectForKey(QRV_Framework_SMS_UnreadCounter),
                                       0);
    const QString title = QRV_Framework_GetString(ZQRSMS_Text_ButtonCaption);
    caption->setString(unread != 0 && QRV_Framework_GetModem() ? QRV_Format("%@(%d)", title, unread) : title);
}

void ZQRSMSPanelClass::HandleDeliveryNotification(const QRV_Framework_StorageRef& message) {
    if (!message) return;
    QVariantMap record;
    {
        std::lock_guard<std::recursive_mutex> guard(message->ElementLock());
        record = message->GetElements();
    }
    const int status = QRV_Framework_SMS_GetSendStatus(record);
    if (status != QRV_Framework_SMS_SendStatus_Delivered && status != QRV_Framework_SMS_SendStatus_Failed)
        return;
    // One popup per message and final state, however often the references change on the way.
    const QString announcement = message->GetNodeName() + u' ' + QString::number(status);
    if (m_Announced.contains(announcement)) return;
    m_Announced.insert(announcement);
    // States the messages had at start-up are old news.
    if (!InitialNotificationsDone) return;
    if (status == QRV_Framework_SMS_SendStatus_Delivered)
        ZQRSMSDeliveryNotificationBubble::SMSDelivered(record);
    else
        ZQRSMSDeliveryNotificationBubble::SMSFailed(record);
}

void ZQRSMSPanelClass::Notification(const QRV_Framework_StorageRef& node, const QString& key,
                                    const QVariant&) {
    if (key.isNull() || !node) return;
    if (key == QRV_Framework_SMS_UnreadCounter) {
        UpdateUnreadSMSCounter();
    } else if (key == DummyKey) {
        InitialNotificationsDone = true;
    } else if (key == QRV_Framework_SMS_MessageReferences_Key) {
        HandleDeliveryNotification(node);
    } else if (key == kCurrentModemChanged) {
        ShowModemNotice();
    }
}

void ZQRSMSPanelClass::ShowModemNotice() {
    // A modem with a web interface: its messages are not read and none can be sent through it. The panel
    // says so where the sending controls stand, instead of offering a send that must fail.
    const bool web = ZQR_CurrentModemHasWebInterface();
    for (const QString& name : {ZQRSMS_ModemNotice, ZQRSMS_NewSMSModemNotice})
        if (auto* notice = ZQR_GUIObject<QWidget>(name)) notice->setHidden(!web);
    for (const QString& name :
         {ZQRSMSSendRow::TextEntry, ZQRSMSSendRow::TextCounter, ZQRSMSSendRow::SendButton,
          ZQRNewSMSClass::StatusDisplay, ZQRNewSMSClass::SendButton})
        if (auto* control = ZQR_GUIObject<QWidget>(name)) control->setHidden(web);
    m_SendStatus->UpdateSendAgain();
    m_MainSMS->NewSMS()->UpdateSendButtonEnable();
}

void ZQRSMSPanelClass::PanelActive() {
    ZQRPanelClass::PanelActive();
    m_MainSMS->PanelActive();
}

void ZQRSMSPanelClass::PanelInactive() {
    ZQRPanelClass::PanelInactive();
    // A composition the user leaves by switching panels is kept as a draft.
    m_MainSMS->NewSMS()->LeavePage();
    m_MainSMS->PanelInactive();
    m_MainSMS->ShowThread(QString());
}

void ZQRSMSPanelClass::ShowHelp() {
    QRV_Framework_ShowHelp(QStringLiteral("ZQRSMS"));
}
