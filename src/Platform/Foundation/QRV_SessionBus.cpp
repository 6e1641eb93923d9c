/*
 * Looks for a socket by one stat in the runtime folder and passes its path through the escaping
 * function before the environment receives it.
 */
#include "Platform/Foundation/QRV_SessionBus.h"

#include <cstdlib>

#include <sys/stat.h>

namespace {
// What a D-Bus address may hold unescaped.
bool isOptionallyEscaped(char c) {
    // Commas and semicolons, which separate keys and addresses, fall outside this set and get
    // escaped.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_' || c == '/' || c == '.' || c == '*';
}
} // namespace

QByteArray QRV_SessionBus_SocketAddress(const QByteArray& path) {
    QByteArray address("unix:path=");
    static const char hex[] = "0123456789abcdef";
    for (const char c : path) {
        if (isOptionallyEscaped(c)) {
            address += c;
        } else {
            // Where char is signed, 0xC3 would be negative and index before the table; as 195 it
            // gives "%c3".
            const auto byte = static_cast<unsigned char>(c);
            address += '%';
            address += hex[byte >> 4];
            address += hex[byte & 0x0f];
        }
    }
    return address;
}

void QRV_SessionBus_PreventAutolaunch() {
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An empty value counts as unset and is replaced.
    if (given && *given) return;
    QByteArray address("disabled:");
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        const QByteArray socket = QByteArray(runtime) + "/bus";
        struct stat info = {};
        // stat follows links, so a link to a socket counts; a failed stat or another file type
        // keeps "disabled:".
        if (::stat(socket.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
            address = QRV_SessionBus_SocketAddress(socket);
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
}
