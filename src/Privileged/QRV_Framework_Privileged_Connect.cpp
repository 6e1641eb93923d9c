#include "Privileged/QRV_Framework_Privileged_Connect.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_AtomicFile.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_RootControlledPath.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetwork.h"
#include "Platform/Network/QRV_PlatformNetworkLinux.h"
#include "Privileged/QRV_Framework_Privileged_Log.h"
#include "Privileged/QRV_Framework_Privileged_Names.h"
#include "Privileged/QRV_Framework_Settings_CreateProxyDict.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QHostAddress>

#include <map>
#include <mutex>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kConnect = QStringLiteral("Connect");
const QString kUninstall = QStringLiteral("Uninstall");
const QString kStartPPP = QStringLiteral("Start PPP");
const QString kStopPPP = QStringLiteral("Stop PPP");

// The pppd of each service this process started (one service, named after the bundle).
std::mutex g_pppLock;
std::map<QString, pid_t> g_pppd;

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
    return QRV_WriteFileAtomically(path, QRV_Framework_Privileged_Connect_ModemScript(), 0644);
}

void removeModemScript() {
    const QString path = modemScriptPath();
    QRV_Log(QRV_Log_Trace, "Removing modem script: %@", path);
    if (!path.isEmpty()) QFile::remove(path);
}

QVariant connect(const QVariantMap& request) {
    QRV_Log(QRV_Log_Calls, "%@", QRV_Framework_Privileged_LogValue(request));
    QRV_AssertObject(QRV::isString(request.value(QStringLiteral("Modem"))),
                     QRV_Framework_Privileged_LogValue(request));
    const QVariant dns = request.value(QStringLiteral("DNS"));
    QRV_AssertObject(QRV::isAbsent(dns) || QRV::isArray(dns), QRV_Framework_Privileged_LogValue(request));

    if (const auto why =
            QRV_Framework_Privileged_Connect_Check(request, QRV_Framework_Privileged_CurrentPeer())) {
        QRV_Log(QRV_Log_Error, "Refused \"Connect\": %@", *why);
        return QVariantMap();
    }
    const QString name = QRV_Framework_Privileged_BundleName();
    if (!QRV_PlatformNetwork::isServiceName(name)) {
        QRV_Log(QRV_Log_Error, "\"%@\" cannot name a network service", name);
        return QVariantMap();
    }
    QRV_Log(QRV_Log_Trace, "Connection Name: %@", name);
    const QVariantMap settings = QRV_Framework_Privileged_Connect_CreateSettings(request);
    QRV_Log(QRV_Log_Trace, "Settings: %@", QRV_Framework_Privileged_LogValue(settings));

    if (installConnection(name, settings, true) && installModemScript()) {
        std::lock_guard<std::mutex> guard(g_recordsLock);
        g_records.append(Record{request, name, settings});
        return QVariantMap{{QStringLiteral("Connection Name"), name}};
    }
    // Tear the service down again: a service without its script is of no use.
    if (!hasRecords()) removeModemScript();
    installConnection(name, settings, false);
    return QVariantMap();
}

