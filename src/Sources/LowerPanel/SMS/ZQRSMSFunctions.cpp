/*
 * Helpers that turn message records into what the SMS panel shows: the display form of an address,
 * whether a message may be shown, and the characters left. The storage node variant of the number
 * lookup copies the needed fields into a map and uses the map variant, so both follow the same
 * rules.
 */
#include "Sources/LowerPanel/SMS/ZQRSMSFunctions.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "Devices/HuaweiHTTP/QRV_Framework_HuaweiHTTP.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelTexts.h"
#include "Sources/ZQRGlobals.h"
#include "Widgets/QRV_Framework_Formatter_PhoneNumber.h"

QString ZQRSMS_NumberForKey(const QVariantMap& message, const QString& key) {
    const QVariant address = message.value(key);
    if (!address.isValid() || QRV::isNull(address)) return QString();
    if (!QRV::isDictionary(address)) {
        // Received messages come from outside: their content stays out of the log.
        QRV_Log(QRV_Log_Error, "SMS %@: %@ is no address record and is ignored",
                message.value(QStringLiteral("ID")), key);
        return QString();
    }
    // Works on a copy, so adding the plus sign does not change the message. With type 1,
    // "491701234567" becomes "+491701234567"; without the sign, the country code would not be
    // recognised when the thread key is formed.
    QVariantMap record = address.toMap();
    const QVariant number = record.value(QRV_Framework_SMS_Address_Number_Key);
    if (!QRV::isString(number) || number.toString().isEmpty()) return QString();
    // Type of number 1 (international) written without its "+": the conversation is the same as with it.
    if (QRV::toInt64(record.value(QRV_Framework_SMS_Address_TypeOfNumber_Key), 0) == 1 &&
        !number.toString().startsWith(u'+'))
        record.insert(QRV_Framework_SMS_Address_Number_Key, u'+' + number.toString());
    return QRV_Framework_Formatter_PhoneNumber::StringForNumber(record, true);
}

QString ZQRSMS_NumberForKey(const QRV_Framework_StorageRef& message, const QString& key) {
    if (!message) return QString();
    // The node's name goes in as "ID" because the map variant names the message by it in its log
    // line.
    QVariantMap record{{QStringLiteral("ID"), message->GetNodeName()}};
    const QVariant address = message->objectForKey(key);
    if (address.isValid()) record.insert(key, address);
    return ZQRSMS_NumberForKey(record, key);
}

// With a modem every message passes, even a null one. Without one only "Type" 1 does; a missing
// type reads as -1 and is refused, and the caption then tells the user.
bool ZQRSMS_CheckShowMessage(const QRV_Framework_StorageRef& message) {
    if (QRV_Framework_GetModem()) return true;
    if (message && QRV::toInt64(message->objectForKey(QStringLiteral("Type")), -1) == 1) return true;
    if (auto* caption = ZQR_GUIObject<QRV_Framework_GUI_TextView>(ZQRSMS_ButtonText))
        caption->setString(QRV_Framework_GetString(ZQRSMS_Text_ButtonCaption));
    return false;
}

bool ZQR_CurrentModemHasWebInterface() {
    return QRV_Framework_GetHuaweiHTTP_Thread() != nullptr;
}

// In alphabet 0 the characters listed here take two places, so each adds one to the length: "a[b]"
// with length 4 and capacity 160 uses 6 and leaves 154. Other alphabets use the length as it is.
// The result is signed and not clamped, so it can be negative.
qint64 ZQRSMS_CharactersLeft(const SMSEncodeInfo& info, const QString& text) {
    qint64 used = info.length;
    if (info.alphabet == 0) {
        static const QString extension = QStringLiteral("\f^{}\\[~]|\u20AC");
        for (const QChar c : text)
            used += extension.contains(c) ? 1 : 0;
    }
    return qint64(info.capacity) - used;
}
