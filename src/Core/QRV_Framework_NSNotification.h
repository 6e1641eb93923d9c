// An observer of process-wide notifications that re-delivers each one on the framework thread that made
// the observer. Notifications are posted to a small hub of ours (QRV_Framework_NSNotification::Post) by
// whatever stands in for a system notification (the contacts watcher, for one), on any thread.
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

class QRV_Framework_Thread;

struct QRV_Framework_Notification {
    QString name;
    QVariant object;        // the sender; absent when none
    QVariantMap userInfo;
};

class QRV_Framework_NSNotification : public QRV_Object {
public:
    using Invocation = std::function<void(const QRV_Framework_Notification& notification)>;

    // A new observer for the notification name and sender (absent: any sender), owned by the caller.
    // Each matching notification is handed to the calling framework thread without waiting, where the
    // invocation runs with it. The caller must be a framework thread, and must destroy the observer before
    // that thread ends; destroying it unregisters it (notifications already on their way are dropped).
    static std::shared_ptr<QRV_Framework_NSNotification> CreateOberserver(Invocation invocation, const QString& name,
                                                                          const QVariant& sender = QVariant());

    // Posts a notification to every matching observer. Thread-safe; never waits for an observer.
    static void Post(const QString& name, const QVariant& sender = QVariant(),
                     const QVariantMap& userInfo = QVariantMap());

    ~QRV_Framework_NSNotification() override;

    // Runs the invocation with the notification (on the observer's thread).
    void Invoke(const QRV_Framework_Notification& notification);

    QString description() const override;

    struct State;   // shared with the hub

private:
    QRV_Framework_NSNotification() = default;
    std::shared_ptr<State> m_state;
};

using QRV_Framework_NSNotificationRef = std::shared_ptr<QRV_Framework_NSNotification>;
