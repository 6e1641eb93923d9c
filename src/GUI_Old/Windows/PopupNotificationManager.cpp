/*
 * Delivers named notifications to registered handlers through one process-wide object. A post runs
 * the matching handlers directly on the object's own thread, or is queued to it from another. The
 * registration list has no lock, so it may be read and changed only on that thread. Delivery walks
 * a copy of the list and checks it against the live one, so handlers can register and unregister
 * while it runs.
 */
#include "GUI_Old/Windows/PopupNotificationManager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <algorithm>

QRV_Framework_PopupNotificationManager::QRV_Framework_PopupNotificationManager() = default;

QRV_Framework_PopupNotificationManager* QRV_Framework_PopupNotificationManager::GetInstance() {
    // Lives for the rest of the process, like the popups registered with it.
    static QRV_Framework_PopupNotificationManager* const instance = [] {
        auto* centre = new QRV_Framework_PopupNotificationManager;
        // The first call may come from a worker thread, and an object can be moved only from the
        // thread it belongs to, so the move is done here at creation.
        if (QCoreApplication* app = QCoreApplication::instance(); app && centre->thread() != app->thread())
            centre->moveToThread(app->thread());
        return centre;
    }();
    return instance;
}

QList<QObject*> QRV_Framework_PopupNotificationManager::PopupWindows() const {
    QList<QObject*> windows;
    for (const Registration& registration : m_observers)
        if (registration.observer) windows.append(registration.observer.data());
    return windows;
}

void QRV_Framework_PopupNotificationManager::addObserver(QObject* observer, Handler handler,
                                                         const QString& name) {
    // An empty handler would throw when delivery calls it.
    if (!observer || !handler) return;
    m_observers.append({observer, name, std::move(handler)});
}

void QRV_Framework_PopupNotificationManager::removeObserver(QObject* observer) {
    // Drops the observer under all its names, and also entries whose observer was destroyed.
    m_observers.removeIf([observer](const Registration& r) { return !r.observer || r.observer == observer; });
}

void QRV_Framework_PopupNotificationManager::postNotificationName(const QString& name) {
    post({name, std::nullopt});
}

void QRV_Framework_PopupNotificationManager::postNotificationName(const QString& name,
                                                                  const QVariantMap& userInfo) {
    post({name, userInfo});
}

void QRV_Framework_PopupNotificationManager::post(const QRV_Framework_PopupNotification& notification) {
    if (QThread::currentThread() == thread()) {
        deliver(notification);
        return;
    }
    // The lambda holds its own copy, since the poster's name and map may be gone by the time the
    // event loop runs it.
    QMetaObject::invokeMethod(
        this, [this, notification] { deliver(notification); }, Qt::QueuedConnection);
}

void QRV_Framework_PopupNotificationManager::deliver(const QRV_Framework_PopupNotification& notification) {
    // A handler may open or close other popups, or register new ones: it works on a copy of the list.
    const QList<Registration> observers = m_observers;
    for (const Registration& registration : observers) {
        if (!registration.observer || registration.name != notification.name) continue;
        // Taken out meanwhile by an earlier handler: it hears nothing more.
        const bool stillRegistered =
            std::any_of(m_observers.cbegin(), m_observers.cend(), [&](const Registration& r) {
                // Handlers cannot be compared, so observer and name together identify a
                // registration.
                return r.observer == registration.observer && r.name == registration.name;
            });
        if (stillRegistered) registration.handler(notification);
    }
}
