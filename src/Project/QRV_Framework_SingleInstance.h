// One copy of the application per user and home folder. The launcher agent starts the application at
// every login and at every arrival of a modem, whether it runs or not; a second copy would start a
// second privileged service and fight the first over the modem. So the first start holds a lock in the
// user data folder for its whole life and listens on a local socket beside it; a later start finds the
// lock taken, asks the running copy to come forward over the socket and ends with status 0.
//
// Neither D-Bus nor a desktop session is needed: the lock is flock(2) on "Instance.lock" (released by
// the kernel when the holder ends, so a crash leaves nothing stale) and the socket "Instance.socket" is a
// Unix socket in the same 0700 folder; only a peer of the same user is heard. The listening socket is
// bound when the lock is taken, before the event loop runs, so a request that arrives during start-up
// waits in the socket's queue and is served once the loop runs.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>

class QSocketNotifier;

class QRV_Framework_SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,     // this copy holds the lock and listens
        Running,   // another copy holds the lock
        Unguarded, // no lock could be made (logged); the copy runs as if it were the first
    };

    // The guard of the user data folder (the folder is made when missing).
    QRV_Framework_SingleInstance();
    // A guard in the given folder (tests).
    explicit QRV_Framework_SingleInstance(const QString& folder);
    ~QRV_Framework_SingleInstance() override;

    Claim claim();
    // After claim() answered First and once an event loop exists: serves the requests to come forward,
    // calling the handler for each (on this object's thread).
    void startServing(std::function<void()> comeForward);
    // After claim() answered Running: asks the running copy to come forward. YES once the request was
    // delivered (the running copy may still be starting; it then comes forward when it can); NO when no
    // copy could be reached within the time.
    bool askRunningToComeForward(int timeoutMs = 5000);

    QString lockPath() const;
    QString socketPath() const;

private:
    void serveOne();

    QString m_folder;
    int m_lockFD = -1;
    int m_listenFD = -1;
    QPointer<QSocketNotifier> m_notifier;
    std::function<void()> m_comeForward;
};
