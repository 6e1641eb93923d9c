/*
 * Plays a modem on one pseudo-terminal per port. One serving thread polls the master sides,
 * collects bytes in a port's inbox, and pump() consumes them according to the port's mode:
 * Command, Prompt, Busy or Data. Complete lines go to the interpreter, whose outcome deliver()
 * frames into the port's outbox, which pump() then writes to the line. The control methods run on
 * the caller's thread and share ports, state and log with the serving thread under m_mutex; those
 * that need it to act at once wake it through a pipe. start() must succeed before slavePath()
 * names a line a client can open.
 */
#include "support/ModemSimulator.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Bounds that keep a client which never reads, or sends endless bytes, from growing the simulator.
constexpr qsizetype kMaxLine = 4096;
// Text beyond this is discarded, but Ctrl-Z or Esc still ends the prompt.
constexpr qsizetype kMaxPromptText = 4096;
// A block that would pass this limit is dropped whole, so an answer is never cut in the middle.
constexpr qsizetype kMaxOutbox = 4 * 1024 * 1024;
// Applies separately to a port's data log and its raw byte log. A chunk that does not fit is left
// out of the log but still processed.
constexpr qsizetype kMaxDataLog = 4 * 1024 * 1024;
constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;

// Returns -1 for a result without a numeric form, such as "+CME ERROR: 10"; frameResult() then
// sends the text itself. CONNECT is matched by prefix, so "CONNECT 115200" also gives 1.
int numericResult(const QByteArray& result) {
    if (result == "OK") return 0;
    if (result.startsWith("CONNECT")) return 1;
    if (result == "RING") return 2;
    if (result == "NO CARRIER") return 3;
    if (result == "ERROR") return 4;
    if (result == "NO DIALTONE") return 6;
    if (result == "BUSY") return 7;
    if (result == "NO ANSWER") return 8;
    return -1;
}

} // namespace

// At least one port exists even when the scenario asks for 0 or fewer, because resolvePort()
// clamps to the range 0 to portCount() - 1. No descriptor is opened before start().
ModemSimulator::ModemSimulator(const ModemScenario& scenario)
    : m_scenario(scenario), m_state(scenario), m_interpreter(&m_state, scenario) {
    m_ports.resize(std::max(1, scenario.ports));
    for (Port& p : m_ports)
        m_interpreter.resetPort(p.context);
}

// Destroying a std::thread that is still joinable terminates the program, so the serving thread is
// joined first.
ModemSimulator::~ModemSimulator() {
    stop();
}

bool ModemSimulator::start(QString* error) {
    // The message is built before anything is closed, because close() may overwrite errno. Ports
    // opened before the failing one are closed too, so a failed start() leaves no pseudo-terminal
    // open.
    auto fail = [&](const char* what) {
        if (error)
            *error =
                QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
        for (Port& p : m_ports) {
            if (p.master >= 0) ::close(p.master);
            if (p.slaveHold >= 0) ::close(p.slaveHold);
            p.master = p.slaveHold = -1;
        }
        return false;
    };
    // A second call while the thread runs changes nothing and reports success.
    if (m_thread.joinable()) return true;
    for (Port& p : m_ports) {
        p.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (p.master < 0) return fail("posix_openpt");
        if (::grantpt(p.master) < 0 || ::unlockpt(p.master) < 0) return fail("grantpt/unlockpt");
        char name[128];
        if (::ptsname_r(p.master, name, sizeof name) != 0) return fail("ptsname");
        p.slavePath = QString::fromLocal8Bit(name);
        // Holding the slave side open keeps the master from reporting a hang-up before the first
        // client arrives. run() lets go of it when the first bytes come in.
        p.slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (p.slaveHold < 0) return fail("open slave");
        // A raw line: no echo by the line discipline (the modem echoes), no CR/LF translation.
        termios t{};
        if (::tcgetattr(p.slaveHold, &t) < 0) return fail("tcgetattr");
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B115200);
        ::cfsetospeed(&t, B115200);
        // The settings belong to the terminal, not to this descriptor, so a client that opens the
        // path later finds the line raw.
        if (::tcsetattr(p.slaveHold, TCSANOW, &t) < 0) return fail("tcsetattr");
        ::fcntl(p.master, F_SETFL, ::fcntl(p.master, F_GETFL) | O_NONBLOCK);
    }
    // Both ends are non-blocking: run() reads until the pipe is empty, and wake() must not stall
    // its caller when the pipe is full.
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) < 0) return fail("pipe");
    m_stopping = false;
    // Started last, when the ports and the wake pipe are ready for run().
    m_thread = std::thread([this] { run(); });
    return true;
}

