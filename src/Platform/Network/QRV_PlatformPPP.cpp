#include "Platform/Network/QRV_PlatformPPP.h"

#include "Platform/Network/QRV_IPAddress.h"

#include <cerrno>
#include <limits>

#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
constexpr qsizetype kMaxUnframed = 64 * 1024;

bool isAddress(const QByteArray& text) {
    return QRV_IPAddress::fromString(QString::fromLatin1(text)).isIPv4();
}
} // namespace

QRV_PlatformPPPConnection::~QRV_PlatformPPPConnection() = default;

QByteArray QRV_SimPPPFrame::encode(const QByteArrayList& words) {
    QByteArray frame = "~" + words.join(' ') + "~";
    return frame;
}

QList<QByteArrayList> QRV_SimPPPFrame::take(QByteArray& buffer) {
    QList<QByteArrayList> frames;
    qsizetype consumed = 0;
    for (;;) {
        const qsizetype open = buffer.indexOf('~', consumed);
        if (open < 0) {
            consumed = buffer.size();
            break;
        }
        const qsizetype close = buffer.indexOf('~', open + 1);
        if (close < 0) {
            consumed = open;
            break;
        }
        const QByteArray body = buffer.mid(open + 1, close - open - 1);
        if (body.isEmpty()) {
            // "~~": the closing mark of nothing; the second one may open the next frame.
            consumed = close;
            continue;
        }
        frames.append(body.split(' '));
        consumed = close + 1;
    }
    buffer.remove(0, consumed);
    if (buffer.size() > kMaxUnframed) buffer.clear();
    return frames;
}

namespace {

enum class ProcessLookup { Found, Gone, Hidden };

// Reads /proc/<pid>/stat: the process with its start time, gone (a zombie, or what is left of one), or
// not to be read (no such process, or /proc mounted with hidepid keeps other users' processes from us).
ProcessLookup lookUpProcess(qint64 pid, QRV_PlatformProcess* process) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return ProcessLookup::Gone;
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // hidepid=2 answers "no such file" for a process it hides, hidepid=1 "not permitted".
    if (fd < 0) return ProcessLookup::Hidden;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0) return ProcessLookup::Gone;
    const QByteArray text(buffer, int(got));
    // The command name in parentheses may hold blanks and parentheses: the fields follow the last ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return ProcessLookup::Gone;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Field 3 is the state, field 22 the start time (the 1st and 20th after the command name).
    if (fields.size() < 20 || fields[0].isEmpty()) return ProcessLookup::Gone;
    const char state = fields[0][0];
    if (state == 'Z' || state == 'X' || state == 'x') return ProcessLookup::Gone;
    bool ok = false;
    const quint64 start = fields[19].toULongLong(&ok);
    if (!ok) return ProcessLookup::Gone;
    *process = QRV_PlatformProcess{pid, start};
    return ProcessLookup::Found;
}

} // namespace

std::optional<QRV_PlatformProcess> QRV_PlatformProcess_Find(qint64 pid) {
    QRV_PlatformProcess process;
    if (lookUpProcess(pid, &process) != ProcessLookup::Found) return std::nullopt;
    return process;
}

bool QRV_PlatformProcess_Runs(const QRV_PlatformProcess& expected) {
    QRV_PlatformProcess found;
    switch (lookUpProcess(expected.pid, &found)) {
    case ProcessLookup::Found:
        return found == expected;
    case ProcessLookup::Gone:
        return false;
    case ProcessLookup::Hidden:
        // Its start time cannot be read; a process of that ID that still exists counts.
        return ::kill(pid_t(expected.pid), 0) == 0 || errno == EPERM;
    }
    return false;
}

QByteArray QRV_PlatformPPP_ReportHeader(const QRV_PlatformProcess& pppd) {
    return "pppd " + QByteArray::number(pppd.pid) + ' ' + QByteArray::number(pppd.startTime) + '\n';
}

bool QRV_PlatformPPPReport::ended() const {
    return !pppd || exitStatus || !pppdRuns;
}

int QRV_PlatformPPPReport::status() const {
    if (ended()) return QRV_PPP::Disconnected;
    if (up) return QRV_PPP::Connected;
    // pppd reports its last phase (0) just before its exit: the run is over only with the exit line (which
    // carries the cause) or the end of the process.
    if (phase == QRV_PPP::PhaseTerminate || phase == QRV_PPP::PhaseDisconnectLink ||
        phase == QRV_PPP::PhaseIdle)
        return QRV_PPP::Disconnecting;
    return QRV_PPP::Connecting;
}

QRV_PlatformPPPReport QRV_PlatformPPP_ParseReport(const QByteArray& text) {
    QRV_PlatformPPPReport report;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArrayList words = raw.simplified().split(' ');
        const QByteArray& what = words.first();
        bool ok = false;
        if (what == "pppd" && words.size() == 3) {
            // Only the first line names the run; a second one is no report of the plugin's.
            bool startOK = false;
            const qint64 pid = words[1].toLongLong(&ok);
            const quint64 start = words[2].toULongLong(&startOK);
            if (ok && startOK && pid > 0 && !report.pppd && report.phase == QRV_PPP::PhaseIdle) {
                report.pppd = QRV_PlatformProcess{pid, start};
                // pppd runs from here on, before its first phase is reported.
                report.phase = QRV_PPP::PhaseInitialize;
            }
        } else if (what == "phase" && words.size() == 2) {
            const int phase = words[1].toInt(&ok);
            if (ok && phase >= 0 && phase <= 12) report.phase = phase;
        } else if (what == "ip-up" && words.size() >= 4 && isAddress(words[2]) && isAddress(words[3])) {
            report.up = true;
            report.interface = QString::fromLatin1(words[1]);
            report.addresses = QStringList{QString::fromLatin1(words[2])};
            report.remote = QString::fromLatin1(words[3]);
            report.dns.clear();
            for (qsizetype i = 4; i < words.size(); ++i)
                if (isAddress(words[i]) && words[i] != "0.0.0.0")
                    report.dns.append(QString::fromLatin1(words[i]));
        } else if (what == "ip-down" && words.size() == 1) {
            report.up = false;
            report.addresses.clear();
        } else if (what == "exit" && words.size() == 2) {
            const int status = words[1].toInt(&ok);
            if (ok && status >= 0) {
                report.exitStatus = status;
                report.up = false;
                report.addresses.clear();
            }
        }
        // Anything else (a line cut short by a crash, a later version's report) is not ours to guess.
    }
    return report;
}

QStringList QRV_PlatformPPPLinux_Arguments(const QString& serviceName, const QString& pluginPath,
                                           const QString& reportPath) {
    // "call" reads the service's peer file (device, user, password, options); "nodetach" keeps pppd the
    // child of the service, which stops it with a signal; the plugin's option follows the plugin.
    return {QStringLiteral("call"),
            serviceName,
            QStringLiteral("nodetach"),
            QStringLiteral("plugin"),
            pluginPath,
            QStringLiteral("qrv-report"),
            reportPath};
}
