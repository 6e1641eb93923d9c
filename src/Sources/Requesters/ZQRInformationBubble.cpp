/*
 * Puts one line of text into a popup and has the shared popup manager open it. The GUI objects are
 * built once, in the constructor, and the other methods look up the text view, the close button
 * and the popup in them by name. The text must be set before the notification is posted, because
 * the notification carries only a name.
 */
#include "Sources/Requesters/ZQRInformationBubble.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/PopupNotificationManager.h"
#include "Sources/Requesters/ZQRBubbleGUI.h"

namespace {
const QString InformationPopupName = QStringLiteral("Information PopupWindow");
} // namespace

ZQRInformationBubble::ZQRInformationBubble() {
    MyGUIObjects = ZQRBubble_InitGUI(QStringLiteral("Requesters/InformationAlertBubble.plist"), this,
                                     InformationPopupName, this);
}

ZQRInformationBubble::~ZQRInformationBubble() {
    // Detaches the delegate so that the popup cannot call back into a bubble that is being
    // destroyed.
    if (auto* popup = ZQRBubble_PopupWindow(MyGUIObjects, InformationPopupName))
        popup->QRV_Framework_PopupWindow_SetDelegate(nullptr);
}

void ZQRInformationBubble::ShowInformationAlert(const QString& text) {
    QRV_Log(QRV_Log_Milestone, "Information: %@", text);
    // Without GUI objects the text still reaches the log, but nothing is posted.
    if (!MyGUIObjects) return;
    if (auto* view = MyGUIObjects->object<QRV_Framework_GUI_TextView>(QStringLiteral("Info: Alert Text")))
        view->setString(text);
    OnNewSMS();
}

void ZQRInformationBubble::OnNewSMS() {
    QRV_Framework_PopupNotificationManager::GetInstance()->postNotificationName(
        QStringLiteral("OnInformation"));
}

void ZQRInformationBubble::GUIAction(QObject* sender) {
    if (MyGUIObjects && sender == MyGUIObjects->object(QStringLiteral("InformationAlert: Close Button")))
        CloseWindow();
}

void ZQRInformationBubble::CloseWindow() {
    if (auto* popup = ZQRBubble_PopupWindow(MyGUIObjects, InformationPopupName))
        popup->QRV_Framework_PopupWindow_Close();
}