// The flag is set before the wake-up so that the thread sees it when poll() returns. Descriptors
// are closed only after the join, since the thread uses them until it ends. Without a running
// thread the call does nothing.
void ModemSimulator::stop() {
    if (!m_thread.joinable()) return;
    m_stopping = true;
    wake();
    m_thread.join();
    for (Port& p : m_ports) {
        ::close(p.master);
        if (p.slaveHold >= 0) ::close(p.slaveHold);
        p.master = p.slaveHold = -1;
    }
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    m_wakePipe[0] = m_wakePipe[1] = -1;
}

QString ModemSimulator::slavePath(int port) const {
    if (port < 0 || port >= portCount()) return QString();
    return m_ports[port].slavePath;
}

// The result of the write can be ignored: if the pipe is full, a wake-up is already waiting. After
// stop() the descriptor is -1 and the call does nothing.
void ModemSimulator::wake() {
    if (m_wakePipe[1] < 0) return;
    const char c = 'w';
    [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &c, 1);
}

// A negative or unknown port means the port for unsolicited results, itself clamped: with two
// ports and urcPort 5 the answer is port 1.
int ModemSimulator::resolvePort(int port) const {
    if (port >= 0 && port < portCount()) return port;
    return std::clamp(m_scenario.urcPort, 0, portCount() - 1);
}

// --- The serving thread ------------------------------------------------------------------------------

void ModemSimulator::run() {
    // fds[i] belongs to m_ports[i]; the extra last entry is the wake pipe.
    std::vector<pollfd> fds(m_ports.size() + 1);
    while (!m_stopping) {
        // -1 waits without limit. Each port that has something due lowers the timeout, so the
        // earliest deadline decides.
        int timeout = -1;
        {
            // Held only while the poll set is built. Waiting in poll() with the lock would block
            // the control methods until some client spoke.
            std::lock_guard lock(m_mutex);
            const auto now = std::chrono::steady_clock::now();
            for (size_t i = 0; i < m_ports.size(); ++i) {
                Port& p = m_ports[i];
                if (p.slaveHold < 0 && p.hungUp) {
                    // The line could not be held again (a client had made it exclusive): look again
                    // now and then, and serve it as soon as a client holds it once more.
                    p.slaveHold =
                        ::open(p.slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                    // No events are requested because poll() reports POLLHUP regardless. Its
                    // absence means that a client has the line open again.
                    pollfd probe{p.master, 0, 0};
                    if (p.slaveHold >= 0 || (::poll(&probe, 1, 0) >= 0 && !(probe.revents & POLLHUP)))
                        p.hungUp = false;
                }
                if (p.hungUp) {
                    // poll() skips a negative descriptor. Without this the lasting hang-up would
                    // make it return immediately each time; instead the line is looked at again
                    // after at most 100 ms.
                    fds[i] = {-1, 0, 0};
                    timeout = timeout < 0 ? 100 : std::min(timeout, 100);
                    continue;
                }
                // POLLOUT is requested only while output waits; an idle line is nearly always
                // writable and would keep the loop spinning.
                fds[i] = {p.master, short(POLLIN | (p.outbox.isEmpty() ? 0 : POLLOUT)), 0};
                if (p.mode == Mode::Busy) {
                    // The cast drops fractions, so 1 ms is added: an answer due in 0.4 ms waits 1
                    // ms instead of polling repeatedly with 0. An overdue answer gives 0, and a
                    // delay beyond a minute is waited for in steps of 60000 ms.
                    const auto ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count() + 1;
                    const int wait = int(std::clamp<qint64>(ms, 0, 60000));
                    timeout = timeout < 0 ? wait : std::min(timeout, wait);
                }
                if (p.carrierLoss) {
                    const auto ms =
                        std::chrono::duration_cast<std::chrono::milliseconds>(*p.carrierLoss - now).count() +
                        1;
                    const int wait = int(std::clamp<qint64>(ms, 0, 60000));
                    timeout = timeout < 0 ? wait : std::min(timeout, wait);
                }
            }
            fds.back() = {m_wakePipe[0], POLLIN, 0};
        }
        const int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) break;
        if (fds.back().revents & POLLIN) {
            char buf[64];
            // Emptying the pipe folds several wake-ups into one pass.
            while (::read(m_wakePipe[0], buf, sizeof buf) > 0) {
            }
        }
        // Held for the rest of the pass. The private helpers called from here rely on it and do
        // not lock themselves.
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < m_ports.size(); ++i) {
            Port& p = m_ports[i];
            if (fds[i].revents & POLLIN) {
                char buf[4096];
                for (;;) {
                    const ssize_t got = ::read(p.master, buf, sizeof buf);
                    if (got <= 0) break;
                    p.inbox.append(buf, got);
                    if (p.bytes.size() + got <= kMaxDataLog) p.bytes.append(buf, got);
                    // A client has spoken: from now on the master hangs up when the last client
                    // closes the port, which is how the modem learns that nobody is there.
                    if (p.slaveHold >= 0) {
                        ::close(p.slaveHold);
                        p.slaveHold = -1;
                    }
                }
            }
            // Runs for each port even without input, because a delayed answer may be due or a
            // control method may have queued output.
            pump(int(i));
            if (p.carrierLoss && std::chrono::steady_clock::now() >= *p.carrierLoss) loseCarrier(int(i));
            // Handled after reading and pumping, so commands sent just before the client closed
            // the port are still taken in. The second pump() sends what was held back during data
            // mode.
            if (p.slaveHold < 0 && (fds[i].revents & POLLHUP)) {
                clientsLeft(int(i));
                pump(int(i));
            }
        }
    }
}

