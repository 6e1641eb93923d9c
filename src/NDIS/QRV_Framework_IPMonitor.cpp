/*
 * Tells registered handles about changes of their network service. A registration enters the
 * handle in a table keyed by service, has the host thread bring its platform watches in line with
 * that table, and queues a first call. A reported change goes from serviceChanged through Notify
 * to the handle's receiver object, whose thread runs the call. The table is shared under one lock;
 * the watches have no lock and are touched only on the host thread.
 */
#include "NDIS/QRV_Framework_IPMonitor.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Network/QRV_PlatformNetwork.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QThread>

#include <map>
#include <mutex>
#include <set>

class QRV_Framework_IPMonitor_Handle {
public:
    QString Service; // cleared by the unregistration; under the monitor's lock
    std::function<void(const QString&)> Invocation;
    QThread* Thread = nullptr;
    // Lives on the registering thread; calls are queued to it.
    QObject* Receiver = nullptr;

    static void Notify(const std::shared_ptr<QRV_Framework_IPMonitor_Handle>& self);
};

namespace {

struct IPMonitorState {
    std::mutex lock;
    // A service has an entry only while its set holds a handle; refreshOnHost takes the keys as
    // the services to watch, so an empty set left behind would keep a watch alive.
    std::map<QString, std::set<QRV_Framework_IPMonitorRef>> CurrentHandles;
    std::weak_ptr<QRV_Framework_Thread> host;
    // The "store connection": one platform watch per watched service, made and dropped on the host.
    std::map<QString, std::unique_ptr<QRV_PlatformNetwork::Watch>> watches;
};

IPMonitorState& ipMonitor() {
    // Never destroyed: threads that end while the process exits still find it.
    static IPMonitorState* state = new IPMonitorState();
    return *state;
}

// The change callback, on the host: the handles of the service are told.
void serviceChanged(const QString& serviceID) {
    QRV_Log(QRV_Log_Calls, "%@", serviceID);
    // The handles are copied out as strong references because Notify takes the same non-recursive
    // lock, and because a handle may be unregistered while the loop runs.
    std::vector<QRV_Framework_IPMonitorRef> handles;
    {
        std::lock_guard<std::mutex> guard(ipMonitor().lock);
        const auto it = ipMonitor().CurrentHandles.find(serviceID);
        if (it != ipMonitor().CurrentHandles.end()) handles.assign(it->second.begin(), it->second.end());
    }
    for (const auto& handle : handles)
        QRV_Framework_IPMonitor_Handle::Notify(handle);
}

// On the host thread.
void refreshOnHost() {
    QStringList services;
    {
        std::lock_guard<std::mutex> guard(ipMonitor().lock);
        for (const auto& [service, handles] : ipMonitor().CurrentHandles)
            services << service;
    }
    auto& watches = ipMonitor().watches;
    // With watches for A and B and handles for B and C, A is erased here, B keeps its watch and C
    // gets one below. erase returns the next iterator, so the loop never steps on from an erased
    // element.
    for (auto it = watches.begin(); it != watches.end();)
        it = services.contains(it->first) ? std::next(it) : watches.erase(it);
    for (const QString& service : services) {
        if (watches.count(service)) continue;
        auto watch = QRV_PlatformNetwork::instance().watchService(service, &serviceChanged);
        // A failed watch leaves no entry, so the next refresh tries the service again.
        if (!watch) {
            QRV_Log(QRV_Log_Error, "Unable to watch the state of service %@", service);
            continue;
        }
        watches.emplace(service, std::move(watch));
    }
    QRV_Log(QRV_Log_Trace, "%@", services);
}

} // namespace

