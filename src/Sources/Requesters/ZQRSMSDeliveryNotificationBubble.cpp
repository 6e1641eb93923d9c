/*
 * Turns the delivery report of a sent message into a popup text and posts it under the
 * notification name of its outcome. A report goes from the static entry point to the instance for
 * that outcome, then through post, which builds the text and hands it to the popup manager. Both
 * instances share one remembered recipient, so the latest report of either kind decides which
 * conversation Read opens. Read passes that number on through the root storage and forgets it.
 */
#include "Sources/Requesters/ZQRSMSDeliveryNotificationBubble.h"

#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Controls/QRV_Framework_Formatter_HTML.h"
#include "GUI_Old/Windows/PopupNotificationManager.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/SMS/ZQRSMSFunctions.h"
#include "Sources/Requesters/ZQRBubbleGUI.h"
#include "Sources/ZQRPanelClass.h"

#include <QtCore/QLocale>

#include <memory>

namespace {

// Both layouts are searched for this same popup name, although they come from different files.
const QString DeliveryPopupName = QStringLiteral("SMS Receive PopupWindow");
const QString DeliveredNumberKey = QStringLiteral("ZQRSMSDeliveredNumber");
const QString DeliveryPopupTextKey = QStringLiteral("PopupText");
const QChar DeliveryNoBreakSpace(0x00A0);

// Numbers of localized strings. The first two are formatted with the recipient and the date; the
// generic ones are used as they stand.
enum {
    DeliveryDoneText = 360,
    DeliveryFailedText = 361,
    DeliveryDoneGenericText = 362,
    DeliveryFailedGenericText = 363
};

// Returns a reference to the slot itself, so that Instance can fill it when it is still empty.
std::unique_ptr<ZQRSMSDeliveryNotificationBubble>& instance(bool fail) {
    static std::unique_ptr<ZQRSMSDeliveryNotificationBubble> delivered;
    static std::unique_ptr<ZQRSMSDeliveryNotificationBubble> failed;
    return fail ? failed : delivered;
}

// One number for both outcomes: a failure reported after a delivery replaces the recipient that
// Read would open from either popup.
QString& lastDestinationNumber() {
    static QString number;
    return number;
}

} // namespace

ZQRSMSDeliveryNotificationBubble* ZQRSMSDeliveryNotificationBubble::Instance(bool fail) {
    auto& bubble = instance(fail);
    if (!bubble) bubble = std::make_unique<ZQRSMSDeliveryNotificationBubble>(fail);
    return bubble.get();
}

const QString& ZQRSMSDeliveryNotificationBubble::LastDestinationNumber() {
    return lastDestinationNumber();
}

void ZQRSMSDeliveryNotificationBubble::SMSDelivered(const QVariantMap& message) {
    Instance(false)->OnSMSDelivered(message);
}

void ZQRSMSDeliveryNotificationBubble::SMSFailed(const QVariantMap& message) {
    Instance(true)->OnSMSFailed(message);
}

// The flag chooses only the layout here. The texts and the notification name come from the method
// called, so OnSMSFailed belongs on the instance made with true.
ZQRSMSDeliveryNotificationBubble::ZQRSMSDeliveryNotificationBubble(bool fail) : m_failMode(fail) {
    MyGUIObjects =
        ZQRBubble_InitGUI(fail ? QStringLiteral("Requesters/SMSDeliveryFailedNotificationBubble.plist")
                               : QStringLiteral("Requesters/SMSDeliveryNotificationBubble.plist"),
                          this, DeliveryPopupName, this);
}

ZQRSMSDeliveryNotificationBubble::~ZQRSMSDeliveryNotificationBubble() {
    if (auto* popup = ZQRBubble_PopupWindow(MyGUIObjects, DeliveryPopupName))
        popup->QRV_Framework_PopupWindow_SetDelegate(nullptr);
}

void ZQRSMSDeliveryNotificationBubble::OnSMSDelivered(const QVariantMap& message) {
    post(DeliveryDoneText, DeliveryDoneGenericText, QStringLiteral("OnSMSDelivered"), message);
}

