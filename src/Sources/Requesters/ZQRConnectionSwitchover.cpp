#include "Sources/Requesters/ZQRConnectionSwitchover.h"

#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/WLAN/QRV_PlatformWLAN.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/Interface/ZQRWLANClass.h"

namespace ZQRConnectionSwitchoverLocal {
constexpr int kSwitchoverDisconnectReason = 2;
} // namespace ZQRConnectionSwitchoverLocal
using namespace ZQRConnectionSwitchoverLocal;

ZQRConnectionSwitchover::ZQRConnectionSwitchover(std::shared_ptr<ZQRInterface> from,
                                                 std::shared_ptr<ZQRInterface> to)
    : m_from(std::move(from)), m_to(std::move(to)) {
    const auto wlan = std::dynamic_pointer_cast<ZQRWLANClass>(m_to);
    const auto network = wlan ? wlan->GetAutoConnectNetwork() : std::nullopt;
    if (!m_from || !network) {
        QRV_Log(QRV_Log_Milestone, "Switch to the Wi-Fi: no network to join without asking");
        Finish(Failed);
        return;
    }
    m_ssid = *network;
    const QRV_Framework_StorageRef node =
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node, true, std::nullopt, false);
    for (const QString& key : {QRV_Framework_WLAN_State_Key, QRV_Framework_WLAN_CurrentNetwork_Key,
                               QRV_Framework_WLAN_ConnectToSSID_Key})
        m_subscriptions.push_back(node->Subscribe(key));
    QRV_Framework_DivertSubscriptions(m_subscriptions, this);
    QRV_Log(QRV_Log_Milestone, "Switching to the Wi-Fi network %@", ZQRWLANClass_SSIDDisplayText(m_ssid));
    wlan->PerformConnectTo(m_ssid);
}

ZQRConnectionSwitchover::~ZQRConnectionSwitchover() = default;

bool ZQRConnectionSwitchover::Resolve() {
    if (m_outcome != Pending) return false;
    const auto wlan = std::dynamic_pointer_cast<ZQRWLANClass>(m_to);
    if (!wlan) {
        Finish(Failed);
        return true;
    }
    const auto current = wlan->CurrentSSID();
    if (wlan->ConnectionState() == ZQRInterface::Connected && current &&
        ZQRWLANClass_SameSSID(*current, m_ssid)) {
        Finish(Switched);
        return true;
    }
    const QRV_Framework_StorageRef node = QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node);
    const QVariant request = node ? node->objectForKey(QRV_Framework_WLAN_ConnectToSSID_Key) : QVariant();
    const bool requested = request.isValid() && ZQRWLANClass_SameSSID(request, m_ssid);
    if (requested) m_requested = true;
    // A refused password asks the user for the right one: the switch waits for that answer.
    const bool refused =
        node && QRV::toInt64(node->objectForKey(QRV_Framework_WLAN_State_Key)) == QRV_PlatformWLAN::Refused;
    if (m_attempted && !refused && wlan->ConnectionState() == ZQRInterface::Disconnected) {
        // The attempt to join ended without the connection (the WLAN would try again at its next scan, but
        // the switch the user asked for has failed).
        Finish(Failed);
    } else if (!requested && m_requested && wlan->ConnectionState() != ZQRInterface::Connecting) {
        // The request ended without the connection: refused and cancelled, out of reach, or replaced.
        Finish(Failed);
    }
    return true;
}

void ZQRConnectionSwitchover::Finish(Outcome outcome) {
    // The subscriptions stay until the object goes: this may run inside one of their notifications.
    m_outcome = outcome;
    if (outcome == Switched) {
        QRV_Log(QRV_Log_Milestone, "Joined the Wi-Fi network %@: ending the other connection",
                ZQRWLANClass_SSIDDisplayText(m_ssid));
        if (m_from && m_from->IsConnected()) m_from->PerformDisconnect(kSwitchoverDisconnectReason);
    } else if (outcome == Failed && m_ssid.isValid()) {
        QRV_Log(QRV_Log_Milestone, "Could not join the Wi-Fi network %@: the connection stays as it was",
                ZQRWLANClass_SSIDDisplayText(m_ssid));
        const QRV_Framework_StorageRef node = QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node);
        const QVariant request = node ? node->objectForKey(QRV_Framework_WLAN_ConnectToSSID_Key) : QVariant();
        if (request.isValid() && ZQRWLANClass_SameSSID(request, m_ssid))
            node->removeObjectForKey(QRV_Framework_WLAN_ConnectToSSID_Key);
    }
    m_from.reset();
    m_to.reset();
}

void ZQRConnectionSwitchover::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef&,
                                                                          const QString& element,
                                                                          const QVariant& value) {
    if (m_outcome != Pending) return;
    // Each change is told with its own value: the request may be gone again by the time this runs.
    if (element == QRV_Framework_WLAN_ConnectToSSID_Key && value.isValid() &&
        ZQRWLANClass_SameSSID(value, m_ssid))
        m_requested = true;
    // The joining states pass quickly: a failed attempt may be over before this notification is read.
    const qint64 state = QRV::toInt64(value);
    if (element == QRV_Framework_WLAN_State_Key && m_requested &&
        (state == QRV_PlatformWLAN::Associating || state == QRV_PlatformWLAN::Authenticating))
        m_attempted = true;
    Resolve();
}
