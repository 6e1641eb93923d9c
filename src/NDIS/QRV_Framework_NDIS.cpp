/*
 * Gives NDIS drivers their common behaviour: binding to the connect thread, setting up the
 * Ethernet service, and turning link progress into the progress that is shown. A link reported as
 * connected counts as such only once the service has a usable router and lease;
 * IPMonitor_Changed_Store keeps that verdict as a flag in the modem node, and SetProgressWithDHCP
 * reads it. While the flag is missing, a timer asks for a DHCP refresh. ConnectThreadSetup must
 * come before the operations that assert the connect thread, and the service must be known before
 * the IP monitor can start.
 */
#include "NDIS/QRV_Framework_NDIS.h"

#include "AT/DeviceRecord.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "NDIS/QRV_Framework_Netstat.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Network/QRV_PlatformNetwork.h"
#include "Privileged/QRV_Framework_Privileged_ClearInterfaceState.h"
#include "Privileged/QRV_Framework_Privileged_ConfigEthernet.h"
#include "Privileged/QRV_Framework_Privileged_UpdateDHCP.h"

#include <mutex>

const QString QRV_Framework_NDIS::IPMonitorStateKey = QStringLiteral("QRV NDIS IPMonitor State");

namespace {
// The refresh repeats once a year: in practice it fires once per start.
constexpr qint64 kDHCPFirstFiringMs = 1000;
// The cast makes the product 64 bits wide: 31,536,000,000 does not fit a 32-bit int.
constexpr qint64 kDHCPRepeatMs = qint64(31536000) * 1000;
} // namespace

const char* QRV_Framework_ConnectionProgressString(int progress) {
    static const char* const names[] = {"Error",
                                        "None",
                                        "CheckRoaming",
                                        "AskCredentials",
                                        "Initializing",
                                        "Preparing_Link",
                                        "Preparing_PPP",
                                        "Connecting (Link)",
                                        "Connecting (PPP, Inizalizing)",
                                        "Connecting (PPP, Negotiating link layer)",
                                        "Connecting (PPP, Authenticating)",
                                        "Connecting (PPP, Negotiating network layer)",
                                        "Connecting (NDIS)",
                                        "Connected (AT)",
                                        "Connected (NDIS)",
                                        "Disconnecting (PPP)",
                                        "Disconnecting (Link)",
                                        "Disconnecting (NDIS)"};
    // The table begins with the name for -1, so the index is the progress plus one: 11 reads entry
    // 12, "Connecting (NDIS)", and 16 reads the last entry, 17. A new name must move the upper
    // limit too.
    if (progress < -1 || progress > 16) return "Invalid";
    return names[progress + 1];
}

QRV_Framework_NDIS::QRV_Framework_NDIS() = default;

QRV_Framework_NDIS::~QRV_Framework_NDIS() = default;

QRV_Framework_NDISRef QRV_Framework_NDIS::DriverOfModem(const QRV_Framework_StorageRef& modem) {
    if (!modem) return nullptr;
    const auto record = QRV::objectAs<DeviceRecord>(modem->objectForKey(QStringLiteral("Modem Device")));
    if (!record) return nullptr;
    return QRV::objectAs<QRV_Framework_NDIS>(
        record->value(QStringLiteral("NDIS")).toMap().value(QStringLiteral("Instance")));
}

QString QRV_Framework_NDIS::description() const {
    return QStringLiteral("<NDIS %1>").arg(GetEthernet());
}

// The node is held weakly, so the driver does not keep it alive; GetStorage gives null once it is
// gone, and callers have to test for that.
void QRV_Framework_NDIS::SetStorage(const QRV_Framework_StorageRef& node) {
    QRV_Assert(!m_storageSet);
    m_storageSet = true;
    m_modemStorage = node;
}

void QRV_Framework_NDIS::SetEthernet(const QString& bsdName) {
    std::lock_guard lock(QRV_Framework_GlobalMutex());
    m_ethernet = bsdName;
}

QString QRV_Framework_NDIS::GetEthernet() const {
    std::lock_guard lock(QRV_Framework_GlobalMutex());
    return m_ethernet;
}

void QRV_Framework_NDIS::SetOnlyIfRequired() {
    QRV_Assert(!m_onlyIfRequired);
    m_onlyIfRequired = true;
}

bool QRV_Framework_NDIS::OnlyIfRequired() const {
    return m_onlyIfRequired;
}

void QRV_Framework_NDIS::AssertConnectThread(const char* operation) const {
    QRV_AssertObject(m_connectThread && QRV_Framework_Thread::currentThread() == m_connectFrameworkThread,
                     QString::fromLatin1(operation));
}

// Compares with the thread recorded in the modem node, not with the bound one, so it can be asked
// from a library's thread without tripping an assertion. A missing node or entry answers false.
bool QRV_Framework_NDIS::OnNodesConnectThread() const {
    const QRV_Framework_StorageRef node = GetStorage();
    if (!node) return false;
    const QRV_ObjectRef thread = QRV::toObject(node->objectForKey(QStringLiteral("Connect Thread")));
    return thread && thread == std::static_pointer_cast<QRV_Object>(QRV_Framework_Thread::currentThread());
}

