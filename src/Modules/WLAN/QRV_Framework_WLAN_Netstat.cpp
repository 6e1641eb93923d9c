// The WLAN connection of the system: while associated it has an ID, its traffic counted from the WLAN
// interface's byte counters once a second ("QRV Traffic"), the threshold check when the project wants it,
// and a final record when the association ends. Also the known networks and the WLAN passwords the
// system keeps.
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Invocation.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_UniqueID.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/Threshold/QRV_Framework_Threshold_Keys.h"
#include "Modules/WLAN/QRV_Framework_WLAN.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Modules/WLAN/QRV_Framework_WLAN_SSID.h"
#include "NDIS/QRV_Framework_Netstat.h"
#include "Project/QRV_Framework_Project.h"

#include <QtCore/QThread>

namespace QRV_Framework_WLAN_Traffic {
namespace {

std::shared_ptr<QRV_PlatformWLAN> serviceOf(const std::shared_ptr<QRV_Framework_WLAN>& thread) {
    return thread && thread->Interface() ? thread->Interface()->Service() : nullptr;
}

} // namespace
} // namespace QRV_Framework_WLAN_Traffic

using namespace QRV_Framework_WLAN_Traffic;

QString QRV_Framework_WLAN::BSDName() const {
    const QString name =
        DeviceInfo ? DeviceInfo->value(QRV_Framework_WLAN_Info_BSDName).toString() : QString();
    // Without a description from the watcher, the interface the WLAN service names.
    return name.isEmpty() && m_interface ? m_interface->InterfaceName() : name;
}

void QRV_Framework_WLAN::WLAN_Netstat_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                    const QString& element, const QVariant&) {
    if (node == QRV_Framework_WLAN_Storage &&
        (element == QRV_Framework_WLAN_AppState_Key || element == QRV_Framework_WLAN_CurrentNetwork_Key)) {
        Netstat_UpdateTrafficMonitor();
    } else if (node == QRV_Framework_Netstat_Storage && Netstat.Handle &&
               element == Netstat.Handle->interface()) {
        if (const auto record = Netstat_GetTraffic()) {
            Netstat.LastRecord = record;
            QRV_Framework_WLAN_Storage->setObject(*record, QRV_Framework_WLAN_Traffic_Key);
        }
    }
}

void QRV_Framework_WLAN::Netstat_UpdateTrafficMonitor() {
    const qint64 appState =
        QRV::toInt64(QRV_Framework_WLAN_Storage->objectForKey(QRV_Framework_WLAN_AppState_Key));
    const std::optional<QByteArray> ssid = CurrentSSID();
    if (appState == QRV_Framework_WLAN_AppState_Connected && ssid) {
        if (ssid != Netstat.SSID) {
            Netstat_Stop();
            Netstat.SSID = ssid;
        }
        const QString interface = BSDName();
        if (!Netstat.Handle && !interface.isEmpty() && QRV_Framework_Netstat_Storage) {
            QRV_AssertObject(Netstat.ConnectionID.isEmpty() && !Netstat.Subscription, Netstat.ConnectionID);
            Netstat.ConnectionID = QRV_Framework_UniqueID("WLAN");
            QRV_Framework_WLAN_Storage->setString(Netstat.ConnectionID, QRV_Framework_WLAN_ConnectionID_Key);
            Netstat.Handle = QRV_Framework_Netstat::InitWithInterface(interface);
            Netstat.Subscription = QRV_Framework_Netstat_Storage->Subscribe(interface);
        }
    } else {
        Netstat_Stop();
    }
}