void QRV_Framework_IPMonitor_Handle::Notify(const QRV_Framework_IPMonitorRef& self) {
    // The queued call keeps the handle alive; the service is read when the call runs, so an unregistration
    // in between suppresses it.
    QObject* receiver = nullptr;
    {
        std::lock_guard<std::mutex> guard(ipMonitor().lock);
        if (self->Service.isEmpty() || !self->Receiver) return;
        receiver = self->Receiver;
    }
    // Queued even when the caller is already on the receiver's thread: the first call of a
    // registration thus runs after Register has returned the handle.
    QMetaObject::invokeMethod(
        receiver,
        [self] {
            QString service;
            {
                std::lock_guard<std::mutex> guard(ipMonitor().lock);
                service = self->Service;
            }
            QRV_Log(QRV_Log_Trace, "%@", service);
            QRV_Assert(QThread::currentThread() == self->Thread);
            if (!service.isEmpty() && self->Invocation) self->Invocation(service);
        },
        Qt::QueuedConnection);
}

QRV_Framework_IPMonitorRef
QRV_Framework_IPMonitor_Register(const QString& serviceID,
                                 std::function<void(const QString& serviceID)> call) {
    auto handle = std::make_shared<QRV_Framework_IPMonitor_Handle>();
    handle->Service = serviceID;
    handle->Invocation = std::move(call);
    handle->Thread = QThread::currentThread();
    // Created here, the object belongs to the registering thread, and calls queued to it run
    // there.
    handle->Receiver = new QObject();
    {
        std::lock_guard<std::mutex> guard(ipMonitor().lock);
        // The handle must be in the table before the refresh, which reads it; the lock ends first,
        // because the host takes it while this thread waits.
        ipMonitor().CurrentHandles[serviceID].insert(handle);
    }
    IPMonitor_RefreshKeys();
    QRV_Framework_IPMonitor_Handle::Notify(handle);
    return handle;
}

void QRV_Framework_IPMonitor_Unregister(const QRV_Framework_IPMonitorRef& handle) {
    QRV_Log(QRV_Log_Calls, nullptr);
    QRV_Assert(handle != nullptr);
    QRV_Assert(handle->Thread == QThread::currentThread());
    QObject* receiver = nullptr;
    {
        std::lock_guard<std::mutex> guard(ipMonitor().lock);
        QRV_AssertObject(!handle->Service.isEmpty(), QStringLiteral("IP monitor handle unregistered twice"));
        auto& table = ipMonitor().CurrentHandles;
        const auto it = table.find(handle->Service);
        QRV_Assert(it != table.end() && it->second.count(handle) == 1);
        it->second.erase(handle);
        if (it->second.empty()) table.erase(it);
        // An empty service marks the handle as ended: a later Notify does nothing, and a second
        // unregistration trips the assertion above.
        handle->Service.clear();
        receiver = handle->Receiver;
        handle->Receiver = nullptr;
    }
    // On its own thread: calls queued to it go with it.
    delete receiver;
    IPMonitor_RefreshKeys();
}

void QRV_Framework_IPMonitor_SetHostThread(const std::shared_ptr<QRV_Framework_Thread>& host) {
    std::lock_guard<std::mutex> guard(ipMonitor().lock);
    ipMonitor().host = host;
}

// Only the current host takes the watches down: when another thread has been installed since, the
// end of the old one changes nothing.
void QRV_Framework_IPMonitor_ThreadEnds(QRV_Framework_Thread* host) {
    {
        std::lock_guard<std::mutex> guard(ipMonitor().lock);
        if (ipMonitor().host.lock().get() != host) return;
        ipMonitor().host.reset();
    }
    // The watches were made on this thread and go with it.
    ipMonitor().watches.clear();
}

void IPMonitor_RefreshKeys() {
    std::shared_ptr<QRV_Framework_Thread> host;
    {
        std::lock_guard<std::mutex> guard(ipMonitor().lock);
        host = ipMonitor().host.lock();
    }
    if (!host) return;
    host->PerformSelector([] { refreshOnHost(); }, true);
}

QStringList QRV_Framework_IPMonitor_WatchedServices() {
    QStringList services;
    std::shared_ptr<QRV_Framework_Thread> host;
    {
        std::lock_guard<std::mutex> guard(ipMonitor().lock);
        host = ipMonitor().host.lock();
    }
    if (!host) return services;
    // The watch map is read on the host, where it is changed. Capturing the list by reference
    // works only because the call waits.
    host->PerformSelector(
        [&] {
            for (const auto& [service, watch] : ipMonitor().watches)
                services << service;
        },
        true);
    return services;
}
