#include "Privileged/QRV_Framework_Privileged_Connect.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_AtomicFile.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_RootControlledPath.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_IPAddress.h"
#include "Platform/Network/QRV_PlatformNetwork.h"
#include "Platform/Network/QRV_PlatformNetworkLinux.h"
#include "Platform/Network/QRV_PlatformPPP.h"
#include "Platform/Security/QRV_Security.h"
#include "Privileged/QRV_Framework_Privileged_Log.h"
#include "Privileged/QRV_Framework_Privileged_Names.h"
#include "Privileged/QRV_Framework_Settings_CreateProxyDict.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <map>
#include <mutex>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kConnect = QStringLiteral("Connect");
const QString kUninstall = QStringLiteral("Uninstall");
const QString kStartPPP = QStringLiteral("Start PPP");
const QString kStopPPP = QStringLiteral("Stop PPP");

// What "Connect" set the service up for: the requesting user, the device and the peer file as it was
// written. pppd runs as root on whatever the system-wide peer file names, so "Start PPP" runs it only on
// that file, unchanged, for that user, on a device that is still theirs.
struct Binding {
    uid_t uid = uid_t(-1);
    QString device;
    QByteArray peerDigest; // SHA-256 of the peer file; empty when it could not be read back
};

// A pppd this process started. The service holds the pseudo-terminal open while pppd runs, so its number
// cannot be given to another user's terminal meanwhile.
struct RunningPPPD {
    QRV_PlatformProcess process;
    uid_t uid = uid_t(-1);
    int deviceFd = -1;
};

// One service a user, named after the bundle (below).
std::mutex g_pppLock;
std::map<QString, Binding> g_bindings;
std::map<QString, RunningPPPD> g_pppd;

// Every "Connect" that succeeded in this process: its request, the service identifier and its settings.
struct Record {
    QVariantMap params;
    QString connectionName;
    QVariantMap settings;
};
std::mutex g_recordsLock;
QList<Record> g_records;

bool hasRecords() {
    std::lock_guard<std::mutex> guard(g_recordsLock);
    return !g_records.isEmpty();
}

QVariant one() {
    return QRV::number(1);
}
QVariant zero() {
    return QRV::number(0);
}

// A text pppd reads as one word once quoted: no quotes, backslashes or control characters.
bool isConfigurationText(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > 255) return false;
    for (const char c : bytes)
        if (c == '"' || c == '\\' || (unsigned char)c < 0x20 || c == 0x7f) return false;
    return true;
}

// UNIX 98 pseudo-terminal slaves have majors 136 to 143.
bool isPseudoTerminalOf(const QString& path, uid_t uid, QString* why) {
    static const QRegularExpression form(QStringLiteral("^/dev/pts/[0-9]{1,7}$"));
    if (!form.match(path).hasMatch()) {
        *why = QStringLiteral("\"%1\" is no pseudo-terminal").arg(path);
        return false;
    }
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode) ||
        major(st.st_rdev) < 136 || major(st.st_rdev) > 143) {
        *why = QStringLiteral("\"%1\" is no pseudo-terminal").arg(path);
        return false;
    }
    if (uid == uid_t(-1) || st.st_uid != uid) {
        *why = QStringLiteral("\"%1\" does not belong to the requesting user").arg(path);
        return false;
    }
    return true;
}

QString text(const QVariantMap& request, const char* key) {
    const QVariant v = request.value(QLatin1String(key));
    return QRV::isString(v) ? v.toString() : QString();
}

QString modemScriptPath() {
    const QString identifier = QRV_Bundle::bundleIdentifier();
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) ||
        identifier.startsWith(QLatin1Char('.')))
        return QString();
    return QRV_PlatformNetwork::instance().modemScriptPath(identifier);
}

// The service of a user: root's has the bundle's own name, every other user's carries the user's number.
// pppd runs on whatever its peer file says, so one user's "Connect" must never rewrite the file another
// user's connection was set up with and starts from, in this service process or in another one.
QString serviceNameFor(uid_t uid) {
    const QString bundleName = QRV_Framework_Privileged_BundleName();
    return uid == 0 ? bundleName : bundleName + QStringLiteral("-%1").arg(qulonglong(uid));
}