std::optional<QVariantMap> QRV_Framework_WLAN::Netstat_GetTraffic() {
    if (!Netstat.Handle) return std::nullopt;
    const std::optional<QVariantMap> traffic = Netstat.Handle->GetTraffic();
    if (!traffic) return std::nullopt;
    QVariantMap record = *traffic;
    const QVariant baseline = traffic->value(QStringLiteral("Start Time"));
    if (Netstat.Baseline.isValid() && baseline.isValid() && !QRV::equal(baseline, Netstat.Baseline)) {
        Netstat.CarriedIn += Netstat.LastIn;
        Netstat.CarriedOut += Netstat.LastOut;
    }
    if (baseline.isValid()) Netstat.Baseline = baseline;
    if (!Netstat.StartTime.isValid()) Netstat.StartTime = baseline;
    Netstat.LastIn = traffic->value(QRV_Framework_Netstat_BytesIn).toULongLong();
    Netstat.LastOut = traffic->value(QRV_Framework_Netstat_BytesOut).toULongLong();
    record.insert(QRV_Framework_Netstat_BytesIn, QRV::number(Netstat.CarriedIn + Netstat.LastIn));
    record.insert(QRV_Framework_Netstat_BytesOut, QRV::number(Netstat.CarriedOut + Netstat.LastOut));
    if (Netstat.StartTime.isValid()) record.insert(QStringLiteral("Start Time"), Netstat.StartTime);
    record.insert(QRV_Framework_Statistics_DataClass, QRV_Framework_DataClass_WLAN);
    if (Netstat.SSID) record.insert(QRV_Framework_WLAN_SSID_Key, QRV_Framework_WLAN_SSIDValue(*Netstat.SSID));
    if (!Netstat.ConnectionID.isEmpty())
        record.insert(QRV_Framework_WLAN_ConnectionID_Key, Netstat.ConnectionID);
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    if (m_thresholdClass && Netstat.SSID && !Netstat.ConnectionID.isEmpty() && project &&
        project->RespondsTo(QRV_Framework_ProjectHook::Threshold_AddWLAN) &&
        project->QRV_Framework_Threshold_AddWLAN(QRV_Framework_WLAN_SSIDValue(*Netstat.SSID))) {
        // The threshold thread only asks for the disconnect; the WLAN thread carries it out.
        const QRV_Framework_InvocationRef disconnect = QRV_Framework_MakeInvocation(
            [] { QRV_Framework_WLAN_Disconnect(QRV_Framework_DisconnectReason_Threshold); });
        m_thresholdClass->perform(
            QRV_Framework_Threshold_CheckOperation,
            {record, Netstat.ConnectionID, QRV_Framework_DataClass_WLAN, QRV::wrap(disconnect)});
    }
    return record;
}

void QRV_Framework_WLAN::Netstat_Stop() {
    if (!Netstat.Handle) {
        QRV_AssertObject(Netstat.ConnectionID.isEmpty() && !Netstat.Subscription, Netstat.ConnectionID);
        Netstat.SSID.reset();
        return;
    }
    // Every connection gets a reason, 0 when the association ended by itself (out of range, switched off):
    // the records waiting for it (reports, the private ones among them) are then closed as well.
    QVariant reason;
    {
        std::lock_guard<std::recursive_mutex> lock(QRV_Framework_WLAN_Storage->ElementLock());
        QVariantMap reasons =
            QRV_Framework_WLAN_Storage->objectForKey(QRV_Framework_WLAN_DisconnectReason_Key).toMap();
        if (!reasons.contains(Netstat.ConnectionID)) {
            reasons.insert(Netstat.ConnectionID, QRV::number(QRV_Framework_DisconnectReason_None));
            QRV_Framework_WLAN_Storage->setObject(reasons, QRV_Framework_WLAN_DisconnectReason_Key);
        }
        reason = reasons.value(Netstat.ConnectionID);
    }
    std::optional<QVariantMap> record = Netstat_GetTraffic();
    if (!record) record = Netstat.LastRecord;
    if (record) {
        record->insert(QRV_Framework_Statistics_DisconnectReason, reason);
        QRV_Framework_WLAN_Storage->setObject(*record, QRV_Framework_WLAN_Traffic_Key);
    }
    Netstat.LastRecord.reset();
    Netstat.Baseline = Netstat.StartTime = QVariant();
    Netstat.CarriedIn = Netstat.CarriedOut = Netstat.LastIn = Netstat.LastOut = 0;
    QRV_Framework_WLAN_Storage->removeObjectForKey(QRV_Framework_WLAN_ConnectionID_Key);
    Netstat.ConnectionID.clear();
    Netstat.Handle->invalidate();
    Netstat.Handle.reset();
    Netstat.Subscription.reset();
    Netstat.SSID.reset();
}

// --- Known networks and passwords ------------------------------------------------------------------------

QVariant QRV_Framework_WLAN::KnownNetworksCommand(const QVariantMap&) {
    QStringList names;
    {
        std::lock_guard<std::recursive_mutex> lock(QRV_Framework_WLAN_ScannedNetworks_Storage->NodeLock());
        names = QRV_Framework_WLAN_ScannedNetworks_Storage->GetChildrenKeys();
    }
    QVariantMap networks, joined;
    const auto service = m_interface->Service();
    for (const QString& name : names) {
        const auto ssid = QRV_Framework_WLAN_SSIDOfName(name);
        if (!ssid) continue;
        networks.insert(name, QRV::number(QRV_Framework_WLAN_CheckPassword(QVariant(*ssid))));
        joined.insert(name, service->isKnown(*ssid));
    }
    return QVariantMap{{QRV_Framework_WLAN_Reply_Networks, networks},
                       {QStringLiteral("Joined Before"), joined}};
}

