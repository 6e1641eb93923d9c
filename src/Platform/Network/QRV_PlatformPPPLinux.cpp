// The linux backend's PPP connection: the privileged service starts and stops pppd ("Start PPP", "Stop
// PPP"); the project's pppd plugin reports to a file that only root writes and everyone may read (it holds
// no secret), which the connection reads once a second on QRV_Clock.
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetworkLinux.h"
#include "Platform/Network/QRV_PlatformPPP.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QObject>

#include <mutex>

namespace {

constexpr qint64 kReportPollMs = 1000;
// A report file never grows large (a handful of lines a connection); more is not one of ours.
constexpr qint64 kMaxReportBytes = 64 * 1024;

std::mutex g_requesterLock;
QRV_PlatformNetworkLinux::PrivilegedRequester g_requester;

QVariant request(const QVariantMap& command) {
    QRV_PlatformNetworkLinux::PrivilegedRequester requester;
    {
        std::lock_guard<std::mutex> guard(g_requesterLock);
        requester = g_requester;
    }
    return requester ? requester(command) : QVariant();
}

std::optional<qint64> counter(const QString& interface, const char* name) {
    if (!QRV_PlatformNetwork::isInterfaceName(interface)) return std::nullopt;
    QFile file(QRV_SystemPath(
        QStringLiteral("/sys/class/net/%1/statistics/%2").arg(interface, QLatin1String(name))));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const qint64 value = file.read(32).trimmed().toLongLong(&ok);
    return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

class LinuxPPPConnection final : public QObject, public QRV_PlatformPPPConnection {
public:
    LinuxPPPConnection(QString name, StatusCallback callback)
        : m_name(std::move(name)), m_callback(std::move(callback)), m_timer([this] { poll(); }) {
        // What an earlier pppd of the service left (still running, or its exit) is the starting state.
        read();
    }

    bool start(QString* error) override {
        const QVariant reply = request({{QStringLiteral("Command"), QStringLiteral("Start PPP")},
                                        {QStringLiteral("Connection Name"), m_name}});
        if (!QRV::toBool(reply.toMap().value(QStringLiteral("Started")))) {
            if (error) *error = QStringLiteral("the privileged service did not start pppd");
            return false;
        }
        m_started = true;
        m_timer.startIn(0);
        return true;
    }

    bool stop(QString* error) override {
        const QVariant reply = request({{QStringLiteral("Command"), QStringLiteral("Stop PPP")},
                                        {QStringLiteral("Connection Name"), m_name}});
        if (!QRV::toBool(reply.toMap().value(QStringLiteral("Stopped")))) {
            if (error) *error = QStringLiteral("no pppd of \"%1\" runs").arg(m_name);
            return false;
        }
        m_timer.startIn(0);
        return true;
    }

    // Read afresh: a caller may wait for an earlier pppd to end without running its event loop.
    int status() const override { return current().status(); }

    QVariantMap extendedStatus() const override {
        QVariantMap ppp{{QStringLiteral("Status"), QRV::number(m_report.phase)}};
        if (m_report.exitStatus) ppp.insert(QStringLiteral("LastCause"), QRV::number(*m_report.exitStatus));
        QVariantMap status{{QStringLiteral("PPP"), ppp}};
        if (m_report.up && !m_report.ended() && !m_report.addresses.isEmpty())
            status.insert(QStringLiteral("IPv4"),
                          QVariantMap{{QStringLiteral("Addresses"), QVariant(m_report.addresses)},
                                      {QStringLiteral("InterfaceName"), m_report.interface}});
        return status;
    }

    std::optional<QVariantMap> statistics() const override {
        if (!m_report.up) return std::nullopt;
        const auto in = counter(m_report.interface, "rx_bytes");
        const auto out = counter(m_report.interface, "tx_bytes");
        if (!in || !out) return std::nullopt;
        return QVariantMap{
            {QStringLiteral("PPP"), QVariantMap{{QStringLiteral("BytesIn"), QRV::number(*in)},
                                                {QStringLiteral("BytesOut"), QRV::number(*out)}}}};
    }

private:
    QRV_PlatformPPPReport readReport() const {
        QFile file(QRV_PlatformNetworkLinux::pppReportPath(m_name));
        if (!file.open(QIODevice::ReadOnly)) return QRV_PlatformPPPReport();
        return QRV_PlatformPPP_ParseReport(file.read(kMaxReportBytes));
    }

    QRV_PlatformPPPReport current() const {
        QRV_PlatformPPPReport report = readReport();
        // A pppd that was killed (or whose service ended with it) reports no exit: the run is over when
        // its process is gone.
        if (report.pppd && !report.exitStatus) {
            report.pppdRuns = QRV_PlatformProcess_Runs(*report.pppd);
            // Gone between the read and the check: the exit it wrote before it ended is there now.
            if (!report.pppdRuns) {
                const QRV_PlatformPPPReport again = readReport();
                if (again.pppd == report.pppd && again.exitStatus) return again;
            }
        }
        return report;
    }

    bool read() {
        const QRV_PlatformPPPReport report = current();
        const bool changed = report.status() != m_report.status() || report.phase != m_report.phase ||
                             report.up != m_report.up || report.exitStatus != m_report.exitStatus ||
                             report.pppd != m_report.pppd || report.ended() != m_report.ended();
        m_report = report;
        return changed;
    }

    void poll() {
        if (read() && m_callback) m_callback(m_report.status());
        // Watched while this connection was started and until its pppd has ended.
        if (m_started && !m_report.ended()) m_timer.startIn(kReportPollMs);
    }

    const QString m_name;
    StatusCallback m_callback;
    QRV_ClockTimer m_timer;
    QRV_PlatformPPPReport m_report;
    bool m_started = false;
};

} // namespace

void QRV_PlatformNetworkLinux::setPrivilegedRequester(PrivilegedRequester requester) {
    std::lock_guard<std::mutex> guard(g_requesterLock);
    g_requester = std::move(requester);
}

QString QRV_PlatformNetworkLinux::pppReportPath(const QString& name) {
    const QString identifier = QRV_Bundle::bundleIdentifier();
    if (!isServiceName(name) || identifier.isEmpty() || identifier.contains(QLatin1Char('/')) ||
        identifier.startsWith(QLatin1Char('.')))
        return QString();
    return QRV_SystemPath(QStringLiteral("/run/%1/PPP/%2.report").arg(identifier, name));
}

QString QRV_PlatformNetworkLinux::pppPluginPath() {
    return QRV_Bundle::resourcesPath() + QStringLiteral("/PPP/qrv-pppd.so");
}

std::unique_ptr<QRV_PlatformPPPConnection> QRV_PlatformNetworkLinux::createPPPConnection(
    const QString& name, QRV_PlatformPPPConnection::StatusCallback callback, QString* error) {
    // The peer file may sit in a folder only root reads; its record beside it is readable.
    const QString record = settingsPath(name);
    if (!isServiceName(name) || record.isEmpty() || !QFileInfo::exists(record)) {
        if (error) *error = QStringLiteral("no PPP service \"%1\"").arg(name);
        return nullptr;
    }
    return std::make_unique<LinuxPPPConnection>(name, std::move(callback));
}
