/*
 * Drives the shared part of a connection interface from two inputs, the root's active-interface
 * value and clicks on the switch. A click only asks the project for a new active interface; the
 * tab is redrawn when the root value changes and InterfaceNotification runs UpdateTabButton.
 * Changes of the connection arrive through UpdateGUIState, and PreviouslyConnected carries the
 * last edge from one such call to the next.
 */
#include "Sources/Interface/ZQRInterface.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Sources/QRV_Project.h"
#include "Sources/Requesters/ZQRConnectionQuestion.h"
#include "Sources/ZQRGlobals.h"
#include "System/QRV_Framework_Beep.h"

#include <QtWidgets/QWidget>

const QString ZQR_ActiveInterface_Key = QStringLiteral("ZQR Active Interface");
const QString ZQR_PlaySounds_Key = QStringLiteral("ZQR Play Sounds");

namespace {

const QString kConnectSound = QStringLiteral("connect");
const QString kDisconnectSound = QStringLiteral("disconnect");

} // namespace

ZQRInterface::ZQRInterface() = default;
ZQRInterface::~ZQRInterface() = default;

void ZQRInterface::init() {
    QRV_Assert(QRV_Framework_IsMainThread());
    m_activeInterfaceSubscription = QRV_Framework_DivertSubscription_Selector(
        QRV_Framework_Root_Storage->Subscribe(ZQR_ActiveInterface_Key), this,
        &ZQRInterface::InterfaceNotification);
    // The modem and the WLAN interface share one switch in each window: both are told every click.
    for (SwitchButtonControl* button : {InterfaceButton(), InterfaceButtonMini()})
        if (button) button->AddDelegate(this);
    // Anything a subclass had put into the set before this point would be lost, so the base's
    // init() has to run first.
    Subscriptions.clear();
}

QString ZQRInterface::DisplayName() {
    return QRV_Framework_GetString(201);
}

// The value 2 has no enumerator, yet it passes the check and counts as connected.
bool ZQRInterface::IsConnected() {
    const int state = ConnectionState();
    QRV_AssertObject(state >= Disconnected && state <= Disconnecting, qint64(state));
    return state >= Connecting && state <= Connected;
}

// The states 0, 1, 3, 4, 0 give one connect sound at 3 and one disconnect sound at 4; the last 0
// is silent because the flag is already down. Connecting leaves the flag alone, so 3, 1, 3 is
// silent, and so is a failed attempt of 0, 1, 0.
void ZQRInterface::PlayConnectionSounds() {
    QString sound;
    switch (ConnectionState()) {
    case Disconnected:
    case Disconnecting:
        if (PreviouslyConnected) {
            PreviouslyConnected = false;
            sound = kDisconnectSound;
        }
        break;
    case Connected:
        if (!PreviouslyConnected) {
            PreviouslyConnected = true;
            sound = kConnectSound;
        }
        break;
    default:
        break;
    }
    // The edge is kept whether or not sounds are on, so switching them on later replays nothing.
    if (sound.isNull() || !QRV_Framework_Preferences ||
        !QRV_Framework_Preferences->boolForKey(ZQR_PlaySounds_Key))
        return;
    QRV_Framework_Beep(
        QStringLiteral("%1/Contents/Resources/Sounds/%2.wav").arg(QRV_Bundle::mainBundlePath(), sound));
}

void ZQRInterface::UpdateGUIState() {
    PlayConnectionSounds();
    // A question about the connections that this change makes void goes before anything new is asked.
    ZQRConnectionQuestion::CloseThoseThatNoLongerApply();
    if (ZQRMain) ZQRMain->UpdateGUIState(this);
}

// The object must be owned by a shared_ptr, as Make() arranges, or shared_from_this() fails.
void ZQRInterface::OnSwitchButtonClick(SwitchButtonControl* button) {
    if (!button || button->GetCurrentTrackPosition() != ActiveTrackPosition()) return;
    if (ZQRMain)
        ZQRMain->SetActiveInterface(std::static_pointer_cast<ZQRInterface>(shared_from_this()), QString());
}

void ZQRInterface::InterfaceNotification(const QRV_Framework_StorageRef& node, const QString& element,
                                         const QVariant& value) {
    // UpdateTabButton reads the value from the root again, so it needs no argument.
    Q_UNUSED(value);
    if (node != QRV_Framework_Root_Storage || element != ZQR_ActiveInterface_Key) return;
    UpdateTabButton();
}

void ZQRInterface::UpdateTabButton() {
    SwitchButtonControl* buttons[] = {InterfaceButton(), InterfaceButtonMini()};
    QRV_Framework_SwitchView* views[] = {GetDisplaySwitchView(), GetDisplayMiniSwitchView()};
    QWidget* sliders[] = {GetSliderBackground(), GetMiniSliderBackground()};

    const QRV_ObjectRef active =
        QRV::toObject(QRV_Framework_Root_Storage->objectForKey(ZQR_ActiveInterface_Key));
    // Identity decides, not the interface type; with no active interface stored, this tab shows as
    // inactive.
    const bool isActive = active.get() == static_cast<QRV_Object*>(this);
    for (QWidget* slider : sliders)
        if (slider) slider->setVisible(isActive);
    for (SwitchButtonControl* button : buttons)
        if (button) button->MoveTrackToPosition(isActive ? ActiveTrackPosition() : InactiveTrackPosition());
    // Index 0 is shown for the active interface and index 1 for an inactive one.
    for (QRV_Framework_SwitchView* view : views)
        if (view) view->QRV_Framework_SwitchView_Display(isActive ? 0 : 1);
}

// InterfaceType() is not const, hence the cast; nothing is changed here.
QString ZQRInterface::description() const {
    return QStringLiteral("<Interface of type %1>").arg(const_cast<ZQRInterface*>(this)->InterfaceType());
}
