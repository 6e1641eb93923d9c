// The coexistence bubbles: small popups that say two ways to the internet are up at once and offer to end
// one of them. Each builds its window set once from its requester file, routes its buttons to itself and
// is the delegate of its popup window. Cancel closes the bubble; OK ends the connection the bubble is
// about when it is still up (disconnect reason 2), then closes the bubble.
//   ZQRWLANModemConnectionBubble  "OnWLANMobileConnectionChange": WLAN and mobile up, ends the mobile one
//   ZQRLANConnectionBubbleWLAN    "OnLANConnectionChangeWLAN": LAN came up with the WLAN, ends the WLAN
//   ZQRLANConnectionBubbleModem   "OnLANConnectionChangeModem": LAN came up with the modem, ends the modem
//
// Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <memory>

class ZQRInterface;

class ZQRConnectionBubble : public QRV_Framework_GUIOwner, public QRV_Framework_PopupWindowDelegate {
    Q_OBJECT
public:
    ~ZQRConnectionBubble() override;

    // Builds the window set once, routes it and becomes the popup window's delegate. Done when the bubble
    // is first shown or its objects are asked for: most runs never show it.
    void InitGUI();
    void GUIAction(QObject* sender) override;
    void CloseWindow();
    const QRV_Framework_GUIObjectsRef& GUIObjects() {
        InitGUI();
        return MyGUIObjects;
    }

protected:
    ZQRConnectionBubble(QString windowFile, QString popupWindow, QString popupID, QString cancelButton,
                        QString okButton);
    // Posts the bubble's popup ID (its window built first).
    void Notify();
    // The interface the OK button disconnects.
    virtual std::shared_ptr<ZQRInterface> Subject() const = 0;

    QRV_Framework_GUIObjectsRef MyGUIObjects;

private:
    QRV_Framework_PopupWindow* Window() const;

    QString m_windowFile, m_popupWindow, m_popupID, m_cancelButton, m_okButton;
};

class ZQRWLANModemConnectionBubble : public ZQRConnectionBubble {
public:
    ZQRWLANModemConnectionBubble();
    void NotifyMobileConnection() { Notify(); }

protected:
    std::shared_ptr<ZQRInterface> Subject() const override;
};

class ZQRLANConnectionBubbleWLAN : public ZQRConnectionBubble {
public:
    ZQRLANConnectionBubbleWLAN();
    void NotifyWiFiConnection() { Notify(); }

protected:
    std::shared_ptr<ZQRInterface> Subject() const override;
};

class ZQRLANConnectionBubbleModem : public ZQRConnectionBubble {
public:
    ZQRLANConnectionBubbleModem();
    void NotifyMobileConnection() { Notify(); }

protected:
    std::shared_ptr<ZQRInterface> Subject() const override;
};
