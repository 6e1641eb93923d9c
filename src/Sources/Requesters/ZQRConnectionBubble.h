// The coexistence bubbles: small popups that say two ways to the internet are up at once and offer to end
// one of them. Each builds its window set once from its requester file, routes its buttons to itself and
// is the delegate of its popup window. Cancel closes the bubble; OK ends the connection the bubble is
// about when it is still up (disconnect reason 2), then closes the bubble. A bubble closes itself once
// either of the two connections it speaks of is no longer up.
//   ZQRWLANModemConnectionBubble  "OnWLANMobileConnectionChange": WLAN and mobile up, ends the mobile one
//   ZQRLANConnectionBubbleWLAN    "OnLANConnectionChangeWLAN": LAN came up with the WLAN, ends the WLAN
//   ZQRLANConnectionBubbleModem   "OnLANConnectionChangeModem": LAN came up with the modem, ends the modem
//
// Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "Sources/Requesters/ZQRConnectionQuestion.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <memory>

class ZQRInterface;

class ZQRConnectionBubble : public QRV_Framework_GUIOwner,
                            public QRV_Framework_PopupWindowDelegate,
                            public ZQRConnectionQuestion {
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
    // The other connection that is up beside it (the WLAN, the wired LAN).
    virtual ZQRInterface* Cause() const = 0;

    QString Name() const override { return m_popupID; }
    bool IsAsking() const override;
    bool StillApplies() override;
    void Withdraw() override { CloseWindow(); }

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
    ZQRInterface* Cause() const override;
};

// The LAN bubbles belong to the wired LAN's interface, which they are given.
class ZQRLANConnectionBubbleWLAN : public ZQRConnectionBubble {
public:
    explicit ZQRLANConnectionBubbleWLAN(ZQRInterface* lan);
    void NotifyWiFiConnection() { Notify(); }

protected:
    std::shared_ptr<ZQRInterface> Subject() const override;
    ZQRInterface* Cause() const override { return m_lan; }

private:
    ZQRInterface* m_lan;
};

class ZQRLANConnectionBubbleModem : public ZQRConnectionBubble {
public:
    explicit ZQRLANConnectionBubbleModem(ZQRInterface* lan);
    void NotifyMobileConnection() { Notify(); }

protected:
    std::shared_ptr<ZQRInterface> Subject() const override;
    ZQRInterface* Cause() const override { return m_lan; }

private:
    ZQRInterface* m_lan;
};
