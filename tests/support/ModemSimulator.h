// A simulated 3GPP AT modem on pseudo-terminals. Each port is a pty whose slave side a test (or a
// person with a terminal program) opens like a serial port; the simulator serves the master sides on
// a thread of its own and answers AT commands the way a modem does (echo, framing, final results,
// +CME/+CMS errors, the "> " prompt, unsolicited results between commands, data mode after dialling).
//
// Every control function is thread-safe and may be called while a client talks to the modem.
#pragma once

#include "support/ModemCommandInterpreter.h"
#include "support/ModemScenario.h"
#include "support/ModemSimulatorState.h"
#include "support/SimPPPPeer.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class ModemSimulator {
public:
    enum class Notify { Auto, Always, Never }; // Auto: as AT+CNMI asks

    struct LoggedCommand {
        int port;
        QByteArray line; // a command line without CR, or the text typed after "> " with its Ctrl-Z/Esc
    };

    explicit ModemSimulator(const ModemScenario& scenario = ModemScenario());
    ~ModemSimulator();
    ModemSimulator(const ModemSimulator&) = delete;
    ModemSimulator& operator=(const ModemSimulator&) = delete;

    // Opens the ptys and starts serving. False (with the reason in error) when a pty cannot be made.
    bool start(QString* error = nullptr);
    void stop();

    int portCount() const { return int(m_ports.size()); }
    QString slavePath(int port = 0) const;

    // --- Unsolicited results and network events -----------------------------------------------------
    // Sends the lines as one unsolicited result on the port (-1: the scenario's unsolicited port) as
    // soon as the port is between commands.
    void injectUnsolicited(const QByteArray& line, int port = -1);
    void injectUnsolicited(const QList<QByteArray>& lines, int port = -1);
    // Changes what the network answers; +CREG/+CGREG/+CEREG reports follow as the modem is set up.
    // Empty lac/ci and act -2 keep the current values.
    void setRegistration(int stat, const QString& lac = QString(), const QString& ci = QString(),
                         int act = -2);
    // Gives one domain a state of its own (-1: the one setRegistration sets), as an LTE modem registered
    // for data only reports +CREG 0 and +CEREG 1.
    void setDomainRegistration(ModemRegDomain domain, int stat);
    void setSignal(int rssi, int ber = 99);
    // Stores an incoming message (hexadecimal PDU, service-centre octets first) and answers its index,
    // or -1 when the store is full or unknown. index -1 takes the first free location.
    int deliverSms(const QString& storage, const QByteArray& pdu, int stat = 0, int index = -1,
                   Notify notify = Notify::Auto);
    // A message handed over without being stored ("+CMT: ,<length>" and the PDU, as a modem hands over a
    // class 0 message or any message under AT+CNMI mt 2), while AT+CNMI asks for indications (or always).
    // In phase 2+ ("AT+CSMS=1") it waits for AT+CNMA (state().unacknowledged). Answers whether it was
    // handed over.
    bool deliverDirectSms(const QByteArray& pdu, Notify notify = Notify::Auto);
    // A status report: "+CDS:" with the PDU (AT+CNMI ds 1), or stored with "+CDSI:" (ds 2).
    int deliverStatusReport(const QByteArray& pdu, Notify notify = Notify::Auto);
    // The network's status report for the n-th message sent with AT+CMGS (from 0): its reference and
    // recipient, the given status (0 delivered, 0x41 and up failed), delivered as deliverStatusReport does.
    // -1 when there is no such message or its PDU cannot be read.
    int deliverStatusReportForSent(int sent, int status = 0, Notify notify = Notify::Auto);
    // The SMS-STATUS-REPORT PDU (hexadecimal, no service-centre address) for a sent SMS-SUBMIT PDU as
    // AT+CMGS took it (service-centre octets first), or an empty text when it cannot be read.
    static QByteArray statusReportPdu(const QByteArray& submitHex, int reference, int status);
    // Ends the data call of a port (-1: every port) with NO CARRIER.
    void hangUp(int port = -1);

    // --- Scripted answers ----------------------------------------------------------------------------
    void addRule(const ModemReplyRule& rule); // tried before all earlier rules
    void setDelay(const QByteArray& command, int delayMs);
    void setNeverAnswer(const QByteArray& command, int times = -1);
    // Gives the answer a delay holds back now (-1: on every port), as a modem that finishes a slow
    // command; commands that arrived meanwhile are served after it, as a busy modem does.
    void answerNow(int port = -1);
    void clearRules();

    // --- What the modem saw --------------------------------------------------------------------------
    QList<QByteArray> receivedCommands(int port = -1) const;
    QList<LoggedCommand> commandLog() const;
    void clearReceivedCommands();
    // Waits until the line arrives (counting lines received before the call); true when it did.
    bool waitForCommand(const QByteArray& line, int timeoutMs) const;
    QByteArray receivedData(int port = 0) const; // bytes received in data mode
    // Every byte the port received, as it came (control characters that never reach a command line, such
    // as Ctrl-Z, included); at most 4 MiB.
    QByteArray receivedBytes(int port = 0) const;
    QList<QByteArray> sentSms() const; // PDUs sent with AT+CMGS
    bool isOnline(int port = 0) const; // in data mode

    // Sends raw bytes to the client (meant for data mode).
    void sendData(const QByteArray& bytes, int port = 0);

    // --- PPP behind a data call (unless the scenario loops data back) -------------------------------
    // How the network's end of the next calls behaves (SimPPPPeer).
    void setPPPPeer(const SimPPPPeerSettings& settings);
    // The network ends the link of the port's call (-1: every port): a terminate request, then "NO
    // CARRIER".
    void dropPPP(int port = -1);
    bool isPPPUp(int port = -1) const;
    // The frames the peer of the port's current or last call received ("LCP ConfReq", ...).
    QByteArrayList pppFrames(int port = -1) const;

    // --- State ---------------------------------------------------------------------------------------
    ModemSimulatorState state() const;
    // Changes the state under the simulator's lock (so the change must not call back into the
    // simulator); registration reports follow the change.
    void modifyState(const std::function<void(ModemSimulatorState&)>& change);

    // Called on the simulator's thread for every command line (for tools that print the exchange).
    void setCommandObserver(std::function<void(int port, const QByteArray& line)> observer);

