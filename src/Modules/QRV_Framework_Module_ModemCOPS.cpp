/*
 * Finds out which network a modem uses and which ones it can see, and publishes both on the
 * modem's node. A changed registration leads to PerformCOPS, which queries the modem, completes
 * the record with names and stores it; a network scan completes its entries in the same way. Names
 * stored on the SIM are kept on the node after the first reading. Debug entries can replace one
 * operator code by another, after which the names are worked out again. The modules work on the
 * modem's combined thread, and ForceUpdate and QRV_Framework_Modem_UpdateNetworks bring requests
 * from other threads there.
 */
#include "Modules/QRV_Framework_Module_ModemCOPS.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_CommandPackage.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Thread.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/QRV_Framework_ModemCOPS_Parse.h"
#include "Modules/QRV_Framework_ModemSetOperator.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLineEdit>

#include <atomic>
#include <mutex>

namespace {

// 178 is 0xB2, the READ RECORD instruction, in the decimal form that AT+CRSM takes.
constexpr unsigned kReadRecord = 178;
// 28613 and 28614 are 0x6FC5 and 0x6FC6, the identifiers of EF PNN (network names) and EF OPL
// (which operator code uses which name).
constexpr unsigned kFilePNN = 28613;
constexpr unsigned kFileOPL = 28614;
// With 4 as P2 a record is addressed by its absolute number in P1, so a read does not depend on
// the one before it.
constexpr unsigned kRecordP2 = 4;
constexpr unsigned kRecordLength = 255;
// EF PNN and EF OPL hold at most 255 records (a one-octet record number); a modem that answers every
// number must not keep the combined thread reading for ever.
constexpr unsigned kMaxRecords = 255;
constexpr double kScanTimeout = 300.0;

// Each text is both the key of a debugger entry and the key its value is read with, so the two
// uses must stay the same.
const QString kRemapIMSI = QStringLiteral("COPS Remap IMSI");
const QString kRemapNewIMSI = QStringLiteral("COPS Remap New IMSI");
const QString kRemapNewName = QStringLiteral("COPS Remap New Name");

// A failed read and an answer without data look alike to the caller, which takes either as the end
// of the file.
std::optional<QString> recordResponse(unsigned file, unsigned record) {
    const std::optional<QVariantMap> reply =
        QRV_Framework_CRSM_ReadRecord(file, record, kRecordP2, kRecordLength);
    if (!reply || !reply->contains(QRV_Framework_CRSM_Response_Key)) return std::nullopt;
    return reply->value(QRV_Framework_CRSM_Response_Key).toString();
}

QRV_Framework_StorageRef nodeOrCurrent(const QRV_Framework_StorageRef& node) {
    return node ? node : QRV_Framework_GetModem();
}

} // namespace

// If 255 octets are asked for and the SIM answers that its records have 24, the second command for
// the first name record is AT+CRSM=178,28613,1,4,24. There is no third attempt: when the second
// answer cannot be read, the result is empty.
std::optional<QVariantMap> QRV_Framework_CRSM_ReadRecord(unsigned file, unsigned record, unsigned p2,
                                                         unsigned length) {
    const auto read = [&](unsigned asked) -> std::optional<QRV_Framework_CRSMReply> {
        const QByteArray command =
            QRV_Format("AT+CRSM=%u,%u,%u,%u,%u", kReadRecord, file, record, p2, asked).toLatin1();
        const std::optional<QByteArray> line = QRV_Framework_Modem_Send(command).singleLine();
        return line ? QRV_Framework_ParseCRSM(*line) : std::nullopt;
    };
    std::optional<QRV_Framework_CRSMReply> reply = read(length);
    // A SIM whose records have another length says which; it is asked once more with that length.
    if (const std::optional<unsigned> retry =
            reply ? QRV_Framework_CRSMRetryLength(*reply, length) : std::nullopt)
        reply = read(*retry);
    if (!reply) return std::nullopt;
    return QRV_Framework_CRSMReplyRecord(*reply);
}

