// The association logic of the WLAN thread: a connect request waits until its network shows up in a scan
// (a few scans at most; then the user is told it was not found), finds its password (typed by the user,
// kept by the system, or asked of the user once) and joins it.
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/WLAN/QRV_Framework_WLAN.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Modules/WLAN/QRV_Framework_WLAN_SSID.h"
#include "Project/QRV_Framework_Project.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <algorithm>

int QRV_Framework_WLAN_ScansBeforeNotFound = 3;

void QRV_Framework_WLAN_Connect(const QVariant& ssid) {
    QRV_Log(QRV_Log_Calls, "%@", ssid);
    const auto thread = QRV_Framework_WLAN::Instance();
    if (!thread) return;
    std::weak_ptr<QRV_Framework_WLAN> weak = thread;
    thread->PerformSelector(
        [weak, ssid] {
            if (const auto self = weak.lock()) self->DoConnect(ssid);
        },
        false);
}

void QRV_Framework_WLAN_SetPassword(const QVariant& ssid, const std::optional<QString>& password) {
    QRV_Log(QRV_Log_Calls, "%@", ssid);
    const auto octets = QRV_Framework_WLAN_SSIDOfValue(ssid);
    if (!octets || !QRV_Framework_WLAN_Passwords_Storage) return;
    QRV_Framework_WLAN_Passwords_Storage->setObject(
        password ? QRV::wrap(std::make_shared<QRV_Framework_WLAN_Secret>(*password)) : QVariant(),
        QRV_Framework_WLAN_SSIDName(*octets));
}

QVariant QRV_Framework_WLAN_FillNetworkListview(const QVariant& column, const QVariantMap& network) {
    if (!QRV::isString(column)) return QVariant();
    const QString identifier = column.toString();
    const QVariantMap rssi = network.value(QRV_Framework_WLAN_RSSI_Key).toMap();
    if (identifier == QLatin1String("SSID")) return network.value(QRV_Framework_WLAN_SSID_Key);
    if (identifier == QLatin1String("RSSI %")) {
        if (!rssi.contains(QRV_Framework_WLAN_RSSIPercent_Key)) return QVariant();
        const double percent = rssi.value(QRV_Framework_WLAN_RSSIPercent_Key).toDouble();
        return QStringLiteral("%1%").arg(int(100.0 * percent));
    }
    if (identifier == QLatin1String("RSSI Raw")) {
        if (!rssi.contains(QRV_Framework_WLAN_RSSIRaw_Key)) return QVariant();
        return QRV::description(rssi.value(QRV_Framework_WLAN_RSSIRaw_Key));
    }
    if (identifier.startsWith(QLatin1String("RSSI "))) return QVariant();
    if (identifier == QLatin1String("Encryption")) {
        const QVariant security = network.value(QRV_Framework_WLAN_Security_Key);
        const qint64 s = QRV::isNumber(security) ? QRV::toInt64(security) : 0;
        return QRV_Framework_GetString(s >= 1 && s <= 8 ? int(-700 - s) : -700);
    }
    return QVariant();
}

void QRV_Framework_WLAN::WLAN_Connect_Init() {
    Subscriptions.push_back(QRV_Framework_WLAN_Storage->Subscribe(QRV_Framework_WLAN_ConnectToSSID_Key));
    Subscriptions.push_back(
        QRV_Framework_WLAN_ScannedNetworks_Storage->Subscribe(QRV_Framework_WLAN_LastScan_Key));
    Subscriptions.push_back(QRV_Framework_WLAN_Passwords_Storage->Subscribe(QString()));
}

void QRV_Framework_WLAN::WLAN_Connect_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                    const QString& element, const QVariant&) {
    if (node == QRV_Framework_WLAN_Storage && element == QRV_Framework_WLAN_ConnectToSSID_Key) {
        m_passwordRequested.clear();
        m_scansForRequest = 0;
        TryAssociationChange(true);
    } else if (node == QRV_Framework_WLAN_ScannedNetworks_Storage &&
               element == QRV_Framework_WLAN_LastScan_Key) {
        TryAssociationChange(false);
    } else if (node == QRV_Framework_WLAN_Passwords_Storage) {
        LastAssociationAttempt = AssociationAttempt();
        m_passwordRequested.clear();
        TryAssociationChange(true);
    }
}

