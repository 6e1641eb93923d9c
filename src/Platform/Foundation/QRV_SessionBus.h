// The desktop's session bus as this program finds it. Without an address in the environment the D-Bus
// libraries (Qt's, and GLib's under libsecret) look for the bus socket in XDG_RUNTIME_DIR and otherwise
// "autolaunch" a bus daemon of their own, which outlives the program (and, started with a temporary HOME,
// belongs to nobody). The program never starts a bus: it names the one it found, or none.
#pragma once

#include <QtCore/QByteArray>

// Sets DBUS_SESSION_BUS_ADDRESS, before any D-Bus library runs, when it is not set: to the socket
// "$XDG_RUNTIME_DIR/bus" when one is there, otherwise to an address no library connects to ("disabled:"),
// so that session-bus services report themselves missing. A given address is left as it is.
void QRV_SessionBus_PreventAutolaunch();

// The address for a bus socket at this path (the D-Bus address form: bytes outside a small safe set are
// written as %XX).
QByteArray QRV_SessionBus_SocketAddress(const QByteArray& path);