void ModemSimulator::clientsLeft(int index) {
    Port& p = m_ports[index];
    // Held again so that the master does not report the hang-up over and over; output for the next
    // client waits in the line as before.
    p.slaveHold = ::open(p.slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    p.hungUp = p.slaveHold < 0;
    // Closing the port drops DTR: the call ends and the port is back in command mode, with nobody to
    // tell about it.
    m_interpreter.endCall(p.context);
    p.ppp.reset();
    p.carrierLoss.reset();
    if (p.mode == Mode::Data) {
        p.mode = Mode::Command;
        p.pendingPluses = 0;
    } else if (p.mode == Mode::Busy) {
        // The delayed answer is still delivered when due, but it must not open data mode for a
        // call that has ended.
        p.pending.enterData = false;
    }
}

// Repeats until a round changes neither the mode nor the inbox size. With "AT\rATI\r" waiting and
// no delays, the inbox shrinks from 7 to 4 to 0 bytes and the next round stops. In Busy mode the
// inbox is left alone, so commands typed ahead wait for the pending answer.
void ModemSimulator::pump(int index) {
    for (;;) {
        Port& p = m_ports[index];
        const Mode before = p.mode;
        const qsizetype inboxBefore = p.inbox.size();
        switch (p.mode) {
        case Mode::Busy:
            if (std::chrono::steady_clock::now() >= p.due) {
                // The mode is reset before deliver(), which may itself switch to Prompt or Data;
                // resetting it afterwards would undo that.
                p.mode = Mode::Command;
                const ModemOutcome outcome = p.pending;
                p.pending = ModemOutcome();
                deliver(index, outcome);
            }
            break;
        case Mode::Command:
            consumeCommandBytes(index);
            break;
        case Mode::Prompt:
            consumePromptBytes(index);
            break;
        case Mode::Data:
            consumeDataBytes(index);
            break;
        }
        Port& after = m_ports[index];
        if (after.mode == before && after.inbox.size() == inboxBefore) break;
    }
    Port& p = m_ports[index];
    // Unsolicited results go out only between commands, never inside an answer or in data mode.
    if (p.mode == Mode::Command) {
        // Each queued group is framed as one block, so a header line and its PDU stay together.
        for (const QList<QByteArray>& lines : std::as_const(p.unsolicited)) {
            write(index, frameInfo(p, lines));
        }
        p.unsolicited.clear();
    }
    if (!p.outbox.isEmpty()) {
        // The line may take only part of the output. The rest stays in the outbox, and run() asks
        // for POLLOUT until it is gone.
        const ssize_t n = ::write(p.master, p.outbox.constData(), p.outbox.size());
        if (n > 0) p.outbox.remove(0, n);
    }
}

// Builds a command in p.line, which survives between calls, so a command may arrive in several
// reads. At most one line is handled per call, because what follows may belong to another mode: in
// "AT+CMGS=20\r0011" the digits are prompt text once the command has opened the prompt.
void ModemSimulator::consumeCommandBytes(int index) {
    Port& p = m_ports[index];
    qsizetype i = 0;
    for (; i < p.inbox.size(); ++i) {
        const char c = p.inbox[i];
        if (c == '\r') {
            const QByteArray raw = p.line;
            const bool overflow = p.lineOverflow;
            p.line.clear();
            p.lineOverflow = false;
            p.inbox.remove(0, i + 1);
            // An overlong line is answered with one ERROR and is neither interpreted nor logged,
            // since part of it was discarded.
            if (overflow) {
                write(index, frameResult(p, "ERROR"));
                return;
            }
            handleLine(index, raw, raw + '\r');
            return; // the mode may have changed; pump() calls again
        }
        // "A/" repeats the port's last line at once, without waiting for a carriage return, but
        // only when "A" is all that has been typed.
        if (c == '/' && (p.line == "A" || p.line == "a")) {
            p.line.clear();
            p.inbox.remove(0, i + 1);
            handleLine(index, p.context.lastLine, "A/");
            return;
        }
        // Editing happens before the echo: "ATX", backspace, "I" and a carriage return are
        // executed and echoed as "ATI".
        if (c == '\b' || c == 0x7F) {
            if (!p.line.isEmpty()) p.line.chop(1);
            continue;
        }
        // The cast matters where char is signed: bytes from 0x80 up would be negative and be
        // dropped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) continue; // LF, Ctrl-Z and friends do not enter a command
        if (p.line.size() >= kMaxLine)
            p.lineOverflow = true;
        else
            p.line.append(c);
    }
    p.inbox.clear();
}

void ModemSimulator::handleLine(int index, const QByteArray& raw, const QByteArray& echoText) {
    Port& p = m_ports[index];
    // Read before the line is executed, so a command that switches echo off is itself still
    // echoed.
    const bool echo = p.context.echo;
    // Characters before "AT" are noise (V.250 scans for the prefix).
    qsizetype at = -1;
    // The first "AT" in any mix of case counts: "xxATI" is logged and executed as "ATI".
    for (qsizetype i = 0; i + 1 < raw.size(); ++i)
        if ((raw[i] == 'A' || raw[i] == 'a') && (raw[i + 1] == 'T' || raw[i + 1] == 't')) {
            at = i;
            break;
        }
    // A line without the prefix gets no answer, not even ERROR, and is not logged.
    if (at < 0) {
        if (echo) write(index, echoText);
        return;
    }
    const QByteArray line = raw.mid(at);
    m_log.append({index, line});
    // A waiter needs m_mutex to continue, which the serving thread keeps until the end of its
    // pass. When waitForCommand() returns, the interpreter has therefore already run the line,
    // although a delayed answer may still be pending.
    m_logChanged.notify_all();
    // The observer runs on the serving thread with m_mutex held, before the command takes effect.
    if (m_observer) m_observer(index, line);

    const ModemOutcome outcome = m_interpreter.executeLine(line, index, p.context);
    if (echo && outcome.echo) write(index, echoText);
    // The reports are only queued here. pump() sends them once the port is back in Command mode,
    // thus after the answer to this line.
    queueStateReports();
    if (outcome.delayMs > 0) {
        p.mode = Mode::Busy;
        p.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(outcome.delayMs);
        p.pending = outcome;
        return;
    }
    deliver(index, outcome);
}

// Writes the information lines first, then either the prompt or the final result. A prompt returns
// early because its final result comes later, from finishPrompt(). With noAnswer nothing at all is
// sent, including the rule's unsolicited lines.
void ModemSimulator::deliver(int index, const ModemOutcome& outcome) {
    Port& p = m_ports[index];
    if (outcome.noAnswer) return;
    QByteArray bytes = frameInfo(p, outcome.lines);
    if (outcome.enterPrompt) {
        bytes += "\r\n> ";
        write(index, bytes);
        p.mode = Mode::Prompt;
        p.promptText.clear();
        return;
    }
    if (!outcome.final.isEmpty()) bytes += frameResult(p, outcome.final);
    write(index, bytes);
    // The final result is already in the outbox, so it precedes any PPP frame. Each call starts
    // with a new peer and an empty frame list; with loopback there is no peer.
    if (outcome.enterData) {
        p.mode = Mode::Data;
        p.pendingPluses = 0;
        p.carrierLoss.reset();
        p.pppFrames.clear();
        p.ppp = m_scenario.dataLoopback ? nullptr : std::make_shared<SimPPPPeer>(m_pppSettings);
    }
    // These go to the port for unsolicited results, which need not be the port that gave the
    // answer.
    if (!outcome.unsolicited.isEmpty())
        for (const QByteArray& u : outcome.unsolicited)
            queueUnsolicited(resolvePort(-1), {u});
}

// Collects text across reads until Ctrl-Z sends it or Esc cancels it. The log entry includes the
// closing byte, so a test waiting for "0011" must look for "0011" followed by 0x1A. The mode is
// back to Command before the outcome is delivered, as that may change it again.
void ModemSimulator::consumePromptBytes(int index) {
    Port& p = m_ports[index];
    for (qsizetype i = 0; i < p.inbox.size(); ++i) {
        const char c = p.inbox[i];
        if (c == kCtrlZ || c == kEsc) {
            const bool cancelled = c == kEsc;
            const QByteArray text = p.promptText;
            p.inbox.remove(0, i + 1);
            p.promptText.clear();
            p.mode = Mode::Command;
            m_log.append({index, text + c});
            m_logChanged.notify_all();
            const ModemOutcome outcome = m_interpreter.finishPrompt(text, cancelled, index, p.context);
            queueStateReports();
            if (outcome.delayMs > 0) {
                p.mode = Mode::Busy;
                p.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(outcome.delayMs);
                p.pending = outcome;
                return;
            }
            deliver(index, outcome);
            return;
        }
        if (c == '\r' || c == '\n') continue;
        if (p.promptText.size() < kMaxPromptText) p.promptText.append(c);
        if (p.context.echo && m_scenario.echoPromptText) write(index, QByteArray(1, c));
    }
    p.inbox.clear();
}

// Plus signs are held back until the next byte shows whether they are data, and the count survives
// between reads. "a+b" passes unchanged, "+++x" in one read is data, and "+" followed by "++" in a
// second read is an escape. Four or more at the end of a read are data and are passed on.
void ModemSimulator::consumeDataBytes(int index) {
    Port& p = m_ports[index];
    QByteArray data;
    for (char c : std::as_const(p.inbox)) {
        if (c == '+') {
            ++p.pendingPluses;
            continue;
        }
        if (p.pendingPluses) data.append(QByteArray(p.pendingPluses, '+'));
        p.pendingPluses = 0;
        data.append(c);
    }
    p.inbox.clear();
    // "+++" as the last bytes received leaves data mode (no guard time is simulated).
    const bool escape = p.pendingPluses == 3;
    if (p.pendingPluses > 3) {
        data.append(QByteArray(p.pendingPluses, '+'));
        p.pendingPluses = 0;
    }
    if (!data.isEmpty()) {
        if (p.data.size() + data.size() <= kMaxDataLog) p.data.append(data);
        if (m_scenario.dataLoopback) {
            write(index, data);
        } else if (p.ppp) {
            bool ended = false;
            write(index, p.ppp->receive(data, &ended));
            // Copied to the port so that the frames remain readable after the peer is released at
            // the end of the call.
            p.pppFrames = p.ppp->framesReceived();
            // The network ends the call once the link is over, a moment after the last frame.
            if (ended && !p.carrierLoss)
                p.carrierLoss = std::chrono::steady_clock::now() +
                                std::chrono::milliseconds(std::max(0, m_pppSettings.noCarrierDelayMs));
        }
    }
    // Data received ahead of the escape has been handled above, so "abc+++" delivers "abc" before
    // the OK. The peer is kept, since leaving data mode does not end the call.
    if (escape) {
        p.pendingPluses = 0;
        p.mode = Mode::Command;
        write(index, frameResult(p, "OK"));
    }
}

// --- Framing and output ------------------------------------------------------------------------------

QByteArray ModemSimulator::frameInfo(const Port& p, const QList<QByteArray>& lines) const {
    // Lines of one answer are separated by one CR LF; the block starts with CR LF in verbose mode.
    if (lines.isEmpty()) return QByteArray();
    // In verbose mode the lines "a" and "b" become CR LF a CR LF b CR LF; otherwise the leading CR
    // LF is missing.
    QByteArray bytes = p.context.verbose ? QByteArray("\r\n") : QByteArray();
    for (const QByteArray& l : lines)
        bytes += l + "\r\n";
    return bytes;
}

// For OK, verbose mode gives CR LF OK CR LF, numeric mode gives "0" and CR, and quiet mode gives
// nothing. Quiet mode does not affect frameInfo(), so information lines still appear.
QByteArray ModemSimulator::frameResult(const Port& p, const QByteArray& result) const {
    if (p.context.quiet) return QByteArray();
    if (p.context.verbose) return "\r\n" + result + "\r\n";
    const int code = numericResult(result);
    return (code >= 0 ? QByteArray::number(code) : result) + '\r';
}

// Only appends to the outbox; pump() does the real output. The caller must hold m_mutex. The
// warning is printed once per simulator, however many blocks are dropped.
void ModemSimulator::write(int index, const QByteArray& bytes) {
    Port& p = m_ports[index];
    if (bytes.isEmpty()) return;
    if (p.outbox.size() + bytes.size() > kMaxOutbox) {
        if (!m_outputDropped) std::fprintf(stderr, "modem simulator: client does not read; output dropped\n");
        m_outputDropped = true;
        return;
    }
    p.outbox.append(bytes);
}

void ModemSimulator::queueUnsolicited(int port, const QList<QByteArray>& lines) {
    m_ports[resolvePort(port)].unsolicited.append(lines);
}

// Each report becomes a group of its own on the port for unsolicited results.
void ModemSimulator::queueStateReports() {
    const QList<QByteArray> reports = m_interpreter.takeStateReports();
    for (const QByteArray& r : reports)
        queueUnsolicited(-1, {r});
}

// --- Control API -------------------------------------------------------------------------------------

void ModemSimulator::injectUnsolicited(const QByteArray& line, int port) {
    injectUnsolicited(QList<QByteArray>{line}, port);
}

void ModemSimulator::injectUnsolicited(const QList<QByteArray>& lines, int port) {
    {
        std::lock_guard lock(m_mutex);
        queueUnsolicited(port, lines);
    }
    // Woken after the lock is released, so that the serving thread does not run straight into it.
    wake();
}

// An empty lac or ci and an act below -1 leave the old value, while -1 itself is stored. Becoming
// registered, at home (1) or roaming (5), selects the home operator if none is current.
void ModemSimulator::setRegistration(int stat, const QString& lac, const QString& ci, int act) {
    modifyState([&](ModemSimulatorState& s) {
        s.regStat = stat;
        if (!lac.isEmpty()) s.lac = lac;
        if (!ci.isEmpty()) s.ci = ci;
        if (act >= -1) s.act = act;
        if ((stat == 1 || stat == 5) && s.currentOperator.isEmpty()) s.currentOperator = s.homeOperator;
    });
}

// The enum value is the index into domainStat, so its numbering from 0 to 3 must stay as it is.
void ModemSimulator::setDomainRegistration(ModemRegDomain domain, int stat) {
    modifyState([&](ModemSimulatorState& s) {
        s.domainStat[int(domain)] = stat;
        if ((stat == 1 || stat == 5) && s.currentOperator.isEmpty()) s.currentOperator = s.homeOperator;
    });
}

void ModemSimulator::setSignal(int rssi, int ber) {
    modifyState([&](ModemSimulatorState& s) {
        s.rssi = rssi;
        s.ber = ber;
    });
}

// Stores the message and returns its location; a negative result means that it was not stored, and
// nothing is reported. Auto reports only when the first +CNMI value is not 0 and the second is 1.
// Location 3 of SM gives +CMTI: "SM",3.
int ModemSimulator::deliverSms(const QString& storage, const QByteArray& pdu, int stat, int index,
                               Notify notify) {
    int stored;
    {
        std::lock_guard lock(m_mutex);
        stored = m_state.storeSms(storage, pdu, stat, index);
        const bool tell = notify == Notify::Always ||
                          (notify == Notify::Auto && m_state.cnmi[0] != 0 && m_state.cnmi[1] == 1);
        if (stored >= 0 && tell)
            queueUnsolicited(-1, {"+CMTI: \"" + storage.toUtf8() + "\"," + QByteArray::number(stored)});
    }
    wake();
    return stored;
}

// Hands the message over without storing it, so false means that the client gets nothing. Header
// and PDU form one group so that no other report comes between them. With +CSMS 1 the message also
// counts as unacknowledged.
bool ModemSimulator::deliverDirectSms(const QByteArray& pdu, Notify notify) {
    bool handed = false;
    {
        std::lock_guard lock(m_mutex);
        handed = notify == Notify::Always || (notify == Notify::Auto && m_state.cnmi[0] != 0);
        if (handed) {
            const int length = ModemCommandInterpreter::tpduLength(pdu);
            queueUnsolicited(-1, {"+CMT: ," + QByteArray::number(std::max(0, length)), pdu.toUpper()});
            if (m_state.csms == 1) ++m_state.unacknowledged;
        }
    }
    wake();
    return handed;
}

int ModemSimulator::deliverStatusReport(const QByteArray& pdu, Notify notify) {
    int stored = -1;
    {
        std::lock_guard lock(m_mutex);
        // The fourth +CNMI value picks the route: 2 stores the report and announces it with +CDSI,
        // 1 hands it over directly and returns 0 because there is no location. With 0 it is stored
        // only for Notify::Always. In the other cases -1 is returned.
        const int ds = m_state.cnmi[3];
        const bool tell = notify == Notify::Always || (notify == Notify::Auto && m_state.cnmi[0] != 0);
        if (ds == 2 || (ds == 0 && notify == Notify::Always)) {
            const QString storage =
                m_state.smsStorage(QStringLiteral("SR")) ? QStringLiteral("SR") : m_state.mem3;
            stored = m_state.storeSms(storage, pdu, 3);
            if (stored >= 0 && tell)
                queueUnsolicited(-1, {"+CDSI: \"" + storage.toUtf8() + "\"," + QByteArray::number(stored)});
        } else if (ds == 1 && tell) {
            const int length = ModemCommandInterpreter::tpduLength(pdu);
            queueUnsolicited(-1, {"+CDS: " + QByteArray::number(std::max(0, length)), pdu.toUpper()});
            if (m_state.csms == 1) ++m_state.unacknowledged;
            stored = 0;
        }
    }
    wake();
    return stored;
}

// Ends the call when the delay set in carrierLoss has passed. In data mode NO CARRIER is written
// directly; after "+++" it waits among the unsolicited results.
void ModemSimulator::loseCarrier(int index) {
    Port& p = m_ports[index];
    p.carrierLoss.reset();
    p.ppp.reset();
    if (!m_interpreter.endCall(p.context)) return;
    if (p.mode == Mode::Data) {
        p.mode = Mode::Command;
        p.pendingPluses = 0;
        write(index, frameResult(p, "NO CARRIER"));
    } else {
        p.unsolicited.append({"NO CARRIER"});
    }
}

// A port that is given is returned unchecked, so callers test the range. Otherwise the first port
// with a peer or with frames kept from an earlier call is chosen, or 0 when there is none.
int ModemSimulator::dataPort(int port) const {
    if (port >= 0) return port;
    for (int i = 0; i < portCount(); ++i)
        if (m_ports[i].ppp || !m_ports[i].pppFrames.isEmpty()) return i;
    return 0;
}

// deliver() passes these settings to the peer it creates for a data call, so they must be set
// before the client dials. noCarrierDelayMs is read when a link ends.
void ModemSimulator::setPPPPeer(const SimPPPPeerSettings& settings) {
    std::lock_guard lock(m_mutex);
    m_pppSettings = settings;
}

// Ends the link in an orderly way: the peer's closing frames go out first, and run() calls
// loseCarrier() after the delay. Ports outside data mode are skipped. The wake-up makes run() work
// out its timeout again with the new deadline.
void ModemSimulator::dropPPP(int port) {
    {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < portCount(); ++i) {
            if (port >= 0 && i != port) continue;
            Port& p = m_ports[i];
            if (!p.ppp || p.mode != Mode::Data) continue;
            write(i, p.ppp->terminate());
            p.carrierLoss = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(std::max(0, m_pppSettings.noCarrierDelayMs));
        }
    }
    wake();
}

