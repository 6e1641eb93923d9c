/*
 * Keeps one record for each connection and reports it in two stages from a separate upload thread.
 * Storage notifications feed traffic statistics into UpdateConnectionInfo, which creates or
 * updates the record; UploadThread picks a record that is due, sends it without holding the lock,
 * and stores the server's ID or deletes the record. Both sides share Connections, Finished and
 * Condition under ConditionLock, while SendFails belongs to the upload thread as long as it runs.
 * Setup loads the saved records before starting that thread, and cleanup joins it before the last
 * save.
 */
#include "Modules/Reporting/QRV_Framework_Thread_ConnectionTracking.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_FirstPaint.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_OSRelease.h"
#include "Core/QRV_Framework_UQEPhones.h"
#include "HTTP/QRV_Framework_ManagementServer.h"
#include "HTTP/QRV_Framework_ParseUQEXML.h"
#include "HTTP/QRV_Framework_SendURL.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/Network/QRV_Framework_NetState_Keys.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_Technology_Keys.h"
#include "Modules/Reporting/QRV_Framework_Reporting_Keys.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Project/QRV_Framework_Project.h"

#include <QtCore/QFile>
#include <QtCore/QThread>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Build switches of the first report: the serving cell is not sent, the APN is.
constexpr bool QRV_Framework_ConnectionTracking_AddCell = false;
constexpr bool QRV_Framework_ConnectionTracking_AddAPN = true;

// How long the upload thread sleeps at most before it looks at the clock again while a retry is
// pending (the clock may be a test's, moved by hand).
constexpr auto kClockPoll = std::chrono::milliseconds(50);

// The single tracker, created empty on first use. Callers hold the global mutex while they touch
// the returned reference.
std::shared_ptr<QRV_Framework_Thread_ConnectionTracking>& trackingInstance() {
    static std::shared_ptr<QRV_Framework_Thread_ConnectionTracking> tracking;
    return tracking;
}

// Anything that is not a text becomes an empty string, so callers need to test for empty only.
QString trackingString(const QVariant& value) {
    return QRV::isString(value) ? value.toString() : QString();
}

// An unusable value leaves the key out altogether, and the parameter string then omits that
// parameter.
void trackingPutString(QVariantMap& record, const QString& key, const QVariant& value) {
    if (QRV::isString(value) && !value.toString().isEmpty()) record.insert(key, value);
}

// Looks up the numeric ID that belongs to a SIM's CIMI or an operator's code. An unknown one is
// left out of the record, not entered as zero.
void trackingPutUQEID(QVariantMap& record, const QString& key, const QString& imsi) {
    if (imsi.isEmpty()) return;
    const QVariant id = QRV_Framework_GetUQEID(imsi);
    if (QRV::isNumber(id)) record.insert(key, id);
}

} // namespace

// --- Class -----------------------------------------------------------------------------------------------

bool QRV_Framework_Thread_ConnectionTracking::QRV_Framework_Init() {
    QRV_Assert(!Instance());
    auto tracking = std::make_shared<QRV_Framework_Thread_ConnectionTracking>();
    // The object is published only after its thread was launched, so Instance() cannot return a
    // tracker that failed to start. A failed launch drops the object here.
    if (!tracking->QRV_Framework_Thread_Launch()) return false;
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    trackingInstance() = tracking;
    return true;
}

void QRV_Framework_Thread_ConnectionTracking::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Thread_ConnectionTracking");
    // Registration starts nothing; the tracker is created when this init function is called.
    cls.init = [](const QRV_Framework_Class&) {
        return QRV_Framework_Thread_ConnectionTracking::QRV_Framework_Init();
    };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

std::shared_ptr<QRV_Framework_Thread_ConnectionTracking> QRV_Framework_Thread_ConnectionTracking::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return trackingInstance();
}

void QRV_Framework_Thread_ConnectionTracking::_Reset() {
    std::shared_ptr<QRV_Framework_Thread_ConnectionTracking> tracking;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        // The pointer is moved out under the mutex, but the quit and the wait happen after its
        // release: a thread that needs the global mutex to finish could not end while it was held.
        // The local reference keeps the object alive until its thread has ended.
        tracking = std::move(trackingInstance());
    }
    if (!tracking) return;
    tracking->QRV_Framework_Thread_Quit();
    if (QThread* system = tracking->GetSystemThread()) system->wait();
}

