// The IPv4 watch of a network service: the prepared call runs on the registering thread after every change
// of the service's IPv4 or DHCP state. The caller judges the present state itself once it holds the
// handle, so that the judgement may enable the watch again without registering twice.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>

class QRV_Framework_IPMonitor;
using QRV_Framework_IPMonitorRef = std::shared_ptr<QRV_Framework_IPMonitor>;

QRV_Framework_IPMonitorRef
QRV_Framework_IPMonitor_Register(const QString& serviceID,
                                 std::function<void(const QString& serviceID)> call);
// Stops the watch; on the registering thread only (a programming error otherwise).
void QRV_Framework_IPMonitor_Unregister(const QRV_Framework_IPMonitorRef& monitor);