// The names (PNN) are read before the operator codes (OPL), because an OPL record does not hold a
// name but the number of a PNN record. The result maps each operator code to its name.
QVariantMap QRV_Framework_COPS_ReadSIMOperatorNames() {
    QList<QString> pnn;
    for (unsigned record = 1; record <= kMaxRecords; ++record) {
        const std::optional<QString> response = recordResponse(kFilePNN, record);
        // A record that begins with FFFF is taken as unused and ends the list. Stopping at the
        // first gap, instead of skipping it, keeps the positions in pnn in line with the record
        // numbers that OPL refers to.
        if (!response || response->size() < 4 || response->startsWith(QLatin1String("FFFF"))) break;
        const std::optional<QString> name = QRV_Framework_DecodePNN(response->toLatin1());
        if (!name) break;
        pnn.append(*name);
    }
    QVariantMap names;
    for (unsigned record = 1; record <= kMaxRecords; ++record) {
        const std::optional<QString> response = recordResponse(kFileOPL, record);
        // 16 hex digits are the 8 octets of an OPL record, the last of which is the PNN record
        // number. FF there is taken as an unused record and ends the reading.
        if (!response || response->size() < 16 || response->endsWith(QLatin1String("FF"))) break;
        const std::optional<QRV_Framework_OPLRecord> opl = QRV_Framework_ParseOPL(response->toLatin1());
        if (!opl) break;
        // Record numbers count from 1. With three names read, index 3 takes pnn.at(2), while 0 or
        // 4 skips this record only and the reading goes on with the next.
        if (opl->pnnIndex < 1 || opl->pnnIndex > pnn.size()) {
            QRV_Log(QRV_Log_Error, "OPL record with IMSI %@ has index %d outside PNN array", opl->code,
                    opl->pnnIndex);
            continue;
        }
        const QString name = pnn.at(opl->pnnIndex - 1);
        // A repeated code is only logged; the insert below replaces the earlier name, so the last
        // record wins.
        if (names.contains(opl->code)) {
            QRV_Log(QRV_Log_Error, "Multiple OPL records for IMSI %@. Old name \"%@\", new name \"%@\"",
                    opl->code, names.value(opl->code), name);
        }
        names.insert(opl->code, name);
    }
    return names;
}

QVariantMap QRV_Framework_COPS_QueryOperator(int registration) {
    QVariantMap record;
    // The lock spans all the commands, because AT+COPS=3 changes a setting in the modem that the
    // following AT+COPS? depends on. A command from another thread in between could change the
    // format of the answer.
    QRV_Framework_Modem_ScopedLock lock;
    // Without the GSM character set nothing is asked, and the empty record makes PerformCOPS
    // remove the published operator.
    if (!QRV_Framework_Modem_RunCommand_Simple("AT+CSCS=\"GSM\"")) return record;
    // The names are asked only of a registered modem; the numeric format also tells the selection mode.
    const int first = registration == 1 || registration == 5 ? 0 : 2;
    // Registration 1 (home) or 5 (roaming) runs through formats 0, 1 and 2, which give the long
    // name, the short name and the numeric code. Any other state asks for format 2 alone.
    for (int format = first; format <= 2; ++format) {
        if (!QRV_Framework_Modem_RunCommand_Simple(QRV_Format("AT+COPS=3,%d", format).toLatin1())) continue;
        const std::optional<QByteArray> line = QRV_Framework_Modem_Send("AT+COPS?").singleLine();
        const std::optional<QRV_Framework_COPSQuery> query =
            line ? QRV_Framework_ParseCOPSQuery(*line) : std::nullopt;
        // An unreadable answer costs only the fields of this format; the other formats are still
        // asked.
        if (!query) continue;
        if (query->oper) {
            // Indexed by the format number, so the order must stay long name, short name, code.
            static const QString* const keys[] = {&QRV_Framework_Operator_Name_Key,
                                                  &QRV_Framework_Operator_ShortName_Key,
                                                  &QRV_Framework_Operator_IMSI_Key};
            record.insert(*keys[format], QString::fromLatin1(*query->oper));
            if (format == 2 && query->act) {
                if (const std::optional<int> protocol = QRV_Framework_COPSProtocolFromAcT(*query->act))
                    record.insert(QRV_Framework_Operator_Protocol_Key, QRV::number(*protocol));
            }
        }
        // The mode is recorded even when the answer names no operator, so a record may hold a mode
        // and nothing else.
        if (format == 2) {
            if (const std::optional<int> mode = QRV_Framework_COPSModeFromRaw(query->mode))
                record.insert(QRV_Framework_Operator_Mode_Key, QRV::number(*mode));
        }
    }
    return record;
}

