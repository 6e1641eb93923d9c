// The modem thread of one plugged AT modem: the only code that writes AT commands to the modem's two
// serial ports (port 1, the application port; port 2, the modem port) and reads their answers. Other
// threads ask it for AT work through command packages, normally through the client calls of
// Devices/QRV_Framework_Modem.h:
//   "AT Command"          one command and how to recognise its end (answered with the reply record)
//   "Lock" / "Unlock"     exclusive use of the modem for several commands in a row (nesting counted)
//   "Set Unsolicited"     a handler for unsolicited result codes (answered with the handler record)
//   "Remove Unsolicited"  removes one
//
// Scheduling: one queue per sending thread. While no lock is held and both ports are idle, a waiting
// sender drawn at random gets one package served; a lock owner's packages are served in order and nobody
// else's until its last "Unlock". Without locks the modem never has more than one command in flight.
// Unsolicited results are delivered only while no lock is held and no command is in flight.
//
// Reply record of "AT Command": {"Response": the lines after the echo, the completing line last (each a
// QByteArray, as are the texts "TIMEOUT" and "UNAVAILABLE" below); "Error": YES when the command failed}.
// A time-out answers {"Error": YES, "Response": the lines so far followed by "TIMEOUT"} ("Response" only
// when the collection had started); a port that is not open answers {"Error": YES, "Response":
// ["UNAVAILABLE"]} at once.
//
// Time-outs: a command without "Timeout" gets kDefaultTimeoutSeconds, so that a modem that never sends a
// final result cannot hold its port and its caller for the life of the thread. Deadlines and the lock's
// age are read through QRV_Clock, so tests drive them with QRV_ManualClock. Each time-out counts up
// "QRV AT Timeouts" of the modem node: a modem held up that long may have dropped settings that expire
// (27.005: message routing ends when a handed-over message is not acknowledged in time), and the modules
// that made them set them again.
//
// A lock held past kAbandonedLockMs: while the owner's command waits for its answer within its own
// time-out, the wait is known and logged once (AT level); an owner that holds the lock with no command
// in flight for that long may have forgotten it, which is logged once as an error.
//
// "+CME ERROR: 14" (SIM busy): the modem thread pauses one second and sends the command again, as long as
// the modem answers so and the command's own time-out (counted from its first sending) has not run out.
//
// Late answers: a modem often still answers a command the thread gave up on (a slow network scan or
// message list). That answer must not complete the next command, which may not need an echo to tell its
// own lines apart. So after a time-out the port sends nothing until the late answer has ended (a final
// result line) or the line has been quiet for kLateAnswerQuietMs (at most kLateAnswerMaxMs in all); what
// arrives meanwhile is dropped. An answer later than that is still dropped before the echo of a command
// that needs one.
//
// Data state: a command with a prompt (SMS sending) hands the modem text that ends with Ctrl-Z. When such
// a command times out, the modem may still be waiting for text, or its echo of the text may lack a line
// end and would be glued to the next command's echo. So the port sends ESC (which ends the text without
// sending it), drains the late answer as above, drops the unended echo and resynchronises with a plain
// "AT" (waiting at most kLateAnswerMaxMs for its result) before it sends the next command. An echo that
// still arrives with bytes glued in front is taken as the echo.
#pragma once

#include <functional>

#include "AT/QRV_Framework_DeviceThread_Base.h"
#include "AT/QRV_Framework_Modem_UnsolicitedHandler.h"
#include "AT/_QRV_Framework_SerialPort.h"
#include "Core/QRV_Framework_CommandPackage.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QVariantMap>

#include <deque>
#include <map>
#include <optional>
#include <random>
#include <vector>

class QTimer;
class QRV_ManualClock;

// Integer in the modem node: the commands given up on for want of a final answer since the modem came.
inline const QString QRV_Framework_Modem_ATTimeouts_Key = QStringLiteral("QRV AT Timeouts");

class QRV_Framework_Thread_Modem : public QRV_Framework_DeviceThread_Base {
public:
    // Three minutes: longer than the slowest command the modules send without a time-out of their own
    // (manual operator selection, dialling and SMS sending take up to a minute or two on slow networks;
    // the network scan pushes 300 seconds itself), short enough that a modem which stopped answering frees
    // its callers in reasonable time.
    static constexpr double kDefaultTimeoutSeconds = 180.0;
    // A lock held longer than this is reported once (see above).
    static constexpr qint64 kAbandonedLockMs = 30000;
    // The pause before a command that met "+CME ERROR: 14" is sent again.
    static constexpr int kSIMBusyPauseMs = 1000;
    // The wait for the late answer of a timed-out command (see above). Machine time, not QRV_Clock: it
    // waits for bytes on the line, which a manual clock does not move.
    static constexpr int kLateAnswerQuietMs = 300;
    static constexpr int kLateAnswerMaxMs = 2000;
    // The longest "PreUseDelay" made: the devices thread waits for the set-up of the modem thread, so a
    // description file must not hold every other device up for long.
    static constexpr double kMaxPreUseDelaySeconds = 30.0;
    // What the device layer knows of a record's device: the pause its driver set asks for before the
    // ports are first used, in microseconds (the attribute's text in *text), or -1 without one. The device
    // layer installs it when it registers the modem thread classes; without it there is no pause.
    using PreUseDelayReader = std::function<qint64(const QVariant& instance, QString* text)>;
    static void SetPreUseDelayReader(PreUseDelayReader reader);

