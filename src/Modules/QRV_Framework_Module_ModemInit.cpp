/*
 * Brings a newly started modem thread into step with its modem and fills the modem's storage node
 * with what the modem says about itself. The run first synchronises on the AT channel and ends at
 * once if that fails. It then sets the reporting modes, installs handlers for unsolicited lines,
 * and reads manufacturer, model, IMEI, firmware and hardware version into the node. Later steps
 * read the manufacturer and model back from the node, so those two queries must come first. The
 * initialized flag is written last, after which the base class's run takes over; the cleanup
 * removes the handlers.
 */
#include "Modules/QRV_Framework_Module_ModemInit.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_UQEPhones.h"
#include "Modules/QRV_Framework_ModemInit_Parse.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Module_ModemCFUN.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QStringList>

#include <algorithm>

namespace {

// Applies to the commands of the synchronisation only: the scoped timeout in InitialSync ends when
// that method returns.
constexpr double kSyncTimeoutSeconds = 5.0;
// Failed rounds of synchronisation after which the user is told that the modem does not respond: the
// second round only ends a text prompt, so the third is the second real try of the reset.
constexpr int kSyncAttemptsBeforeReport = 3;
constexpr qint64 kSyncPauseAfterReportMs = 10000;
// Ctrl-Z ends a text prompt ("> ") that an earlier program may have left the modem waiting in.
const QByteArray kEndPrompt = QByteArray("AT") + char(0x1A);

// A null string stands for both an absent value and one that is not a string, so callers can test
// isNull() and still tell it from an empty text.
QString textOrNull(const QRV_Framework_StorageRef& node, const QString& key) {
    const QVariant value = node->objectForKey(key);
    return QRV::isString(value) ? value.toString() : QString();
}

// Each line gets its own quotes, so two lines OK and ERROR read as "OK" "ERROR" and the line
// boundaries stay visible in the log. Latin-1 gives every byte a character, so odd bytes from the
// modem are not lost in decoding.
QString quoted(const QList<QByteArray>& lines) {
    QStringList texts;
    for (const QByteArray& line : lines)
        texts.append(QLatin1Char('"') + QString::fromLatin1(line) + QLatin1Char('"'));
    return texts.join(QLatin1Char(' '));
}

// The command and what came back, for the log: the lines as they came (the modem thread's "TIMEOUT"
// included); of a command whose echo never came, the lines that came without it (a modem that does not
// echo: its answer is not taken), or that nothing came.
QString describeAnswer(const QByteArray& command, const QRV_Framework_ATReply& reply) {
    // The order of the checks matters: accepted lines win over lines without echo, and only when
    // both lists are empty is the modem said to be silent. A timed-out AT whose lines hold TIMEOUT
    // gives: "AT" answered "TIMEOUT".
    const QString head = QLatin1Char('"') + QString::fromLatin1(command) + QStringLiteral("\" ");
    if (!reply.lines().isEmpty()) return head + QStringLiteral("answered ") + quoted(reply.lines());
    if (!reply.linesWithoutEcho().isEmpty())
        return head + QStringLiteral("was not echoed: its answer ") + quoted(reply.linesWithoutEcho()) +
               QStringLiteral(" came without the echo and was not taken");
    return head + QStringLiteral("answered nothing in time");
}

} // namespace

void QRV_Framework_Module_ModemInit::RegisterClass() {
    QRV_Framework_ClassRegistry::Register(
        MakeClass<QRV_Framework_Module_ModemInit>(QStringLiteral("QRV_Framework_Module_ModemInit")));
}

bool QRV_Framework_Module_ModemInit::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Setup()) return false;
    QRV_Framework_SetThreadName(QStringLiteral("Modem Init"));
    return true;
}