void ZQRSMSDeliveryNotificationBubble::OnSMSFailed(const QVariantMap& message) {
    post(DeliveryFailedText, DeliveryFailedGenericText, QStringLiteral("OnSMSFailed"), message);
}

void ZQRSMSDeliveryNotificationBubble::post(int textNumber, int genericNumber, const QString& name,
                                            const QVariantMap& message) {
    // Building the text also updates the remembered recipient, so this has to come before the
    // popup is posted.
    const QVariantMap info = MakeInfo_forMessage(textNumber, genericNumber, message);
    QRV_Framework_PopupNotificationManager::GetInstance()->postNotificationName(name, info);
}

QVariantMap ZQRSMSDeliveryNotificationBubble::MakeInfo_forMessage(int textNumber, int genericNumber,
                                                                  const QVariantMap& message) {
    const QVariant date = message.value(QRV_Framework_SMS_DischargeTimestamp_Key);
    const QString number = ZQRBubble_NumberForKey(message, QRV_Framework_SMS_DestinationAddress_Key);
    if (!QRV::isDate(date) || number.isEmpty()) {
        // The popup's text view still holds the last notice: a report without recipient or time says so
        // in general words, and Read then opens no other recipient's conversation.
        lastDestinationNumber().clear();
        return {{DeliveryPopupTextKey, QRV_Framework_GetString(genericNumber)}};
    }
    // The raw number is kept, not the display name, because Read hands it on as the key of the
    // conversation.
    lastDestinationNumber() = number;
    // The text names the recipient as the conversations do (the contact's name when the phonebook knows
    // the number); Read selects the conversation by the number itself.
    const QString display = ZQRSMS_NumberForKey(message, QRV_Framework_SMS_DestinationAddress_Key);
    QString shownNumber = display.isEmpty() ? number : display;
    QString shownDate = FormatDate(date.toDateTime());
    // A contact name can contain spaces as well as a number, so whichever of the two is shown gets
    // the same treatment as the date.
    shownNumber.replace(u' ', DeliveryNoBreakSpace);
    shownDate.replace(u' ', DeliveryNoBreakSpace);
    // The number and the date come from outside: escaped into the application's own HTML text.
    return {{DeliveryPopupTextKey,
             QStringLiteral("HTML:") +
                 QRV_Framework_FormatHTML(QRV_Framework_GetString(textNumber), {shownNumber, shownDate})}};
}

QString ZQRSMSDeliveryNotificationBubble::FormatDate(const QDateTime& date) {
    if (!date.isValid()) return QString();
    const QLocale locale = QLocale::system();
    // Converted before the date and time are taken apart, so that both are local: 23:30 UTC on 4
    // March reads as 00:30 on 5 March at UTC+1.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + u' ' +
           locale.toString(local.time(), QLocale::ShortFormat);
}

void ZQRSMSDeliveryNotificationBubble::GUIAction(QObject* sender) {
    if (!MyGUIObjects || !sender) return;
    if (sender == MyGUIObjects->object(QStringLiteral("SMS: Close Button"))) {
        CloseWindow();
    } else if (sender == MyGUIObjects->object(QStringLiteral("SMS: Read Button"))) {
        // The panel is activated even when no recipient is remembered, as after a generic notice
        // or an earlier Read; it then just opens without a conversation being requested.
        if (ZQRPanelClass* panel = ZQRPanelClass::Panel(QStringLiteral("SMS Panel"))) panel->MakeActive();
        if (!lastDestinationNumber().isEmpty()) {
            QRV_Log(QRV_Log_Calls, "Draft read button clicked opening thread - %@", lastDestinationNumber());
            // Stored before the clear below, which empties the very string that is passed here.
            QRV_Framework_Root_Storage->setObject(lastDestinationNumber(), DeliveredNumberKey);
            lastDestinationNumber().clear();
        }
        CloseWindow();
    }
}

void ZQRSMSDeliveryNotificationBubble::CloseWindow() {
    if (auto* popup = ZQRBubble_PopupWindow(MyGUIObjects, DeliveryPopupName))
        popup->QRV_Framework_PopupWindow_Close();
}