// --- Thread ----------------------------------------------------------------------------------------------

bool QRV_Framework_Thread_ConnectionTracking::QRV_Framework_Thread_Setup() {
    // The steps depend on their order: the base class first, then the records from the file, then
    // the upload thread that reads them, and the subscriptions last, so that no statistics arrive
    // before the saved records are in place.
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    ModemStorage = QRV_Framework_Storage::Class_CreateNode(QRV_Framework_UQECrapCollector_ModemsPath);
    if (!ModemStorage) return false;
    // Failure counts live in memory only, so after a restart each unsent record is tried without a
    // pause and its delays begin again at ten seconds.
    SendFails.clear();
    ConnectionsPath = QRV_Framework_UserFilePath(QRV_Framework_ConnectionTracking_FileName);

    // A missing file is the normal state before the first save and is not logged as an error.
    if (!ConnectionsPath.isNull() && QFile::exists(ConnectionsPath)) {
        QString error;
        const QVariant stored = QRV_PropertyList::readFile(ConnectionsPath, &error);
        if (!QRV::isDictionary(stored)) {
            QRV_Log(QRV_Log_Error, "Unable to read \"%@\": %@", ConnectionsPath, error);
        } else {
            const QVariantMap records = stored.toMap();
            for (auto it = records.cbegin(); it != records.cend(); ++it) {
                // A file from another version or edited by hand: what is not a record is dropped.
                if (!QRV::isDictionary(it.value())) {
                    QRV_Log(QRV_Log_Error, "Dropping connection record %@: not a dictionary (%@)", it.key(),
                            QRV::description(it.value()));
                    continue;
                }
                const QVariantMap record = it.value().toMap();
                const QVariant uqeID = record.value(QRV_Framework_ConnectionInfo_UQEID);
                // NextAction tests only whether the ID key is present. An ID of another kind would
                // therefore count as an answered first report and go out as the "id" of stage 2,
                // so the record is dropped.
                if (!QRV::isAbsent(uqeID) && !QRV::isString(uqeID)) {
                    QRV_Log(QRV_Log_Error, "Dropping connection record %@: \"%@\" is %@", it.key(),
                            QRV_Framework_ConnectionInfo_UQEID, QRV::description(uqeID));
                    continue;
                }
                Connections.insert(it.key(), record);
            }
        }
    }
    QRV_Log(QRV_Log_Trace, "%d connection records to report", int(Connections.size()));
    // Set without the lock because the upload thread does not exist yet. The reachable bit starts
    // cleared, so even loaded records wait until reachability has been reported.
    Condition = Connections.isEmpty() ? 0 : ConditionRecords;
    Upload = std::thread([this] { UploadThread(); });

    Subscriptions.push_back(ModemStorage->SubscribeForChildren(QRV_Framework_Connect_Statistics_Key));
    const QRV_Framework_StorageRef wlan = QRV_Framework_Storage::Class_CreateNode(QRV_Framework_WLAN_Node);
    Subscriptions.push_back(wlan->Subscribe(QRV_Framework_WLAN_Traffic_Key));
    Subscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(QRV_Framework_InternetReachable_Key));
    return true;
}

