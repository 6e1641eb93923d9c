// What the NDIS driver tests share: a connect thread that records the progress it is told, a stand-in
// for the privileged service's thread that records the root commands and answers them, the modem node,
// the simulated network and a manual clock.
#pragma once

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Storage.h"
#include "Modules/Network/QRV_Framework_Thread_InternetDetect.h"
#include "NDIS/QRV_Framework_NDIS.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Network/QRV_PlatformNetStateSim.h"
#include "Platform/Network/QRV_PlatformNetworkSim.h"
#include "support/FrameworkTestThread.h"

#include "Core/QRV_Framework_CommandPackage.h"
#include "Core/QRV_Framework_Invocation.h"
#include "Platform/Network/QRV_PlatformNetwork.h"

#include <QtCore/QThread>
#include <QtCore/QVariantList>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

// Stands where a driver expects its connect thread: a real framework thread that also takes the
// progress calls. Progress may be written on this thread while a test reads it from its own, so
// both sides go through the mutex.
class NDISTestConnectThread : public QRV_Framework_Thread, public QRV_Framework_NDIS_ConnectThread {
public:
    static std::shared_ptr<NDISTestConnectThread> start();
    void SetProgress(int progress) override;
    std::vector<int> progress() const;
    bool waitForProgress(int value, int timeoutMs = 10000) const;
    // Runs the function on this thread and waits for it.
    void run(const std::function<void()>& function);
    void stop();

private:
    mutable std::mutex m_mutex;
    // In order of arrival and never cleared, so after a second connection the values of the first
    // are still in front.
    std::vector<int> m_progress;
};

class NDISTestPrivileged : public QRV_Framework_Thread {
public:
    static std::shared_ptr<NDISTestPrivileged> start();
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;
    QVariantList requests() const;
    // The requests with that "Command".
    QVariantList requests(const QString& command) const;
    void stop();

private:
    mutable std::mutex m_mutex;
    QVariantList m_requests;
};

// Clock, network and network state are installed for the whole process, so only one world may
// exist at a time; a test with several cases builds a new one in each round.
struct NDISTestWorld {
    NDISTestWorld();
    ~NDISTestWorld();

    // Time stands still until a test calls advance(), which is what lets delays be checked to the
    // millisecond.
    std::shared_ptr<QRV_ManualClock> clock;
    std::shared_ptr<QRV_PlatformNetworkSim> network;
    std::shared_ptr<NDISTestPrivileged> privileged;
    std::shared_ptr<NDISTestConnectThread> connect;
    // Starts as a node of the world's own and is exchanged by adoptNode(), so read it anew after
    // that call.
    QRV_Framework_StorageRef node;

    // The service "Config Ethernet" answers.
    static QString serviceID() { return QStringLiteral("ndis-service-1"); }
    // Publishes the service's IPv4 state: a router or none, and a lease that started at that time.
    void setServiceState(bool router, const QDateTime& leaseStart = QDateTime());
    // Makes a modem thread's node the driver's node (see ModemThreadTestRig): the connect thread is its
    // "Connect Thread" and has it as its current modem.
    void adoptNode(const QRV_Framework_StorageRef& modem);
    // Binds the driver to the connect thread with its node (SetStorage, SetEthernet, ConnectThreadSetup).
    void bind(const QRV_Framework_NDISRef& driver, const QString& interface = QStringLiteral("wwan0"));
};

// --- Definitions (the kit is read by each test file of the folder's one program) ---------------------

inline std::shared_ptr<NDISTestConnectThread> NDISTestConnectThread::start() {
    ensureCoreApplication();
    // Runs at every start, and thus twice for each world, once per thread.
    QRV_Framework_Thread::QRV_Framework_Init();
    auto thread = std::make_shared<NDISTestConnectThread>();
    EXPECT_TRUE(thread->QRV_Framework_Thread_Launch());
    return thread;
}

inline void NDISTestConnectThread::SetProgress(int progress) {
    std::lock_guard lock(m_mutex);
    m_progress.push_back(progress);
}

inline std::vector<int> NDISTestConnectThread::progress() const {
    std::lock_guard lock(m_mutex);
    return m_progress;
}

inline bool NDISTestConnectThread::waitForProgress(int value, int timeoutMs) const {
    // qWaitFor keeps handling the caller's events while it waits. Only the latest value counts:
    // one that is quickly followed by another can be missed, and one already there ends the wait
    // at once.
    return QTest::qWaitFor(
        [&] {
            // One copy serves both checks, so the list can't change between the test for empty and
            // back().
            const auto all = progress();
            return !all.empty() && all.back() == value;
        },
        timeoutMs);
}

// As the call blocks, functions may capture the caller's locals by reference, and that is also how
// results come back.
inline void NDISTestConnectThread::run(const std::function<void()>& function) {
    QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand(
        QRV_Framework_Command_RunInvocation, "Invocation", QRV_Framework_MakeInvocation(function)));
}

inline void NDISTestConnectThread::stop() {
    QRV_Framework_Thread_Quit();
    // Quit only asks the thread to end; the wait makes sure it has, so the object can be released
    // afterwards. Without a system thread there is nothing to wait for.
    if (QThread* system = GetSystemThread()) system->wait();
}