void QRV_Framework_WLAN::DoConnect(const QVariant& ssid) {
    const auto octets = QRV_Framework_WLAN_SSIDOfValue(ssid);
    const QVariant state = QRV_Framework_WLAN_Storage->objectForKey(QRV_Framework_WLAN_State_Key);
    if (octets && QRV::toInt64(state) == QRV_PlatformWLAN::Connected && CurrentSSID() == octets) {
        CallAppHook(QStringLiteral("WLAN_HasConnected"));
        return;
    }
    QRV_Framework_WLAN_Storage->setObject(octets ? QRV_Framework_WLAN_SSIDValue(*octets) : QVariant(),
                                          QRV_Framework_WLAN_ConnectToSSID_Key);
}

void QRV_Framework_WLAN::TryAssociationChange(bool scanWhenMissing) {
    QRV_Log(QRV_Log_Calls, "%d", int(scanWhenMissing));
    const std::optional<QByteArray> wanted = CheckAssociationChange();
    if (!wanted) return;
    if (const auto network = GetAssociationNetwork(*wanted)) {
        AssociateWithNetwork(*network);
        return;
    }
    if (scanWhenMissing) {
        // One scan for a new request; a typed password meanwhile waits for the scans under way.
        if (m_scansForRequest == 0) ScanTimerFire();
        return;
    }
    // A scan report without the network. A network that just came into range may be missed by a scan or
    // two, so a few more are made for it before the request is given up.
    if (++m_scansForRequest < QRV_Framework_WLAN_ScansBeforeNotFound) {
        // Through the thread's event loop, not called: this runs inside the report of the scan before.
        std::weak_ptr<QRV_Framework_WLAN> weak =
            std::static_pointer_cast<QRV_Framework_WLAN>(shared_from_this());
        QTimer::singleShot(0, [weak] {
            const auto self = weak.lock();
            if (!self || !self->CheckAssociationChange()) return;
            self->ScanTimerFire();
        });
        return;
    }
    // The network is gone, and the request with it, so that it is not joined by itself when it comes back
    // some time later.
    QRV_Log(QRV_Log_Milestone, "%@ is not in range: connect request dropped after %d scans",
            QRV_Framework_WLAN_SSIDValue(*wanted), m_scansForRequest);
    m_scansForRequest = 0;
    QRV_Framework_WLAN_Storage->removeObjectForKey(QRV_Framework_WLAN_ConnectToSSID_Key);
    TellMainThread(QRV_Framework_WLAN_SSIDValue(*wanted), QRV_Framework_ProjectHook::WLAN_NetworkNotFound);
}

std::optional<QByteArray> QRV_Framework_WLAN::CheckAssociationChange() {
    const qint64 state = QRV::toInt64(QRV_Framework_WLAN_Storage->objectForKey(QRV_Framework_WLAN_State_Key));
    if (state == QRV_PlatformWLAN::Unknown || state == QRV_PlatformWLAN::Off) return std::nullopt;
    const QVariant request = QRV_Framework_WLAN_Storage->objectForKey(QRV_Framework_WLAN_ConnectToSSID_Key);
    std::optional<QByteArray> wanted = QRV_Framework_WLAN_SSIDOfValue(request);
    if (wanted) {
        QRV_Log(QRV_Log_Trace, "Current: %@ Want: %@",
                QRV_Framework_WLAN_Storage->objectForKey(QRV_Framework_WLAN_CurrentNetwork_Key), request);
        if (CurrentSSID() == wanted) {
            QRV_Framework_WLAN_Storage->removeObjectForKey(QRV_Framework_WLAN_ConnectToSSID_Key);
            wanted.reset();
        }
    }
    QRV_Log(QRV_Log_Trace, "%@", wanted ? QRV_Framework_WLAN_SSIDValue(*wanted) : QVariant());
    return wanted;
}

std::optional<QVariantMap> QRV_Framework_WLAN::GetAssociationNetwork(const QByteArray& ssid) {
    const QString name = QRV_Framework_WLAN_SSIDName(ssid);
    const QRV_Framework_StorageRef child = QRV_Framework_WLAN_ScannedNetworks_Storage->GetNode(name);
    if (!child) return std::nullopt;
    QVariantMap network;
    {
        std::lock_guard<std::recursive_mutex> lock(child->ElementLock());
        network = child->GetElements();
    }
    QRV_Log(QRV_Log_Trace, "%@ -> %@", name, network);
    return network;
}

std::optional<QString> QRV_Framework_WLAN::TypedPassword(const QByteArray& ssid) {
    const auto secret = QRV::objectAs<QRV_Framework_WLAN_Secret>(
        QRV_Framework_WLAN_Passwords_Storage->objectForKey(QRV_Framework_WLAN_SSIDName(ssid)));
    if (!secret) return std::nullopt;
    return secret->password();
}