void QRV_Framework_Thread_ConnectionTracking::QRV_Framework_Thread_Cleanup() {
    {
        // The flag is set under the lock although it is also read without it. Otherwise the upload
        // thread could test its wait condition, miss the change and the notification, and sleep on
        // while the join below waits for it.
        std::lock_guard<std::mutex> lock(ConditionLock);
        QuitThread = true;
        Condition = ConditionReachable | ConditionRecords;
    }
    ConditionChanged.notify_all();
    // The upload thread uses this object: it ends (its request cancelled) before anything goes.
    if (Upload.joinable()) Upload.join();
    Subscriptions.clear();
    ModemStorage.reset();
    {
        std::lock_guard<std::mutex> lock(ConditionLock);
        // UpdateConnectionInfo does not save when only the volumes and the duration changed. This
        // last write brings those newer figures into the file for the next session.
        StoreConnections();
    }
    SendFails.clear();
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

// Sorts the notifications by element. A null node passed to UpdateConnectionInfo stands for WLAN,
// and a modem passes its own node. Removed modem statistics are ignored and any other kind than a
// dictionary is asserted; WLAN traffic that is not a dictionary is skipped silently.
void QRV_Framework_Thread_ConnectionTracking::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    if (element == QRV_Framework_InternetReachable_Key && node == QRV_Framework_Root_Storage) {
        const bool reachable = QRV::toBool(value);
        QRV_Log(QRV_Log_Trace, "Internet reachable: %d", int(reachable));
        reachable ? SetCondition(ConditionReachable, 0) : SetCondition(0, ConditionReachable);
    } else if (element == QRV_Framework_Connect_Statistics_Key) {
        if (QRV::isAbsent(value)) return;
        QRV_AssertObject(QRV::isDictionary(value), value);
        UpdateConnectionInfo(value.toMap(), node);
    } else if (element == QRV_Framework_WLAN_Traffic_Key) {
        if (!QRV::isDictionary(value)) return;
        UpdateConnectionInfo(value.toMap(), nullptr);
    }
}

QVariantMap QRV_Framework_Thread_ConnectionTracking::CopyConnections() {
    std::lock_guard<std::mutex> lock(ConditionLock);
    // Returns a snapshot. QVariantMap is implicitly shared, so the copy made under the lock is
    // cheap and later changes to the records do not show in it.
    return Connections;
}

// Clearing is applied after setting, so a bit named in both arguments ends up cleared. The
// notification follows the unlock, which lets the woken thread take the lock at once. Not to be
// called with ConditionLock held: the mutex is not recursive.
void QRV_Framework_Thread_ConnectionTracking::SetCondition(int set, int clear) {
    {
        std::lock_guard<std::mutex> lock(ConditionLock);
        Condition = (Condition | set) & ~clear;
    }
    ConditionChanged.notify_all();
}

// --- Records ---------------------------------------------------------------------------------------------

void QRV_Framework_Thread_ConnectionTracking::FillSystemData(QVariantMap& record) {
    // Describes the program and the system as they are when the record is made. A record loaded
    // later keeps these values, so its report names the release that saw the connection start.
    trackingPutString(record, QRV_Framework_ConnectionInfo_OperatingSystem,
                      QRV_Framework_OperatingSystemText());
    record.insert(QRV_Framework_ConnectionInfo_UQEProduct,
                  QRV::number(QRV_Framework_ApplicationInfo.ProductNumber));
    record.insert(QRV_Framework_ConnectionInfo_UQERelease,
                  QRV::number(QRV_Framework_ApplicationInfo.ReleaseNumber));
    trackingPutString(record, QRV_Framework_ConnectionInfo_BuildID, QRV_Framework_BuildTime_Compat());
    // The text under index -1 is what the tables give as the name of the language in use.
    const QString language = QRV_Framework_GetString(-1);
    // "???" is the text tables' answer for a missing entry, not a language.
    if (language != QLatin1String("???"))
        trackingPutString(record, QRV_Framework_ConnectionInfo_Language, language);
}

// Reads the SIM and device identity once, when the record is created; a SIM changed later does not
// alter it. The CIMI goes in as text and is also used to look up the numeric SIM ID.
void QRV_Framework_Thread_ConnectionTracking::FillModemData(QVariantMap& record,
                                                            const QRV_Framework_StorageRef& modem) {
    const QString cimi = trackingString(modem->objectForKey(QRV_Framework_SIM_CIMI_Key));
    trackingPutString(record, QRV_Framework_ConnectionInfo_CIMI, cimi);
    trackingPutUQEID(record, QRV_Framework_ConnectionInfo_UQESIM, cimi);
    trackingPutString(record, QRV_Framework_ConnectionInfo_IMEI,
                      modem->objectForKey(QRV_Framework_Modem_IMEI_Key));
    trackingPutString(record, QRV_Framework_ConnectionInfo_Firmware,
                      modem->objectForKey(QRV_Framework_Modem_CGMR_Key));
    const QVariant phone = modem->objectForKey(QRV_Framework_Modem_UQEPhone_Key);
    if (QRV::isDictionary(phone)) {
        const QVariant id = phone.toMap().value(QRV_Framework_UQEPhone_UQEID_Key);
        if (QRV::isNumber(id)) record.insert(QRV_Framework_ConnectionInfo_UQEModem, id);
    }
}

