#include "support/WebModemRig.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_CommandPackage.h"
#include "Devices/QRV_Framework_ModemStart.h"
#include "Devices/QRV_Framework_ModemThreads_RegisterClasses.h"
#include "Privileged/QRV_Framework_Privileged_Connect.h"
#include "Privileged/QRV_Framework_Privileged_Names.h"

#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Measures real time with the steady clock, so it works while the rig's manual clock stands still.
// The predicate is tested before the deadline, so it runs at least once even with a timeout of 0.
bool webEventually(const std::function<bool()>& predicate, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::shared_ptr<WebModemPrivileged>
WebModemPrivileged::start(std::shared_ptr<QRV_PlatformNetworkSim> network) {
    auto thread = std::make_shared<WebModemPrivileged>();
    // The network must be in place before the launch, because the thread uses it without a null
    // check as soon as a request arrives.
    thread->m_network = std::move(network);
    thread->QRV_Framework_Thread_SetName(QStringLiteral("Privileged"));
    EXPECT_TRUE(thread->QRV_Framework_Thread_Launch());
    return thread;
}

bool WebModemPrivileged::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    const QVariantMap request = QRV_Framework_Thread_PackageCommand(package);
    const QString command = request.value(QStringLiteral("Command")).toString();
    // A package without a "Command" is not a request to the service and takes the normal path of
    // the base class.
    if (command.isEmpty()) return QRV_Framework_Thread::QRV_Framework_Thread_ExecuteCommandPackage(package);
    {
        // The lock ends with this block: the mutex is not recursive and the "Connect" branch takes
        // it again.
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
    }
    QVariantMap reply;
    if (command == QLatin1String("Connect")) {
        const QString name = QRV_Framework_Privileged_BundleName();
        std::lock_guard lock(m_mutex);
        // The refusal is tested first, so a refused "Connect" installs no PPP service and its
        // reply stays empty.
        if (!m_refuseConnect &&
            m_network->installPPPService(name, QRV_Framework_Privileged_Connect_CreateSettings(request)))
            reply.insert(QStringLiteral("Connection Name"), name);
    } else if (command == QLatin1String("Config Ethernet")) {
        const QString service = m_network->configureEthernetService(
            request.value(QStringLiteral("BSDName")).toString(),
            QVariantMap{{QStringLiteral("IPv4"),
                         QVariantMap{{QStringLiteral("ConfigMethod"), QStringLiteral("DHCP")}}}});
        if (!service.isEmpty()) reply.insert(QStringLiteral("Service"), service);
    }
    // Sent for unknown commands and failures too, as an empty dictionary, so the requester gets an
    // answer in every case.
    QRV_Framework_Thread_SendReply(reply, package);
    return true;
}

QVariantList WebModemPrivileged::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void WebModemPrivileged::refuseConnect(bool refuse) {
    std::lock_guard lock(m_mutex);
    m_refuseConnect = refuse;
}

void WebModemPrivileged::stop() {
    // Quit has to come first, since the wait has no timeout and lasts until the thread has ended.
    QRV_Framework_Thread_Quit();
    if (QThread* system = GetSystemThread()) system->wait();
}

// The first call decides for the whole process: a later call returns at once, even with another
// value of combined.
void WebModemRig::SetUpClasses(bool combined) {
    static bool done = false;
    if (done) return;
    done = true;
    ensureCoreApplication();
    QRV_Framework_Thread::QRV_Framework_Init();
    QRV_Framework_Storage::QRV_Framework_Init();
    QRV_Framework_ModemThreads_RegisterClasses();
    static const QRV_Framework_ClassTableRow withCombined[] = {
        {"QRV_Framework_Thread_HuaweiHTTP", 0x2},
        {"QRV_Framework_Thread_Device_Combined_HuaweiHTTP", 0x2},
    };
    // Without combined, first(1) cuts the table down to the modem thread's row.
    const QRV_Framework_ClassWalk walk = QRV_Framework_WalkClassTable(
        combined ? std::span(withCombined) : std::span(withCombined).first(1), QRV_Framework_RunMode_Normal);
    ASSERT_TRUE(walk.ok) << walk.failedClass.toStdString();
}