void QRV_Framework_WLAN::AssociateWithNetwork(const QVariantMap& network) {
    QRV_Log(QRV_Log_Calls, "");
    const QVariant data = network.value(QRV_Framework_WLAN_SSIDData_Key);
    const auto ssid =
        QRV_Framework_WLAN_SSIDOfValue(data.isValid() ? data : network.value(QRV_Framework_WLAN_SSID_Key));
    if (!ssid) return;
    const QVariant security = network.value(QRV_Framework_WLAN_Security_Key);
    QRV_AssertObject(!security.isValid() || QRV::isNumber(security), security);
    std::optional<QString> password;
    if (!security.isValid() || QRV::toInt64(security) != QRV_PlatformWLAN::Open) {
        password = TypedPassword(*ssid);
        if (!password) password = QRV_Framework_WLAN_FindPassword(QRV_Framework_WLAN_SSIDValue(*ssid));
        // A network joined before whose secret the system keeps out of our sight is joined without one,
        // once; if that fails the user is asked.
        const bool triedWithout = LastAssociationAttempt.SSID == ssid && !LastAssociationAttempt.Password &&
                                  LastAssociationAttempt.Result != QRV_PlatformWLAN::Accepted;
        if (!password && (triedWithout || !m_interface->Service()->isKnown(*ssid))) {
            RequestPassword(network);
            return;
        }
    }
    QRV_Framework_WLAN_Storage->setInteger(QRV_PlatformWLAN::Associating, QRV_Framework_WLAN_State_Key);
    LastAssociationAttempt = AssociationAttempt{*ssid, password, 0};
    QRV_Log(QRV_Log_Trace, "Associating with %@", QRV_Framework_WLAN_SSIDValue(*ssid));
    LastAssociationAttempt.Result = m_interface->Associate_withPassword(network, password);
    // Read at once, so that the request ends with the association and no scan report joins again.
    Refresh();
    if (LastAssociationAttempt.Result == QRV_PlatformWLAN::Accepted) CheckAssociationChange();
    const QString name = QRV_Framework_WLAN_SSIDName(*ssid);
    std::lock_guard<std::recursive_mutex> lock(QRV_Framework_WLAN_Passwords_Storage->ElementLock());
    // A typed password goes once it was used: refused, it is wrong; taken, the system keeps it now. One
    // typed meanwhile stays.
    const std::optional<QString> typed = TypedPassword(*ssid);
    if (typed && password && *typed == *password &&
        (LastAssociationAttempt.Result == QRV_PlatformWLAN::PasswordRefused ||
         LastAssociationAttempt.Result == QRV_PlatformWLAN::Accepted))
        QRV_Framework_WLAN_Passwords_Storage->removeObjectForKey(name);
}

void QRV_Framework_WLAN::RequestPassword(const QVariantMap& network) {
    QRV_Log(QRV_Log_Calls, "");
    const QVariant data = network.value(QRV_Framework_WLAN_SSIDData_Key);
    const auto ssid =
        QRV_Framework_WLAN_SSIDOfValue(data.isValid() ? data : network.value(QRV_Framework_WLAN_SSID_Key));
    if (!ssid) return;
    // Asked once while the request is open; a password typed (or refused) meanwhile asks again.
    if (std::find(m_passwordRequested.cbegin(), m_passwordRequested.cend(), *ssid) !=
        m_passwordRequested.cend())
        return;
    m_passwordRequested.push_back(*ssid);
    TellMainThread(QRV_Framework_WLAN_SSIDValue(*ssid),
                   QRV_Framework_ProjectHook::WLAN_RequestPasswordForNetwork);
}

void QRV_Framework_WLAN::TellMainThread(const QVariant& ssid, QRV_Framework_ProjectHook hook) {
    const auto tell = [ssid, hook] {
        const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
        if (!project || !project->RespondsTo(hook)) return;
        if (hook == QRV_Framework_ProjectHook::WLAN_RequestPasswordForNetwork)
            project->QRV_Framework_Project_WLAN_RequestPasswordForNetwork(ssid);
        else if (hook == QRV_Framework_ProjectHook::WLAN_NetworkNotFound)
            project->QRV_Framework_Project_WLAN_NetworkNotFound(ssid);
    };
    // On the main thread, through its event loop, without waiting.
    const QRV_Framework_ThreadRef main =
        QRV_Framework_Thread::QRV_Framework_Thread_Find(QStringLiteral("Main"));
    if (!main || !main->PerformSelector(tell, false))
        QRV_Log(QRV_Log_Trace, "No project to tell of %@", ssid);
}