// Takes the network state at the moment the record is made; later changes of operator, network
// type or signal are not followed.
void QRV_Framework_Thread_ConnectionTracking::FillModemVariableData(QVariantMap& record,
                                                                    const QRV_Framework_StorageRef& modem) {
    const QVariant cops = modem->objectForKey(QRV_Framework_Network_COPS_Key);
    if (QRV::isDictionary(cops)) {
        const QString imsi = trackingString(cops.toMap().value(QRV_Framework_Operator_IMSI_Key));
        if (!imsi.isEmpty()) {
            // The whole dictionary is stored, and URLConverter_Network takes the code out of it
            // when the report is built. Requiring the code here avoids keeping an operator that
            // could not be sent.
            record.insert(QRV_Framework_ConnectionInfo_COPS, cops);
            trackingPutUQEID(record, QRV_Framework_ConnectionInfo_UQENetwork, imsi);
        }
    }
    const QVariant type = modem->objectForKey(QRV_Framework_Network_NetworkType_Key);
    if (QRV::isNumber(type)) {
        // A network type without a protocol number leaves the parameter out; type 17, for example,
        // is recorded as 6.
        if (const std::optional<int> protocol = QRV_Framework_ConnectionInfo_ProtocolOf(QRV::toInt64(type)))
            record.insert(QRV_Framework_ConnectionInfo_Protocol, QRV::number(*protocol));
    }
    // With the switch off the block is discarded, but since this is no template it must still
    // compile. Area code and cell number are joined without a separator and only when both are
    // there.
    if constexpr (QRV_Framework_ConnectionTracking_AddCell) {
        const QVariantMap cell = modem->objectForKey(QRV_Framework_Network_CREGCell_Key).toMap();
        if (cell.contains(QRV_Framework_CREGCell_LAC) && cell.contains(QRV_Framework_CREGCell_CI))
            record.insert(QRV_Framework_ConnectionInfo_Cell,
                          QRV::description(cell.value(QRV_Framework_CREGCell_LAC)) +
                              QRV::description(cell.value(QRV_Framework_CREGCell_CI)));
    }
    const QVariant signal = modem->objectForKey(QRV_Framework_Network_CSQ_Key);
    if (QRV::isDictionary(signal)) AddRSSI(signal, record);
}

// Takes the access point name from the GPRS part of the modem's connect profile. A profile without
// that part, or with an empty name, leaves the parameter out.
void QRV_Framework_Thread_ConnectionTracking::FillProfileData(QVariantMap& record,
                                                              const QRV_Framework_StorageRef& modem) {
    if constexpr (!QRV_Framework_ConnectionTracking_AddAPN) return;
    const QVariant profile = modem->objectForKey(QRV_Framework_Connect_Profile_Key);
    if (!QRV::isDictionary(profile)) return;
    const QVariant gprs = profile.toMap().value(QRV_Framework_Profile_GPRS_Key);
    if (QRV::isDictionary(gprs))
        trackingPutString(record, QRV_Framework_ConnectionInfo_APN,
                          gprs.toMap().value(QRV_Framework_Profile_GPRS_APN_Key));
}

// Replaces the figures of the previous call, so the statistics are taken as totals since the
// start, not as increments. The caller has checked that both times are dates. A missing byte count
// keeps the earlier figure, and bytes in count as volume down, bytes out as volume up.
void QRV_Framework_Thread_ConnectionTracking::FillConnectionTrafficData(QVariantMap& record,
                                                                        const QVariantMap& statistics) {
    const QDateTime start = statistics.value(QRV_Framework_Statistics_StartTime).toDateTime();
    const QDateTime end = statistics.value(QRV_Framework_Statistics_EndTime).toDateTime();
    const double seconds = double(start.msecsTo(end)) / 1000.0;
    // If the clock was set back during the connection the end can lie before the start; the
    // duration is then 0, not negative. Otherwise 90250 ms become 90.25, sent as "90.250".
    record.insert(QRV_Framework_ConnectionInfo_Duration, QRV::number(std::max(seconds, 0.0)));
    if (statistics.contains(QRV_Framework_Statistics_BytesIn))
        record.insert(QRV_Framework_ConnectionInfo_VolumeDown,
                      statistics.value(QRV_Framework_Statistics_BytesIn));
    if (statistics.contains(QRV_Framework_Statistics_BytesOut))
        record.insert(QRV_Framework_ConnectionInfo_VolumeUp,
                      statistics.value(QRV_Framework_Statistics_BytesOut));
}