bool ModemSimulator::isPPPUp(int port) const {
    std::lock_guard lock(m_mutex);
    const int i = dataPort(port);
    return i >= 0 && i < portCount() && m_ports[i].ppp && m_ports[i].ppp->isUp();
}

QByteArrayList ModemSimulator::pppFrames(int port) const {
    std::lock_guard lock(m_mutex);
    const int i = dataPort(port);
    return i >= 0 && i < portCount() ? m_ports[i].pppFrames : QByteArrayList();
}

// Drops the call at once, without the closing frames that dropPPP() sends. Clearing carrierLoss
// prevents a second NO CARRIER from a loss already scheduled. A negative port means all ports.
void ModemSimulator::hangUp(int port) {
    {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < portCount(); ++i) {
            if (port >= 0 && i != port) continue;
            Port& p = m_ports[i];
            p.ppp.reset();
            p.carrierLoss.reset();
            if (!m_interpreter.endCall(p.context)) continue;
            if (p.mode == Mode::Data) {
                p.mode = Mode::Command;
                p.pendingPluses = 0;
                write(i, frameResult(p, "NO CARRIER"));
            } else {
                // In command mode after "+++" the loss of the call is reported between commands.
                p.unsolicited.append({"NO CARRIER"});
            }
        }
    }
    wake();
}

