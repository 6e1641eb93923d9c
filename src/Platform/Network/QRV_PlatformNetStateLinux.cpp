#include "Platform/Network/QRV_PlatformNetStateLinux.h"

#include "Platform/Foundation/QRV_LateLibrary.h"
#include "Platform/Foundation/QRV_PlatformLog.h"

#include <QtCore/QDateTime>
#include <QtCore/QSocketNotifier>

#include <netlink/addr.h>
#include <netlink/errno.h>
#include <netlink/netlink.h>
#include <netlink/route/nexthop.h>
#include <netlink/route/route.h>
#include <netlink/route/rtnl.h>
#include <netlink/socket.h>

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

// libnl-route (and the libnl it brings) is loaded with the first reading or watch of the routes, not by
// every start of the program.
// clang-format off
#define QRV_NL_FUNCTIONS(X)            \
    X(nl_socket_alloc)                 \
    X(nl_socket_free)                  \
    X(nl_connect)                      \
    X(nl_geterror)                     \
    X(nl_socket_get_fd)                \
    X(nl_recvmsgs_default)             \
    X(nl_socket_disable_seq_check)     \
    X(nl_socket_modify_cb)             \
    X(nl_socket_add_memberships)       \
    X(nl_socket_set_nonblocking)       \
    X(nl_addr_parse)                   \
    X(nl_addr_put)                     \
    X(rtnl_route_lookup)               \
    X(rtnl_route_put)                  \
    X(rtnl_route_get_type)             \
    X(rtnl_route_get_nnexthops)        \
    X(rtnl_route_nexthop_n)            \
    X(rtnl_route_nh_get_gateway)
// clang-format on

struct Netlink {
    QRV_NL_FUNCTIONS(QRV_LATE_FUNCTION)
};

const Netlink* netlinkLibrary(QString* error) {
    static Netlink table;
    static const QString failure =
        QRV_LateLibrary_Open("libnl-route-3.so.200", {QRV_NL_FUNCTIONS(QRV_LATE_SYMBOL)});
    return QRV_LateLibrary_Table(table, failure, error);
}

// The library of a socket or address that was made (netlinkLibrary loaded it).
const Netlink& ln() {
    return *netlinkLibrary(nullptr);
}

struct SocketDeleter {
    void operator()(nl_sock* sk) const { ln().nl_socket_free(sk); }
};
using Socket = std::unique_ptr<nl_sock, SocketDeleter>;

Socket connectedSocket(QString* error) {
    if (!netlinkLibrary(error)) return nullptr;
    Socket sk(ln().nl_socket_alloc());
    if (!sk) {
        if (error) *error = QStringLiteral("no memory for a netlink socket");
        return nullptr;
    }
    if (const int err = ln().nl_connect(sk.get(), NETLINK_ROUTE); err < 0) {
        if (error) *error = QStringLiteral("rtnetlink: %1").arg(QString::fromUtf8(ln().nl_geterror(err)));
        return nullptr;
    }
    return sk;
}

// The kernel's route types that deliver a packet somewhere.
quint32 flagsOfRoute(rtnl_route* route) {
    switch (ln().rtnl_route_get_type(route)) {
    case RTN_LOCAL:
        return QRV_PlatformNetState::Reachable | QRV_PlatformNetState::IsLocalAddress;
    case RTN_UNICAST: {
        quint32 flags = QRV_PlatformNetState::Reachable;
        bool viaGateway = false;
        for (int i = 0, n = ln().rtnl_route_get_nnexthops(route); i < n; ++i) {
            rtnl_nexthop* hop = ln().rtnl_route_nexthop_n(route, i);
            if (hop && ln().rtnl_route_nh_get_gateway(hop)) viaGateway = true;
        }
        // A host on the link itself is reached directly, without a router.
        if (!viaGateway) flags |= QRV_PlatformNetState::IsDirect;
        return flags;
    }
    default: // unreachable, blackhole, prohibit, throw
        return 0;
    }
}