// The strength arrives as a fraction and is stored as a whole percentage, cut and not rounded:
// 0.756 gives 75. The check for finite values comes before the cast, because converting infinity
// or NaN to an integer is undefined.
void QRV_Framework_Thread_ConnectionTracking::AddRSSI(const QVariant& rssi, QVariantMap& record) {
    const QVariant percent = rssi.toMap().value(QRV_Framework_SignalStrength_Percent_Key);
    if (!QRV::isNumber(percent)) return;
    const double value = QRV::toDouble(percent) * 100.0;
    if (!std::isfinite(value)) return;
    record.insert(QRV_Framework_ConnectionInfo_SignalStrength, QRV::number(qint64(std::trunc(value))));
}

void QRV_Framework_Thread_ConnectionTracking::UpdateConnectionInfo(const QVariantMap& statistics,
                                                                   const QRV_Framework_StorageRef& modem) {
    // A modem keeps its connection ID on its node, while WLAN traffic carries it in the
    // statistics. Without an ID there is no key for a record and the figures are dropped.
    const QVariant idValue = modem ? modem->objectForKey(QRV_Framework_Connect_ConnectionID_Key)
                                   : statistics.value(QRV_Framework_WLAN_ConnectionID_Key);
    const QString id = trackingString(idValue);
    if (id.isEmpty()) {
        QRV_Log(QRV_Log_Trace, "Statistics without connection ID: %@", statistics);
        return;
    }
    // Both times are required before anything is stored: the start is sent in stage 1 and the
    // duration is computed from the two.
    if (!QRV::isDate(statistics.value(QRV_Framework_Statistics_StartTime)) ||
        !QRV::isDate(statistics.value(QRV_Framework_Statistics_EndTime))) {
        QRV_Log(QRV_Log_Error, "Statistics of %@ without start or end: %@", id, statistics);
        return;
    }
    const QRV_Framework_StorageRef wlan =
        modem ? nullptr : QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node);

    bool mustSave = false;
    {
        std::unique_lock<std::mutex> lock(ConditionLock);
        // Statistics can still arrive after the record was delivered or discarded. Without this
        // test they would create a new record under the same ID and the connection would be
        // reported twice.
        if (Finished.contains(id)) return;
        const QVariant existing = Connections.value(id);
        QVariantMap record;
        // A known record keeps everything gathered at its creation; further on only the traffic
        // figures and the reason are updated.
        if (QRV::isDictionary(existing)) {
            record = existing.toMap();
        } else {
            // Made without the lock held on the node's values: they are copies.
            record.insert(QRV_Framework_ConnectionInfo_ConnectionID, id);
            FillSystemData(record);
            if (modem) {
                FillModemData(record, modem);
                FillModemVariableData(record, modem);
                FillProfileData(record, modem);
            } else {
                record.insert(QRV_Framework_ConnectionInfo_WLAN, QRV::number(1));
                const QString ssid = trackingString(statistics.value(QRV_Framework_WLAN_SSID_Key));
                trackingPutString(record, QRV_Framework_ConnectionInfo_SSID, ssid);
                const QVariantMap current =
                    wlan ? wlan->objectForKey(QRV_Framework_WLAN_CurrentNetwork_Key).toMap() : QVariantMap();
                // The signal is that of the current network, which may already be another one than
                // the statistics describe. It is taken only if the names agree.
                if (!ssid.isEmpty() && current.value(QRV_Framework_WLAN_SSID_Key).toString() == ssid)
                    AddRSSI(current.value(QRV_Framework_WLAN_RSSI_Key), record);
                const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
                // Reporting needs a project that implements the hook and answers yes; in every
                // other case the record becomes private, is kept until it ends and is then deleted
                // unsent. The hook runs with ConditionLock held, so it must not call back into a
                // method that takes this lock, such as CopyConnections.
                const bool report =
                    project &&
                    project->RespondsTo(QRV_Framework_ProjectHook::ConnectionTracking_ReportWLAN) &&
                    project->QRV_Framework_ConnectionTracking_ReportWLAN(ssid);
                if (!report) record.insert(QRV_Framework_ConnectionInfo_Private, true);
            }
            record.insert(QRV_Framework_ConnectionInfo_StartTime,
                          statistics.value(QRV_Framework_Statistics_StartTime));
            mustSave = true;
        }
        FillConnectionTrafficData(record, statistics);

        QVariant reason;
        if (modem) {
            reason = statistics.value(QRV_Framework_Statistics_DisconnectReason);
        } else {
            if (wlan) reason = wlan->objectForKey(QRV_Framework_WLAN_DisconnectReason_Key).toMap().value(id);
            // An association that ended without this program asking has no reason of the program's; the
            // final traffic record's own reason ends it all the same.
            if (!QRV::isNumber(reason)) reason = statistics.value(QRV_Framework_Statistics_DisconnectReason);
        }
        // The presence of a reason marks the record as ended, whatever its number. Comparing it
        // with the stored one avoids another file write and wakeup when the final statistics are
        // repeated.
        if (QRV::isNumber(reason) &&
            !QRV::equal(record.value(QRV_Framework_ConnectionInfo_DisconnectReason), reason)) {
            record.insert(QRV_Framework_ConnectionInfo_DisconnectReason, reason);
            mustSave = true;
        }
        Connections.insert(id, record);
        if (mustSave) {
            // The bit is set directly because the lock is already held; SetCondition would lock it
            // a second time.
            Condition |= ConditionRecords;
            StoreConnections();
        }
    }
    // Changed traffic figures alone make nothing due, so the upload thread is woken only for a new
    // record or a new reason.
    if (mustSave) ConditionChanged.notify_all();
}