// Whether the name is one of this application's services (whichever user's).
bool isServiceOfThisApplication(const QString& name) {
    const QString bundleName = QRV_Framework_Privileged_BundleName();
    if (!QRV_PlatformNetwork::isServiceName(name) || !name.startsWith(bundleName)) return false;
    if (name.size() == bundleName.size()) return true;
    static const QRegularExpression user(QStringLiteral("^-[1-9][0-9]{0,9}$"));
    return user.match(QStringView(name).mid(bundleName.size())).hasMatch();
}

// Install (YES) or remove (NO) the service.
bool installConnection(const QString& name, const QVariantMap& settings, bool install) {
    QRV_Log(QRV_Log_Calls, "InstallConnection: %s", install ? "YES" : "NO");
    QString error;
    auto& network = QRV_PlatformNetwork::instance();
    const bool ok =
        install ? network.installPPPService(name, settings, &error) : network.removePPPService(name, &error);
    if (ok)
        QRV_Log(QRV_Log_Milestone, "%s connection %@", install ? "Installed" : "Removed", name);
    else
        QRV_Log(install ? QRV_Log_Error : QRV_Log_Trace, "%s connection %@ failed: %@",
                install ? "Installing" : "Removing", name, error);
    return ok;
}

bool installModemScript() {
    // One script serves every connection of the process; it is written with the first.
    if (hasRecords()) return true;
    const QString path = modemScriptPath();
    QRV_Log(QRV_Log_Trace, "Installing modem script: %@", path);
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile::remove(path);
    QRV_RemoveStaleTemporaries(path); // copies of writes cut short
    return QRV_WriteFileAtomically(path, QRV_Framework_Privileged_Connect_ModemScript(), 0644);
}

void removeModemScript() {
    const QString path = modemScriptPath();
    QRV_Log(QRV_Log_Trace, "Removing modem script: %@", path);
    if (!path.isEmpty()) QFile::remove(path);
}

// The SHA-256 of the peer file as root finds it: a regular file of root's that nobody else may write,
// read without following a link; empty otherwise.
QByteArray peerFileDigest(const QString& name) {
    const int fd = ::open(QFile::encodeName(QRV_PlatformNetworkLinux::peerPath(name)).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return QByteArray();
    QByteArray digest;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0 &&
        st.st_size <= 64 * 1024) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(file.read(64 * 1024 + 1), QCryptographicHash::Sha256);
    }
    ::close(fd);
    return digest;
}

void bindService(const QString& name, const QVariantMap& settings) {
    Binding binding;
    binding.uid = QRV_Framework_Privileged_CurrentPeer().uid;
    binding.device =
        settings.value(QStringLiteral("Interface")).toMap().value(QStringLiteral("DeviceName")).toString();
    binding.peerDigest = peerFileDigest(name);
    std::lock_guard<std::mutex> guard(g_pppLock);
    g_bindings[name] = binding;
}

void unbindService(const QString& name) {
    std::lock_guard<std::mutex> guard(g_pppLock);
    g_bindings.erase(name);
}

QVariant connect(const QVariantMap& request) {
    QRV_Log(QRV_Log_Calls, "%@", QRV_Framework_Privileged_LogValue(request));

    if (const auto why =
            QRV_Framework_Privileged_Connect_Check(request, QRV_Framework_Privileged_CurrentPeer())) {
        QRV_Log(QRV_Log_Error, "Refused \"Connect\": %@", *why);
        return QVariantMap();
    }
    const QString name = serviceNameFor(QRV_Framework_Privileged_CurrentPeer().uid);
    if (!QRV_PlatformNetwork::isServiceName(name)) {
        QRV_Log(QRV_Log_Error, "\"%@\" cannot name a network service", name);
        return QVariantMap();
    }
    QRV_Log(QRV_Log_Trace, "Connection Name: %@", name);
    const QVariantMap settings = QRV_Framework_Privileged_Connect_CreateSettings(request);
    QRV_Log(QRV_Log_Trace, "Settings: %@", QRV_Framework_Privileged_LogValue(settings));

    if (installConnection(name, settings, true) && installModemScript()) {
        bindService(name, settings);
        std::lock_guard<std::mutex> guard(g_recordsLock);
        g_records.append(Record{request, name, settings});
        return QVariantMap{{QStringLiteral("Connection Name"), name}};
    }
    unbindService(name);
    // Tear the service down again: a service without its script is of no use.
    if (!hasRecords()) removeModemScript();
    installConnection(name, settings, false);
    return QVariantMap();
}

