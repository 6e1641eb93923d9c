#include "Privileged/QRV_Framework_Privileged.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_FixDriverPermissions.h"
#include "Privileged/QRV_Framework_Privileged_Driver.h"
#include "Privileged/QRV_Framework_Privileged_Frame.h"
#include "Privileged/QRV_Framework_Privileged_Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

bool QRV_Framework_IsPrivileged = false;
int _QRV_Framework_Fd = -1;

const char* const QRV_Framework_Privileged_ClassNames[QRV_Framework_Privileged_ClassCount] = {
    "QRV_Framework_Privileged_Connect",
    "QRV_Framework_Privileged_Driver",
    "QRV_Framework_Privileged_UpdateSave",
    "QRV_Framework_Privileged_UpdateInstall",
    "QRV_Framework_Privileged_SaveData",
    "QRV_Framework_Privileged_Uninstall",
    "QRV_Framework_Privileged_DriverInstall",
    "QRV_Framework_Privileged_Keychain",
    "QRV_Framework_Privileged_FindPreferredNetworks",
    "QRV_Framework_Privileged_StoreWLANPassword",
    "QRV_Framework_Privileged_ServicePrio",
    "QRV_Framework_Privileged_ConfigEthernet",
    "QRV_Framework_Privileged_UpdateDHCP",
    "QRV_Framework_Privileged_ClearInterfaceState",
    "QRV_Framework_Privileged_HuaweiHTTP_Switching",
};

namespace {

const char* const kTestClassName = "QRV_Framework_Privileged_Echo";

std::mutex g_registryMutex;
std::once_flag g_productOnce;
// Nodes of a QHash move when it grows; classes are held by pointer so that a slot stays valid.
QHash<QString, std::shared_ptr<QRV_Framework_Privileged_CommandClass>> g_registry;

thread_local bool t_registeringProduct = false;

// The product's classes go in first, so that a later registration of the same name (a test's) wins.
void registerProductOnce() {
    if (t_registeringProduct) return;
    std::call_once(g_productOnce, [] {
        t_registeringProduct = true;
        QRV_Framework_Privileged_RegisterProductClasses();
        t_registeringProduct = false;
    });
}

QVariantMap failedReply() {
    return QVariantMap{{QStringLiteral("Failed"), QRV::boolean(true)}};
}

} // namespace

void QRV_Framework_Privileged_RegisterClass(const QRV_Framework_Privileged_CommandClass& commandClass) {
    QRV_Assert(!commandClass.name.isEmpty() && commandClass.process);
    registerProductOnce();
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_registry.insert(commandClass.name,
                      std::make_shared<QRV_Framework_Privileged_CommandClass>(commandClass));
}

void QRV_Framework_Privileged_UnregisterClass(const QString& name) {
    registerProductOnce();
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_registry.remove(name);
}

const QRV_Framework_Privileged_CommandClass* QRV_Framework_Privileged_LookupClass(const QString& name) {
    registerProductOnce();
    std::lock_guard<std::mutex> lock(g_registryMutex);
    const auto it = g_registry.constFind(name);
    return it == g_registry.constEnd() ? nullptr : it.value().get();
}

QString QRV_Framework_Privileged_RequiredRight(const QVariantMap& request) {
    // Work on the network and the modem the user at the machine may ask for; everything that changes
    // the installation, or touches other users, needs an administrator. Unknown commands fail safe.
    static const QStringList localUser = {
        QStringLiteral("Connect"),
        QStringLiteral("Start PPP"),
        QStringLiteral("Stop PPP"),
        QStringLiteral("Uninstall"),
        QStringLiteral("Load Driver"),
        QStringLiteral("Unload Driver"),
        QStringLiteral("Reenumerate Device"),
        QStringLiteral("Find Preferred WLAN Networks"),
        QStringLiteral("Store WLAN Password"),
        QStringLiteral("Config Ethernet"),
        QStringLiteral("Update DHCP"),
        QStringLiteral("Clear Interface State"),
        QStringLiteral("Switch HuaweiHTTP"),
        QStringLiteral("Echo"),
    };
    const QVariant commandValue = request.value(QStringLiteral("Command"));
    const QString command = QRV::isString(commandValue) ? commandValue.toString() : QString();
    const QString administrator = QString::fromLatin1(QRV_Security::RightAdministrator);
    if (!localUser.contains(command)) return administrator;
    // A module is code for the kernel, and every network, disk and firewall of the machine hangs on one:
    // the user at the machine may load and unload the drivers of the devices the application describes,
    // and only an administrator any other.
    if (command == QLatin1String("Load Driver") || command == QLatin1String("Unload Driver")) {
        const QVariant kext = request.value(QStringLiteral("Kext"));
        if (!QRV::isString(kext) || !QRV_Framework_Privileged_IsShippedModule(kext.toString()))
            return administrator;
    }
    // The password goes into a connection every user of the machine shares (and may start one that
    // connects by itself for all of them): the right NetworkManager asks for that change.
    if (command == QLatin1String("Store WLAN Password"))
        return QString::fromLatin1(QRV_Security::RightSystemNetworkSettings);
    return QString::fromLatin1(QRV_Security::RightLocalUser);
}