// The caller holds ConditionLock, which keeps the map steady while it is written. Without a path
// the records stay in memory only. The file holds subscriber and device numbers and is therefore
// created for its owner alone (octal 0600). A failed write is logged and the records remain in
// memory for the next save.
void QRV_Framework_Thread_ConnectionTracking::StoreConnections() {
    if (ConnectionsPath.isNull()) return;
    if (!QRV_PropertyList::writeFile(ConnectionsPath, Connections, QRV_PropertyList::Format::XML, 0600))
        QRV_Log(QRV_Log_Error, "Unable to write \"%@\"", ConnectionsPath);
}

void QRV_Framework_Thread_ConnectionTracking::DeleteConnection(const QString& id) {
    // Removal and the entry in Finished happen under one lock, so UpdateConnectionInfo cannot run
    // between them and bring the record back.
    std::lock_guard<std::mutex> lock(ConditionLock);
    Connections.remove(id);
    Finished.insert(id);
    StoreConnections();
}

// --- Upload ----------------------------------------------------------------------------------------------

QRV_Framework_ConnectionInfo_Action
QRV_Framework_Thread_ConnectionTracking::ConnectionNeedsSending(const QString& id, const QVariantMap& record,
                                                                std::optional<qint64>& nextAttemptMs) {
    // Adds the pause after a failure to what the record itself asks for. Deleting and waiting send
    // nothing, so the pause does not apply to them. Runs on the upload thread, the one user of
    // SendFails at that time.
    const QRV_Framework_ConnectionInfo_Action action = QRV_Framework_ConnectionInfo_NextAction(record);
    if (action == QRV_Framework_ConnectionInfo_Action::DeleteUnsent ||
        action == QRV_Framework_ConnectionInfo_Action::Wait)
        return action;
    const auto failure = SendFails.find(id);
    if (failure != SendFails.end() && failure->second.NextAttemptMs > QRV_Clock::current().monotonicMs()) {
        // Keeps the earliest retry across the calls of one scan: records due again at 40000 and
        // 15000 ms leave 15000. The monotonic clock is used so that setting the system time
        // neither shortens nor stretches a pause.
        if (!nextAttemptMs || failure->second.NextAttemptMs < *nextAttemptMs)
            nextAttemptMs = failure->second.NextAttemptMs;
        return QRV_Framework_ConnectionInfo_Action::Wait;
    }
    return action;
}

