/*
 * Keeps a flag that says whether a fresh choice of network should still be shown by a connected
 * interface. A storage notification raises the flag, starts the timer and asks the interface to
 * refresh; when the timer fires, the flag drops and a second refresh follows. DisplaySelected
 * reads the interface's selection and connection first, so the flag decides only when both exist.
 */
#include "Sources/Interface/ZQRWLANDisplaySelection.h"

#include "Core/QRV_Framework_Storage.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Sources/Interface/ZQRWLANClass.h"

namespace ZQRWLANDisplaySelectionLocal {
constexpr qint64 kSelectionShownMs = 5000;
} // namespace ZQRWLANDisplaySelectionLocal
using namespace ZQRWLANDisplaySelectionLocal;

ZQRWLANDisplaySelection::ZQRWLANDisplaySelection(ZQRWLANClass* interface) : WLANInterface(interface) {
    MakeSubscriptions();
}

ZQRWLANDisplaySelection::~ZQRWLANDisplaySelection() = default;

void ZQRWLANDisplaySelection::MakeSubscriptions() {
    // Clearing first makes a repeated call replace the subscription instead of adding a second
    // one.
    Subscriptions.clear();
    const QRV_Framework_StorageRef wlan =
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node, true, std::nullopt, false);
    Subscriptions.push_back(wlan->Subscribe(ZQR_WLANScanCurrentSelection_Key));
    QRV_Framework_DivertSubscriptions(Subscriptions, this);
}

void ZQRWLANDisplaySelection::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    // An invalid value is no new choice: it starts no period and leaves a running one alone.
    if (!node || element != ZQR_WLANScanCurrentSelection_Key || !value.isValid()) return;
    // Raised before the refresh below, so that a DisplaySelected call made during it already sees
    // the new state.
    DisplaySelectedIfConnected = true;
    // Each new choice restarts the period.
    if (!TimerSelection)
        TimerSelection = std::make_unique<QRV_ClockTimer>([this] { WLANSelectionTimeOut(); });
    TimerSelection->startIn(kSelectionShownMs);
    if (WLANInterface) WLANInterface->UpdateGUIState();
}

void ZQRWLANDisplaySelection::WLANSelectionTimeOut() {
    if (TimerSelection) TimerSelection->stop();
    DisplaySelectedIfConnected = false;
    if (WLANInterface) WLANInterface->UpdateGUIState();
}

bool ZQRWLANDisplaySelection::DisplaySelected() {
    if (!WLANInterface) return true;
    // This test comes before the connection test, so without a selection the answer is false even
    // when unconnected.
    if (WLANInterface->SelectedNetwork().isNull()) return false;
    if (!WLANInterface->IsConnected()) return true;
    return DisplaySelectedIfConnected;
}
