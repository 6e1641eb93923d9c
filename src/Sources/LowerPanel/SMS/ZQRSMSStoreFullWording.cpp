/*
 * Replaces the title and the text of a store-full popup with the application's own strings. Title
 * and text are chosen independently, one from the storage mask and one from the mode, and written
 * into the popup's views by name.
 */
#include "Sources/LowerPanel/SMS/ZQRSMSStoreFullWording.h"

#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/SMS/QRV_Framework_SMS_MessageStoreMonitor.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelTexts.h"

void ZQRSMS_WordStoreFullPopup(const QRV_Framework_GUIObjectsRef& objects, int mode, int storage) {
    if (!objects) return;
    // Zero means that no wording was found, and the view then keeps what it has.
    int title = 0;
    if (storage == QRV_Framework_SMS_Popup_SIMFull) title = ZQRSMS_Text_StoreSIM;
    if (storage == QRV_Framework_SMS_Popup_DeviceFull) title = ZQRSMS_Text_StoreDevice;
    // The mask is compared as a whole: 3 matches neither single-store test above, just this one.
    if (storage == (QRV_Framework_SMS_Popup_SIMFull | QRV_Framework_SMS_Popup_DeviceFull))
        title = ZQRSMS_Text_StoreBoth;
    int text = 0;
    if (mode == QRV_Framework_SMS_Popup_RequestSwitch) text = ZQRSMS_Text_StoreFullRequest;
    if (mode == QRV_Framework_SMS_Popup_DidSwitch) text = ZQRSMS_Text_StoreFullDidSwitch;
    if (mode == QRV_Framework_SMS_Popup_DidNotSwitch) text = ZQRSMS_Text_StoreFullDidNotSwitch;
    auto* titleView = objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("Alert Title Text"));
    auto* textView = objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("Alert Text"));
    if (titleView && title) titleView->setString(QRV_Framework_GetString(title));
    if (textView && text) textView->setString(QRV_Framework_GetString(text));
}
