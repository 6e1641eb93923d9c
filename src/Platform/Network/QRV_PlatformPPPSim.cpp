// The sim backend's PPP connection: plays pppd's part on the service's pseudo-terminal with the framed
// stand-in of QRV_PlatformPPP.h. Each step waits at most kAnswerMs of QRV_Clock for the peer, so a silent
// peer ends the attempt the way pppd's negotiation gives up, and a test drives that by hand.
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetworkSim.h"
#include "Platform/Network/QRV_PlatformPPP.h"

#include <QtCore/QFile>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr qint64 kAnswerMs = 10000;
// How long a TermReq waits for the peer's answer before the line is closed without one.
constexpr qint64 kTerminateMs = 3000;

// A text as one frame word: what could end the word or the frame, or start the modem's escape, becomes
// "_".
QByteArray frameWord(const QString& text) {
    QByteArray word = text.toUtf8();
    // UTF-8 bytes above 0x7f stay as they are; without the cast a signed char would make them
    // negative and so below 0x20. "a b+c" becomes "a_b_c", and an empty text becomes "-" so that
    // the frame still has a word in its place.
    for (char& c : word)
        if (c == '~' || c == '+' || c == ' ' || (unsigned char)c < 0x20 || c == 0x7f) c = '_';
    return word.isEmpty() ? QByteArray("-") : word;
}

// Keeps two states. m_status and m_phase change at once and steer the protocol; m_delivered
// follows through the event loop and is what the owner reads. start() opens the line and sends the
// first request, readable() feeds the peer's frames to handle(), m_timer covers a silent peer, and
// every end of an opened line except destruction goes through finish().
class SimPPPConnection final : public QObject, public QRV_PlatformPPPConnection {
public:
    SimPPPConnection(QString device, QString user, StatusCallback callback)
        : m_device(std::move(device)), m_user(std::move(user)), m_callback(std::move(callback)),
          m_timer([this] { timedOut(); }) {}

    // Gives no last status: queued snapshots are addressed to this object, and Qt discards them
    // with it.
    ~SimPPPConnection() override { closeDevice(); }