// Takes effect with the next command executed; an answer already waiting in Busy mode keeps its
// outcome.
void ModemSimulator::addRule(const ModemReplyRule& rule) {
    std::lock_guard lock(m_mutex);
    m_interpreter.addOverride(rule);
}

void ModemSimulator::setDelay(const QByteArray& command, int delayMs) {
    addRule(ModemReplyRule::delay(command, delayMs));
}

void ModemSimulator::setNeverAnswer(const QByteArray& command, int times) {
    addRule(ModemReplyRule::never(command, times));
}

// Moves the deadline of a delayed answer to now, so that even one set for a minute later goes out
// on the next pass. Ports that are not busy are left alone.
void ModemSimulator::answerNow(int port) {
    {
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        for (int i = 0; i < portCount(); ++i) {
            if ((port < 0 || i == port) && m_ports[i].mode == Mode::Busy) m_ports[i].due = now;
        }
    }
    wake();
}

void ModemSimulator::clearRules() {
    std::lock_guard lock(m_mutex);
    m_interpreter.clearOverrides();
}

// Prompt texts are in the list too, with their closing byte, and "A/" appears as the line it
// repeated.
QList<QByteArray> ModemSimulator::receivedCommands(int port) const {
    std::lock_guard lock(m_mutex);
    QList<QByteArray> lines;
    for (const LoggedCommand& c : m_log)
        if (port < 0 || c.port == port) lines.append(c.line);
    return lines;
}

