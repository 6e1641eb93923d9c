// NetworkManager on a private D-Bus for tests: a bus daemon of the test's own (a folder of its own, any
// name may be owned) and python3-dbusmock's NetworkManager template serving "org.freedesktop.NetworkManager"
// on it. The test talks to it through connection() (what the linux backend is given in place of the
// system bus) and drives or inspects the mock with python() snippets.
//
// Both processes end with the object.
#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>

#include <memory>

class NetworkManagerMock {
public:
    NetworkManagerMock();
    ~NetworkManagerMock();
    NetworkManagerMock(const NetworkManagerMock&) = delete;
    NetworkManagerMock& operator=(const NetworkManagerMock&) = delete;

    // Whether the bus and the mock run; otherwise why not.
    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }

    QString address() const { return m_address; }
    // A connection of this process to the private bus (one per mock).
    QDBusConnection connection() const;

    // Runs Python against the mock and answers what it last passed to out() (JSON read back into values;
    // absent when it printed nothing or failed). Names the code may use: bus, nm (the manager's
    // org.freedesktop.DBus.Mock interface), manager (its NetworkManager interface), settings (the Settings
    // interface), obj(path, interface) and props(path, interface) (all properties as plain values),
    // dbus, and out(value).
    QVariant python(const QString& code, QString* error = nullptr) const;

    // Ends the mock (NetworkManager stops running); the bus stays.
    void stopNetworkManager();
    // Stops the mock's process until resume(): a NetworkManager that hangs; every call waits meanwhile.
    void pause();
    void resume();

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_mock;
    QString m_address;
    QString m_connectionName;
    bool m_running = false;
    bool m_paused = false;
    QString m_error;
};