QVariantMap QRV_Framework_COPS_ScanNetworks(const std::function<void(QVariantMap&)>& complete) {
    QVariantMap scan;
    QRV_Framework_ATReply reply;
    {
        // The long timeout applies to the scan command only; it ends with this block, before the
        // answer is parsed.
        QRV_Framework_Modem_ScopedTimeout timeout(kScanTimeout);
        reply = QRV_Framework_Modem_Send("AT+COPS=?");
    }
    const QList<QByteArray> lines = reply.isOK() ? reply.informationLines() : QList<QByteArray>();
    const std::optional<QList<QRV_Framework_ScannedNetwork>> networks =
        lines.isEmpty() ? std::nullopt : QRV_Framework_ParseCOPSScan(lines);
    if (!lines.isEmpty() && !networks)
        QRV_Log(QRV_Log_Error, "Unreadable network scan answer: %@",
                QString::fromLatin1(lines.join(QByteArrayView("\n"))));
    QVariantList list;
    for (const QRV_Framework_ScannedNetwork& network :
         networks.value_or(QList<QRV_Framework_ScannedNetwork>())) {
        QVariantMap entry;
        const std::pair<const QString*, const QByteArray*> texts[] = {
            {&QRV_Framework_Operator_Name_Key, &network.name},
            {&QRV_Framework_Operator_ShortName_Key, &network.shortName},
            {&QRV_Framework_Operator_IMSI_Key, &network.code}};
        // Empty texts are left out, so an entry holds a name or code key only when the modem gave
        // a text for it.
        for (const auto& [key, text] : texts)
            if (!text->isEmpty()) entry.insert(*key, QString::fromLatin1(*text));
        entry.insert(QRV_Framework_Operator_Status_Key, QRV::number(network.status));
        // The callback gets the entry by reference and may change its code and names. It runs
        // before the technology is added, so it does not see that key.
        if (complete) complete(entry);
        if (network.act) {
            if (const std::optional<int> generation = QRV_Framework_COPSGenerationFromAcT(*network.act))
                entry.insert(QRV_Framework_Operator_RAT_Key, QRV::number(*generation));
        }
        QRV_Log(QRV_Log_Calls, "Network %@", entry);
        list.append(entry);
    }
    // The status is 3 whether or not the scan gave anything; a failed or empty scan shows in the
    // missing network list.
    scan.insert(QRV_Framework_NetworkScan_Status_Key, QRV::number(3));
    scan.insert(QRV_Framework_NetworkScan_LastChecked_Key, QRV_Clock::current().now());
    if (!list.isEmpty()) scan.insert(QRV_Framework_NetworkScan_Networks_Key, list);
    return scan;
}

// --- Remap ---------------------------------------------------------------------------------------------

void QRV_Framework_COPS_Remap::Init() {
    // The row is added on the main thread without waiting: the main thread may itself be waiting for the
    // combined thread that calls this.
    static std::once_flag once;
    std::call_once(once, [] {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application, [] { InstallDebugging(); }, Qt::QueuedConnection);
    });
}