QList<ModemSimulator::LoggedCommand> ModemSimulator::commandLog() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

void ModemSimulator::clearReceivedCommands() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

// The log is searched before waiting, so a command received earlier also counts; call
// clearReceivedCommands() first to wait for a new one. The comparison is exact and case-sensitive.
bool ModemSimulator::waitForCommand(const QByteArray& line, int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_logChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const LoggedCommand& c : m_log)
            if (c.line == line) return true;
        return false;
    });
}

// Holds only what arrived as data, without the escape "+++"; receivedBytes() has the raw input of
// all modes.
QByteArray ModemSimulator::receivedData(int port) const {
    std::lock_guard lock(m_mutex);
    return port >= 0 && port < portCount() ? m_ports[port].data : QByteArray();
}

QByteArray ModemSimulator::receivedBytes(int port) const {
    std::lock_guard lock(m_mutex);
    return port >= 0 && port < portCount() ? m_ports[port].bytes : QByteArray();
}

QByteArray ModemSimulator::statusReportPdu(const QByteArray& submitHex, int reference, int status) {
    const QByteArray octets = QByteArray::fromHex(submitHex);
    // fromHex() skips characters that are not hexadecimal, so converting back and comparing is
    // what reveals malformed input.
    if (octets.isEmpty() || octets.toHex().toUpper() != submitHex.toUpper()) return QByteArray();
    // The first octet is the length of the service-centre part. For a PDU beginning 00 01 00 0B
    // 91, tpdu is 1 and the digit count is octet 3: 11 digits, packed in pairs into 6 octets, make
    // an address of 2 + 6 = 8 octets.
    const int tpdu = 1 + static_cast<unsigned char>(octets[0]);
    // First octet, message reference, then the destination address: length in digits, type, semi-octets.
    if (octets.size() < tpdu + 4) return QByteArray();
    const int digits = static_cast<unsigned char>(octets[tpdu + 2]);
    const int addressOctets = 2 + (digits + 1) / 2;
    if (octets.size() < tpdu + 2 + addressOctets) return QByteArray();
    const QByteArray address = octets.mid(tpdu + 2, addressOctets);
    // Received 2011-01-11 17:59:15, discharged 17:59:17, both UTC.
    const QByteArray times = QByteArray::fromHex("1110117195510011101171957100");
    // The appends follow the field order of the report, so they cannot be rearranged. The leading
    // zero stands for an empty service-centre part, and only the low 8 bits of reference and
    // status are kept.
    QByteArray report;
    report.append('\x00');
    report.append('\x06');
    report.append(char(reference));
    report.append(address);
    report.append(times);
    report.append(char(status));
    return report.toHex().toUpper();
}

