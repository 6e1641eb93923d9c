/*
 * Runs the popups that offer to end one of two connections that are up together. The base class
 * handles the window, while each derived class supplies the file, popup and button names and the
 * two interfaces. A notify call builds the window set if needed and posts the popup ID; a click
 * comes back through GUIAction. Apart from that, the shared question list uses IsAsking and
 * StillApplies to close a bubble whose connections have changed.
 */
#include "Sources/Requesters/ZQRConnectionBubble.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Windows/PopupNotificationManager.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/ZQRGlobals.h"

namespace ZQRConnectionBubbleLocal {
// Disconnect reason of an interface switch.
constexpr int kBubbleDisconnectForSwitch = 2;
} // namespace ZQRConnectionBubbleLocal
using namespace ZQRConnectionBubbleLocal;

ZQRConnectionBubble::ZQRConnectionBubble(QString windowFile, QString popupWindow, QString popupID,
                                         QString cancelButton, QString okButton)
    : m_windowFile(std::move(windowFile)), m_popupWindow(std::move(popupWindow)),
      m_popupID(std::move(popupID)), m_cancelButton(std::move(cancelButton)),
      m_okButton(std::move(okButton)) {}

// MyGUIObjects is released only after this body, so the window drops its delegate first and cannot
// call into a half-destroyed bubble.
ZQRConnectionBubble::~ZQRConnectionBubble() {
    if (QRV_Framework_PopupWindow* window = Window()) window->QRV_Framework_PopupWindow_SetDelegate(nullptr);
}

// A failed build leaves MyGUIObjects empty, so the next call tries the file again; a set that was
// built is kept and wired only once.
void ZQRConnectionBubble::InitGUI() {
    if (MyGUIObjects) return;
    MyGUIObjects = QRV_Framework_SkinnedGUI_Create(m_windowFile);
    if (!MyGUIObjects) {
        QRV_Log(QRV_Log_Error, "No popup: the window file \"%@\" could not be built", m_windowFile);
        return;
    }
    QRV_Framework_SkinnedGUI_SetTargets(MyGUIObjects, this, &QRV_Framework_GUIAction);
    if (QRV_Framework_PopupWindow* window = Window()) window->QRV_Framework_PopupWindow_SetDelegate(this);
}

QRV_Framework_PopupWindow* ZQRConnectionBubble::Window() const {
    return MyGUIObjects ? MyGUIObjects->object<QRV_Framework_PopupWindow>(m_popupWindow) : nullptr;
}

void ZQRConnectionBubble::Notify() {
    InitGUI();
    QRV_Log(QRV_Log_Milestone, "Popup %@", m_popupID);
    QRV_Framework_PopupNotificationManager::GetInstance()->postNotificationName(m_popupID);
}

void ZQRConnectionBubble::GUIAction(QObject* sender) {
    if (!sender || !MyGUIObjects) return;
    if (sender == MyGUIObjects->object(m_cancelButton)) {
        CloseWindow();
    } else if (sender == MyGUIObjects->object(m_okButton)) {
        // The connection may have ended while the bubble was up: then there is nothing to end.
        const std::shared_ptr<ZQRInterface> subject = Subject();
        // The local shared pointer keeps the interface alive through the disconnect, even if the
        // global behind Subject() is replaced meanwhile.
        if (subject && subject->IsConnected()) subject->PerformDisconnect(kBubbleDisconnectForSwitch);
        CloseWindow();
    }
}

// A popup that is fading out no longer counts as asking, so the check after an interface change
// does not close it again. A bubble whose window was never built gives false.
bool ZQRConnectionBubble::IsAsking() const {
    const QRV_Framework_PopupWindow* window = Window();
    return window && window->QRV_Framework_PopupWindow_IsOpen() &&
           !window->QRV_Framework_PopupWindow_IsFadingOut();
}

bool ZQRConnectionBubble::StillApplies() {
    const auto up = [](ZQRInterface* interface) {
        return interface && interface->Available() && interface->IsConnected();
    };
    // Both must be up: if WLAN and modem are connected and the modem drops, the first test fails
    // and the bubble is withdrawn without an answer.
    return up(Subject().get()) && up(Cause());
}

void ZQRConnectionBubble::CloseWindow() {
    if (QRV_Framework_PopupWindow* window = Window()) window->QRV_Framework_PopupWindow_Close();
}

ZQRWLANModemConnectionBubble::ZQRWLANModemConnectionBubble()
    : ZQRConnectionBubble(
          QStringLiteral("Requesters/ConnectionChangeWLANMobile.plist"),
          QStringLiteral("Connection Change WLAN Mobile"), QStringLiteral("OnWLANMobileConnectionChange"),
          QStringLiteral("WLANMobile: Cancel Button"), QStringLiteral("WLANMobile: Ok Button")) {}

std::shared_ptr<ZQRInterface> ZQRWLANModemConnectionBubble::Subject() const {
    return ZQRModem;
}

ZQRInterface* ZQRWLANModemConnectionBubble::Cause() const {
    return ZQRWLAN.get();
}

// The LAN interface is held as a plain pointer and not owned: it must stay valid as long as the
// bubble can be asked, because StillApplies() dereferences it through Cause().
ZQRLANConnectionBubbleWLAN::ZQRLANConnectionBubbleWLAN(ZQRInterface* lan)
    : ZQRConnectionBubble(QStringLiteral("Requesters/ConnectionChangeLANWLAN.plist"),
                          QStringLiteral("Connection Change LAN Window"),
                          QStringLiteral("OnLANConnectionChangeWLAN"), QStringLiteral("LAN: Cancel Button"),
                          QStringLiteral("LAN: Ok Button")),
      m_lan(lan) {}

std::shared_ptr<ZQRInterface> ZQRLANConnectionBubbleWLAN::Subject() const {
    return ZQRWLAN;
}

// Window and button names are the same as in the WLAN variant; they do not clash because each
// bubble looks them up in the set built from its own file.
ZQRLANConnectionBubbleModem::ZQRLANConnectionBubbleModem(ZQRInterface* lan)
    : ZQRConnectionBubble(QStringLiteral("Requesters/ConnectionChangeLANModem.plist"),
                          QStringLiteral("Connection Change LAN Window"),
                          QStringLiteral("OnLANConnectionChangeModem"), QStringLiteral("LAN: Cancel Button"),
                          QStringLiteral("LAN: Ok Button")),
      m_lan(lan) {}

std::shared_ptr<ZQRInterface> ZQRLANConnectionBubbleModem::Subject() const {
    return ZQRModem;
}