QString QRV_Framework_Privileged_SimConfigurationPath() {
    return QRV_SystemPath(QStringLiteral("/etc/qrv-sim/Privileged.plist"));
}

bool QRV_Framework_Privileged_TestCommandsEnabled() {
    if (!QRV_PlatformIsSim()) return false;
    const QString path = QRV_Framework_Privileged_SimConfigurationPath();
    if (!QFileInfo::exists(path)) return false;
    return QRV::toBool(QRV_PropertyList::readFile(path).toMap().value(QStringLiteral("Test Commands")));
}

bool QRV_Framework_Privileged_IsServiceProcess() {
    if (geteuid() != 0) return false;
    const int fd = _QRV_Framework_Privileged_GetFd();
    return fd >= 0 && QRV_Security::connectedLocalPeer(fd).has_value();
}

bool QRV_Framework_Privileged_MustNotRunAsApplication() {
    // The starter executes the application only with a handle, so a root process that has one was meant
    // to be the service. Whatever went wrong with its socket, it must not become a root GUI instead.
    return geteuid() == 0 && std::getenv("_QRV_FRAMEWORK_PRIVILEGED_HANDLE") != nullptr &&
           !QRV_Framework_Privileged_IsServiceProcess();
}

int QRV_Framework_Privileged_RefuseApplicationAsRoot() {
    std::fprintf(stderr,
                 "_QRV_FRAMEWORK_PRIVILEGED_HANDLE names no connected local stream socket: the privileged "
                 "service cannot run, and the application does not run as root in its place\n");
    std::fflush(stderr);
    return 1;
}

std::optional<quint32> QRV_Framework_Privileged_ApplicationLogMask() {
    const char* text = std::getenv("_QRV_FRAMEWORK_PRIVILEGED_LOG_MASK");
    if (!text || !*text) return std::nullopt;
    quint64 value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        value = value * 10 + quint64(*p - '0');
        if (value > 0xffffffffu) return std::nullopt;
    }
    return quint32(value);
}

namespace {
thread_local QRV_Security::Subject t_currentPeer;
} // namespace

const QRV_Security::Subject& QRV_Framework_Privileged_CurrentPeer() {
    return t_currentPeer;
}

QRV_Framework_Privileged_PeerScope::QRV_Framework_Privileged_PeerScope(const QRV_Security::Subject& peer)
    : m_previous(t_currentPeer) {
    t_currentPeer = peer;
}

QRV_Framework_Privileged_PeerScope::~QRV_Framework_Privileged_PeerScope() {
    t_currentPeer = m_previous;
}

QRV_Security::Subject QRV_Framework_Privileged_PeerOf(int fd) {
    return QRV_Security::connectedLocalPeer(fd).value_or(QRV_Security::Subject());
}

bool QRV_Framework_Privileged_SetupClasses(
    std::vector<const QRV_Framework_Privileged_CommandClass*>* classSlots) {
    classSlots->assign(QRV_Framework_Privileged_ClassCount, nullptr);
    for (int row = 0; row < QRV_Framework_Privileged_ClassCount; ++row) {
        const QRV_Framework_Privileged_CommandClass* c = QRV_Framework_Privileged_LookupClass(
            QString::fromLatin1(QRV_Framework_Privileged_ClassNames[row]));
        if (!c) continue;
        (*classSlots)[row] = c;
        if (c->init && !c->init()) {
            QRV_Log(QRV_Log_Error, "Set-up of %s failed", QRV_Framework_Privileged_ClassNames[row]);
            return false;
        }
    }
    // The test command class sits after the product's rows, and only where the sim platform's switch
    // puts it.
    if (QRV_Framework_Privileged_TestCommandsEnabled()) {
        if (const auto* c = QRV_Framework_Privileged_LookupClass(QString::fromLatin1(kTestClassName))) {
            if (c->init && !c->init()) return false;
            classSlots->push_back(c);
        }
    }
    return true;
}