    bool start(QString* error) override {
        if (m_status != QRV_PPP::Disconnected) return true; // already under way
        // O_NONBLOCK is what lets readable() read until EAGAIN; a blocking read after the last
        // byte would stall the event loop. O_NOCTTY keeps the pseudo-terminal from becoming the
        // process's controlling terminal.
        const int fd =
            ::open(QFile::encodeName(m_device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(m_device, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        // Raw mode, because frames carry no newline: a line-buffered terminal would hold them
        // back, and echo would send the peer's own bytes back to it.
        termios tio{};
        if (::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
        m_fd = fd;
        // Stays set after the connection ends, so its final counts remain readable until the next
        // start() zeroes them.
        m_counted = true;
        m_bytesIn = m_bytesOut = 0;
        m_buffer.clear();
        m_lastCause.reset();
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { readable(); });
        // Each setState() queues its own snapshot, so the owner is called three times with status
        // 1, for the phases 1, 2 and 4.
        setState(QRV_PPP::Connecting, QRV_PPP::PhaseInitialize);
        setState(QRV_PPP::Connecting, QRV_PPP::PhaseConnectLink);
        send({"LCP", "ConfReq"});
        setState(QRV_PPP::Connecting, QRV_PPP::PhaseEstablish);
        m_timer.startIn(kAnswerMs);
        return true;
    }

    bool stop(QString* error) override {
        if (m_status == QRV_PPP::Disconnected || m_fd < 0) {
            if (error) *error = QStringLiteral("not connected");
            return false;
        }
        // The first reason stands: a stop() while fail() is already saying goodbye keeps that
        // failure's cause and its running timer.
        if (m_status == QRV_PPP::Disconnecting) return true;
        m_stopCause = QRV_PPP::CauseUserRequest;
        setState(QRV_PPP::Disconnecting, QRV_PPP::PhaseTerminate);
        send({"LCP", "TermReq"});
        m_timer.startIn(kTerminateMs);
        return true;
    }

    // The delivered status, not m_status: right after start() this still answers 0, and it turns 1
    // when the first queued snapshot arrives.
    int status() const override { return m_delivered.status; }

    QVariantMap extendedStatus() const override {
        QVariantMap ppp{{QStringLiteral("Status"), QRV::number(m_delivered.phase)}};
        if (m_delivered.lastCause)
            ppp.insert(QStringLiteral("LastCause"), QRV::number(*m_delivered.lastCause));
        QVariantMap status{{QStringLiteral("PPP"), ppp}};
        if (!m_delivered.addresses.isEmpty())
            status.insert(QStringLiteral("IPv4"),
                          QVariantMap{{QStringLiteral("Addresses"), QVariant(m_delivered.addresses)}});
        return status;
    }

    std::optional<QVariantMap> statistics() const override {
        if (!m_counted) return std::nullopt;
        return QVariantMap{
            {QStringLiteral("PPP"), QVariantMap{{QStringLiteral("BytesIn"), QRV::number(m_bytesIn)},
                                                {QStringLiteral("BytesOut"), QRV::number(m_bytesOut)}}}};
    }

private:
    struct Snapshot {
        int status = QRV_PPP::Disconnected;
        int phase = QRV_PPP::PhaseIdle;
        std::optional<int> lastCause;
        QStringList addresses;
    };

    // The snapshot copies m_lastCause and m_addresses here, so callers must set or clear both
    // before they call this.
    void setState(int status, int phase) {
        m_status = status;
        m_phase = phase;
        Snapshot snapshot{status, phase, m_lastCause, m_addresses};
        // Through the event loop: the owner hears of a change only after the call that made it returned,
        // and in the order the changes happened.
        QMetaObject::invokeMethod(
            this,
            [this, snapshot] {
                // Stored before the callback runs, so that status() and extendedStatus() called
                // from inside it agree with the status it was given.
                m_delivered = snapshot;
                if (m_callback) m_callback(snapshot.status);
            },
            Qt::QueuedConnection);
    }

    // Loops because write() may take only part of a frame; m_bytesOut counts the bytes really
    // written, also those of a frame that was cut short.
    void send(const QByteArrayList& words) {
        if (m_fd < 0) return;
        const QByteArray frame = QRV_SimPPPFrame::encode(words);
        qsizetype done = 0;
        while (done < frame.size()) {
            const ssize_t n = ::write(m_fd, frame.constData() + done, size_t(frame.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break; // a pseudo-terminal that does not take a few bytes has no reader left
            done += n;
        }
        m_bytesOut += done;
    }

    void readable() {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                m_bytesIn += n;
                m_buffer.append(buf, n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
            // End of file or EIO: the line is gone.
            finish(QRV_PPP::CauseHangup);
            return;
        }
        // A frame split over two reads is handled once it is whole: "~LCP Conf" stays in m_buffer
        // until "Ack~" arrives.
        for (const QByteArrayList& frame : QRV_SimPPPFrame::take(m_buffer)) {
            handle(frame);
            // handle() may have ended the connection; the frames left over belong to a line that
            // is already closed.
            if (m_fd < 0) return;
        }
    }

    // An answer counts only in the phase that waits for it, so a repeated "LCP ConfAck" after
    // phase 4 changes nothing. value() gives an empty word for a missing one, so a frame that is
    // too short matches no branch.
    void handle(const QByteArrayList& frame) {
        const QByteArray protocol = frame.value(0);
        const QByteArray code = frame.value(1);
        if (protocol == "LCP" && code == "TermReq") {
            // Acknowledged first, since finish() closes the descriptor. The cause is ours if we
            // were already ending the link, otherwise 16 for a peer that hung up.
            send({"LCP", "TermAck"});
            finish(m_status == QRV_PPP::Disconnecting ? m_stopCause : QRV_PPP::CauseHangup);
        } else if (protocol == "LCP" && code == "TermAck") {
            if (m_status == QRV_PPP::Disconnecting) finish(m_stopCause);
        } else if (protocol == "LCP" && code == "ConfReq") {
            // The peer's own request is answered in any phase and moves neither our phase nor the
            // timer.
            send({"LCP", "ConfAck"});
        } else if (protocol == "LCP" && code == "ConfAck" && m_phase == QRV_PPP::PhaseEstablish) {
            setState(QRV_PPP::Connecting, QRV_PPP::PhaseAuthenticate);
            send({"PAP", "AuthReq", frameWord(m_user)});
            m_timer.startIn(kAnswerMs);
        } else if (protocol == "PAP" && code == "AuthAck" && m_phase == QRV_PPP::PhaseAuthenticate) {
            setState(QRV_PPP::Connecting, QRV_PPP::PhaseNetwork);
            send({"IPCP", "ConfReq"});
            m_timer.startIn(kAnswerMs);
        } else if (protocol == "PAP" && code == "AuthNak" && m_phase == QRV_PPP::PhaseAuthenticate) {
            fail(QRV_PPP::CauseAuthToPeerFailed);
        } else if (protocol == "IPCP" && code == "ConfAck" && m_phase == QRV_PPP::PhaseNetwork &&
                   frame.size() >= 4) {
            // The fourth word, the remote address, must be there although only the local one is
            // kept; without it the frame is ignored and the step runs on towards its timeout. Once
            // connected, no timer runs.
            m_timer.stop();
            m_addresses = QStringList{QString::fromLatin1(frame[2])};
            setState(QRV_PPP::Connected, QRV_PPP::PhaseRunning);
        }
        // "IP" frames are traffic: counted, nothing more.
    }

    // pppd gives up: it says goodbye to the peer and ends once the peer acknowledged (or did not in
    // time), so the modem learns that the link is over before the line closes.
    void fail(int cause) {
        // Kept until finish(), which may come from a TermAck, the peer's TermReq or the timeout. A
        // refused login sets 19 here and reports it as LastCause after the goodbye.
        m_stopCause = cause;
        setState(QRV_PPP::Disconnecting, QRV_PPP::PhaseTerminate);
        send({"LCP", "TermReq"});
        m_timer.startIn(kTerminateMs);
    }

    // Serves both waits. A peer that never answers the first request gets a TermReq after 10000
    // ms, and the connection ends 3000 ms later, at 13000 ms, with cause 10.
    void timedOut() {
        if (m_status == QRV_PPP::Disconnecting)
            finish(m_stopCause);
        else if (m_status == QRV_PPP::Connecting)
            fail(QRV_PPP::CauseNegotiationFailed);
    }

    void finish(int cause) {
        closeDevice();
        m_lastCause = cause;
        m_addresses.clear();
        setState(QRV_PPP::Disconnected, QRV_PPP::PhaseIdle);
    }

    // May run again on a closed line, as it does when the destructor follows finish(). The
    // notifier goes before the descriptor is closed, because the system may give that number to
    // another file; m_fd at -1 tells send(), stop() and readable() that the line is gone.
    void closeDevice() {
        m_timer.stop();
        if (m_notifier) {
            m_notifier->setEnabled(false);
            delete m_notifier;
            m_notifier = nullptr;
        }
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    const QString m_device;
    const QString m_user;
    StatusCallback m_callback;
    QRV_ClockTimer m_timer;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_buffer;
    int m_status = QRV_PPP::Disconnected;
    int m_phase = QRV_PPP::PhaseIdle;
    int m_stopCause = QRV_PPP::CauseUserRequest;
    std::optional<int> m_lastCause;
    QStringList m_addresses;
    bool m_counted = false;
    qint64 m_bytesIn = 0;
    qint64 m_bytesOut = 0;
    Snapshot m_delivered;
};

} // namespace

std::unique_ptr<QRV_PlatformPPPConnection> QRV_PlatformNetworkSim::createPPPConnection(
    const QString& name, QRV_PlatformPPPConnection::StatusCallback callback, QString* error) {
    // Only the settings are checked here; the device is first opened by start(), which reports a
    // failure to open it.
    const std::optional<QVariantMap> service = pppService(name);
    if (!service) {
        if (error) *error = QStringLiteral("no PPP service \"%1\"").arg(name);
        return nullptr;
    }
    const QString device =
        service->value(QStringLiteral("Interface")).toMap().value(QStringLiteral("DeviceName")).toString();
    // A missing "Interface" or "DeviceName" reads as an empty string and is refused here too.
    if (!device.startsWith(QLatin1String("/dev/"))) {
        if (error) *error = QStringLiteral("the PPP service \"%1\" has no device").arg(name);
        return nullptr;
    }
    const QString user =
        service->value(QStringLiteral("PPP")).toMap().value(QStringLiteral("AuthName")).toString();
    return std::make_unique<SimPPPConnection>(device, user, std::move(callback));
}