    // QRV_Framework_Thread_Modem_Init: a modem thread for the device record, which names the ports'
    // paths ("Application Port", "Modem Port"), the log name ("Key") and the modem node ("Modem
    // Storage", "Modem ID").
    explicit QRV_Framework_Thread_Modem(DeviceRecordRef record);
    ~QRV_Framework_Thread_Modem() override;

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Process() override;
    void QRV_Framework_Thread_Cleanup() override;
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;

    // A new "AT Command" command for the bytes, shaped by the calling thread's setting stacks ("Timeout",
    // "Completion Check", "Needs Echo", "Prompt" and "Port", each only when its stack has an element).
    // Defined with the client calls.
    static QVariantMap QRV_Framework_Modem_CreateATCommand(const QByteArray& command);
    // The one empty reply of "Lock" and "Unlock".
    static const QVariantMap& EmptyReply();

    QString description() const override;

private:
    struct Queued {
        QRV_Framework_CommandPackageRef package;
        // Monotonic milliseconds of the clock; set when the command is first sent and kept across SIM-busy
        // retries, so the retries are bounded by the command's own time-out.
        qint64 deadlineMs = -1;
        // The lines of the last attempt (reported with "TIMEOUT" when the retries run out of time).
        QList<QByteArray> lastLines;
    };
    struct UnsolicitedRecord {
        QByteArray Line;
        std::optional<QList<QByteArray>> More;
    };
    struct _SerialPort {
        int number = 1;
        _QRV_Framework_SerialPort::Ref Port;
        std::optional<QList<QByteArray>> CommandResponse;
        // Lines dropped while the command in flight waited for its echo; a time-out reports them.
        QList<QByteArray> WithoutEcho;
        std::optional<Queued> Package;
        QTimer* Timeout = nullptr;
        qint64 deadlineMs = -1; // of the armed time-out, -1 when none
        // Waiting for the late answer of a timed-out command: nothing is sent meanwhile.
        bool Draining = false;
        qint64 drainStartedMs = -1; // machine monotonic milliseconds
        QTimer* Drain = nullptr;    // the quiet period, re-armed by every dropped line
        // The text of the command in flight has gone to the modem at its prompt.
        bool PromptAnswered = false;
        // After the drain, a plain "AT" resynchronises the port (ResyncPending); its answer is then being
        // drained (Resyncing).
        bool ResyncPending = false;
        bool Resyncing = false;
        std::vector<QRV_Framework_Modem_UnsolicitedHandlerRef> Unsolicited;
        std::deque<UnsolicitedRecord> UnsolicitedQueue;
        unsigned UnsolicitedLines = 0;

        const char* logPrefix() const { return number == 2 ? "(Modem port) " : ""; }
    };

    // The pause the model's driver set asks for ("PreUseDelay", seconds) before its ports are first used,
    // on QRV_Clock.
    void PreUseDelay();
    // Set-up and clean-up of the ports.
    bool InitPort(_SerialPort& port, const QString& recordKey);
    void DeallocPort(_SerialPort& port);
    void FlushPacketQueue();

    // The engine.
    bool QRV_Framework_Thread_ExecuteCommandPackage_AT(const QRV_Framework_CommandPackageRef& package);
    void QRV_Framework_Thread_Process_AT();
    void ProcessResponses(_SerialPort& port);
    _QRV_Framework_SerialPort::Line ReadLine(_SerialPort& port);
    bool CheckUnsolicitedPrefix(const QByteArray& line, _SerialPort& port);
    void ProcessUnsolicited(_SerialPort& port);
    void CheckCommandCompletion(_SerialPort& port);
    void ReQueuePackage(_SerialPort& port);
    void SendReply(const QVariantMap& reply, _SerialPort& port);
    _SerialPort& GetPortFromCommand(const QVariantMap& command);
    void TimeoutFire(_SerialPort& port);
    void StartDrain(_SerialPort& port);
    void DrainLine(_SerialPort& port, const QByteArray& line);
    void EndDrain(_SerialPort& port);
    // Ends the drain; a port that must resynchronise sends its "AT" and drains again for its answer.
    void FinishDrain(_SerialPort& port);
    void SendNextCommand();
    bool ServeOwnerPackage();
    void SendCommand(Queued entry, _SerialPort& port);
    void ReleaseEndedOwner();
    void ReportLongLock();
    void ForgetOwner();
    void CountTimeout();
    void DropSender(const QString& senderID);

    // Time-outs read through QRV_Clock: a Qt timer for real time, a listener for a manual clock.
    void ArmTimeout(_SerialPort& port, qint64 deadlineMs);
    void CancelTimeout(_SerialPort& port);
    void CheckTimeouts();
    void WatchManualClock();
    static qint64 NowMs();

    _SerialPort m_applicationPort;
    _SerialPort m_modemPort;

    // Scheduling state ("AT").
    std::map<QString, std::deque<Queued>> m_packageQueue; // sender registry ID -> its packages
    QRV_Framework_ThreadRef m_owner;
    unsigned m_ownerCount = 0;
    qint64 m_ownedSinceMs = -1;
    // The end of the owner's last command (-1: none yet), and what of the lock's long holding was logged.
    qint64 m_ownerIdleSinceMs = -1;
    bool m_longWaitReported = false;
    bool m_abandonReported = false;
    std::mt19937 m_random;
    qint64 m_timeouts = 0;

    QRV_ManualClock* m_watchedClock = nullptr;
    int m_clockListener = 0;
};