QVariantMap QRV_Framework_Privileged_HandleRequest(
    const QVariantMap& request, const std::vector<const QRV_Framework_Privileged_CommandClass*>& classSlots,
    const QRV_Security::Subject& peer) {
    const QVariant commandValue = request.value(QStringLiteral("Command"));
    const QString command = QRV::isString(commandValue) ? commandValue.toString() : QString();

    const QString right = QRV_Framework_Privileged_RequiredRight(request);
    const QRV_Security::Answer answer = QRV_Security::authorize(right, peer, true);
    if (answer != QRV_Security::Answer::Granted) {
        QRV_Log(QRV_Log_Error, "Refused \"%@\" for user %u (process %d): %@ %s", command, unsigned(peer.uid),
                int(peer.pid), right, QRV_Security::answerName(answer));
        for (const auto* c : classSlots)
            if (c && c->commands.contains(command))
                return c->refusedReply ? c->refusedReply(request) : failedReply();
        return failedReply();
    }

    const QRV_Framework_Privileged_PeerScope scope(peer);
    QVariant reply;
    for (const auto* c : classSlots) {
        if (!c) continue;
        reply = c->process(request);
        if (reply.isValid()) break;
    }
    if (!QRV::isDictionary(reply)) {
        const QByteArray text = QRV::description(QRV_Framework_Privileged_LogValue(request)).toUtf8();
        std::fprintf(stderr, "%s\n", text.constData());
        std::fflush(stderr);
        QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, __FILE__, __LINE__);
    }
    return reply.toMap();
}

bool QRV_Framework_Privileged_Main() {
    std::vector<const QRV_Framework_Privileged_CommandClass*> classSlots;
    if (!QRV_Framework_Privileged_SetupClasses(&classSlots)) return false;
    QRV_Framework_FixDriverPermissions();

    const QRV_Security::Subject peer = QRV_Framework_Privileged_PeerOf(_QRV_Framework_Fd);
    for (;;) {
        const QVariant request = _QRV_Framework_Privileged_Receive(_QRV_Framework_Fd);
        if (QRV_Framework_Log_Wanted(QRV_Log_Trace))
            QRV_Log(QRV_Log_Trace, "Received: %@", QRV_Framework_Privileged_LogValue(request));
        QRV_AssertObject(QRV::isDictionary(request), QRV_Framework_Privileged_LogValue(request));
        const QVariantMap reply = QRV_Framework_Privileged_HandleRequest(request.toMap(), classSlots, peer);
        if (QRV_Framework_Log_Wanted(QRV_Log_Trace))
            QRV_Log(QRV_Log_Trace, "Reply: %@", QRV_Framework_Privileged_LogValue(reply));
        if (!_QRV_Framework_Privileged_Send(_QRV_Framework_Fd, reply)) {
            // A reply too large for a frame: the request fails instead of ending both processes.
            _QRV_Framework_Privileged_Send(_QRV_Framework_Fd, failedReply());
        }
    }
}

int QRV_Framework_Privileged_RunService(int argc, char** argv) {
    QRV_Framework_IsPrivileged = true;
    // No event loop runs here; the application object is what Qt's D-Bus connections (NetworkManager,
    // for the network commands) expect to exist.
    QCoreApplication application(argc, argv);
    _QRV_Framework_Fd = _QRV_Framework_Privileged_GetFd();
    QRV_Assert(_QRV_Framework_Fd >= 0);
    // Files the commands write get root's usual modes, whatever mask the user's process had.
    umask(022);
    QRV_Framework_Privileged_ForwardLogTo(_QRV_Framework_Fd, QRV_Framework_Privileged_ApplicationLogMask());
    _QRV_Framework_Privileged_Send(_QRV_Framework_Fd, QStringLiteral("Running"));
    QRV_Framework_Privileged_Main();
    return 1;
}