// Runs on the main thread, where Qt widgets have to be made. Each further entry is given the one
// before it, so the chain stops at the first entry that cannot be made.
void QRV_Framework_COPS_Remap::InstallDebugging() {
    const std::shared_ptr<QRV_Framework_Debugger> debugger = QRV_Framework_Debugger::Debugger();
    if (!debugger) return;
    QLineEdit* old = debugger->AddTextentry(QStringLiteral("COPS Remap"), kRemapIMSI, 60);
    if (!old) return;
    old->setPlaceholderText(QStringLiteral("Old IMSI"));
    old->setToolTip(QStringLiteral("The IMSI to remap\nMust match exactly."));
    if (QLineEdit* code = debugger->AddTextentry(QStringLiteral("to"), kRemapNewIMSI, 60, {}, old)) {
        code->setPlaceholderText(QStringLiteral("New IMSI"));
        code->setToolTip(QStringLiteral("The IMSI to return instead\nMust be at least 5 characters"));
        if (QLineEdit* name = debugger->AddTextentry(QStringLiteral("name:"), kRemapNewName, 100, {}, code))
            name->setPlaceholderText(QStringLiteral("Name"));
    }
}

// With 00101 set to become 00102, a record for 00101 gets the code 00102, and a record with any
// other code is left as it is. The new code needs five characters, the length of the shortest
// operator code (three digits for the country, two for the network).
bool QRV_Framework_COPS_Remap::Perform(QVariantMap& record) {
    const QString from = QRV_Framework_Debugger_GetString(kRemapIMSI);
    const QString to = QRV_Framework_Debugger_GetString(kRemapNewIMSI);
    if (from.isEmpty() || to.size() < 5 || record.value(QRV_Framework_Operator_IMSI_Key).toString() != from)
        return false;
    record.insert(QRV_Framework_Operator_IMSI_Key, to);
    const QString name = QRV_Framework_Debugger_GetString(kRemapNewName);
    for (const QString* key : {&QRV_Framework_Operator_Name_Key, &QRV_Framework_Operator_ShortName_Key}) {
        if (name.isNull())
            record.remove(*key);
        else
            record.insert(*key, name);
    }
    // These names were worked out for the old code. The answer true tells CompleteRecord to work
    // them out again for the new one.
    for (const QString* key : {&QRV_Framework_Operator_UQEName_Key, &QRV_Framework_Operator_SIMName_Key,
                               &QRV_Framework_Operator_DisplayName_Key})
        record.remove(*key);
    return true;
}

// Undoes the replacement for a code: with 00101 set to become 00102, 00102 gives 00101 and every
// other code comes back unchanged.
QString QRV_Framework_COPS_Remap::ReverseMap(const QString& code) {
    const QString from = QRV_Framework_Debugger_GetString(kRemapIMSI);
    const QString to = QRV_Framework_Debugger_GetString(kRemapNewIMSI);
    if (!to.isEmpty() && code == to && from.size() >= 5) return from;
    return code;
}

// --- Operator module -----------------------------------------------------------------------------------

QRV_Framework_Module_ModemCOPS::QRV_Framework_Module_ModemCOPS() {
    QRV_Framework_COPS_Remap::Init();
    if (!ModemStorage()) return;
    Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_Network_CREG_Key));
    // The node must not own the module (the module holds the node); the destructor removes the key.
    ModemStorage()->setObject(QRV::wrap(std::shared_ptr<QRV_Object>(this, [](QRV_Object*) {})),
                              QRV_Framework_Network_COPSModule_Key);
}

QRV_Framework_Module_ModemCOPS::~QRV_Framework_Module_ModemCOPS() {
    // The stored pointer does not keep the module alive, so it would point to a destroyed object
    // if the key stayed.
    if (ModemStorage()) ModemStorage()->removeObjectForKey(QRV_Framework_Network_COPSModule_Key);
}

void QRV_Framework_Module_ModemCOPS::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef&, const QString&, const QVariant& value) {
    // A removed registration keeps the last operator; the next registration is asked about anew.
    if (!value.isValid()) {
        m_askedFor.reset();
        return;
    }
    // The registration is published again with every report of every domain: the operator is asked once
    // per change of the state or the serving cell (a handover may lead to another network).
    const QVariantList registration{value, ModemStorage()->objectForKey(QRV_Framework_Network_CREGCell_Key)};
    // State 1 published twice in the same cell asks the modem once; state 1 in another cell asks
    // again.
    if (m_askedFor && QRV::equal(*m_askedFor, registration)) return;
    // Noted before the query and whatever its outcome, so a query that fails is not repeated until
    // the state or the cell changes or the registration is removed.
    m_askedFor = registration;
    PerformCOPS();
}