// Repeats rounds until the modem answers both the reset and a plain AT with OK. There is no upper
// limit on rounds: false comes back only when the thread is quitting or a command gets no reply at
// all. Round 1 sends the reset, round 2 only ends a prompt, and from round 3 on each round is a
// reset again.
bool QRV_Framework_Module_ModemInit::InitialSync() {
    const QRV_Framework_Modem_ScopedTimeout timeout(kSyncTimeoutSeconds);
    const QRV_Framework_StorageRef& node = ModemStorage();
    bool reported = false;
    for (int attempt = 1;; ++attempt) {
        if (QRV_Framework_Thread_IsQuitting()) return false;
        // Once reported, the rounds go on (a modem still starting up may answer later), but paced: a modem
        // that answers ERROR at once would otherwise be asked as fast as it answers.
        if (reported && !PauseUnlessQuitting(kSyncPauseAfterReportMs)) return false;
        // Only the second round sends Ctrl-Z. Its answer is logged but not judged, since the reset
        // of round 3 shows whether it helped.
        const bool endPrompt = attempt == 2;
        const QByteArray first = endPrompt ? kEndPrompt : QByteArray("ATZE1");
        QRV_Framework_ATReply reply;
        {
            // The modem's echo may still be off when the reset goes out, as E1 in this very
            // command is what turns it on. The scope closes before the plain AT below, which
            // therefore also checks that the echo now works.
            const QRV_Framework_Modem_ScopedModemEcho echo(false);
            reply = QRV_Framework_Modem_Send(first);
        }
        // No reply at all: the modem thread has ended (the modem went away).
        if (!reply.hasReply()) {
            QRV_Log(QRV_Log_Error, "Modem synchronisation given up: the modem is gone");
            return false;
        }
        if (endPrompt) {
            QRV_Log(QRV_Log_Trace, "Modem synchronisation attempt %d: a text prompt ended (%@)", attempt,
                    describeAnswer("AT^Z", reply));
            continue;
        }
        // Remembers which command the current reply belongs to, so that the log names AT, not the
        // reset, when the reset succeeded and the check after it failed.
        QByteArray failed = first;
        if (reply.isOK()) {
            reply = QRV_Framework_Modem_Send("AT");
            if (reply.isOK()) {
                // Both keys are set from the report on and not before, so a modem that
                // synchronises in an earlier round has nothing to clear.
                if (reported) {
                    node->removeObjectForKey(QRV_Framework_Modem_NoEcho_Key);
                    node->removeObjectForKey(QRV_Framework_Modem_NotResponding_Key);
                    QRV_Log(QRV_Log_Milestone, "Modem %@ responds again", node->GetNodeName());
                }
                return true;
            }
            if (!reply.hasReply()) {
                QRV_Log(QRV_Log_Error, "Modem synchronisation given up: the modem is gone");
                return false;
            }
            failed = "AT";
        }
        const QString answer = describeAnswer(failed, reply);
        QRV_Log(QRV_Log_Trace, "Modem synchronisation attempt %d failed: %@", attempt, answer);
        // Round 1 leaves here when it fails; round 3 goes on, because 3 < 3 is false. After the
        // report every failed round passes, so the no-echo key follows a modem that changes from
        // silent to answering without echo or back.
        if (!reported && attempt < kSyncAttemptsBeforeReport) continue;
        // The user is told which it is: a modem that answers without echoing needs another remedy than one
        // that does not answer.
        const bool noEcho = reply.lines().isEmpty() && !reply.linesWithoutEcho().isEmpty();
        // Written before the not-responding key on the first report, so that whoever reacts to
        // that key already finds the matching reason in the node.
        if (noEcho)
            node->setBool(true, QRV_Framework_Modem_NoEcho_Key);
        else
            node->removeObjectForKey(QRV_Framework_Modem_NoEcho_Key);
        if (!reported) {
            reported = true;
            node->setBool(true, QRV_Framework_Modem_NotResponding_Key);
            QRV_Log(QRV_Log_Error,
                    noEcho
                        ? "Modem %@ answers but does not echo commands after %d attempts (%@); still trying"
                        : "Modem %@ does not respond after %d attempts (%@); still trying",
                    node->GetNodeName(), attempt, answer);
        }
    }
}

bool QRV_Framework_Module_ModemInit::PauseUnlessQuitting(qint64 milliseconds) {
    // One-second slices, counted from the start of the pause, so that a quit (unplug, program end) is seen
    // within a second and a manual clock moved once ends the whole pause.
    const qint64 from = QRV_Clock::current().monotonicMs();
    for (qint64 slept = 0; slept < milliseconds; slept += 1000) {
        if (QRV_Framework_Thread_IsQuitting()) return false;
        const qint64 slice = std::min<qint64>(1000, milliseconds - slept);
        // The wait is given in microseconds from the common start, not from the previous slice, so
        // delays between slices do not add up. For 2500 ms the slices end at 1000, 2000 and 2500
        // ms.
        QRV_ClockTimer::sleepFor((slept + slice) * 1000, from);
    }
    // Checked once more because a quit may arrive during the last slice, after the loop's own
    // check.
    return !QRV_Framework_Thread_IsQuitting();
}