std::optional<QVariantMap> QRV_Framework_WLAN_GetKnownNetworks() {
    QRV_Log(QRV_Log_Calls, "");
    const auto thread = QRV_Framework_WLAN::Instance();
    if (!thread) return std::nullopt;
    const QVariant reply = thread->QRV_Framework_Thread_RunCommand(
        QVariantMap{{QStringLiteral("Command"), QRV_Framework_WLAN_Command_KnownNetworks}});
    if (!reply.isValid()) return std::nullopt; // the thread ended meanwhile
    QRV_AssertObject(QRV::isDictionary(reply), reply);
    const QVariant networks = reply.toMap().value(QRV_Framework_WLAN_Reply_Networks);
    QRV_AssertObject(QRV::isDictionary(networks), reply);
    QRV_Log(QRV_Log_Trace, "%@", networks);
    return networks.toMap();
}

void QRV_Framework_WLAN_GetKnownNetworks(std::function<void(const std::optional<QVariantMap>&)> completion) {
    QRV_Log(QRV_Log_Calls, "");
    const auto thread = QRV_Framework_WLAN::Instance();
    if (!thread) {
        completion(std::nullopt);
        return;
    }
    thread->QRV_Framework_Thread_RunCommand_completionInvocation(
        QVariantMap{{QStringLiteral("Command"), QRV_Framework_WLAN_Command_KnownNetworks}},
        [completion](const QVariant& reply) {
            if (!QRV::isDictionary(reply)) {
                completion(std::nullopt);
                return;
            }
            const QVariant networks = reply.toMap().value(QRV_Framework_WLAN_Reply_Networks);
            QRV_AssertObject(QRV::isDictionary(networks), reply);
            completion(networks.toMap());
        });
}

std::optional<QString> QRV_Framework_WLAN_FindPassword(const QVariant& ssid) {
    const auto octets = QRV_Framework_WLAN_SSIDOfValue(ssid);
    const auto service = serviceOf(QRV_Framework_WLAN::Instance());
    if (!octets || !service) return std::nullopt;
    QString password;
    if (service->secret(*octets, &password) != QRV_PlatformWLAN::Secret::Readable || password.isEmpty())
        return std::nullopt;
    return password;
}

int QRV_Framework_WLAN_CheckPassword(const QVariant& ssid) {
    const auto octets = QRV_Framework_WLAN_SSIDOfValue(ssid);
    if (!octets) return QRV_Framework_WLAN_Password_None;
    if (QRV_Framework_WLAN_ScannedNetworks_Storage) {
        const auto child =
            QRV_Framework_WLAN_ScannedNetworks_Storage->GetNode(QRV_Framework_WLAN_SSIDName(*octets));
        if (child &&
            QRV::toInt64(child->objectForKey(QRV_Framework_WLAN_Security_Key)) == QRV_PlatformWLAN::Open)
            return QRV_Framework_WLAN_Password_Open;
    }
    const auto service = serviceOf(QRV_Framework_WLAN::Instance());
    if (!service) return QRV_Framework_WLAN_Password_None;
    QString password;
    switch (service->secret(*octets, &password)) {
    case QRV_PlatformWLAN::Secret::Readable:
        return password.isEmpty() ? QRV_Framework_WLAN_Password_None : QRV_Framework_WLAN_Password_Readable;
    case QRV_PlatformWLAN::Secret::Refused:
        return QRV_Framework_WLAN_Password_Refused;
    case QRV_PlatformWLAN::Secret::None:
        break;
    }
    return QRV_Framework_WLAN_Password_None;
}

bool QRV_Framework_WLAN_StorePassword(const QVariant& ssid, const QString& password) {
    const auto octets = QRV_Framework_WLAN_SSIDOfValue(ssid);
    const auto thread = QRV_Framework_WLAN::Instance();
    if (!octets || !thread) return false;
    return thread->StorePassword_forSSID(password, *octets);
}

bool QRV_Framework_WLAN::StorePassword_forSSID(const QString& password, const QByteArray& ssid) {
    if (!m_interface) return false;
    // The system's WLAN service keeps it for the machine: there is no second, per-user copy to make.
    const bool stored = m_interface->Service()->storePassword(ssid, password);
    QRV_Log(stored ? QRV_Log_Milestone : QRV_Log_Error, "%s password for %@",
            stored ? "Stored" : "Could not store", QRV_Framework_WLAN_SSIDValue(ssid));
    return stored;
}
