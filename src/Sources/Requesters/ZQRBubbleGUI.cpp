/*
 * Builds a notice popup's window set, wires its controls and popup window to the caller, and reads
 * a message's address number as text; the set returned by the build is what the popup lookup
 * searches, so the caller keeps it.
 */
#include "Sources/Requesters/ZQRBubbleGUI.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"
#include "Platform/Foundation/QRV_Value.h"

QRV_Framework_GUIObjectsRef ZQRBubble_InitGUI(const QString& fileName, QObject* owner,
                                              const QString& popupName,
                                              QRV_Framework_PopupWindowDelegate* delegate) {
    QRV_Framework_GUIObjectsRef objects = QRV_Framework_SkinnedGUI_Create(fileName);
    if (!objects) {
        QRV_Log(QRV_Log_Error, "The popup %@ cannot be built", fileName);
        return objects;
    }
    QRV_Framework_SkinnedGUI_SetTargets(objects, owner, &QRV_Framework_GUIAction);
    // A missing popup is no failure: the set is still returned with its controls routed, only
    // without a delegate.
    if (auto* popup = ZQRBubble_PopupWindow(objects, popupName))
        popup->QRV_Framework_PopupWindow_SetDelegate(delegate);
    return objects;
}

QRV_Framework_PopupWindow* ZQRBubble_PopupWindow(const QRV_Framework_GUIObjectsRef& objects,
                                                 const QString& popupName) {
    return objects ? objects->object<QRV_Framework_PopupWindow>(popupName) : nullptr;
}

// A missing or wrongly typed part ends in a null string. With type of number 1, "12025550100"
// becomes "+12025550100" and "+12025550100" stays as it is; with another type the text comes back
// unchanged.
QString ZQRBubble_NumberForKey(const QVariantMap& message, const QString& key) {
    const QVariant address = message.value(key);
    if (!QRV::isDictionary(address)) return QString();
    const QVariantMap record = address.toMap();
    const QVariant number = record.value(QRV_Framework_SMS_Address_Number_Key);
    if (!QRV::isString(number) || number.toString().isEmpty()) return QString();
    QString text = number.toString();
    // Type of number 1: international, shown with its "+".
    if (QRV::toInt64(record.value(QRV_Framework_SMS_Address_TypeOfNumber_Key), 0) == 1 &&
        !text.startsWith(u'+'))
        text.prepend(u'+');
    return text;
}