QVariant uninstall() {
    QRV_Log(QRV_Log_Calls, "Uninstall");
    // The requester's own service: another user's stays as it was set up.
    const QString name = serviceNameFor(QRV_Framework_Privileged_CurrentPeer().uid);
    if (QRV_PlatformNetwork::isServiceName(name)) {
        unbindService(name);
        installConnection(name, QVariantMap(), false);
    }
    removeModemScript();
    return QVariantMap();
}

// YES while the child runs; an ended one is reaped (and forgotten by the caller).
bool isRunning(pid_t pid) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    return got == 0;
}

// Forgets the pppd runs of this process that have ended, and lets go of their devices. Under g_pppLock.
void forgetEnded() {
    for (auto it = g_pppd.begin(); it != g_pppd.end();) {
        if (isRunning(pid_t(it->second.process.pid))) {
            ++it;
            continue;
        }
        if (it->second.deviceFd >= 0) ::close(it->second.deviceFd);
        it = g_pppd.erase(it);
    }
}

// The service a PPP request may name: one of this application's (whose it is, the binding tells).
std::optional<QString> pppServiceOf(const QVariantMap& request) {
    const QString name = text(request, "Connection Name");
    if (!isServiceOfThisApplication(name)) return std::nullopt;
    return name;
}

// The pppd the service's report names while that very process runs: one this process did not start (an
// earlier service process's, left when the application ended). The report is root's, in root's folder.
std::optional<QRV_PlatformProcess> reportedPPPD(const QString& name) {
    const QString path = QRV_PlatformNetworkLinux::pppReportPath(name);
    if (path.isEmpty() || !QFileInfo::exists(path) || !QRV_IsRootControlled(path)) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QRV_PlatformPPPReport report = QRV_PlatformPPP_ParseReport(file.read(64 * 1024));
    if (!report.pppd || report.exitStatus || !QRV_PlatformProcess_Runs(*report.pppd)) return std::nullopt;
    return report.pppd;
}

// Sends SIGTERM to that very process: through a process descriptor where the kernel has them, so that a
// process that ended meanwhile and whose ID went to another is never hit.
bool terminateProcess(const QRV_PlatformProcess& process) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(process.pid), 0));
    if (fd >= 0) {
        const bool same = QRV_PlatformProcess_Runs(process);
        const bool sent = same && ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) == 0;
        ::close(fd);
        return sent;
    }
    // Gone; otherwise the kernel or its filter offers no process descriptors.
    if (errno == ESRCH) return false;
#endif
    return QRV_PlatformProcess_Runs(process) && ::kill(pid_t(process.pid), SIGTERM) == 0;
}

// Opens the device for the requesting user: a pseudo-terminal slave that is theirs now (it may have
// been closed and given to someone else since "Connect"). -1 with the reason otherwise.
int openDeviceOf(const QString& path, uid_t uid, QString* why) {
    if (!isPseudoTerminalOf(path, uid, why)) return -1;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {
    }, named{};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || ::lstat(QFile::encodeName(path).constData(), &named) != 0 ||
        !S_ISCHR(opened.st_mode) || opened.st_rdev != named.st_rdev || opened.st_uid != uid) {
        if (fd >= 0) ::close(fd);
        *why = QStringLiteral("\"%1\" does not belong to the requesting user").arg(path);
        return -1;
    }
    return fd;
}

// Makes the report file of a run anew, naming its pppd in the first line.
bool writeReportHeader(const QString& path, const QRV_PlatformProcess& pppd) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const QByteArray header = QRV_PlatformPPP_ReportHeader(pppd);
    const bool ok = ::fchmod(fd, 0644) == 0 &&
                    ::write(fd, header.constData(), size_t(header.size())) == ssize_t(header.size());
    ::close(fd);
    return ok;
}

