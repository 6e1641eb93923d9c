#include "Platform/Network/QRV_PlatformPPP.h"

#include <QtNetwork/QHostAddress>

namespace {
constexpr qsizetype kMaxUnframed = 64 * 1024;

bool isAddress(const QByteArray& text) {
    QHostAddress address;
    return address.setAddress(QString::fromLatin1(text)) &&
           address.protocol() == QAbstractSocket::IPv4Protocol;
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

int QRV_PlatformPPPReport::status() const {
    if (exitStatus) return QRV_PPP::Disconnected;
    if (up) return QRV_PPP::Connected;
    if (phase == QRV_PPP::PhaseTerminate || phase == QRV_PPP::PhaseDisconnectLink)
        return QRV_PPP::Disconnecting;
    if (phase == QRV_PPP::PhaseIdle) return QRV_PPP::Disconnected;
    return QRV_PPP::Connecting;
}

QRV_PlatformPPPReport QRV_PlatformPPP_ParseReport(const QByteArray& text) {
    QRV_PlatformPPPReport report;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArrayList words = raw.simplified().split(' ');
        const QByteArray& what = words.first();
        bool ok = false;
        if (what == "phase" && words.size() == 2) {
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
