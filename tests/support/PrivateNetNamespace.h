// A network namespace of the test's own, with a mount namespace of its own beside it, entered by the
// whole test process (one case's process under ctest). Links, addresses, routes, carrier and byte
// counters made inside are real kernel state that no other process sees; sysfs is mounted again (in the
// private mount namespace) in a folder of the test's own, so it shows this namespace's interfaces.
//
// It can only be made by root in a process that has no second thread yet (unshare would affect one
// thread, or fail); otherwise skipReason() says why and the test skips. Nothing outside the namespace
// is touched: the sysfs mount is made after the mounts were made private and is taken down again.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

class PrivateNetNamespace {
public:
    PrivateNetNamespace();
    ~PrivateNetNamespace();
    PrivateNetNamespace(const PrivateNetNamespace&) = delete;
    PrivateNetNamespace& operator=(const PrivateNetNamespace&) = delete;

    bool isValid() const { return m_skip.isEmpty(); }
    QString skipReason() const { return m_skip; }
    // Where this namespace's sysfs is mounted.
    QString sysfs() const;

    // Runs "ip" with the arguments (inside the namespace); true on status 0, else the output in error.
    bool ip(const QStringList& arguments, QString* error = nullptr) const;
    // Makes "$QRV_PLATFORM_ROOT/sys/class/net/<name>" show the interface: links to its "carrier",
    // "type", "operstate", "address" and "statistics", plus a "device" folder when asDevice is set (a
    // virtual pair then stands for a wired port of the machine).
    bool exposeInterface(const QString& name, bool asDevice) const;
    // Sends count Ethernet frames of size bytes out of the interface through a packet socket; true when
    // every one was sent.
    static bool sendFrames(const QString& interface, int count, int size);

private:
    QTemporaryDir m_dir;
    QString m_skip;
    bool m_mounted = false;
};