private:
    enum class Mode { Command, Busy, Prompt, Data };

    struct Port {
        int master = -1;
        int slaveHold = -1;  // keeps the slave side open until a client speaks (see clientsLeft)
        bool hungUp = false; // every client left and the line could not be held again
        QString slavePath;
        ModemPortContext context;
        Mode mode = Mode::Command;
        QByteArray inbox;
        QByteArray line;
        bool lineOverflow = false;
        QByteArray promptText;
        QByteArray outbox;
        std::chrono::steady_clock::time_point due;
        ModemOutcome pending;
        QList<QList<QByteArray>> unsolicited;
        QByteArray data;
        QByteArray bytes; // everything received, for receivedBytes
        int pendingPluses = 0;
        std::shared_ptr<SimPPPPeer> ppp;
        QByteArrayList pppFrames; // of the last call's peer, kept after the call
        std::optional<std::chrono::steady_clock::time_point> carrierLoss;
    };

    void run();
    void pump(int index);
    void clientsLeft(int index);
    void consumeCommandBytes(int index);
    void consumePromptBytes(int index);
    void consumeDataBytes(int index);
    void handleLine(int index, const QByteArray& raw, const QByteArray& echoText);
    void deliver(int index, const ModemOutcome& outcome);
    void queueStateReports();
    void queueUnsolicited(int port, const QList<QByteArray>& lines);
    void write(int index, const QByteArray& bytes);
    QByteArray frameInfo(const Port& p, const QList<QByteArray>& lines) const;
    QByteArray frameResult(const Port& p, const QByteArray& result) const;
    void wake();
    int resolvePort(int port) const;
    int dataPort(int port) const;
    void loseCarrier(int index);

    ModemScenario m_scenario;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_logChanged;
    ModemSimulatorState m_state;
    ModemCommandInterpreter m_interpreter;
    std::vector<Port> m_ports;
    QList<LoggedCommand> m_log;
    std::function<void(int, const QByteArray&)> m_observer;
    SimPPPPeerSettings m_pppSettings;

    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    int m_wakePipe[2] = {-1, -1};
    bool m_outputDropped = false;
};