WebModemRig::WebModemRig(bool router) {
    ensureCoreApplication();
    clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    network = std::make_shared<QRV_PlatformNetworkSim>();
    QRV_PlatformNetwork::install(network);
    QString error;
    // The simulator must be listening before publishRouter() runs below, because the router
    // address contains its port. EXPECT is used since a constructor cannot return early through
    // ASSERT.
    EXPECT_TRUE(modem.start(&error)) << error.toStdString();
    privileged = WebModemPrivileged::start(network);
    record = std::make_shared<DeviceRecord>(QVariantMap{
        {QStringLiteral("Key"), QStringLiteral("USB 12d1:1506 (2:4)")},
        {QStringLiteral("HuaweiHTTP BSDName"), QString::fromLatin1(kInterface)},
    });
    if (router) {
        // The service exists before the modem asks for it when the router is known from the start.
        const QString service = network->configureEthernetService(QString::fromLatin1(kInterface), {});
        EXPECT_FALSE(service.isEmpty());
        publishRouter();
    }
}

WebModemRig::~WebModemRig() {
    // The unplug answers every request still in flight or waiting: a client blocked in one (a test that
    // failed half-way) could not stop otherwise.
    if (thread()) unplug();
    // Clients stop while the simulator and the privileged thread still run. The installed network
    // and clock go last, once those threads have been stopped.
    for (const auto& client : m_clients)
        client->stop();
    m_clients.clear();
    modem.stop();
    privileged->stop();
    QRV_PlatformNetwork::install(nullptr);
    QRV_Clock::install(nullptr);
}

bool WebModemRig::start() {
    return QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Start(
        QStringLiteral("QRV_Framework_Thread_HuaweiHTTP"), record);
}

// Not a plain lookup: it goes through the same configure call, with empty settings, that the
// constructor uses to make the service.
QString WebModemRig::serviceID() const {
    return network->configureEthernetService(QString::fromLatin1(kInterface), {});
}

void WebModemRig::publishRouter() {
    QRV_PlatformNetwork::ServiceState state;
    // "Router" is the simulator's own address with its port, while the interface address is just a
    // plausible one that nothing here listens on.
    state.ipv4 = QVariantMap{{QStringLiteral("Addresses"), QVariantList{QStringLiteral("192.168.8.100")}},
                             {QStringLiteral("Router"), modem.router()},
                             {QStringLiteral("InterfaceName"), QString::fromLatin1(kInterface)}};
    network->setServiceState(serviceID(), state);
}

// Puts a default state in place of the whole service state, so the addresses and the interface
// name go along with the router.
void WebModemRig::clearRouter() {
    network->setServiceState(serviceID(), QRV_PlatformNetwork::ServiceState());
}

QRV_Framework_StorageRef WebModemRig::node() const {
    return QRV::objectAs<QRV_Framework_Storage>(record->value(QStringLiteral("Modem Storage")));
}

QRV_Framework_ThreadRef WebModemRig::thread() const {
    return QRV::objectAs<QRV_Framework_Thread>(record->value(QStringLiteral("HuaweiHTTP Thread")));
}

bool WebModemRig::unplug() {
    // Thread and path are fetched before the unplug, so that the waits below do not depend on what
    // the record holds afterwards.
    const QRV_Framework_ThreadRef modemThread = thread();
    const QString path = record->value(QStringLiteral("Modem ID")).toString();
    QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Unplugged(record);
    if (modemThread && modemThread->GetSystemThread() && !modemThread->GetSystemThread()->wait(60000))
        return false;
    // An empty path means there is no node to wait for and counts as gone. With both waits at
    // their limit of 60 seconds, the call can take about two minutes.
    return webEventually([&] { return path.isEmpty() || !QRV_Framework_Storage::Class_GetNode(path); });
}

std::shared_ptr<FrameworkTestThread> WebModemRig::client() {
    auto thread = FrameworkTestThread::start();
    const QRV_Framework_StorageRef modemNode = node();
    // Runs on the client's own thread, so that the modem becomes current there and not on the
    // caller's. The node is read once, so call this after start().
    thread->run([modemNode] { QRV_Framework_SetModem(modemNode); });
    m_clients.push_back(thread);
    return thread;
}