QVariant startPPP(const QVariantMap& request) {
    QRV_Log(QRV_Log_Calls, "%@", QRV_Framework_Privileged_LogValue(request));
    const QVariantMap started{{QStringLiteral("Started"), true}};
    const QVariantMap refused{{QStringLiteral("Started"), false}};
    const auto refuse = [&](const QString& why) {
        QRV_Log(QRV_Log_Error, "Refused \"Start PPP\": %@", why);
        return refused;
    };
    const auto name = pppServiceOf(request);
    if (!name) return refuse(QStringLiteral("no such PPP service"));
    const uid_t uid = QRV_Framework_Privileged_CurrentPeer().uid;
    std::lock_guard<std::mutex> guard(g_pppLock);
    forgetEnded();
    const auto binding = g_bindings.find(*name);
    if (binding == g_bindings.end() || binding->second.peerDigest.isEmpty())
        return refuse(QStringLiteral("the PPP service was not set up by this application"));
    if (binding->second.uid != uid)
        return refuse(QStringLiteral("the PPP service was set up for another user"));
    // Asked again while its pppd runs (the request may come twice): that pppd is the answer.
    if (const auto it = g_pppd.find(*name); it != g_pppd.end()) {
        if (it->second.uid == uid) return started;
        return refuse(QStringLiteral("pppd runs for another user"));
    }
    if (const auto earlier = reportedPPPD(*name))
        return refuse(QStringLiteral("pppd %1 of an earlier run still runs").arg(earlier->pid));

    const QString pppd = QRV_SystemPath(QStringLiteral("/usr/sbin/pppd"));
    const QString plugin = QRV_PlatformNetworkLinux::pppPluginPath();
    const QString report = QRV_PlatformNetworkLinux::pppReportPath(*name);
    QString why;
    // Root runs nothing another user could have put in its way.
    for (const QString& path : {pppd, plugin}) {
        if (!QRV_IsRootControlled(path, &why)) return refuse(why);
    }
    if (peerFileDigest(*name) != binding->second.peerDigest)
        return refuse(QStringLiteral("the PPP service was changed since it was set up"));
    if (report.isEmpty() || !QDir().mkpath(QFileInfo(report).absolutePath()) ||
        !QRV_IsRootControlled(QFileInfo(report).absolutePath(), &why))
        return refuse(QStringLiteral("the report folder is not in place %1").arg(why));
    const int device = openDeviceOf(binding->second.device, uid, &why);
    if (device < 0) return refuse(why);

    QByteArrayList arguments{QFile::encodeName(pppd)};
    for (const QString& argument : QRV_PlatformPPPLinux_Arguments(*name, plugin, report))
        arguments.append(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    QFile::remove(report);
    // The child waits for the go-ahead until its report names it, so no report line comes before. A
    // socket rather than a pipe: a child that is gone meanwhile must not end the service with SIGPIPE.
    int go[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go) != 0) {
        ::close(device);
        return refuse(QStringLiteral("no socket pair: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        QRV_Log(QRV_Log_Error, "Starting pppd failed: %s", strerror(errno));
        ::close(go[0]);
        ::close(go[1]);
        ::close(device);
        return refused;
    }
    if (pid == 0) {
        // A session of its own, so the service's signals are not pppd's; no descriptor of the service.
        ::setsid();
        ::close(go[1]);
        char token = 0;
        ssize_t got;
        while ((got = ::read(go[0], &token, 1)) < 0 && errno == EINTR) {
        }
        if (got != 1 || token != 'g') ::_exit(127);
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        char* const environment[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
        ::execve(argv[0], argv.data(), environment);
        ::_exit(127);
    }
    ::close(go[0]);
    const auto process = QRV_PlatformProcess_Find(pid);
    if (!process || !writeReportHeader(report, *process)) {
        QRV_Log(QRV_Log_Error, "Starting pppd failed: %@ cannot be written", report);
        ::close(go[1]);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(device);
        return refused;
    }
    const char token = 'g';
    const bool told = ::send(go[1], &token, 1, MSG_NOSIGNAL) == 1;
    ::close(go[1]);
    g_pppd[*name] = RunningPPPD{*process, uid, device};
    if (!told) QRV_Log(QRV_Log_Error, "pppd %d did not get its go-ahead", int(pid));
    QRV_Log(QRV_Log_Milestone, "Started pppd %d for %@", int(pid), *name);
    return started;
}

QVariant stopPPP(const QVariantMap& request) {
    QRV_Log(QRV_Log_Calls, "%@", QRV_Framework_Privileged_LogValue(request));
    const QVariantMap stopped{{QStringLiteral("Stopped"), true}};
    const QVariantMap notStopped{{QStringLiteral("Stopped"), false}};
    const auto name = pppServiceOf(request);
    if (!name) return notStopped;
    const QRV_Security::Subject& peer = QRV_Framework_Privileged_CurrentPeer();
    // Another user's pppd carries that user's connection: only its owner ends it, or the administrator.
    const auto mayStop = [&](std::optional<uid_t> owner, qint64 pid) {
        if (owner && *owner == peer.uid) return true;
        if (QRV_Security::authorize(QString::fromLatin1(QRV_Security::RightAdministrator), peer, true) ==
            QRV_Security::Answer::Granted)
            return true;
        QRV_Log(QRV_Log_Error, "Refused \"Stop PPP\" of pppd %d for user %u: %s", int(pid),
                unsigned(peer.uid), owner ? "it runs for another user" : "its user is not known");
        return false;
    };
    std::lock_guard<std::mutex> guard(g_pppLock);
    forgetEnded();
    // pppd ends the link (LCP terminate) and reports its exit through the plugin.
    if (const auto it = g_pppd.find(*name); it != g_pppd.end()) {
        if (!mayStop(it->second.uid, it->second.process.pid)) return notStopped;
        ::kill(pid_t(it->second.process.pid), SIGTERM);
        return stopped;
    }
    // One this process did not start holds the modem all the same, and every connection after it waits
    // for it to end. Whose it was is not known any more.
    if (const auto earlier = reportedPPPD(*name)) {
        if (!mayStop(std::nullopt, earlier->pid)) return notStopped;
        QRV_Log(QRV_Log_Milestone, "Stopping pppd %d of an earlier run of %@", int(earlier->pid), *name);
        if (terminateProcess(*earlier)) return stopped;
    }
    return notStopped;
}

} // namespace

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_Connect {
namespace {

QVariant process(const QVariantMap& request) {
    const QVariant command = request.value(QStringLiteral("Command"));
    if (!QRV::isString(command)) return QVariant();
    if (command.toString() == kConnect || command.toString() == kUninstall) {
        // The terminal of a pppd that ended by itself is let go here too, not only at the next start.
        std::lock_guard<std::mutex> guard(g_pppLock);
        forgetEnded();
    }
    if (command.toString() == kConnect) return connect(request);
    if (command.toString() == kUninstall) return uninstall();
    if (command.toString() == kStartPPP) return startPPP(request);
    if (command.toString() == kStopPPP) return stopPPP(request);
    return QVariant();
}

} // namespace
} // namespace QRV_Privileged_Connect

QString QRV_Framework_Privileged_Connect_LogfilePath() {
    return QRV_SystemPath(QStringLiteral("/var/log/Kelvaro-PPP-Log"));
}

std::optional<QString> QRV_Framework_Privileged_Connect_Check(const QVariantMap& request,
                                                              const QRV_Security::Subject& peer) {
    QString why;
    if (!QRV::isString(request.value(QStringLiteral("Modem")))) return QStringLiteral("\"Modem\" is no text");
    if (!isPseudoTerminalOf(text(request, "Modem"), peer.uid, &why)) return why;
    for (const char* key : {"User", "Password", "Network"}) {
        const QVariant v = request.value(QLatin1String(key));
        if (QRV::isAbsent(v)) continue;
        if (!QRV::isString(v) || !isConfigurationText(v.toString()))
            return QStringLiteral("\"%1\" cannot be used in the PPP settings").arg(QLatin1String(key));
    }
    const QVariant dns = request.value(QStringLiteral("DNS"));
    if (!QRV::isAbsent(dns) && !QRV::isArray(dns)) return QStringLiteral("\"DNS\" is no array");
    for (const QVariant& server : dns.toList()) {
        if (!QRV::isString(server) || !QRV_IPAddress::fromString(server.toString()).isValid())
            return QStringLiteral("DNS server %1 is no address").arg(QRV::description(server));
    }
    const QVariant proxy = request.value(QStringLiteral("HTTP Proxy"));
    const QVariant proxyFile = request.value(QStringLiteral("Proxy File"));
    if (!QRV::isAbsent(proxy) && !QRV::isString(proxy)) return QStringLiteral("\"HTTP Proxy\" is no text");
    if (QRV::isAbsent(proxy) && !QRV::isAbsent(proxyFile) &&
        (!QRV::isString(proxyFile) || !QRV_Framework_Settings_IsProxyFileURL(proxyFile.toString())))
        return QStringLiteral("\"Proxy File\" is no proxy configuration URL");
    const QVariantMap proxies = QRV_Framework_Settings_CreateProxyDict(request);
    if (proxies.contains(QStringLiteral("HTTPProxy")) &&
        !QRV_Framework_Settings_IsProxyHost(proxies.value(QStringLiteral("HTTPProxy")).toString()))
        return QStringLiteral("\"HTTP Proxy\" names no host");
    const QVariant auth = request.value(QStringLiteral("Force PAP/CHAP"));
    if (!QRV::isAbsent(auth)) {
        const qint64 value = QRV::toInt64(auth, -1);
        if (!QRV::isNumber(auth) || QRV::toDouble(auth) != double(value) || value < 0 || value > 2)
            return QStringLiteral("\"Force PAP/CHAP\" %1 is not 0, 1 or 2").arg(QRV::description(auth));
    }
    const QVariant idle = request.value(QStringLiteral("Idle Timeout"));
    if (!QRV::isAbsent(idle) &&
        (!QRV::isNumber(idle) || QRV::toDouble(idle) < 0 || QRV::toDouble(idle) > 1e9))
        return QStringLiteral("\"Idle Timeout\" %1 is no number of seconds").arg(QRV::description(idle));
    return std::nullopt;
}

QVariantMap QRV_Framework_Privileged_Connect_CreateSettings(const QVariantMap& request) {
    const QString bundleName = QRV_Framework_Privileged_BundleName();
    const bool hasIdleTimeout = QRV::isNumber(request.value(QStringLiteral("Idle Timeout")));
    const bool idleDisconnect = QRV::toBool(request.value(QStringLiteral("Idle Disconnect")));

    QVariantMap ppp{
        {QStringLiteral("UserDefinedName"), bundleName},
        {QStringLiteral("IdleReminder"), hasIdleTimeout && !idleDisconnect ? one() : zero()},
        {QStringLiteral("DisconnectOnIdle"), hasIdleTimeout && idleDisconnect ? one() : zero()},
        {QStringLiteral("CommRedialEnabled"), one()},
        {QStringLiteral("CommRedialCount"), one()},
        {QStringLiteral("CommRedialInterval"), QRV::number(5)},
        {QStringLiteral("DialOnDemand"), zero()},
        {QStringLiteral("DisconnectOnLogout"), one()},
        {QStringLiteral("CommUseTerminalScript"), zero()},
        {QStringLiteral("CommDisplayTerminalWindow"), zero()},
        {QStringLiteral("IPCPCompressionVJ"), one()},
        {QStringLiteral("LCPEchoEnabled"), zero()},
        {QStringLiteral("LCPEchoFailure"), QRV::number(4)},
        {QStringLiteral("LCPEchoInterval"), QRV::number(10)},
        {QStringLiteral("VerboseLogging"), one()},
        {QStringLiteral("Logfile"), QRV_Framework_Privileged_Connect_LogfilePath()},
    };
    if (hasIdleTimeout)
        ppp.insert(QStringLiteral("DisconnectOnIdleTimer"),
                   QRV::number(QRV::toInt64(request.value(QStringLiteral("Idle Timeout")))));
    // An empty text is no setting.
    if (!text(request, "User").isEmpty()) ppp.insert(QStringLiteral("AuthName"), text(request, "User"));
    if (!text(request, "Network").isEmpty())
        ppp.insert(QStringLiteral("CommRemoteAddress"), text(request, "Network"));
    if (!text(request, "Password").isEmpty())
        ppp.insert(QStringLiteral("AuthPassword"), text(request, "Password"));
    switch (QRV::toInt64(request.value(QStringLiteral("Force PAP/CHAP")))) {
    case 1:
        ppp.insert(QStringLiteral("AuthProtocol"), QVariantList{QStringLiteral("PAP")});
        break;
    case 2:
        ppp.insert(QStringLiteral("AuthProtocol"),
                   QVariantList{QStringLiteral("CHAP"), QStringLiteral("MSCHAP1"), QStringLiteral("MSCHAP2"),
                                QStringLiteral("EAP")});
        break;
    default:
        break;
    }

    QVariantMap settings{
        {QStringLiteral("UserDefinedName"), bundleName},
        {QStringLiteral("PPP"), ppp},
        {QStringLiteral("IPv4"),
         QVariantMap{{QStringLiteral("ConfigMethod"), QStringLiteral("PPP")},
                     {QStringLiteral("OverridePrimary"),
                      QRV::toBool(request.value(QStringLiteral("Override Primary"))) ? one() : zero()}}},
        {QStringLiteral("Modem"),
         QVariantMap{
             {QStringLiteral("ErrorCorrection"), one()},
             {QStringLiteral("Speaker"), one()},
             {QStringLiteral("DataCompression"), one()},
             {QStringLiteral("PulseDial"), zero()},
             {QStringLiteral("ConnectionScript"), QRV_Bundle::bundleIdentifier() + QStringLiteral(" Script")},
             {QStringLiteral("DialMode"), QStringLiteral("WaitForDialTone")}}},
        {QStringLiteral("Interface"), QVariantMap{{QStringLiteral("UserDefinedName"), bundleName},
                                                  {QStringLiteral("Type"), QStringLiteral("PPP")},
                                                  {QStringLiteral("SubType"), QStringLiteral("PPPSerial")},
                                                  {QStringLiteral("Hardware"), QStringLiteral("Modem")},
                                                  {QStringLiteral("DeviceName"), text(request, "Modem")}}},
        {QStringLiteral("Proxies"), QRV_Framework_Settings_CreateProxyDict(request)},
    };
    const QVariantList dns = request.value(QStringLiteral("DNS")).toList();
    if (!dns.isEmpty())
        settings.insert(QStringLiteral("DNS"), QVariantMap{{QStringLiteral("ServerAddresses"), dns}});
    return settings;
}

QByteArray QRV_Framework_Privileged_Connect_ModemScript() {
    // The connection code dials the modem itself before PPP starts; the script only lets PPP go ahead.
    const QByteArrayList lines{
        "! Modem script of the dial-up service of " + QRV_Framework_Privileged_BundleName().toUtf8(),
        QByteArrayLiteral("! The modem is dialled before PPP starts; originating and hanging up do nothing."),
        QByteArray(),
        QByteArrayLiteral("@ORIGINATE"),
        QByteArrayLiteral("exit 0"),
        QByteArray(),
        QByteArrayLiteral("@HANGUP"),
        QByteArrayLiteral("exit 0"),
        QByteArray(),
        QByteArrayLiteral("@ANSWER"),
        QByteArrayLiteral("exit -6000"),
    };
    QByteArray script;
    for (const QByteArray& line : lines)
        script += line + '\r';
    return script;
}

int QRV_Framework_Privileged_Connect_RecordCount() {
    std::lock_guard<std::mutex> guard(g_recordsLock);
    return int(g_records.size());
}

// Copies that writes of the service's peer file and its record left behind when a service was killed
// halfway (the modem script's go when it is next written).
static bool removeLeftoverCopies() {
    const QString bundleName = QRV_Framework_Privileged_BundleName();
    if (!QRV_PlatformNetwork::isServiceName(bundleName)) return true;
    // Every user's service: the peer files present name them.
    QStringList names{bundleName};
    const QDir peers(QFileInfo(QRV_PlatformNetworkLinux::peerPath(bundleName)).absolutePath());
    for (const QString& entry : peers.entryList({bundleName + QStringLiteral("-*")}, QDir::Files))
        if (isServiceOfThisApplication(entry)) names.append(entry);
    for (const QString& name : names) {
        QRV_RemoveStaleTemporaries(QRV_PlatformNetworkLinux::peerPath(name));
        const QString record = QRV_PlatformNetworkLinux::settingsPath(name);
        if (!record.isEmpty()) QRV_RemoveStaleTemporaries(record);
    }
    return true;
}

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_Connect() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_Connect");
    c.commands = {kConnect, kUninstall, kStartPPP, kStopPPP};
    c.init = removeLeftoverCopies;
    c.process = QRV_Privileged_Connect::process;
    c.refusedReply = [](const QVariantMap&) { return QVariantMap(); };
    return c;
}
