// The IP monitor: a thread asks to be told when the IPv4 or DHCP state of one network service changes.
// The prepared call runs on the registering thread, through its Qt event loop (which must run), once
// soon after registration and again after every change of the service's state, never during the
// registration itself. The NDIS drivers use it to learn when the Ethernet service of a modem has got its
// router and lease.
//
// The watches of the services live on one host thread, the internet-detection thread, which installs
// itself (QRV_Framework_IPMonitor_SetHostThread): it holds one platform watch per watched service
// (QRV_PlatformNetwork::watchService) exactly while a handle of that service is registered. Registering
// and unregistering wait until the host has refreshed the watches. Without a host, registrations still
// succeed and get their first call; no change is reported.
//
// Locks: one lock guards the table of handles and every handle's service; it is never held while a call
// runs or is queued.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>

class QRV_Framework_Thread;
class QRV_Framework_IPMonitor_Handle;
using QRV_Framework_IPMonitorRef = std::shared_ptr<QRV_Framework_IPMonitor_Handle>;

QRV_Framework_IPMonitorRef
QRV_Framework_IPMonitor_Register(const QString& serviceID,
                                 std::function<void(const QString& serviceID)> call);
// Ends the registration: on the registering thread, once (a programming error otherwise). No call comes
// after it returns, also not one already queued.
void QRV_Framework_IPMonitor_Unregister(const QRV_Framework_IPMonitorRef& monitor);

// The internet-detection thread's part: it hosts the watches from its set-up until it ends.
void QRV_Framework_IPMonitor_SetHostThread(const std::shared_ptr<QRV_Framework_Thread>& host);
void QRV_Framework_IPMonitor_ThreadEnds(QRV_Framework_Thread* host);
// Makes the host's watches match the registered services (waits for the host; at once on it).
void IPMonitor_RefreshKeys();
// The services the host watches now (tests).
QStringList QRV_Framework_IPMonitor_WatchedServices();