// Sends AT+ followed by the name and stores the parsed text under the key. On an error or an
// answer that cannot be parsed the node is left as it was and the result is false.
bool QRV_Framework_Module_ModemInit::GetDeviceInfo(const QString& key, const char* name) {
    const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send(QByteArray("AT+") + name);
    if (!reply.isOK()) return false;
    const std::optional<QString> text = QRV_Framework_ParseDeviceInfo(reply.informationLines(), name);
    if (!text) return false;
    ModemStorage()->setString(*text, key);
    return true;
}

bool QRV_Framework_Module_ModemInit::GetHardwareVersion(const char* command, const char* resultPrefix) {
    const std::optional<QByteArray> line = QRV_Framework_Modem_Send(command).singleLine();
    const std::optional<QString> version =
        line ? QRV_Framework_ParseHardwareVersion(*line, resultPrefix ? QByteArrayView(resultPrefix)
                                                                      : QByteArrayView())
             : std::nullopt;
    if (!version) return false;
    ModemStorage()->setString(*version, QRV_Framework_Modem_HardwareVersion_Key);
    return true;
}

// The second command is sent only when the first gave no version that could be parsed; a modem
// that knows neither leaves the key unwritten.
bool QRV_Framework_Module_ModemInit::GetHardwareVersion() {
    return GetHardwareVersion("AT^HWVER", "^HWVER:") || GetHardwareVersion("AT_OHWV", "_OHWV: ");
}

// Only the first information line is read. It may yield an IMEI, a serial number, both or neither,
// and each is stored on its own.
void QRV_Framework_Module_ModemInit::GetIMEI() {
    const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send("AT+CGSN");
    const QList<QByteArray> lines = reply.isOK() ? reply.informationLines() : QList<QByteArray>();
    if (lines.isEmpty()) return;
    const QRV_Framework_CGSNReading reading = QRV_Framework_ParseCGSN(lines.first());
    if (reading.imei) ModemStorage()->setString(*reading.imei, QRV_Framework_Modem_IMEI_Key);
    if (reading.serialNumber)
        ModemStorage()->setString(*reading.serialNumber, QRV_Framework_Modem_SerialNumber_Key);
}

void QRV_Framework_Module_ModemInit::addHandler(
    const char* prefix,
    void (QRV_Framework_Module_ModemInit::*operation)(const QByteArray&,
                                                      const QRV_Framework_Modem_UnsolicitedHandlerRef&)) {
    const auto self = std::static_pointer_cast<QRV_Framework_Module_ModemInit>(shared_from_this());
    // A handler that could not be created is left out, so the cleanup meets only real ones.
    if (auto handler = QRV_Framework_Modem_CreateUnsolicitedHandlerEx(prefix, self, operation, 0))
        m_discardHandlers.push_back(std::move(handler));
}

// A modem that refuses the command gets neither group of handlers. The run ignores the result, as
// the rest of the initialisation does not depend on it.
bool QRV_Framework_Module_ModemInit::InstallHuaweiUnsolicitedCollector() {
    if (!QRV_Framework_Modem_RunCommand_Simple("AT^CURC=1")) return false;
    for (const QByteArray& prefix : QRV_Framework_HuaweiUnsolicitedPrefixes())
        addHandler(prefix.constData(), &QRV_Framework_Module_ModemInit::HuaweiUnsolicitedMessage);
    for (const QByteArray& prefix : QRV_Framework_DiscardedUnsolicitedPrefixes())
        addHandler(prefix.constData(), &QRV_Framework_Module_ModemInit::DicardUnsolicitedMessage);
    return true;
}

void QRV_Framework_Module_ModemInit::InstallZTEUnsolicitedCollector() {
    for (const QByteArray& prefix : QRV_Framework_ZTEUnsolicitedPrefixes())
        addHandler(prefix.constData(), &QRV_Framework_Module_ModemInit::ZTEUnsolicitedMessage);
}

