// The session bus the program names before any D-Bus library runs: the one given, else the socket in the
// runtime folder, else none at all, never one the libraries would start. A real socket in the test's own
// folder; the environment is the test case's own process's.
#include "Platform/Foundation/QRV_SessionBus.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// A listening Unix socket at the path, as a bus daemon leaves it.
bool makeSocket(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
}

QByteArray busAddress() {
    const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return value ? QByteArray(value) : QByteArray();
}

} // namespace

TEST(SessionBus, NamesTheBusItFindsAndOtherwiseNone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray withSocket = QFile::encodeName(dir.path() + "/with socket");
    const QByteArray withFile = QFile::encodeName(dir.path() + "/with file");
    const QByteArray empty = QFile::encodeName(dir.path() + "/empty");
    for (const QByteArray& folder : {withSocket, withFile, empty})
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(folder)));
    ASSERT_TRUE(makeSocket(withSocket + "/bus"));
    QFile file(QFile::decodeName(withFile + "/bus"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    struct Row {
        const char* name;
        const char* given; // nullptr: unset
        QByteArray runtime;
        QByteArray expected;
    };
    const Row rows[] = {
        {"a given address stays", "unix:path=/run/user/1000/bus", withSocket, "unix:path=/run/user/1000/bus"},
        {"the runtime folder's socket", nullptr, withSocket,
         QRV_SessionBus_SocketAddress(withSocket + "/bus")},
        {"an empty address counts as none", "", withSocket,
         QRV_SessionBus_SocketAddress(withSocket + "/bus")},
        {"a file that is no socket", nullptr, withFile, "disabled:"},
        {"no socket in the folder", nullptr, empty, "disabled:"},
        {"no runtime folder", nullptr, QByteArray(), "disabled:"},
        {"a relative runtime folder", nullptr, "relative/folder", "disabled:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.given)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", row.given, 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (row.runtime.isNull())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", row.runtime.constData(), 1);
        QRV_SessionBus_PreventAutolaunch();
        EXPECT_EQ(busAddress(), row.expected);
    }
}

TEST(SessionBus, SocketPathsAreEscapedAsAddressesWantThem) {
    EXPECT_EQ(QRV_SessionBus_SocketAddress("/run/user/1000/bus"), "unix:path=/run/user/1000/bus");
    EXPECT_EQ(QRV_SessionBus_SocketAddress("/tmp/a b/x,y;z=%"), "unix:path=/tmp/a%20b/x%2cy%3bz%3d%25");
    EXPECT_EQ(QRV_SessionBus_SocketAddress("/tmp/caf\xc3\xa9-1_2.*"), "unix:path=/tmp/caf%c3%a9-1_2.*");
}
