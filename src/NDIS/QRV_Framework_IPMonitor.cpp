#include "NDIS/QRV_Framework_IPMonitor.h"

#include "Core/QRV_Framework_Assert.h"
#include "Platform/Network/QRV_PlatformNetwork.h"

#include <QtCore/QThread>

class QRV_Framework_IPMonitor {
public:
    QThread* thread = nullptr;
    std::unique_ptr<QRV_PlatformNetwork::Watch> watch;
};

QRV_Framework_IPMonitorRef
QRV_Framework_IPMonitor_Register(const QString& serviceID,
                                 std::function<void(const QString& serviceID)> call) {
    auto monitor = std::make_shared<QRV_Framework_IPMonitor>();
    monitor->thread = QThread::currentThread();
    monitor->watch = QRV_PlatformNetwork::instance().watchService(serviceID, call);
    return monitor;
}

void QRV_Framework_IPMonitor_Unregister(const QRV_Framework_IPMonitorRef& monitor) {
    if (!monitor) return;
    QRV_Assert(monitor->thread == QThread::currentThread());
    monitor->watch.reset();
}