std::optional<QString> QRV_Framework_Module_ModemCOPS::QuerySIMOperatorForIMSI(const QString& code) {
    const QRV_Framework_StorageRef& node = ModemStorage();
    if (!node) return std::nullopt;
    QVariant names = node->objectForKey(QRV_Framework_Network_PNNOPL_Key);
    if (!QRV::isDictionary(names)) {
        // Until the SIM is ready nothing is read and nothing is stored, so a later call tries
        // again.
        if (QRV::toInt64(node->objectForKey(QRV_Framework_SIM_State_Key), -1) !=
            QRV_Framework_SIM_State_Ready)
            return std::nullopt;
        const QVariantMap read = QRV_Framework_COPS_ReadSIMOperatorNames();
        QRV_Log(QRV_Log_Milestone, "Operator names read from SIM: %@", read);
        // Reading the files takes at least one modem command per record, so the whole map is kept
        // on the node and later lookups use it.
        node->setObject(read, QRV_Framework_Network_PNNOPL_Key);
        names = read;
    }
    return QRV_Framework_LookupPNNOPL(names.toMap(), code);
}

void QRV_Framework_Module_ModemCOPS::CompleteRecord(QVariantMap& record) {
    const auto name = [&] {
        // The old SIM name goes first, so that it cannot survive when the SIM has no name for the
        // present code.
        record.remove(QRV_Framework_Operator_SIMName_Key);
        const QString code = record.value(QRV_Framework_Operator_IMSI_Key).toString();
        if (!code.isEmpty()) {
            if (const std::optional<QString> simName = QuerySIMOperatorForIMSI(code))
                record.insert(QRV_Framework_Operator_SIMName_Key, *simName);
        }
        // Comes after the SIM name has been entered, as it works on the record with the names
        // found so far.
        QRV_Framework_COPSNames_ProcessNames(record, QRV_Framework_GetUQEName);
    };
    name();
    // The first pass names the real network; after a replacement the second pass looks up the
    // names for the new code.
    if (QRV_Framework_COPS_Remap::Perform(record)) name();
}

void QRV_Framework_Module_ModemCOPS::PerformCOPS() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    if (!node) return;
    const int registration = int(QRV::toInt64(node->objectForKey(QRV_Framework_Network_CREG_Key), 0));
    QVariantMap record = QRV_Framework_COPS_QueryOperator(registration);
    const bool found = record.contains(QRV_Framework_Operator_Name_Key) ||
                       record.contains(QRV_Framework_Operator_ShortName_Key) ||
                       record.contains(QRV_Framework_Operator_IMSI_Key);
    // A record that holds only the selection mode has no operator to name, but it is still
    // published below.
    if (found) CompleteRecord(record);
    if (record.isEmpty())
        node->removeObjectForKey(QRV_Framework_Network_COPS_Key);
    else
        node->setObject(record, QRV_Framework_Network_COPS_Key);
}

