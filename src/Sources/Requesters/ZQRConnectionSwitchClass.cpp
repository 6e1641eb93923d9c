/*
 * Asks whether to move from the active connection to a suggested one and hands a yes to ZQRMain.
 * The pair ActiveInterface and SuggestedInterface is the state the class turns on: it is the
 * question being shown, and after a refusal it remains as the record of what was asked. Asking
 * sets the pair; accepting or withdrawing empties it. The window set is loaded and the texts
 * filled in before the popup ID is posted.
 */
#include "Sources/Requesters/ZQRConnectionSwitchClass.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/PopupNotificationManager.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGlobals.h"

#include <utility>

namespace ZQRConnectionSwitchLocal {
const QString kWindowFile = QStringLiteral("Requesters/ConnectionChange.plist");
const QString kPopupWindow = QStringLiteral("Connection Change Window");
const QString kPopupID = QStringLiteral("OnConnectionChange");
const QString kDoNotChange = QStringLiteral("Connection Change: Do not change Button");
const QString kDoChange = QStringLiteral("Connection Change: Do change Button");
const QString kFromText = QStringLiteral("Connection Change: From Text");
const QString kToText = QStringLiteral("Connection Change: To Text");
} // namespace ZQRConnectionSwitchLocal
using namespace ZQRConnectionSwitchLocal;

ZQRConnectionSwitchClass::ZQRConnectionSwitchClass() = default;

// Runs before MyGUIObjects is released, so the window no longer points at this object when it
// goes.
ZQRConnectionSwitchClass::~ZQRConnectionSwitchClass() {
    if (QRV_Framework_PopupWindow* window = Window()) window->QRV_Framework_PopupWindow_SetDelegate(nullptr);
}

void ZQRConnectionSwitchClass::LoadGUI() {
    if (MyGUIObjects) return;
    MyGUIObjects = QRV_Framework_SkinnedGUI_Create(kWindowFile);
    if (!MyGUIObjects) {
        QRV_Log(QRV_Log_Error, "No popup: the window file \"%@\" could not be built", kWindowFile);
        return;
    }
    QRV_Framework_SkinnedGUI_SetTargets(MyGUIObjects, this, &QRV_Framework_GUIAction);
    if (QRV_Framework_PopupWindow* window = Window()) window->QRV_Framework_PopupWindow_SetDelegate(this);
}

QRV_Framework_PopupWindow* ZQRConnectionSwitchClass::Window() const {
    return MyGUIObjects ? MyGUIObjects->object<QRV_Framework_PopupWindow>(kPopupWindow) : nullptr;
}

// Posts the popup only for a pair not already held. If WLAN to modem was asked and declined, the
// same call with reset false only refreshes the two texts, while reset true empties the pair first
// and posts the popup again. A different pair replaces the held one whatever reset says.
void ZQRConnectionSwitchClass::AskForInterfaceChangeFrom(const std::shared_ptr<ZQRInterface>& from,
                                                         const std::shared_ptr<ZQRInterface>& to,
                                                         bool reset) {
    if (reset && ActiveInterface && SuggestedInterface) {
        ActiveInterface.reset();
        SuggestedInterface.reset();
    }
    if (ActiveInterface == from && SuggestedInterface == to) {
        UpdateWindow(false);
        return;
    }
    LoadGUI();
    ActiveInterface = from;
    SuggestedInterface = to;
    UpdateWindow(true);
}

void ZQRConnectionSwitchClass::UpdateWindow(bool show) {
    // A pair with an empty side, or with the same interface twice, is no question: no text is set
    // and nothing is posted.
    if (!ActiveInterface || !SuggestedInterface || ActiveInterface == SuggestedInterface) return;
    DisplayInterface(ActiveInterface.get(), kFromText);
    DisplayInterface(SuggestedInterface.get(), kToText);
    if (!show) return;
    // Logged as the window shows it: the "To" side is the network the switch would join.
    QRV_Log(QRV_Log_Milestone, "Popup %@: %@ -> %@", kPopupID, ActiveInterface->DisplayName(),
            SuggestedInterface->SwitchDisplayName());
    QRV_Framework_PopupNotificationManager::GetInstance()->postNotificationName(kPopupID);
}

void ZQRConnectionSwitchClass::DisplayInterface(ZQRInterface* interface, const QString& objectName) {
    if (!interface || !MyGUIObjects) return;
    if (auto* text = MyGUIObjects->object<QRV_Framework_GUI_TextView>(objectName))
        // The "To" side names what the switch would really join.
        text->setString(objectName == kToText ? interface->SwitchDisplayName() : interface->DisplayName());
}

void ZQRConnectionSwitchClass::GUIAction(QObject* sender) {
    if (!sender || !MyGUIObjects) return;
    if (sender == MyGUIObjects->object(kDoNotChange)) {
        // The pair stays held, so the same move is not offered again until a call with reset, or
        // until another pair has taken its place.
        CloseWindow();
    } else if (sender == MyGUIObjects->object(kDoChange)) {
        // The question is answered: a second click while the popup fades out must not switch again.
        const std::shared_ptr<ZQRInterface> from = std::exchange(ActiveInterface, nullptr);
        const std::shared_ptr<ZQRInterface> to = std::exchange(SuggestedInterface, nullptr);
        // The locals keep both interfaces alive during the call, since the members no longer hold
        // them.
        if (from && to && ZQRMain) ZQRMain->DoChangeConnectionFrom(from, to);
        CloseWindow();
    }
}

QString ZQRConnectionSwitchClass::Name() const {
    return kPopupID;
}

bool ZQRConnectionSwitchClass::IsAsking() const {
    const QRV_Framework_PopupWindow* window = Window();
    return window && window->QRV_Framework_PopupWindow_IsOpen() &&
           !window->QRV_Framework_PopupWindow_IsFadingOut();
}

// Unlike in the coexistence bubbles, the second connection must still be down: once the suggested
// interface connects by itself, the move is pointless and the question is withdrawn. An empty pair
// gives false as well.
bool ZQRConnectionSwitchClass::StillApplies() {
    // A move from a connection that is up to one that is not up yet.
    return ActiveInterface && SuggestedInterface && ActiveInterface->Available() &&
           ActiveInterface->IsConnected() && SuggestedInterface->Available() &&
           !SuggestedInterface->IsConnected();
}

void ZQRConnectionSwitchClass::Withdraw() {
    // The same move may be worth asking again once the connections are back as it says.
    ActiveInterface.reset();
    // If the pair were left in place, the next identical request would match it and only refresh
    // the texts of a closed popup.
    SuggestedInterface.reset();
    CloseWindow();
}

void ZQRConnectionSwitchClass::CloseWindow() {
    if (QRV_Framework_PopupWindow* window = Window()) window->QRV_Framework_PopupWindow_Close();
}
