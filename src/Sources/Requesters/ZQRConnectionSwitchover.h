// A switch from a connection that is up to the WLAN, carried out so that the user is never left offline:
// the WLAN joins first, and the other connection ends (for a switch, reason 2) only once the WLAN is
// connected to the network it was asked to join. A join that fails, is refused or is cancelled (its
// connect request gone without a connection, or an attempt to join that ended without one) leaves the
// other connection as it was; a request that still stands then is withdrawn, so that the WLAN does not
// join by itself later and end the other connection behind the user's back.
//
// Main thread only: it follows the WLAN module's storage, whose notifications arrive there.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"

#include <QtCore/QVariant>

#include <memory>

class ZQRInterface;

class ZQRConnectionSwitchover {
public:
    enum Outcome { Pending, Switched, Failed };

    // Starts the WLAN's switch connection; without a network to join the switch fails at once.
    ZQRConnectionSwitchover(std::shared_ptr<ZQRInterface> from, std::shared_ptr<ZQRInterface> to);
    ~ZQRConnectionSwitchover();

    // Looks at the WLAN again; answers YES when the switch was still pending before this look (whatever
    // the outcome now), so that the caller knows this change belonged to the switch.
    bool Resolve();
    Outcome outcome() const { return m_outcome; }

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

private:
    void Finish(Outcome outcome);

    std::shared_ptr<ZQRInterface> m_from;
    std::shared_ptr<ZQRInterface> m_to;
    QVariant m_ssid;
    bool m_requested = false;
    bool m_attempted = false; // the WLAN was seen joining the network
    Outcome m_outcome = Pending;
    QRV_Framework_Storage_SubscriptionSet m_subscriptions;
};
