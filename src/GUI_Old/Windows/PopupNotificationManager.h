// The process-wide popup notification centre: the one way the rest of the system opens and closes popup
// windows. A poster names the popup's ID and says what to do in the userInfo:
//   "PopupAction"    "Open" (also when absent), "Close", "StartAutoClose", "ForceClose"
//   "PopupText"      main text, read with "Open"; a text that begins "HTML:" is formatted (prefix removed)
//   "AdditionalText" additional text, the same way
// Every observer registered under that name hears the notification, on the main thread: a post made on
// the main thread is delivered before it returns; a post from any other thread (the received-SMS hook runs
// on the SMS assembler thread) is handed to the main thread and delivered there, the poster not waiting.
//
// The centre keeps every observer in the order it registered (the popup windows, read by the placement
// strategies). Observers register and unregister on the main thread.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

struct QRV_Framework_PopupNotification {
    QString name;
    // Absent when the poster gave none.
    std::optional<QVariantMap> userInfo;
};

class QRV_Framework_PopupNotificationManager : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QRV_Framework_PopupNotification&)>;

    // The one centre, made on first use (from any thread; it belongs to the main thread).
    static QRV_Framework_PopupNotificationManager* GetInstance();

    // Every registered observer still alive, in order of registration.
    QList<QObject*> PopupWindows() const;

    // Appends the observer to the list and has it hear the notifications of that name. Main thread.
    void addObserver(QObject* observer, Handler handler, const QString& name);
    // Takes the observer out of the list; it hears nothing more. Main thread.
    void removeObserver(QObject* observer);

    // Thread-safe; see above for where and when observers hear it.
    void postNotificationName(const QString& name);
    void postNotificationName(const QString& name, const QVariantMap& userInfo);

private:
    QRV_Framework_PopupNotificationManager();
    void post(const QRV_Framework_PopupNotification& notification);
    void deliver(const QRV_Framework_PopupNotification& notification);

    struct Registration {
        QPointer<QObject> observer;
        QString name;
        Handler handler;
    };
    QList<Registration> m_observers;
};
