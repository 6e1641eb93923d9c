// The information popup ("Requesters/InformationAlertBubble.plist", popup ID "OnInformation"): one line
// from the application, such as a failed connection attempt. The project keeps one. Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

class ZQRInformationBubble : public QRV_Framework_GUIOwner, public QRV_Framework_PopupWindowDelegate {
    Q_OBJECT
public:
    // Builds the popup; without its GUI file the bubble has no window and shows nothing.
    ZQRInformationBubble();
    ~ZQRInformationBubble() override;

    // Puts the text into "Info: Alert Text" and opens the popup.
    void ShowInformationAlert(const QString& text);
    void OnNewSMS();
    void GUIAction(QObject* sender) override;
    void CloseWindow();

    const QRV_Framework_GUIObjectsRef& objects() const { return MyGUIObjects; }

private:
    QRV_Framework_GUIObjectsRef MyGUIObjects;
};
