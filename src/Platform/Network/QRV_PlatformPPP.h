// A PPP connection of an installed PPP service (QRV_PlatformNetwork::installPPPService): started and
// stopped by the connect thread, which hears of every change of its status through a callback.
//
// Status and phase use the values of the system configuration the program was conceived for, so that
// the connect thread can read them as they are: status -1 invalid, 0 disconnected, 1 connecting,
// 2 connected, 3 disconnecting; the PPP phase of the extended status ("PPP" → "Status") 0 idle,
// 1 initializing, 2 connecting the link, 4 negotiating the link, 5 authenticating, 7 negotiating the
// network, 8 running, 9 terminating, 10 disconnecting the link. The extended status also holds
// "PPP" → "LastCause" (pppd's exit status, below) once a connection has ended, and "IPv4" →
// "Addresses" (our own addresses) while it is up. Statistics are {"PPP": {"BytesIn", "BytesOut"}}.
//
// Callbacks come through the Qt event loop of the thread that made the connection (which must run one),
// never from inside start() or stop(), and never after the connection object is gone.
//
// Backends:
//   linux  the privileged service runs pppd on the service's peer file (QRV_PlatformPPPLinux_Arguments)
//          with the project's pppd plugin, which writes the phase, the IPv4 configuration and the exit
//          status to the run's report file; the connection reads that file once a second (a run whose
//          pppd process is gone is over, exit line or not) and counts bytes from
//          /sys/class/net/<interface>/statistics.
//   sim    the connection itself speaks a scripted stand-in for PPP (QRV_SimPPPFrame) on the service's
//          pseudo-terminal, so the modem simulator's peer at the other end of the coupled modem port can
//          take it through the phases, refuse the authentication, stay silent or drop the link.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace QRV_PPP {
enum Status : int { Invalid = -1, Disconnected = 0, Connecting = 1, Connected = 2, Disconnecting = 3 };
enum Phase : int {
    PhaseIdle = 0,
    PhaseInitialize = 1,
    PhaseConnectLink = 2,
    PhaseEstablish = 4,
    PhaseAuthenticate = 5,
    PhaseNetwork = 7,
    PhaseRunning = 8,
    PhaseTerminate = 9,
    PhaseDisconnectLink = 10,
};
// pppd's exit statuses, the "LastCause" of an ended connection.
enum Cause : int {
    CauseOK = 0,
    CauseFatalError = 1,
    CauseUserRequest = 5,
    CauseOpenFailed = 7,
    CauseNegotiationFailed = 10,
    CausePeerDead = 15,
    CauseHangup = 16,
    CauseAuthToPeerFailed = 19,
};
} // namespace QRV_PPP

class QRV_PlatformPPPConnection {
public:
    using StatusCallback = std::function<void(int status)>;
    virtual ~QRV_PlatformPPPConnection();

    // Starts the connection; NO (with the reason) when it cannot be started at all. The outcome comes
    // through the callback.
    virtual bool start(QString* error = nullptr) = 0;
    // Ends it, also when it is still being made; NO when there was nothing to stop that could be stopped.
    virtual bool stop(QString* error = nullptr) = 0;
    virtual int status() const = 0;
    virtual QVariantMap extendedStatus() const = 0;
    // Absent while the connection has given no counts yet.
    virtual std::optional<QVariantMap> statistics() const = 0;
};

// --- The sim backend's stand-in for PPP ---------------------------------------------------------------
// Frames are words between two "~" (no "~", "+" or control characters inside, so the modem's escape
// sequence and line discipline never see them): "LCP ConfReq", "LCP ConfAck", "PAP AuthReq <user>",
// "PAP AuthAck", "PAP AuthNak", "IPCP ConfReq", "IPCP ConfAck <local> <remote> [<dns> ...]",
// "IP <payload>", "LCP TermReq", "LCP TermAck". Bytes between frames are ignored.
namespace QRV_SimPPPFrame {
QByteArray encode(const QByteArrayList& words);
// Takes the complete frames off the front of the buffer (what follows the last complete frame stays);
// a buffer that grows beyond 64 KiB without a frame is dropped.
QList<QByteArrayList> take(QByteArray& buffer);
} // namespace QRV_SimPPPFrame

// --- The linux backend's pieces -----------------------------------------------------------------------
// A process as the kernel knows it: its ID and its start time (clock ticks since boot, field 22 of
// /proc/<pid>/stat), so that an ID the kernel has given to another process since is not taken for it.
struct QRV_PlatformProcess {
    qint64 pid = 0;
    quint64 startTime = 0;
    bool operator==(const QRV_PlatformProcess& other) const = default;
};
// The running process of that ID (absent when there is none, or only what is left of an ended one).
std::optional<QRV_PlatformProcess> QRV_PlatformProcess_Find(qint64 pid);
// Whether that very process still runs. Where /proc hides other users' processes, a process of that ID
// that exists counts as running.
bool QRV_PlatformProcess_Runs(const QRV_PlatformProcess& process);

// The report file of one pppd run. The privileged service makes it anew for every pppd it starts, with
// the first line "pppd <pid> <start time>" naming that process; the project's pppd plugin appends one
// line a report: "phase <n>", "ip-up <interface> <local> <remote> [<dns1> [<dns2>]]", "ip-down",
// "exit <status>". Later lines override earlier ones.
struct QRV_PlatformPPPReport {
    std::optional<QRV_PlatformProcess> pppd; // absent: no run of ours (nothing to go by)
    int phase = QRV_PPP::PhaseIdle;
    bool up = false;
    QString interface;
    QStringList addresses;
    QStringList dns;
    QString remote;
    std::optional<int> exitStatus; // present once pppd has ended
    // Whether the report's pppd still runs; the reader sets it (a pppd that was killed writes no exit).
    bool pppdRuns = true;
    // Whether the run is over: its exit reported, its pppd gone, or no run of ours at all.
    bool ended() const;
    // The status the connect thread sees: connecting from the start of the run until pppd reports,
    // disconnected once it has ended.
    int status() const;
};
QRV_PlatformPPPReport QRV_PlatformPPP_ParseReport(const QByteArray& text);
// The report's first line for a pppd process.
QByteArray QRV_PlatformPPP_ReportHeader(const QRV_PlatformProcess& pppd);

// pppd's argument vector for a service (its peer file "/etc/ppp/peers/<name>") with the plugin and the
// report file: the password stays in the peer file, never on the command line.
QStringList QRV_PlatformPPPLinux_Arguments(const QString& serviceName, const QString& pluginPath,
                                           const QString& reportPath);