inline std::shared_ptr<NDISTestPrivileged> NDISTestPrivileged::start() {
    ensureCoreApplication();
    QRV_Framework_Thread::QRV_Framework_Init();
    auto thread = std::make_shared<NDISTestPrivileged>();
    thread->QRV_Framework_Thread_SetName(QStringLiteral("Privileged"));
    EXPECT_TRUE(thread->QRV_Framework_Thread_Launch());
    return thread;
}

inline bool NDISTestPrivileged::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    const QVariantMap request = QRV_Framework_Thread_PackageCommand(package);
    const QString command = request.value(QStringLiteral("Command")).toString();
    // Packages without a "Command" text are not root commands; the base class handles them and
    // they are not recorded.
    if (command.isEmpty()) return QRV_Framework_Thread::QRV_Framework_Thread_ExecuteCommandPackage(package);
    {
        // Recorded before the reply goes out, so a sender that has its answer will find its
        // request in the list. The block ends the lock before the reply is sent.
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
    }
    QVariantMap reply;
    if (command == QLatin1String("Config Ethernet"))
        reply.insert(QStringLiteral("Service"), NDISTestWorld::serviceID());
    // Each recorded command is answered, with an empty map unless it was "Config Ethernet", so
    // that a sender waiting for the reply can go on.
    QRV_Framework_Thread_SendReply(reply, package);
    return true;
}

inline QVariantList NDISTestPrivileged::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

inline QVariantList NDISTestPrivileged::requests(const QString& command) const {
    QVariantList matching;
    // Works on the copy from requests(), which takes the lock itself; locking here as well would
    // deadlock, as the mutex is not recursive.
    for (const QVariant& request : requests())
        if (request.toMap().value(QStringLiteral("Command")).toString() == command) matching.append(request);
    return matching;
}

inline void NDISTestPrivileged::stop() {
    QRV_Framework_Thread_Quit();
    if (QThread* system = GetSystemThread()) system->wait();
}

inline NDISTestWorld::NDISTestWorld() {
    ensureCoreApplication();
    clock = std::make_shared<QRV_ManualClock>();
    // Clock and network are installed before the first thread starts, so the threads find the
    // simulated ones from the beginning.
    QRV_Clock::install(clock);
    network = std::make_shared<QRV_PlatformNetworkSim>();
    QRV_PlatformNetwork::install(network);
    QRV_Framework_Storage::QRV_Framework_Init();
    node = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/NDIS Test"));
    privileged = NDISTestPrivileged::start();
    // The IP monitor's host: the service watches of the drivers live on it.
    QRV_PlatformNetState::install(std::make_shared<QRV_PlatformNetStateSim>());
    EXPECT_TRUE(QRV_Framework_Thread_InternetDetect::QRV_Framework_Init());
    connect = NDISTestConnectThread::start();
    // Lets whoever holds the node reach the connect thread; the destructor takes the entry out
    // again.
    node->setObject(QRV::fromObject(connect), QStringLiteral("Connect Thread"));
}

inline NDISTestWorld::~NDISTestWorld() {
    node->removeObjectForKey(QStringLiteral("Connect Thread"));
    // The connect thread stops first, while the services its drivers use are still there. Network
    // and clock are removed only after both threads of the kit have ended.
    connect->stop();
    QRV_Framework_Thread_InternetDetect::_Reset();
    QRV_PlatformNetState::install(nullptr);
    privileged->stop();
    QRV_PlatformNetwork::install(nullptr);
    QRV_Clock::install(nullptr);
}

inline void NDISTestWorld::setServiceState(bool router, const QDateTime& leaseStart) {
    // Built from nothing on each call, so a router or lease published earlier disappears unless it
    // is given again.
    QRV_PlatformNetwork::ServiceState state;
    QVariantMap ipv4{{QStringLiteral("Addresses"), QVariantList{QStringLiteral("10.64.64.64")}},
                     {QStringLiteral("InterfaceName"), QStringLiteral("wwan0")}};
    if (router) ipv4.insert(QStringLiteral("Router"), QStringLiteral("10.64.64.1"));
    state.ipv4 = ipv4;
    // The default QDateTime is invalid and leaves the DHCP part out altogether, which gives a
    // service with an address but no lease time.
    if (leaseStart.isValid()) state.dhcp = QVariantMap{{QStringLiteral("LeaseStartTime"), leaseStart}};
    network->setServiceState(serviceID(), state);
}

inline void NDISTestWorld::adoptNode(const QRV_Framework_StorageRef& modem) {
    // The old node lets go of the thread before the member is exchanged, since the destructor
    // clears only the node held at the end. Call this before bind(), which hands the current node
    // to the driver.
    node->removeObjectForKey(QStringLiteral("Connect Thread"));
    node = modem;
    node->setObject(QRV::fromObject(connect), QStringLiteral("Connect Thread"));
    connect->run([modem] { QRV_Framework_SetModem(modem); });
}

inline void NDISTestWorld::bind(const QRV_Framework_NDISRef& driver, const QString& interface) {
    driver->SetStorage(node);
    driver->SetEthernet(interface);
    // Storage and interface are set first because the setup works with them. The world keeps no
    // reference to the driver, so the test itself must run ConnectThreadCleanup on this thread
    // before the world goes.
    connect->run([&] { driver->ConnectThreadSetup(); });
}