// Tries the servers in their listed order and returns the first answer that has content, even if
// the caller then finds it unusable; no further server is asked in that case. The quit flag is
// tested before each request and also handed to it, so that cleanup does not have to sit out a
// slow server.
std::optional<QByteArray> QRV_Framework_Thread_ConnectionTracking::SendConnection(const QVariantMap& record,
                                                                                  unsigned stage) {
    const QString params = QRV_Framework_ConnectionInfo_MakeParamString(record, stage);
    for (const QString& base : QRV_Framework_ConnectionTracking_MonAsp_URLs()) {
        if (QuitThread) break;
        const std::optional<QByteArray> answer =
            QRV_Framework_SendURL_Cancellable(base + QLatin1Char('?') + params, nullptr, 60.0, true,
                                              QRV_Framework_HTTP_Accept::SuccessOnly, &QuitThread);
        if (answer && !answer->isEmpty()) return answer;
    }
    return std::nullopt;
}

// Success means that the answer parsed and carried an ID, which is then stored in the record.
// Without an answer nothing is parsed and the project is not called.
bool QRV_Framework_Thread_ConnectionTracking::HandleFirstAnswer(const QString& id,
                                                                const std::optional<QByteArray>& answer) {
    if (!answer) return false;
    const QRV_Framework_XML_ElementRef parsed = QRV_Framework_ParseUQEXML(*answer);
    bool delivered = false;
    if (parsed) {
        const QString uqeID =
            parsed->QRV_Framework_XML_Element_GetStringChild(QRV_Framework_ConnectionTracking_AnswerID);
        if (!uqeID.isEmpty()) {
            QRV_Log(QRV_Log_Trace, "ID: %@", uqeID);
            std::lock_guard<std::mutex> lock(ConditionLock);
            // The record as it is now: its end may have been recorded while the report was under way.
            QVariantMap record = Connections.value(id).toMap();
            QRV_AssertObject(!record.contains(QRV_Framework_ConnectionInfo_UQEID), record);
            record.insert(QRV_Framework_ConnectionInfo_UQEID, uqeID);
            Connections.insert(id, record);
            // Saved at once, so that a restart continues with stage 2 and does not send the first
            // report again under a new ID.
            StoreConnections();
            delivered = true;
        }
    }
    // The lock is released by now, so the hooks may read the records. They are called for any
    // answer, even one that did not parse, and have no effect on delivery. The first hook runs
    // right here on the upload thread; the second is handed to the project's own thread, with the
    // captured references keeping both objects alive.
    if (const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject()) {
        if (project->RespondsTo(QRV_Framework_ProjectHook::ConnectionTracking_ProcessXML_Threaded))
            project->QRV_Framework_ConnectionTracking_ProcessXML_Threaded(parsed);
        if (project->RespondsTo(QRV_Framework_ProjectHook::ConnectionTracking_ProcessXML))
            project->QRV_Framework_Thread_Invoke(
                [project, parsed] { project->QRV_Framework_ConnectionTracking_ProcessXML(parsed); });
    }
    return delivered;
}