// Both members refer to the same thread object through different base classes: one takes the
// progress, the other is compared with the current thread. Binding twice without a clean-up in
// between trips the assertion.
void QRV_Framework_NDIS::ConnectThreadSetup() {
    const QRV_Framework_ThreadRef current = QRV_Framework_Thread::currentThread();
    const auto thread = std::dynamic_pointer_cast<QRV_Framework_NDIS_ConnectThread>(current);
    QRV_Assert(thread != nullptr);
    QRV_Assert(m_connectThread == nullptr);
    m_connectThread = thread;
    m_connectFrameworkThread = current;
}

// The binding goes last, because DisableIPMonitor asserts the connect thread and the IP monitor
// wants its handle back on the thread that registered it.
void QRV_Framework_NDIS::ConnectThreadCleanup() {
    StopDHCPUpdate();
    StopEthernetTrafficMonitor();
    // The watch calls back on this thread; it must not outlive the binding.
    if (m_ipMonitor) DisableIPMonitor();
    m_connectThread.reset();
    m_connectFrameworkThread.reset();
}

int QRV_Framework_NDIS::Connect_Init(const QVariantMap&, const QVariantMap&) {
    AssertConnectThread("Connect_Init");
    return Connect_ContinuePPP;
}

int QRV_Framework_NDIS::Connect_PDPSet(const QVariantMap&, const QVariantMap&, int) {
    AssertConnectThread("Connect_PDPSet");
    return Connect_ContinuePPP;
}

void QRV_Framework_NDIS::Disconnect() {
    AssertConnectThread("Disconnect");
}

bool QRV_Framework_NDIS::IsConnected() {
    AssertConnectThread("IsConnected");
    return false;
}

bool QRV_Framework_NDIS::ConfigEthernet(const QVariantMap&, const QVariantMap& gprs) {
    AssertConnectThread("ConfigEthernet");
    const QString interface = GetEthernet();
    if (interface.isEmpty()) return false;
    QVariantMap parameters;
    const QVariantList dns = gprs.value(QStringLiteral("DNS")).toList();
    if (!dns.isEmpty()) parameters.insert(QStringLiteral("DNS"), dns);
    for (const QString& key : {QStringLiteral("HTTP Proxy"), QStringLiteral("Proxy File")}) {
        const QString value = gprs.value(key).toString();
        if (!value.isEmpty()) parameters.insert(key, value);
    }
    // An empty result means failure and also replaces the service of an earlier set-up, so
    // EnableIPMonitor and ClearEthernet then do nothing.
    m_service = QRV_Framework_ConfigEthernet(interface, parameters);
    return !m_service.isEmpty();
}

void QRV_Framework_NDIS::ClearEthernet() {
    if (!m_service.isEmpty()) QRV_Framework_ClearInterfaceState(m_service);
}

void QRV_Framework_NDIS::StartEthernetTrafficMonitor() {
    StopEthernetTrafficMonitor();
    m_ethernetTraffic = QRV_Framework_Netstat::InitWithInterface(GetEthernet());
}

void QRV_Framework_NDIS::StopEthernetTrafficMonitor() {
    if (!m_ethernetTraffic) return;
    m_ethernetTraffic->invalidate();
    m_ethernetTraffic.reset();
}

std::optional<QVariantMap> QRV_Framework_NDIS::GetEthernetTraffic() {
    return m_ethernetTraffic ? m_ethernetTraffic->GetTraffic() : std::nullopt;
}

void QRV_Framework_NDIS::SetProgress(int progress) {
    AssertConnectThread("SetProgress");
    QRV_Log(QRV_Log_Calls, "%s", QRV_Framework_ConnectionProgressString(progress));
    // The start time is taken at the first 11 or 13 and kept while progress moves between the two,
    // so 11, 13, 11 is one connection with one start. Any other value ends it, and the next 11
    // starts a new one.
    if (progress == 11 || progress == 13) {
        if (!m_connectionStart) m_connectionStart = QRV_Clock::current().now();
    } else {
        m_connectionStart.reset();
    }
    m_connectThread->SetProgress(progress);
}

// Takes the progress of the link and passes on 13 only when the address is good too. A 13 without
// the flag is shown as 11 while the DHCP refresh is armed; the driver has to call again with 13
// when the verdict changes. Values other than 11 and 13 end the watch, the flag and the timer.
void QRV_Framework_NDIS::SetProgressWithDHCP(int progress) {
    QRV_Log(QRV_Log_Calls, "%s", QRV_Framework_ConnectionProgressString(progress));
    if (progress == 11) {
        EnableIPMonitor();
        SetProgress(11);
    } else if (progress == 13) {
        EnableIPMonitor();
        const QRV_Framework_StorageRef node = GetStorage();
        if (node && node->boolForKey(IPMonitorStateKey)) {
            StopDHCPUpdate();
            SetProgress(13);
        } else {
            // Connected at the link, but without a usable address yet.
            StartDHCPUpdate();
            SetProgress(11);
        }
    } else {
        DisableIPMonitor();
        StopDHCPUpdate();
        SetProgress(progress);
    }
}