QVariant uninstall() {
    QRV_Log(QRV_Log_Calls, "Uninstall");
    const QString name = QRV_Framework_Privileged_BundleName();
    if (QRV_PlatformNetwork::isServiceName(name)) installConnection(name, QVariantMap(), false);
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

// The service a PPP request may name: ours, with its peer file in place.
std::optional<QString> pppServiceOf(const QVariantMap& request) {
    const QString name = text(request, "Connection Name");
    if (name.isEmpty() || name != QRV_Framework_Privileged_BundleName() ||
        !QRV_PlatformNetwork::isServiceName(name))
        return std::nullopt;
    return name;
}

QVariant startPPP(const QVariantMap& request) {
    QRV_Log(QRV_Log_Calls, "%@", QRV_Framework_Privileged_LogValue(request));
    const QVariantMap started{{QStringLiteral("Started"), true}};
    const QVariantMap refused{{QStringLiteral("Started"), false}};
    const auto name = pppServiceOf(request);
    if (!name) {
        QRV_Log(QRV_Log_Error, "Refused \"Start PPP\": no such PPP service");
        return refused;
    }
    std::lock_guard<std::mutex> guard(g_pppLock);
    // Asked again while its pppd runs (the request may come twice): that pppd is the answer.
    if (const auto it = g_pppd.find(*name); it != g_pppd.end()) {
        if (isRunning(it->second)) return started;
        g_pppd.erase(it);
    }
    const QString pppd = QRV_SystemPath(QStringLiteral("/usr/sbin/pppd"));
    const QString plugin = QRV_PlatformNetworkLinux::pppPluginPath();
    const QString report = QRV_PlatformNetworkLinux::pppReportPath(*name);
    QString why;
    // Root runs nothing another user could have put in its way.
    for (const QString& path : {pppd, plugin}) {
        if (!QRV_IsRootControlled(path, &why)) {
            QRV_Log(QRV_Log_Error, "Refused \"Start PPP\": %@", why);
            return refused;
        }
    }
    if (!QFileInfo::exists(QRV_PlatformNetworkLinux::peerPath(*name)) || report.isEmpty() ||
        !QDir().mkpath(QFileInfo(report).absolutePath()) ||
        !QRV_IsRootControlled(QFileInfo(report).absolutePath(), &why)) {
        QRV_Log(QRV_Log_Error, "Refused \"Start PPP\": the service or its report folder is not in place %@",
                why);
        return refused;
    }
    QFile::remove(report);
    QByteArrayList arguments{QFile::encodeName(pppd)};
    for (const QString& argument : QRV_PlatformPPPLinux_Arguments(*name, plugin, report))
        arguments.append(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        QRV_Log(QRV_Log_Error, "Starting pppd failed: %s", strerror(errno));
        return refused;
    }
    if (pid == 0) {
        // A session of its own, so the service's signals are not pppd's; no descriptor of the service.
        ::setsid();
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        char* const environment[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
        ::execve(argv[0], argv.data(), environment);
        ::_exit(127);
    }
    g_pppd[*name] = pid;
    QRV_Log(QRV_Log_Milestone, "Started pppd %d for %@", int(pid), *name);
    return started;
}

QVariant stopPPP(const QVariantMap& request) {
    QRV_Log(QRV_Log_Calls, "%@", QRV_Framework_Privileged_LogValue(request));
    const auto name = pppServiceOf(request);
    std::lock_guard<std::mutex> guard(g_pppLock);
    const auto it = name ? g_pppd.find(*name) : g_pppd.end();
    if (it == g_pppd.end() || !isRunning(it->second)) {
        if (it != g_pppd.end()) g_pppd.erase(it);
        return QVariantMap{{QStringLiteral("Stopped"), false}};
    }
    // pppd ends the link (LCP terminate) and reports its exit through the plugin.
    ::kill(it->second, SIGTERM);
    return QVariantMap{{QStringLiteral("Stopped"), true}};
}

} // namespace

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_Connect {
namespace {

QVariant process(const QVariantMap& request) {
    const QVariant command = request.value(QStringLiteral("Command"));
    if (!QRV::isString(command)) return QVariant();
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
    if (!isPseudoTerminalOf(text(request, "Modem"), peer.uid, &why)) return why;
    for (const char* key : {"User", "Password", "Network"}) {
        const QVariant v = request.value(QLatin1String(key));
        if (QRV::isAbsent(v)) continue;
        if (!QRV::isString(v) || !isConfigurationText(v.toString()))
            return QStringLiteral("\"%1\" cannot be used in the PPP settings").arg(QLatin1String(key));
    }
    for (const QVariant& server : request.value(QStringLiteral("DNS")).toList()) {
        if (!QRV::isString(server) || !QHostAddress().setAddress(server.toString()))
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

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_Connect() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_Connect");
    c.commands = {kConnect, kUninstall, kStartPPP, kStopPPP};
    c.init = [] { return true; };
    c.process = QRV_Privileged_Connect::process;
    c.refusedReply = [](const QVariantMap&) { return QVariantMap(); };
    return c;
}