void QRV_Framework_Module_ModemInit::HuaweiUnsolicitedMessage(
    const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef&) {
    const std::optional<QString> key = QRV_Framework_HuaweiUnsolicitedKeyFor(line);
    if (!key) return;
    const QRV_Framework_StorageRef& node = ModemStorage();
    const QVariant stored = node->objectForKey(*key);
    // Only this thread writes these keys, always as data.
    QRV_AssertObject(QRV::isAbsent(stored) || QRV::isData(stored), *key);
    // The whole line is kept as raw bytes, and a repeat of the same line writes nothing, so
    // periodic reports do not cause needless storage changes.
    if (QRV::isAbsent(stored) || stored.toByteArray() != line) node->setObject(QVariant(line), *key);
}

void QRV_Framework_Module_ModemInit::ZTEUnsolicitedMessage(const QByteArray&,
                                                           const QRV_Framework_Modem_UnsolicitedHandlerRef&) {
}

void QRV_Framework_Module_ModemInit::DicardUnsolicitedMessage(
    const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef&) {
    QRV_Log(QRV_Log_Trace, "Discarding %s", line.constData());
}

void QRV_Framework_Module_ModemInit::CheckNetworkTypeSupport() {
    const QRV_Framework_ClassRef support =
        QRV_Framework_ClassRegistry::Find(QStringLiteral("QRV_Framework_NetworkTypeSupport"));
    // The class is looked up by name at run time, so a build without it, or one whose class does
    // not answer Check, simply skips the step.
    if (support && support->answers(QStringLiteral("Check"))) support->perform(QStringLiteral("Check"));
}

void QRV_Framework_Module_ModemInit::QRV_Framework_Thread_Run() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    if (!node || !InitialSync()) return;

    // Asks for numeric error codes, +CME ERROR with a number, in place of a bare ERROR on the
    // commands that follow.
    QRV_Framework_Modem_RunCommand_Simple("AT+CMEE=1");
    InstallHuaweiUnsolicitedCollector();
    // Reports that later modules switch on themselves when they want them.
    for (const char* command : {"AT+CREG=0", "AT+EIND=0", "AT+ECSQ=0", "AT+PSBEARER=0"})
        QRV_Framework_Modem_RunCommand_Simple(command);
    GetDeviceInfo(QRV_Framework_Modem_CGMI_Key, "CGMI");
    GetDeviceInfo(QRV_Framework_Modem_CGMM_Key, "CGMM");
    QRV_Framework_Module_ModemCFUN::InitCFUN();
    // Needs the manufacturer stored by the CGMI query above; if that query stored nothing, the
    // null text does not match and no ZTE handlers are installed.
    if (textOrNull(node, QRV_Framework_Modem_CGMI_Key) == QLatin1String("ZTE CORPORATION"))
        InstallZTEUnsolicitedCollector();
    GetIMEI();
    GetDeviceInfo(QRV_Framework_Modem_CGMR_Key, "CGMR");
    GetHardwareVersion();
    const QString model = textOrNull(node, QRV_Framework_Modem_CGMM_Key);
    const QString manufacturer = textOrNull(node, QRV_Framework_Modem_CGMI_Key);
    node->setObject(_QRV_Framework_GetUQEPhone(model, manufacturer), QRV_Framework_Modem_UQEPhone_Key);
    CheckNetworkTypeSupport();
    // Set after all the queries, so a reader who sees it can expect no more values from this
    // sequence. It does not promise that each value exists: a modem that fails AT+CGSN is still
    // marked initialized, without an IMEI.
    node->setBool(true, QRV_Framework_Modem_Initialized_Key);
    QRV_Log(QRV_Log_Milestone, "Initialized modem %@: %@ %@, firmware %@", node->GetNodeName(),
            manufacturer.isNull() ? QStringLiteral("(unknown manufacturer)") : manufacturer,
            model.isNull() ? QStringLiteral("(unknown model)") : model,
            textOrNull(node, QRV_Framework_Modem_CGMR_Key).isNull()
                ? QStringLiteral("unknown")
                : textOrNull(node, QRV_Framework_Modem_CGMR_Key));

    QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Run();
}

void QRV_Framework_Module_ModemInit::QRV_Framework_Thread_Cleanup() {
    // The handlers call back into this object, so they are taken out before the base class cleans
    // up.
    for (QRV_Framework_Modem_UnsolicitedHandlerRef& handler : m_discardHandlers)
        QRV_Framework_Modem_RemoveUnsolicitedHandler(handler);
    m_discardHandlers.clear();
    QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Cleanup();
}