// Each round waits for work, picks one record under the lock, handles it without the lock and then
// scans again. The retry time found by a scan decides how the next wait is done: timed when a
// failed record is pending, open-ended otherwise.
void QRV_Framework_Thread_ConnectionTracking::UploadThread() {
    std::optional<qint64> nextAttemptMs;
    // After a record was dealt with the records are looked at again at once: the next one may be due
    // (a first report that was answered is followed by its final one), and a scan that finds nothing
    // learns the earliest retry of all records.
    bool scanNow = false;
    for (;;) {
        std::unique_lock<std::mutex> lock(ConditionLock);
        const auto ready = [this] {
            return QuitThread || Condition == (ConditionReachable | ConditionRecords);
        };
        if (scanNow) {
            scanNow = false;
        } else if (nextAttemptMs) {
            QRV_Log(QRV_Log_Trace, "Next attempt to send failed messages: %@",
                    QRV_Clock::current().now().addMSecs(*nextAttemptMs - QRV_Clock::current().monotonicMs()));
            // The wait ends when the retry is due, or earlier on quitting or when a new record
            // arrives while the internet is reachable. Short sleeps let a clock that is moved by
            // hand be noticed; 10000 ms left still means 50 ms at a time.
            while (!ready() && QRV_Clock::current().monotonicMs() < *nextAttemptMs) {
                const qint64 left = *nextAttemptMs - QRV_Clock::current().monotonicMs();
                ConditionChanged.wait_for(lock, std::min(std::chrono::milliseconds(left), kClockPoll));
            }
        } else {
            ConditionChanged.wait(lock, ready);
        }
        QRV_Log(QRV_Log_Trace, "Wakeup");
        if (QuitThread) return;

        // The scan below works the time out afresh; an old value could belong to a record that has
        // since been delivered.
        nextAttemptMs.reset();
        QString id;
        QVariantMap record;
        QRV_Framework_ConnectionInfo_Action action = QRV_Framework_ConnectionInfo_Action::Wait;
        for (auto it = Connections.cbegin(); it != Connections.cend(); ++it) {
            action = ConnectionNeedsSending(it.key(), it.value().toMap(), nextAttemptMs);
            if (action != QRV_Framework_ConnectionInfo_Action::Wait) {
                id = it.key();
                record = it.value().toMap();
                break;
            }
        }
        // Nothing is due. Clearing the bit keeps the next wait from returning at once and
        // spinning; a new or ended record sets it again, and a pending retry is covered by the
        // timed wait.
        if (id.isNull()) {
            Condition &= ~ConditionRecords;
            continue;
        }
        // Sending can take long, and UpdateConnectionInfo needs the lock for each traffic
        // notification. From here on the record is a copy that may become outdated, so the methods
        // called below take the lock again and work on the stored one.
        lock.unlock();
        // Records of earlier sessions sent at start wait for the main window's first paint.
        QRV_Framework_FirstPaint_Wait();

        scanNow = true;
        bool delivered = false;
        switch (action) {
        case QRV_Framework_ConnectionInfo_Action::DeleteUnsent:
            DeleteConnection(id);
            SendFails.erase(id);
            // Skips the accounting below, where a deletion would count as a failed send.
            continue;
        case QRV_Framework_ConnectionInfo_Action::SendStage1:
            // On success the record stays: the next scan sends stage 2 if the connection has
            // ended, or waits for its end.
            delivered = HandleFirstAnswer(id, SendConnection(record, QRV_Framework_ConnectionInfo_Stage1));
            break;
        case QRV_Framework_ConnectionInfo_Action::SendStage2: {
            const std::optional<QByteArray> answer =
                SendConnection(record, QRV_Framework_ConnectionInfo_Stage2);
            // Any other answer leaves the record in place and counts as a failure, so the final
            // report is sent again after the pause.
            delivered = answer && QRV_Framework_ConnectionInfo_IsFinalAnswerOK(*answer);
            if (delivered) DeleteConnection(id);
            break;
        }
        case QRV_Framework_ConnectionInfo_Action::Wait:
            break;
        }
        // A request cut short by quitting is no failure of the server and must not be counted as
        // one.
        if (QuitThread) return;
        if (delivered) {
            // Each stage has its own count: after an answered first report a failing final one
            // starts again with the shortest delay.
            SendFails.erase(id);
        } else {
            SendFailure& failure = SendFails[id];
            // The delay is taken from the count before it is raised: the first three failures wait
            // 10 s each, the fourth 30 s.
            const int delay = QRV_Framework_ConnectionInfo_RetryDelaySeconds(failure.Count);
            ++failure.Count;
            failure.NextAttemptMs = QRV_Clock::current().monotonicMs() + qint64(delay) * 1000;
            failure.NextAttempt = QRV_Clock::current().now().addSecs(delay);
            QRV_Log(QRV_Log_Trace, "Sending %@ failed (%d): next attempt in %d s", id, failure.Count, delay);
        }
        SetCondition(ConditionRecords, 0);
    }
}
