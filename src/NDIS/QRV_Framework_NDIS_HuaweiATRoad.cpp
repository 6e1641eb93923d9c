/*
 * Answers the library's function table with AT commands to the modem. open() stores the calling
 * thread's current modem in one process-wide session, once the modem has answered the state query;
 * connect(), disconnect() and connectionState() take the modem from there, and close() empties the
 * session. Connection states come in two ways, as report lines and as query answers, and both pass
 * through noteState(), which asks for the DHCP lease; report lines then go on to the registered
 * callback. The session's mutex guards the shared fields and is let go before the modem, the DHCP
 * service or the callback is called.
 */
#include "NDIS/QRV_Framework_NDIS_HuaweiATRoad.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "NDIS/QRV_Framework_NDIS.h"
#include "NDIS/QRV_Framework_NDIS_HuaweiAT.h"
#include "Privileged/QRV_Framework_Privileged_UpdateDHCP.h"

#include <mutex>

namespace {

using BOOL = QRV_Framework_NDIS_HuaweiLibrary::BOOL;

const QByteArray kReportPrefix = "^NDISSTAT:";
// The vendor commands go to the application port: a device with an NDIS interface may have no modem port.
constexpr int kPort = 1;
// The modem answers the dial once the network accepted or refused the activation.
constexpr double kDialTimeoutSeconds = 30;

// modem and handler are set together by open() and emptied together by close(); callback has its
// own register and unregister calls and stays across a close(). linkUp keeps the last noted state,
// to tell a new link from a repeated report.
struct ATRoadSession {
    std::mutex mutex;
    QRV_Framework_NDIS_HuaweiLibrary::StateCallback callback = nullptr;
    QRV_Framework_StorageRef modem;
    QRV_Framework_Modem_UnsolicitedHandlerRef handler;
    bool linkUp = false;
};

ATRoadSession& atRoadSession() {
    static ATRoadSession s;
    return s;
}

QRV_Framework_StorageRef sessionModem() {
    std::lock_guard lock(atRoadSession().mutex);
    return atRoadSession().modem;
}

// The network interface of the modem's device: its NDIS driver knows it once the interface arrived.
QString interfaceOf(const QRV_Framework_StorageRef& modem) {
    const QRV_Framework_NDISRef driver = QRV_Framework_NDIS::DriverOfModem(modem);
    return driver ? driver->GetEthernet() : QString();
}

// The interface carries no address until the link is up: ask for a lease when the modem reports it.
void noteState(int state) {
    // Read before the lock below is taken: sessionModem() locks the same mutex, which cannot be
    // locked twice by one thread.
    const QRV_Framework_StorageRef modem = sessionModem();
    bool cameUp = false;
    {
        std::lock_guard lock(atRoadSession().mutex);
        // Only the step into state 1 counts: the states 2, 1, 1 ask for one lease, at the first 1,
        // while 1, 0, 1 ask for two.
        cameUp = state == 1 && !atRoadSession().linkUp;
        atRoadSession().linkUp = state == 1;
    }
    if (!cameUp) return;
    const QString interface = interfaceOf(modem);
    if (interface.isEmpty()) {
        QRV_Log(QRV_Log_Error, "NDIS link up, but the modem's network interface is not known");
        return;
    }
    QRV_Log(QRV_Log_Trace, "NDIS link up: requesting DHCP on %@", interface);
    QRV_Framework_UpdateDHCP(interface);
}

void report(const QByteArray& line) {
    const std::optional<int> state = QRV_Framework_NDIS_HuaweiAT_ParseState(line, kReportPrefix);
    if (!state) return;
    noteState(*state);
    // Copied under the lock and called without it, so the callback may itself use the table's
    // functions, which take the same mutex.
    QRV_Framework_NDIS_HuaweiLibrary::StateCallback callback;
    {
        std::lock_guard lock(atRoadSession().mutex);
        callback = atRoadSession().callback;
    }
    if (callback) callback(*state);
}

BOOL registerCallback(QRV_Framework_NDIS_HuaweiLibrary::StateCallback callback) {
    std::lock_guard lock(atRoadSession().mutex);
    atRoadSession().callback = callback;
    return 1;
}

void unregisterCallback(QRV_Framework_NDIS_HuaweiLibrary::StateCallback callback) {
    std::lock_guard lock(atRoadSession().mutex);
    // A callback other than the registered one leaves the registration as it is.
    if (atRoadSession().callback == callback) atRoadSession().callback = nullptr;
}

BOOL open() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem || !QRV_Framework_GetModem_Thread()) return 0;
    {
        std::lock_guard lock(atRoadSession().mutex);
        if (atRoadSession().modem) return 0;
    }
    QRV_Framework_Modem_ScopedPort port(kPort);
    // A modem without the vendor's interface commands has no NDIS road: it connects with PPP.
    if (!QRV_Framework_NDIS_HuaweiAT_ParseQueryState(
            QRV_Framework_Modem_Send("AT^NDISSTATQRY?").informationLines()))
        return 0;
    QRV_Framework_Modem_UnsolicitedHandlerRef handler = QRV_Framework_Modem_RegisterUnsolicitedHandlerEx(
        kReportPrefix.constData(),
        [](const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef&,
           const QList<QByteArray>*) { report(line); },
        0);
    // The session is filled only after both the query and the registration succeeded, so a failed
    // open() leaves it empty for a later try.
    if (!handler) return 0;
    std::lock_guard lock(atRoadSession().mutex);
    atRoadSession().modem = modem;
    atRoadSession().handler = std::move(handler);
    // Starts as down even when the modem is already connected: the first state 1 then counts as a
    // new link and gets its lease.
    atRoadSession().linkUp = false;
    return 1;
}