void QRV_Framework_NDIS::SetService(const QString& serviceID) {
    AssertConnectThread("SetService");
    m_service = serviceID;
}

QString QRV_Framework_NDIS::GetService() const {
    return m_service;
}

void QRV_Framework_NDIS::EnableIPMonitor() {
    AssertConnectThread("EnableIPMonitor");
    if (m_ipMonitor || m_service.isEmpty()) return;
    // The watch lives no longer than the binding (ConnectThreadCleanup), and the driver outlives it.
    m_ipMonitor = QRV_Framework_IPMonitor_Register(
        m_service, [this](const QString& serviceID) { IPMonitor_Changed_Store(serviceID); });
    // Evaluated directly, because the monitor's own first call is only queued and the caller reads
    // the flag right after this returns.
    IPMonitor_Changed_Store(m_service);
}

void QRV_Framework_NDIS::DisableIPMonitor() {
    AssertConnectThread("DisableIPMonitor");
    if (m_ipMonitor) {
        QRV_Framework_IPMonitor_Unregister(m_ipMonitor);
        m_ipMonitor.reset();
    }
    if (const QRV_Framework_StorageRef node = GetStorage()) node->removeObjectForKey(IPMonitorStateKey);
}

void QRV_Framework_NDIS::IPMonitor_Changed_Store(const QString& serviceID) {
    const QRV_PlatformNetwork::ServiceState state = QRV_PlatformNetwork::instance().serviceState(serviceID);
    const QVariant router = state.ipv4 ? state.ipv4->value(QStringLiteral("Router")) : QVariant();
    bool good = router.isValid() && !router.toString().isEmpty();
    QRV_Log(QRV_Log_Trace, "New router for %@: %@ -> %s", serviceID, router, good ? "good" : "bad");
    // Before a connection start is known, a router alone is enough; afterwards the lease is
    // checked as well.
    if (good && m_connectionStart) {
        // Without DHCP data there is no new verdict: the flag stays as it was and
        // IPMonitor_Changed is not called.
        if (!state.dhcp) return;
        // One second of tolerance: a lease that began 800 ms before the connection start passes,
        // one that began 1500 ms before it does not. A later lease gives a negative difference and
        // passes; a value that is no date fails.
        const QVariant leaseStart = state.dhcp->value(QStringLiteral("LeaseStartTime"));
        // A lease from before this connection is an address of an earlier one.
        if (!QRV::isDate(leaseStart) || leaseStart.toDateTime().msecsTo(*m_connectionStart) > 1000)
            good = false;
        QRV_Log(QRV_Log_Trace, "%@: Connection start %@, Lease start %@: %s", serviceID, *m_connectionStart,
                leaseStart, good ? "good" : "bad");
    }
    if (const QRV_Framework_StorageRef node = GetStorage()) {
        if (good)
            node->setBool(true, IPMonitorStateKey);
        else
            node->removeObjectForKey(IPMonitorStateKey);
    }
    // Called after the flag is stored, since an override may read it through SetProgressWithDHCP.
    IPMonitor_Changed();
}

void QRV_Framework_NDIS::IPMonitor_Changed() {
    QRV_Log(QRV_Log_Calls, "IPMonitor_Changed");
}

void QRV_Framework_NDIS::StartDHCPUpdate() {
    // A repeated 13 without an address must not restart the countdown, or frequent reports could
    // put off the refresh again and again.
    if (m_dhcpTimer && m_dhcpTimer->isActive()) return;
    const quint64 generation = ++m_dhcpGeneration;
    m_dhcpTimer = std::make_unique<QRV_ClockTimer>([this, generation] { DHCPTimerFire(generation); });
    m_dhcpTimer->startIn(kDHCPFirstFiringMs);
}

void QRV_Framework_NDIS::StopDHCPUpdate() {
    m_dhcpTimer.reset();
}

bool QRV_Framework_NDIS::DHCPUpdateRunning() const {
    return m_dhcpTimer && m_dhcpTimer->isActive();
}

void QRV_Framework_NDIS::DHCPTimerFire(quint64 generation) {
    QRV_Assert(m_dhcpTimer && generation == m_dhcpGeneration);
    // Armed again before the work, so the timer counts as active from here on and StartDHCPUpdate
    // does not bring on a second refresh a second later. StopDHCPUpdate has to come first for
    // that.
    m_dhcpTimer->startIn(kDHCPRepeatMs);
    const QString interface = GetEthernet();
    if (interface.isEmpty()) return;
    ClearEthernet();
    QRV_Framework_UpdateDHCP(interface);
}