class NetlinkWatch : public QRV_PlatformNetState::Watch {
public:
    NetlinkWatch(Socket sk, std::function<void()> changed)
        : m_sk(std::move(sk)), m_changed(std::move(changed)) {
        m_notifier = new QSocketNotifier(ln().nl_socket_get_fd(m_sk.get()), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { drain(); });
    }
    ~NetlinkWatch() override { delete m_notifier; }

private:
    static int ignore(nl_msg*, void*) { return NL_OK; }
    void drain() {
        // Every message is a change; what changed is read again by the caller, so a burst read here is
        // told once. A full socket buffer (lost messages) is a change too.
        for (int i = 0; i < 256; ++i) {
            const int got = ln().nl_recvmsgs_default(m_sk.get());
            if (got == -NLE_AGAIN || got == -NLE_BAD_SOCK) break;
            if (got < 0 && got != -NLE_NOMEM && got != -NLE_DUMP_INTR) break;
        }
        if (m_changed) m_changed();
    }

public:
    bool setUp(QString* error) {
        ln().nl_socket_disable_seq_check(m_sk.get());
        ln().nl_socket_modify_cb(m_sk.get(), NL_CB_VALID, NL_CB_CUSTOM, &NetlinkWatch::ignore, nullptr);
        int err =
            ln().nl_socket_add_memberships(m_sk.get(), RTNLGRP_LINK, RTNLGRP_IPV4_IFADDR, RTNLGRP_IPV4_ROUTE,
                                           RTNLGRP_IPV6_IFADDR, RTNLGRP_IPV6_ROUTE, 0);
        if (err >= 0) err = ln().nl_socket_set_nonblocking(m_sk.get());
        if (err < 0) {
            if (error) *error = QStringLiteral("rtnetlink: %1").arg(QString::fromUtf8(ln().nl_geterror(err)));
            return false;
        }
        return true;
    }

private:
    Socket m_sk;
    std::function<void()> m_changed;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace

std::optional<quint32> QRV_PlatformNetStateLinux::routeFlags(const QString& address, QString* error) {
    nl_addr* dst = nullptr;
    const QByteArray text = address.toLatin1();
    const int family = address.contains(QLatin1Char(':')) ? AF_INET6 : AF_INET;
    if (!netlinkLibrary(error)) return std::nullopt;
    if (ln().nl_addr_parse(text.constData(), family, &dst) < 0 || !dst) {
        if (error) *error = QStringLiteral("not an address: %1").arg(address);
        return std::nullopt;
    }
    Socket sk = connectedSocket(error);
    if (!sk) {
        ln().nl_addr_put(dst);
        return std::nullopt;
    }
    rtnl_route* route = nullptr;
    const int err = ln().rtnl_route_lookup(sk.get(), dst, &route);
    ln().nl_addr_put(dst);
    // The kernel answers "network unreachable" for a host without a route: a reading, not a failure.
    if (err < 0 || !route) return quint32(0);
    const quint32 flags = flagsOfRoute(route);
    ln().rtnl_route_put(route);
    return flags;
}

QStringList QRV_PlatformNetStateLinux::resolve(const QString& host) {
    const QByteArray name = host.toUtf8();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    QStringList addresses;
    if (name.isEmpty() || getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return addresses;
    for (addrinfo* a = found; a; a = a->ai_next) {
        char buffer[INET6_ADDRSTRLEN] = {};
        const void* bytes =
            a->ai_family == AF_INET6
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
        if (inet_ntop(a->ai_family, bytes, buffer, sizeof buffer) &&
            !addresses.contains(QLatin1String(buffer)))
            addresses << QString::fromLatin1(buffer);
    }
    freeaddrinfo(found);
    return addresses;
}

std::optional<quint32> QRV_PlatformNetStateLinux::reachabilityFlags(const QString& host, QString* error) {
    if (host.isEmpty()) {
        if (error) *error = QStringLiteral("no host");
        return std::nullopt;
    }
    // A name's addresses are kept for a while: a burst of route changes asks the resolver once, and a
    // reading between changes costs only route lookups. A name that did not resolve is asked again at
    // the next reading, since that is how it becomes reachable.
    QStringList addresses;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        std::lock_guard<std::mutex> guard(m_cacheLock);
        if (m_cachedHost == host && now - m_cachedAt < kResolvedForMs) addresses = m_cachedAddresses;
    }
    if (addresses.isEmpty()) {
        addresses = resolve(host);
        std::lock_guard<std::mutex> guard(m_cacheLock);
        m_cachedHost = host;
        m_cachedAddresses = addresses;
        m_cachedAt = now;
    }
    // A name that does not resolve (no DNS server reachable, no address configured) cannot be reached.
    if (addresses.isEmpty()) return quint32(0);
    std::optional<quint32> result;
    for (const QString& address : addresses) {
        const auto flags = routeFlags(address, error);
        if (!flags) continue;
        result = *flags;
        if (*flags & Reachable) break;
    }
    return result;
}

std::unique_ptr<QRV_PlatformNetState::Watch>
QRV_PlatformNetStateLinux::watchNetwork(std::function<void()> changed, QString* error) {
    Socket sk = connectedSocket(error);
    if (!sk) return nullptr;
    auto watch = std::make_unique<NetlinkWatch>(std::move(sk), std::move(changed));
    if (!watch->setUp(error)) return nullptr;
    return watch;
}