void close() {
    QRV_Framework_StorageRef modem;
    QRV_Framework_Modem_UnsolicitedHandlerRef handler;
    {
        std::lock_guard lock(atRoadSession().mutex);
        // Both references leave the session under the lock; the handler is removed after it, so
        // the AT engine is not entered with the session locked.
        modem = std::move(atRoadSession().modem);
        handler = std::move(atRoadSession().handler);
        atRoadSession().modem.reset();
        atRoadSession().handler.reset();
        atRoadSession().linkUp = false;
    }
    // No handler means that no open() succeeded or that an earlier close() took it.
    if (!handler) return;
    QRV_Framework_ScopedModem scoped(modem);
    QRV_Framework_Modem_ScopedPort port(kPort);
    QRV_Framework_Modem_RemoveUnsolicitedHandler(handler);
}

BOOL connect(void* parameters) {
    const QRV_Framework_StorageRef modem = sessionModem();
    if (!parameters || !modem) return 0;
    const std::optional<QByteArray> command = QRV_Framework_NDIS_HuaweiAT_DialCommand(
        *static_cast<const QRV_Framework_NDIS_tagNDISDIALPARAMS*>(parameters));
    if (!command) {
        QRV_Log(QRV_Log_Error, "The NDIS dial parameters cannot be sent to the modem");
        return 0;
    }
    QRV_Framework_ScopedModem scoped(modem);
    QRV_Framework_Modem_ScopedPort port(kPort);
    QRV_Framework_Modem_ScopedTimeout timeout(kDialTimeoutSeconds);
    // 1 means that the modem accepted the dial. The link counts as up only when a report or a
    // query brings state 1.
    return QRV_Framework_Modem_Send(*command).isOK() ? 1 : 0;
}

void disconnect() {
    const QRV_Framework_StorageRef modem = sessionModem();
    if (!modem) return;
    QRV_Framework_ScopedModem scoped(modem);
    QRV_Framework_Modem_ScopedPort port(kPort);
    QRV_Framework_Modem_Send("AT^NDISDUP=1,0");
}

std::int32_t connectionState() {
    const QRV_Framework_StorageRef modem = sessionModem();
    if (!modem) return -1;
    QRV_Framework_ScopedModem scoped(modem);
    QRV_Framework_Modem_ScopedPort port(kPort);
    const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send("AT^NDISSTATQRY?");
    // A failed reply and an answer without an IPv4 state both give -1, which noteState() takes as
    // link down. Noting the answer here also gets the lease for a link whose report line did not
    // arrive.
    const int state = reply.isOK()
                          ? QRV_Framework_NDIS_HuaweiAT_ParseQueryState(reply.informationLines()).value_or(-1)
                          : -1;
    noteState(state);
    return state;
}

// Present for the table's sake; the driver never calls them.
void unusedRegisterEx() {}
void unusedUnregisterEx() {}

} // namespace

const QRV_Framework_NDIS_HuaweiLibrary* QRV_Framework_NDIS_HuaweiATRoad::Library() {
    // The entries must keep the order of the table type: disconnect and close have the same
    // signature, so swapping them would still compile.
    static const QRV_Framework_NDIS_HuaweiLibrary table{
        &connect,
        &disconnect,
        &connectionState,
        &open,
        &close,
        &registerCallback,
        reinterpret_cast<void*>(&unusedRegisterEx),
        &unregisterCallback,
        reinterpret_cast<void*>(&unusedUnregisterEx),
    };
    return &table;
}