void QRV_Framework_Module_ModemCOPS::ForceUpdate(const QRV_Framework_StorageRef& given) {
    const QRV_Framework_StorageRef node = nodeOrCurrent(given);
    if (!node) return;
    const QVariant threadValue = node->objectForKey(QRV_Framework_Modem_CombinedThread_Key);
    // Both keys are needed: the thread to run on and the module to run. Without either, the
    // request is dropped silently.
    if (!threadValue.isValid() || !node->objectForKey(QRV_Framework_Network_COPSModule_Key).isValid()) return;
    const auto thread = QRV::objectAs<QRV_Framework_Thread_Device_Combined_AT>(threadValue);
    QRV_AssertObject(thread != nullptr,
                     QRV_Format("Combined thread %@ is no AT combined thread", threadValue));
    // The node holds the module without owning it: it is looked at only on its own thread, where it is
    // made and released.
    const auto perform = [node] {
        // The module may have been released while the request was on its way, so the key is read
        // again here.
        const QVariant moduleValue = node->objectForKey(QRV_Framework_Network_COPSModule_Key);
        if (!moduleValue.isValid()) return;
        const auto module = QRV::objectAs<QRV_Framework_Module_ModemCOPS>(moduleValue);
        QRV_AssertObject(module != nullptr, QRV_Format("Operator module %@ of the wrong class", moduleValue));
        module->PerformCOPS();
    };
    // A call from the combined thread itself runs in place and does not go through a request to
    // its own thread.
    if (QRV_Framework_Thread::currentThread().get() == thread.get())
        perform();
    else
        thread->PerformSelector(perform, true);
}

// --- Network scan --------------------------------------------------------------------------------------

QRV_Framework_Module_ModemNetworks::QRV_Framework_Module_ModemNetworks() {
    // The command answers with an empty value; the outcome of a scan is found on the node.
    registerCommand(QStringLiteral("ScanNetworks"), [this](const QVariantMap&) {
        ScanNetworks();
        return QVariant();
    });
}

void QRV_Framework_Module_ModemNetworks::ScanNetworks() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    if (!node) return;
    QRV_Log(QRV_Log_Calls, "Scanning networks of %@", node->GetPath());
    // Status 1 marks a running scan. It replaces the whole earlier result, so the old network list
    // is gone while the scan runs.
    node->setObject(QVariantMap{{QRV_Framework_NetworkScan_Status_Key, QRV::number(1)}},
                    QRV_Framework_Network_COPSNetworks_Key);
    // Looked up at each scan and not when this module is made, so the order in which the two
    // modules are created does not matter.
    const auto module = QRV::objectAs<QRV_Framework_Module_ModemCOPS>(
        node->objectForKey(QRV_Framework_Network_COPSModule_Key));
    // The callback is called only while the scan function runs, so it can hold the module by
    // reference. Without an operator module the entries still get their names processed, but no
    // SIM names and no replaced codes.
    const QVariantMap scan = QRV_Framework_COPS_ScanNetworks([&module](QVariantMap& entry) {
        if (module)
            module->CompleteRecord(entry);
        else
            QRV_Framework_COPSNames_ProcessNames(entry, QRV_Framework_GetUQEName);
    });
    node->setObject(scan, QRV_Framework_Network_COPSNetworks_Key);
}

// Only hands over the request; progress and result appear under the node's network scan key.
// Without a modem or a combined thread nothing happens.
void QRV_Framework_Modem_UpdateNetworks(const QRV_Framework_StorageRef& given) {
    const QRV_Framework_StorageRef node = nodeOrCurrent(given);
    if (!node) return;
    const QVariant threadValue = node->objectForKey(QRV_Framework_Modem_CombinedThread_Key);
    if (!threadValue.isValid()) return;
    const auto thread = QRV::objectAs<QRV_Framework_Thread>(threadValue);
    QRV_AssertObject(thread != nullptr, QRV_Format("Combined thread %@ is no framework thread", threadValue));
    thread->QRV_Framework_Thread_RunCommandWithoutReply(
        QRV_Framework_MakeCommand(QStringLiteral("ScanNetworks")));
}

// Repeated calls have no effect, so the modules and the set-operator thread class are registered
// once per process.
void QRV_Framework_Operator_RegisterModules() {
    static std::once_flag once;
    std::call_once(once, [] {
        using Combined = QRV_Framework_Thread_Device_Combined_AT;
        Combined::RegisterModule<QRV_Framework_Module_ModemCOPS>(
            QStringLiteral("QRV_Framework_Module_ModemCOPS"));
        Combined::RegisterModule<QRV_Framework_Module_ModemNetworks>(QStringLiteral("ModemNetworks"));
        QRV_Framework_ModemSetOperator_RegisterClass();
    });
}