// sent counts from 0 in the order of sentSms(). The lock is released before deliverStatusReport(),
// which takes it itself. An unknown message or one whose PDU cannot be parsed gives -1.
int ModemSimulator::deliverStatusReportForSent(int sent, int status, Notify notify) {
    QByteArray pdu;
    {
        std::lock_guard lock(m_mutex);
        if (sent < 0 || sent >= m_state.sentPdus.size() || sent >= m_state.sentReferences.size()) return -1;
        pdu = statusReportPdu(m_state.sentPdus[sent], m_state.sentReferences[sent], status);
    }
    if (pdu.isEmpty()) return -1;
    return deliverStatusReport(pdu, notify);
}

QList<QByteArray> ModemSimulator::sentSms() const {
    std::lock_guard lock(m_mutex);
    return m_state.sentPdus;
}

bool ModemSimulator::isOnline(int port) const {
    std::lock_guard lock(m_mutex);
    return port >= 0 && port < portCount() && m_ports[port].mode == Mode::Data;
}

// The bytes go out unframed in whatever mode the port is; an unknown port is ignored.
void ModemSimulator::sendData(const QByteArray& bytes, int port) {
    {
        std::lock_guard lock(m_mutex);
        if (port < 0 || port >= portCount()) return;
        write(port, bytes);
    }
    wake();
}

// Returns a copy, so the caller sees one consistent moment and cannot change the modem through it.
ModemSimulatorState ModemSimulator::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

// The change and the reports it causes are made under one lock, so the serving thread never sees
// the new state without them. The callback runs on the caller's thread with m_mutex held.
void ModemSimulator::modifyState(const std::function<void(ModemSimulatorState&)>& change) {
    {
        std::lock_guard lock(m_mutex);
        change(m_state);
        queueStateReports();
    }
    wake();
}

// Called for command lines only; text typed at a prompt is logged but not passed on.
void ModemSimulator::setCommandObserver(std::function<void(int, const QByteArray&)> observer) {
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}
