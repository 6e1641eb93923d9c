/*
 * Brings a modem's data connection up and down and keeps its progress number, statistics and
 * profile in the modem's storage node. Callers send commands through the free functions near the
 * end; the connect thread then builds the link through the web interface, the NDIS driver, or a
 * PPP service on a virtual serial port. Status reports from the web interface and from PPP come
 * back through SetProgress, which opens and closes the statistics, registers for the quit
 * sequence, runs a postponed disconnect and answers the waiting request. A new connect is taken
 * only at progress 0 or -1.
 */
#include "Modules/QRV_Framework_Module_ModemConnect.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_UniqueID.h"
#include "Devices/HuaweiHTTP/QRV_Framework_HuaweiHTTP.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_SetProfile.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_ModemConnect_Parse.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/QRV_Framework_Roaming.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetwork.h"
#include "Privileged/QRV_Framework_Privileged_Names.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"
#include "Project/QRV_Framework_Project.h"

#include <QtCore/QTimer>

namespace {

const QString kDialResource = QStringLiteral("api/dialup/dial");
const QString kOverridePrimaryPreference = QStringLiteral("QRV Framework Override Primary");

// Anything that is not a number gives the fallback, so the caller picks what absence means: a node
// without a progress counts as 0, while a node without a CREG value counts as -1 and so as not
// registered.
int toInt(const QVariant& v, int fallback = 0) {
    return QRV::isNumber(v) ? int(QRV::toInt64(v)) : fallback;
}

QVariantMap gprsOf(const QVariantMap& profile) {
    return profile.value(QRV_Framework_Profile_GPRS_Key).toMap();
}

// The profile as the log may show it: a password is never written out.
QVariantMap maskedProfile(const QVariantMap& profile) {
    // The maps are copies, so the profile in use keeps its password. The inner map is a copy too
    // and has to be put back into the outer one for the mask to show. A profile without a password
    // gets no masked entry, so the log can tell the two cases apart.
    QVariantMap masked = profile;
    QVariantMap gprs = gprsOf(profile);
    if (gprs.contains(QRV_Framework_Profile_GPRS_Password_Key)) {
        gprs.insert(QRV_Framework_Profile_GPRS_Password_Key, QStringLiteral("********"));
        masked.insert(QRV_Framework_Profile_GPRS_Key, gprs);
    }
    return masked;
}

// What of the profile may rest in the modem node: credentials typed in for this connection stay with the
// connect thread.
QVariantMap storableProfile(const QVariantMap& profile, bool typedCredentials) {
    if (!typedCredentials) return profile;
    QVariantMap stored = profile;
    QVariantMap gprs = gprsOf(profile);
    // The full set stays in m_profile, which SetupConnection reads, so dropping the keys from this
    // copy does not affect the link being made.
    gprs.remove(QRV_Framework_Profile_GPRS_User_Key);
    gprs.remove(QRV_Framework_Profile_GPRS_Password_Key);
    stored.insert(QRV_Framework_Profile_GPRS_Key, gprs);
    return stored;
}

const char* statusName(int status) {
    switch (status) {
    case QRV_PPP::Invalid:
        return "Invalid";
    case QRV_PPP::Disconnected:
        return "Disconnected";
    case QRV_PPP::Connecting:
        return "Connecting";
    case QRV_PPP::Connected:
        return "Connected";
    case QRV_PPP::Disconnecting:
        return "Disconnecting";
    default:
        return "Unknown";
    }
}

QRV_Framework_ThreadRef connectThreadOf(const QRV_Framework_StorageRef& modem) {
    // Null means there is nobody to send a command to: no modem, or a node whose connect thread
    // has not finished its setup or has already removed its entry.
    if (!modem) return nullptr;
    const QVariant value = modem->objectForKey(QRV_Framework_Connect_Thread_Key);
    if (QRV::isAbsent(value)) return nullptr;
    const auto thread = QRV::objectAs<QRV_Framework_Thread>(value);
    QRV_AssertObject(thread != nullptr, value);
    return thread;
}

bool isNotConnectedProgress(int p) {
    // 7 to 13 are left out: there the link is being made or is up, while 14 to 16 lead back down.
    // So 6 still counts as not connected and 7 does not, which decides when SetProgress closes a
    // statistics record and when it may open one.
    return (p >= -1 && p <= 6) || (p >= 14 && p <= 16);
}

} // namespace

// --- Life cycle
// ---------------------------------------------------------------------------------------------

QRV_Framework_Module_ModemConnect::QRV_Framework_Module_ModemConnect(DeviceRecordRef record)
    : QRV_Framework_Thread_Device_All(std::move(record)) {}

QRV_Framework_Module_ModemConnect::~QRV_Framework_Module_ModemConnect() = default;

void QRV_Framework_Module_ModemConnect::RegisterClass() {
    QRV_Framework_Class cls =
        MakeClass<QRV_Framework_Module_ModemConnect>(QStringLiteral("QRV_Framework_Module_ModemConnect"));
    // Operations are found by these names and get their arguments as a list, so a renamed entry is
    // lost to callers that go through the class registry.
    cls.operations[QStringLiteral("QRV_Framework_Module_ModemConnect_DisconnectAll:")] =
        [](const QVariantList& args) {
            return QRV_Framework_Module_ModemConnect_DisconnectAll(
                QRV::objectAs<QRV_Framework_CompletionInvocation>(args.value(0)));
        };
    cls.operations[QStringLiteral("ThresholdDisconnect:")] = [](const QVariantList& args) {
        ThresholdDisconnect(QRV::objectAs<QRV_Framework_Storage>(args.value(0)));
        return QVariant();
    };
    cls.operations[QStringLiteral("Uninstall:")] = [](const QVariantList&) {
        // The PPP service and its modem script go; a failure changes nothing for the uninstaller.
        QRV_Framework_Privileged_Execute({{QStringLiteral("Command"), QStringLiteral("Uninstall")}});
        return QVariant(true);
    };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

bool QRV_Framework_Module_ModemConnect::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread_Device_All::QRV_Framework_Thread_Setup()) return false;
    const QRV_Framework_StorageRef& node = ModemStorage();
    if (!node) return false;
    if (const DeviceRecordRef& record = ModemDevice())
        m_ndis = QRV::objectAs<QRV_Framework_NDIS>(
            record->value(QStringLiteral("NDIS")).toMap().value(QStringLiteral("Instance")));
    if (m_ndis) m_ndis->ConnectThreadSetup();
    // Changes of the web interface's status reach QRV_Framework_Storage_NotificationFor_Value
    // through this subscription. For a modem with a web interface it is what moves the progress on
    // after the dial request.
    Subscriptions().push_back(node->Subscribe(QRV_Framework_Network_HuaweiHTTPConnectionStatus_Key));
    m_modemPort =
        QRV::objectAs<_QRV_Framework_SerialPort>(node->objectForKey(QRV_Framework_Connect_ModemPort_Key));
    if (!m_modemPort && !m_ndis && !HasHuaweiHTTPThread()) {
        // Nothing could carry a connection: such a modem has no connect thread.
        QRV_Log(QRV_Log_Error, "%@ has neither a modem port, nor an NDIS driver, nor a web interface",
                node->GetNodeName());
        if (m_ndis) m_ndis->ConnectThreadCleanup();
        return false;
    }
    // The thread enters itself in the node last, when port and driver are in place, because
    // connectThreadOf finds it through this entry and callers may send commands as soon as they
    // find it. A setup that returned false earlier leaves no entry.
    node->setObject(QRV::fromObject(QRV_Framework_Thread::shared_from_this()),
                    QRV_Framework_Connect_Thread_Key);
    return true;
}

void QRV_Framework_Module_ModemConnect::QRV_Framework_Thread_PrepareRun() {
    QRV_Framework_Thread_Device_All::QRV_Framework_Thread_PrepareRun();
    const QRV_Framework_ClassRef threshold =
        QRV_Framework_ClassRegistry::Find(QRV_Framework_Threshold_ClassName);
    // If the class is not registered or does not answer the check operation, m_thresholdClass
    // stays empty and StatisticsTimerFire takes its samples without checking them.
    if (threshold && threshold->answers(QRV_Framework_Threshold_CheckOperation)) m_thresholdClass = threshold;
}

void QRV_Framework_Module_ModemConnect::ThresholdDisconnect(const QRV_Framework_StorageRef& modem) {
    if (!modem) return; // unplugged meanwhile
    QRV_Log(QRV_Log_Milestone, "Threshold reached: disconnecting %@", modem->GetNodeName());
    QRV_Framework_Disconnect(modem, nullptr, QRV_Framework_DisconnectReason_Threshold);
}

void QRV_Framework_Module_ModemConnect::QRV_Framework_Thread_Cleanup() {
    // What uses the link is stopped before the port it runs on: first the driver's monitor, the
    // timers and the PPP connection, then the virtual port.
    if (m_ndis) {
        m_ndis->StopEthernetTrafficMonitor();
        m_ndis->ConnectThreadCleanup();
    }
    NoCarrierCleanup();
    StopStatisticsTimer();
    if (m_connection) {
        m_connection->stop();
        m_connection.reset();
    }
    if (m_modemPort) m_modemPort->QRV_Framework_SerialPort_ReleaseVirtual();
    m_modemPort.reset();
    if (m_quitKey) QRV_Framework_Project::RemoveQuitHandler(m_quitKey);
    m_quitKey.reset();
    // A request still waiting gets its empty reply now, since after this no progress change would
    // come to send it.
    if (m_package) SendReply(QVariant());
    if (const QRV_Framework_StorageRef& node = ModemStorage()) {
        // Only our own entry: a thread that follows for the same node must not lose its own.
        std::lock_guard<std::recursive_mutex> lock(node->ElementLock());
        if (QRV::toObject(node->objectForKey(QRV_Framework_Connect_Thread_Key)).get() == this)
            node->removeObjectForKey(QRV_Framework_Connect_Thread_Key);
    }
    QRV_Framework_Thread_Device_All::QRV_Framework_Thread_Cleanup();
}

bool QRV_Framework_Module_ModemConnect::HasHuaweiHTTPThread() const {
    return ModemDevice() &&
           QRV::objectAs<QRV_Framework_Thread>(ModemDevice()->value(QStringLiteral("HuaweiHTTP Thread")));
}

int QRV_Framework_Module_ModemConnect::Progress() const {
    return toInt(ModemStorage()->objectForKey(QRV_Framework_Connect_Progress_Key), 0);
}

// --- Commands
// -----------------------------------------------------------------------------------------------

bool QRV_Framework_Module_ModemConnect::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    // An answer to a question counts only while the question is open: RoamingOk at progress 1,
    // CredentialsOk at progress 2. A second answer that arrives when the progress is already 3
    // falls through to false and so cannot start the set-up twice.
    if (QRV_Framework_Thread_Device_All::QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
    const QString name = package->commandName();
    const int progress = Progress();
    if (name == QRV_Framework_Connect_Command_Connect) {
        Connect(package);
        return true;
    }
    if (name == QRV_Framework_Connect_Command_RoamingOk && progress == 1) {
        RoamingOk(package);
        return true;
    }
    if (name == QRV_Framework_Connect_Command_CredentialsOk && progress == 2) {
        CredentialsOk(package);
        return true;
    }
    if (name == QRV_Framework_Connect_Command_Disconnect) {
        Disconnect(package);
        return true;
    }
    return false;
}

void QRV_Framework_Module_ModemConnect::SendReply(const QVariant& reply) {
    // The package leaves m_package before the reply goes out, so a request is answered once: a
    // further call, even one made from within the reply, finds nothing and returns. Callers
    // therefore need not check whether a request is waiting.
    if (!m_package) return;
    const QRV_Framework_CommandPackageRef package = std::move(m_package);
    m_package.reset();
    QRV_Framework_Thread_SendReply(reply, package);
}

void QRV_Framework_Module_ModemConnect::Connect(const QRV_Framework_CommandPackageRef& package) {
    const int progress = Progress();
    // The refusal goes straight to the new package and not through SendReply, because m_package
    // may hold the request of the connection already in progress, which must go on waiting.
    if (progress != 0 && progress != -1) {
        QRV_Log(QRV_Log_Error, "Connection already in progress");
        QRV_Framework_Thread_SendReply(QVariant(), package);
        return;
    }
    const QVariant profile = package->argument(QRV_Framework_Connect_Argument_Profile);
    if (!QRV::isDictionary(profile)) {
        // Reported here, on the one thread that writes the progress.
        QRV_Log(QRV_Log_Error, "No connection profile for %@", ModemStorage()->GetNodeName());
        QRV_Framework_Thread_SendReply(QVariant(), package);
        SetProgress(-1);
        return;
    }
    // What the last connection left behind is cleared before the progress can change.
    // m_connectionError starts as true and turns false only when SetProgress reaches 12 or 13, so
    // failure is the assumed outcome until the link is up.
    m_disconnectReason.reset();
    m_connectionError = true;
    SendReply(QVariant());
    m_package = package;
    m_profile = profile.toMap();
    QRV_Log(QRV_Log_Milestone, "Connecting profile %@", maskedProfile(m_profile));
    ModemStorage()->setObject(storableProfile(m_profile, false), QRV_Framework_Connect_Profile_Key);
    m_currentAction = 1;
    SetupConnectionWithRoamingCheck();
}

void QRV_Framework_Module_ModemConnect::RoamingOk(const QRV_Framework_CommandPackageRef& package) {
    // Two requests are answered here: the connect that has waited since progress 1, and the answer
    // itself. m_package is empty from then on, so reaching 12 or 13 later sends no further reply.
    SendReply(QVariant());
    QRV_Framework_Thread_SendReply(QVariant(), package);
    if (toInt(package->argument(QRV_Framework_Connect_Argument_Continue)) != 0) {
        SetupConnectionWithCredentialRequest();
    } else {
        // A refusal takes the normal disconnect path. Progress is 1, so nothing is postponed, and
        // no link was started, so CleanupConnection asks for 0 at once. SetProgress stores -1 for
        // it, because this connection was not up.
        m_disconnectReason = QRV_Framework_DisconnectReason_Declined;
        PerformDisconnect();
    }
}

void QRV_Framework_Module_ModemConnect::CredentialsOk(const QRV_Framework_CommandPackageRef& package) {
    SendReply(QVariant());
    QRV_Framework_Thread_SendReply(QVariant(), package);
    if (toInt(package->argument(QRV_Framework_Connect_Argument_Continue)) == 0) {
        m_disconnectReason = QRV_Framework_DisconnectReason_Declined;
        PerformDisconnect();
        return;
    }
    QVariantMap gprs = gprsOf(m_profile);
    for (const QString& key :
         {QRV_Framework_Profile_GPRS_User_Key, QRV_Framework_Profile_GPRS_Password_Key}) {
        // An argument that was not given removes the key, so a user name or password saved in the
        // profile does not slip in for one the user left out. SetupConnection_PrepPPP then sends
        // no entry for it.
        const QVariant value = package->argument(key == QRV_Framework_Profile_GPRS_User_Key
                                                     ? QRV_Framework_Connect_Argument_User
                                                     : QRV_Framework_Connect_Argument_Password);
        if (QRV::isAbsent(value))
            gprs.remove(key);
        else
            gprs.insert(key, value);
    }
    m_profile.insert(QRV_Framework_Profile_GPRS_Key, gprs);
    ModemStorage()->setObject(storableProfile(m_profile, true), QRV_Framework_Connect_Profile_Key);
    SetupConnection();
}

void QRV_Framework_Module_ModemConnect::Disconnect(const QRV_Framework_CommandPackageRef& package) {
    // A connect still waiting is answered first, since m_package holds one request and the
    // disconnect takes its place. SetProgress answers the disconnect when the progress reaches 0
    // or -1.
    SendReply(QVariant());
    m_package = package;
    // A command without a numeric reason drops the one set earlier, and StateNotConnected then
    // writes QRV_Framework_DisconnectReason_None into the record.
    const QVariant reason = package->argument(QRV_Framework_Connect_Argument_DisconnectReason);
    if (QRV::isNumber(reason))
        m_disconnectReason = toInt(reason);
    else
        m_disconnectReason.reset();
    PerformDisconnect();
}

void QRV_Framework_Module_ModemConnect::SetupConnectionWithRoamingCheck() {
    // Progress 1 is a question to the user: the set-up stops here and goes on from RoamingOk.
    // Progress 2 in the next method works the same way with CredentialsOk. If neither question is
    // needed, Connect runs through to SetupConnection in one call.
    if (QRV_Framework_Modem_IsRoaming(ModemStorage())) {
        SetProgress(1);
        return;
    }
    SetupConnectionWithCredentialRequest();
}

void QRV_Framework_Module_ModemConnect::SetupConnectionWithCredentialRequest() {
    if (QRV::toBool(gprsOf(m_profile).value(QRV_Framework_Profile_GPRS_AskCredentials_Key))) {
        SetProgress(2);
        return;
    }
    SetupConnection();
}

void QRV_Framework_Module_ModemConnect::PerformDisconnect() {
    const int progress = Progress();
    // SetProgress looks at the flag later. A disconnect that arrives at 8 stays pending through 9
    // and 10 and runs at 12, while a change to 14 or -1 drops it, because the link is then going
    // down anyway.
    if (progress >= 6 && progress <= 11) {
        // The link is still being made: the disconnect waits until it is up (or has failed).
        m_delayedDisconnect = true;
        return;
    }
    m_delayedDisconnect = false;
    CleanupConnection();
}

void QRV_Framework_Module_ModemConnect::CleanupConnection() {
    // m_currentAction stays 2 from the first tear-down until Connect sets it back to 1, so a
    // second disconnect, or the failure path of SetupConnection after a tear-down has begun, does
    // not stop the same link twice.
    if (m_currentAction == 2) return;
    // m_linkStarted is set from progress 3 on. Before that, at a question to the user, there is
    // nothing to stop and the progress goes back at once. With a link this method only begins the
    // tear-down; for PPP the end comes through PPP_Disconnected, for the web interface through its
    // status.
    if (m_linkStarted) {
        m_currentAction = 2;
        // Having a driver is not enough: a modem with an NDIS driver may still have made this
        // connection over PPP, and only IsConnected tells the two apart.
        if (m_ndis && m_ndis->IsConnected()) {
            m_ndis->Disconnect();
            m_ndis->ClearEthernet();
            m_ndis->StopEthernetTrafficMonitor();
        } else if (HasHuaweiHTTPThread()) {
            DisconnectHuaweiHTTP();
        } else {
            CleanupConnection_StopPPP();
        }
        return;
    }
    SetProgress(0);
}

// --- Progress
// -----------------------------------------------------------------------------------------------

void QRV_Framework_Module_ModemConnect::SetProgress(int progress) {
    // A connection that was not up ends at -1. Example: the dial is refused at 6, PPP_Disconnected
    // asks for 0, and m_connectionError, still true, turns that into -1. Once 12 has been reached
    // the flag is false and the same call stores 0.
    if (m_connectionError && progress == 0) progress = -1;
    const QRV_Framework_StorageRef& node = ModemStorage();
    // A repeated number skips this block, but the checks below it still run. The test for absence
    // is needed because a missing progress reads as 0: without it the first SetProgress(0) on a
    // new node would store nothing.
    if (progress != Progress() || QRV::isAbsent(node->objectForKey(QRV_Framework_Connect_Progress_Key))) {
        QRV_Log(QRV_Log_Trace, "%s", QRV_Framework_ConnectionProgressString(progress));
        if (isNotConnectedProgress(progress)) {
            StateNotConnected();
        } else if (progress == 7 || progress == 11) {
            node->removeObjectForKey(QRV_Framework_Connect_LastCause_Key);
            JustConnecting();
        } else if (progress == 12 || progress == 13) {
            m_connectionError = false;
            JustConnected();
            // The program is waiting to quit and the link has come up meanwhile. Setting the flag
            // makes the check further down take the link apart at once.
            if (m_quitRequested) m_delayedDisconnect = true;
        }
        // The progress is written after the statistics are in order, so a subscriber told of 12 or
        // 14 finds the matching record already in the node.
        node->setObject(QRV::number(progress), QRV_Framework_Connect_Progress_Key);
        UpdateQuit(progress);
    }
    if (m_delayedDisconnect) {
        // PerformDisconnect postpones from 6 on, so 6 itself must not drop the flag although it
        // counts as not connected.
        if (isNotConnectedProgress(progress) && progress != 6) {
            m_delayedDisconnect = false;
        } else if (progress == 12 || progress == 13) {
            m_delayedDisconnect = false;
            PerformDisconnect();
        }
    }
    // The owed request ends with what it asked for: a connect once the link is up or has failed, a
    // disconnect once the link is down.
    if (m_package && Progress() == progress) {
        // The comparison of the two progress values matters after a postponed disconnect:
        // PerformDisconnect may already have moved the progress on, say from 12 to 15 when
        // stopping fails at once. The inner SetProgress calls have then judged the request by the
        // newer number, and the outer 12 must not be used.
        const bool isConnect = m_package->commandName() == QRV_Framework_Connect_Command_Connect;
        if (progress == -1 || progress == 0 || (isConnect && (progress == 12 || progress == 13)))
            SendReply(QVariant());
    }
}

void QRV_Framework_Module_ModemConnect::UpdateQuit(int progress) {
    if (progress == -1 || progress == 0) {
        // No link was started, so no quit handler is registered: a refused question, which goes
        // from 1 or 2 to -1, ends here.
        if (!m_linkStarted) return;
        QRV_Log(QRV_Log_Trace, "Disabling quit handling");
        m_linkStarted = false;
        // The key is moved out of the member first, so a call that comes back here finds none. If
        // the program is waiting to quit, the completion is reported before the handler is
        // removed, since the report names the handler by this key.
        const QuitHandlerRef key = std::move(m_quitKey);
        m_quitKey.reset();
        if (!key) return;
        if (m_quitRequested) QRV_Framework_Project::QuitCleanupComplete_withStatus(key, 1);
        QRV_Framework_Project::RemoveQuitHandler(key);
        return;
    }
    // Questions to the user at 1 and 2 do not hold up quitting. Going from 2 to 3 registers the
    // handler; 4 to 16 then find m_linkStarted set and leave it in place, so each connection
    // registers once.
    if (progress < 3 || progress > 16 || m_linkStarted) return;
    QRV_Log(QRV_Log_Trace, "Enabling quit handling");
    m_linkStarted = true;
    m_quitRequested = false;
    const auto self =
        std::dynamic_pointer_cast<QRV_Framework_QuitParticipant>(QRV_Framework_Thread::shared_from_this());
    m_quitKey = QRV_Framework_Project::AddQuitHandler_UserData(self, QVariant());
}

bool QRV_Framework_Module_ModemConnect::RespondsToQuitHook(QRV_Framework_QuitHook hook) const {
    // These are the two hooks this class implements; a further one has to be added here as well.
    return hook == QRV_Framework_QuitHook::ShouldQuit || hook == QRV_Framework_QuitHook::CleanupForQuit;
}

int QRV_Framework_Module_ModemConnect::QRV_Frmaework_Project_ShouldQuit(const QVariant&) {
    // If the disconnect could be sent, the program is asked to wait, and UpdateQuit reports the
    // completion once the progress is back at 0 or -1. Without a connect thread to take the
    // command there is nothing to wait for and quitting goes on.
    const bool sent =
        QRV_Framework_Disconnect(ModemStorage(), nullptr, QRV_Framework_DisconnectReason_Quit).has_value();
    return sent ? QRV_Framework_Quit_Later : QRV_Framework_Quit_Yes;
}

void QRV_Framework_Module_ModemConnect::QRV_Frmaework_Project_CleanupForQuit_Key(const QVariant&,
                                                                                 const QuitHandlerRef&) {
    // This only sets a mark, as ShouldQuit sends the disconnect. UpdateQuit reads the mark to
    // decide whether to report completion, and SetProgress reads it to take down a link that still
    // comes up.
    m_quitRequested = true;
}

QString QRV_Framework_Module_ModemConnect::QuitParticipantDescription() const {
    return QStringLiteral("Connect thread of %1")
        .arg(ModemStorage() ? ModemStorage()->GetNodeName() : QString());
}

QVariantMap QRV_Framework_Module_ModemConnect::QRV_Framework_Module_ModemConnect_Disconnect_Reason(
    QRV_Framework_Completion completion, int reason) {
    const QVariantMap command{{QStringLiteral("Command"), QRV_Framework_Connect_Command_Disconnect},
                              {QRV_Framework_Connect_Argument_DisconnectReason, QRV::number(reason)}};
    if (completion)
        QRV_Framework_Thread_RunCommand_completionInvocation(command, std::move(completion));
    else
        QRV_Framework_Thread_RunCommandWithoutReply(command);
    return command;
}

// --- Web interface status
// -----------------------------------------------------------------------------------

void QRV_Framework_Module_ModemConnect::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef&, const QString& element, const QVariant& value) {
    if (element == QRV_Framework_Network_HuaweiHTTPConnectionStatus_Key) HuaweiHTTPNewConnectionStatus(value);
}

void QRV_Framework_Module_ModemConnect::HuaweiHTTPNewConnectionStatus(const QVariant& status) {
    // A status outside the four cases, or a value that is not a number, keeps this -1 and so
    // counts as a failed connection. 902 asks for 0, which SetProgress turns into -1 during a try
    // that has not been up, and leaves at 0 after 13.
    int progress = -1;
    switch (toInt(status, -1)) {
    case 900:
        progress = 11;
        break;
    case 901:
        progress = 13;
        break;
    case 902:
        progress = 0;
        break;
    case 903:
        progress = 16;
        break;
    default:
        break;
    }
    const int current = Progress();
    // A question to the user stays open while the modem says it is not connected.
    if (progress == 0 && (current == 1 || current == 2)) progress = current;
    SetProgress(progress);
}

bool QRV_Framework_Module_ModemConnect::ConnectHuaweiHTTP(const QVariantMap& profile) {
    // Progress 3 marks the link as started before the modem is asked for anything, so a failure
    // below goes through the full tear-down in CleanupConnection. A true result means only that
    // the dial request was accepted; progress 11 and 13 follow through the status subscription.
    CreateConnectionID();
    SetProgress(3);
    if (!QRV_Framework_HuaweiHTTP_SetProfile(profile)) return false;
    const QRV_Framework_XML_ElementRef request = QRV_Framework_HuaweiHTTP_MakeRequest();
    QRV_Framework_HuaweiHTTP_AddChildString(request, QStringLiteral("Action"), QStringLiteral("1"));
    return QRV_Framework_HuaweiHTTP_RunCommand_OK(kDialResource, request);
}

void QRV_Framework_Module_ModemConnect::DisconnectHuaweiHTTP() {
    const QRV_Framework_XML_ElementRef request = QRV_Framework_HuaweiHTTP_MakeRequest();
    QRV_Framework_HuaweiHTTP_AddChildString(request, QStringLiteral("Action"), QStringLiteral("0"));
    QRV_Framework_HuaweiHTTP_RunCommand_OK(kDialResource, request);
}

// --- Link set-up
// --------------------------------------------------------------------------------------------

void QRV_Framework_Module_ModemConnect::CreateConnectionID() {
    // Each set-up gets a new ID. CheckThreshold passes it on with every sample, so samples of two
    // connections can be told apart.
    ModemStorage()->setObject(QRV_Framework_UniqueID("Modem"), QRV_Framework_Connect_ConnectionID_Key);
}

void QRV_Framework_Module_ModemConnect::SetupConnection() {
    if (m_ndis) m_ndis->StopEthernetTrafficMonitor();
    const QRV_Framework_StorageRef& node = ModemStorage();
    const QVariantMap profile = m_profile;
    bool ok = false;
    int code = QRV_Framework_NDIS::Connect_NoNDIS;
    // 1 and 5 are the two registered states of AT+CREG, home network and roaming. With another
    // state, or none, the set-up goes straight to the failure block and sends no command to the
    // modem.
    const int creg = toInt(node->objectForKey(QRV_Framework_Network_CREG_Key), -1);
    if (creg != 1 && creg != 5) {
        QRV_Log(QRV_Log_Error, "Can't connect without network");
    } else if (HasHuaweiHTTPThread()) {
        ok = ConnectHuaweiHTTP(profile);
        code = QRV_Framework_NDIS::Connect_Done;
    } else {
        // Counts of the last connection must be gone before this one starts. AddTraffic takes a
        // filled m_lastEthernetTraffic as a sign that the driver carries the link, and would write
        // the old counts into the new record.
        m_lastStatistics.reset();
        m_lastEthernetTraffic.reset();
        CreateConnectionID();
        _QRV_Framework_Modem_Hangup();
        SetProgress(3);
        const QVariantMap gprs = gprsOf(profile);
        // ConnectionStatus acts on changes. A Disconnected remembered from the last connection
        // would make this one's Disconnected look like a repeat, and PPP_Disconnected would not
        // run.
        m_currentConnectionStatus = -1;
        // The modem stays locked from here through the context, the dial and the start of PPP,
        // apart from the waits in SetupConnection_StartPPP. Nothing up to the unlock returns
        // early, and a new return in between would have to unlock first.
        _QRV_Framework_Modem_Lock(__FILE__, __LINE__);
        if (m_ndis && m_ndis->ConfigEthernet(profile, gprs)) {
            m_ndis->StartEthernetTrafficMonitor();
            code = m_ndis->Connect_Init(profile, gprs);
        }
        bool viaPPP = false;
        // The code picks the way. Done means the driver carries the connection and PPP is not
        // needed. ContinuePPP and NoNDIS prepare the context for PPP, and after ContinuePPP the
        // driver is asked once more through Connect_PDPSet. Another code leaves ok and viaPPP
        // false, which ends in the failure block.
        if (code == QRV_Framework_NDIS::Connect_Done) {
            ok = true;
        } else if (code == QRV_Framework_NDIS::Connect_ContinuePPP ||
                   code == QRV_Framework_NDIS::Connect_NoNDIS) {
            viaPPP = SetupConnection_PrepLink(gprs);
            if (viaPPP && m_ndis && code != QRV_Framework_NDIS::Connect_NoNDIS) {
                code = m_ndis->Connect_PDPSet(profile, gprs, m_pdpContext);
                if (code == QRV_Framework_NDIS::Connect_Done) {
                    ok = true;
                    viaPPP = false;
                } else if (code != QRV_Framework_NDIS::Connect_ContinuePPP &&
                           code != QRV_Framework_NDIS::Connect_NoNDIS) {
                    viaPPP = false;
                }
            }
        }
        if (viaPPP) {
            const _QRV_Framework_SerialPort::Ref virtualPort =
                _QRV_Framework_SerialPort::QRV_Framework_SerialPort_InitVirtual();
            if (!virtualPort || !m_modemPort) {
                QRV_Log(QRV_Log_Error, "No pseudo-terminal for the PPP link");
            } else if (SetupConnection_PrepPPP(gprs, virtualPort)) {
                node->setObject(m_connectionSetupReply->value(QStringLiteral("Connection Name")),
                                QRV_Framework_Connect_ServiceID_Key);
                if (SetupConnection_StartLink(profile)) {
                    // The virtual port is joined to the modem port after the dial has succeeded
                    // and before PPP starts, because the PPP service was given the virtual port's
                    // path as its modem.
                    m_modemPort->QRV_Framework_SerialPort_SetVirtual(virtualPort);
                    ok = SetupConnection_StartPPP();
                }
            }
            // A virtual port that was not joined to the modem port is closed here, as nothing else
            // will do it. A joined one stays until PPP_Disconnected or the thread's cleanup
            // releases it, even if starting PPP failed.
            if (virtualPort &&
                (!m_modemPort || m_modemPort->QRV_Framework_SerialPort_Virtual() != virtualPort))
                virtualPort->invalidate();
        }
        _QRV_Framework_Modem_Unlock(__FILE__, __LINE__);
    }
    // The Ethernet counters are of use only if the driver carries the connection. A link that came
    // up over PPP stops them too: there ok is true but code is not Done.
    if (m_ndis && !(code == QRV_Framework_NDIS::Connect_Done && ok)) m_ndis->StopEthernetTrafficMonitor();
    if (!ok) {
        // The order matters. CleanupConnection tells by m_linkStarted whether there is a link to
        // take apart, and SetProgress(-1) clears that flag through UpdateQuit, so calling it first
        // would leave the dialled call and the port as they are.
        CleanupConnection();
        SetProgress(-1);
        SendReply(QVariant());
    }
}

bool QRV_Framework_Module_ModemConnect::SetupConnection_PrepLink(const QVariantMap& gprs) {
    SetProgress(4);
    _QRV_Framework_Modem_Hangup();
    QRV_Framework_Modem_Send("AT+CGATT=1"); // the context step decides
    return SetPDPContext(gprs);
}

bool QRV_Framework_Module_ModemConnect::SetPDPContext(const QVariantMap& gprs) {
    const QString apnText = gprs.value(QRV_Framework_Profile_GPRS_APN_Key).toString();
    if (!QRV_Framework_IsATCommandText(apnText)) {
        // A quote or line end would end the quoted argument and could add commands of its own.
        QRV_Log(QRV_Log_Error, "The APN cannot be sent to the modem");
        m_pdpContext = 0;
        return false;
    }
    const QByteArray apn = apnText.toUtf8();
    m_pdpContext = 1;
    QRV_Framework_PDPRange range;
    if (const auto offered = QRV_Framework_ParsePDPRange(QRV_Framework_Modem_Send("AT+CGDCONT=?").lines()))
        range = *offered;
    // Only a range with more than one context leaves a choice. Otherwise, or if the modem does not
    // answer the question for its definitions with OK, context 1 is tried first.
    if (range.low && range.high && range.low < range.high) {
        const QRV_Framework_ATReply defined = QRV_Framework_Modem_Send("AT+CGDCONT?");
        if (defined.isOK())
            m_pdpContext = QRV_Framework_ChoosePDPContext(
                range, QRV_Framework_ParsePDPDefinitions(defined.lines()), apn);
    }
    if (QRV_Framework_Modem_Send(QRV_Framework_PDPContextCommand(m_pdpContext, apn)).isOK()) return true;
    // The first context was refused, so others are tried from the top down until one is accepted.
    // An offered range of 1 to 4 gives 4, 3, 2, 1; one without extent, such as 1 to 1, becomes 1
    // to 10 and gives 10 down to 1. m_pdpContext keeps the accepted one for the driver and the
    // dial command, or 0 if none was.
    if (range.high <= range.low) range = {1, 10};
    for (int context = range.high; context >= range.low; --context) {
        m_pdpContext = context;
        if (QRV_Framework_Modem_Send(QRV_Framework_PDPContextCommand(context, apn)).isOK()) return true;
    }
    m_pdpContext = 0;
    return false;
}

bool QRV_Framework_Module_ModemConnect::SetupConnection_PrepPPP(const QVariantMap& gprs,
                                                                const _QRV_Framework_SerialPort::Ref& port) {
    SetProgress(5);
    // Both fields are set together at the end of this method and cleared together in
    // CleanupConnection_CleanupPPP. A failure on the way leaves both unset, so the next try passes
    // this check.
    QRV_Assert(!m_privSetup && !m_connectionSetupReply);
    const QString path = port->QRV_Framework_SerialPort_Path();
    QRV_Assert(!path.isEmpty());
    QVariantMap request{{QStringLiteral("Command"), QStringLiteral("Connect")},
                        {QStringLiteral("Modem"), path}};
    // Takes over a profile entry only if it is a text. User and password are sent even when empty,
    // while an empty proxy or proxy file is left out of the request.
    auto copyText = [&](const QString& from, const QString& to, bool onlyNonEmpty) {
        const QVariant v = gprs.value(from);
        if (!QRV::isString(v) || (onlyNonEmpty && v.toString().isEmpty())) return;
        request.insert(to, v);
    };
    copyText(QRV_Framework_Profile_GPRS_User_Key, QStringLiteral("User"), false);
    copyText(QRV_Framework_Profile_GPRS_Password_Key, QStringLiteral("Password"), false);
    const QVariantList dns = gprs.value(QRV_Framework_Profile_GPRS_DNS_Key).toList();
    if (!dns.isEmpty()) request.insert(QStringLiteral("DNS"), dns);
    copyText(QRV_Framework_Profile_GPRS_HTTPProxy_Key, QStringLiteral("HTTP Proxy"), true);
    copyText(QRV_Framework_Profile_GPRS_ProxyFile_Key, QStringLiteral("Proxy File"), true);
    const QVariant auth = gprs.value(QRV_Framework_Profile_GPRS_Authentication_Key);
    if (!QRV::isAbsent(auth)) request.insert(QStringLiteral("Force PAP/CHAP"), auth);
    request.insert(QStringLiteral("Network"), QRV_Framework_Privileged_BundleName());
    const QVariant override = QRV_UserDefaults::standard().objectForKey(kOverridePrimaryPreference);
    request.insert(QStringLiteral("Override Primary"),
                   QRV::isAbsent(override) ? false : QRV::toBool(override));
    // Sent twice: the first request after a change of the system configuration may be answered before
    // the service is in place.
    QRV_Framework_Privileged_Execute(request);
    const QVariant reply = QRV_Framework_Privileged_Execute(request);
    // The connection name is what ties the later steps to the installed service: it is stored as
    // the service ID and used to create the PPP connection. A reply without it therefore counts as
    // a failure.
    if (!QRV::isDictionary(reply) || !QRV::isString(reply.toMap().value(QStringLiteral("Connection Name")))) {
        QRV_Log(QRV_Log_Error, "The PPP service was not installed");
        return false;
    }
    m_connectionSetupReply = reply.toMap();
    m_privSetup = true;
    return true;
}

bool QRV_Framework_Module_ModemConnect::SetupConnection_StartLink(const QVariantMap& profile) {
    // m_atd stands for a dialled call that PPP_Disconnected still has to hang up, so a new dial
    // may start only when it is false.
    QRV_Assert(!m_atd);
    SetProgress(6);
    const QString number = profile.value(QRV_Framework_Profile_PhoneNumber_Key).toString();
    if (!QRV_Framework_IsATCommandText(number)) {
        QRV_Log(QRV_Log_Error, "The phone number cannot be sent to the modem");
        return false;
    }
    QRV_Framework_Modem_ScopedPort port(2);
    const bool noEcho = QRV_Framework_Device_Base::QRV_Framework_CheckQuirk_Device(
                            ModemStorage(), QRV_Framework_Connect_QuirkNoEcho) != nullptr;
    QRV_Framework_Modem_ScopedTimeout timeout(kDialTimeoutSeconds);
    // The checker looks at the lines received so far and ends the wait by returning true. Open
    // goes on waiting, at most for the dial timeout. Connected supplies an empty reply only if
    // there is none yet, while Failed replaces whatever is there with an error.
    QRV_Framework_Modem_SetCompletionChecker(
        [](const QList<QByteArray>& lines, std::optional<QVariantMap>& reply) {
            switch (QRV_Framework_ReadDialState(lines)) {
            case QRV_Framework_DialState::Connected:
                if (!reply) reply = QVariantMap();
                return true;
            case QRV_Framework_DialState::Failed:
                // A modem that refuses the call says so at once; there is nothing to wait for.
                reply = QVariantMap{{QStringLiteral("Error"), true}};
                return true;
            case QRV_Framework_DialState::Open:
                break;
            }
            return false;
        });
    if (noEcho) QRV_Framework_Modem_SetModemEcho(false);
    const QRV_Framework_ATReply reply =
        QRV_Framework_Modem_Send(QRV_Framework_DialCommand(number, m_pdpContext));
    if (noEcho) QRV_Framework_Modem_ResetModemEcho();
    // Removed before the result is looked at, so that both outcomes get rid of it. A later command
    // would otherwise be judged by dial states.
    QRV_Framework_Modem_ResetCompletionChecker();
    m_atd = reply.isOK() && QRV_Framework_ReadDialState(reply.lines()) == QRV_Framework_DialState::Connected;
    if (!m_atd) {
        QRV_Log(QRV_Log_Error, "Dialling failed: %@", reply.finalLine());
        return false;
    }
    // Only now: the modem thread gives a handler's lines to the handler even during a command, and the
    // dial's own "NO CARRIER" belongs to the dial.
    InstallUnsolicitedHandler();
    return true;
}

bool QRV_Framework_Module_ModemConnect::SetupConnection_StartPPP() {
    QRV_Assert(!m_connection);
    SetProgress(7);
    const QString service = m_connectionSetupReply->value(QStringLiteral("Connection Name")).toString();
    QRV_Log(QRV_Log_Milestone, "Starting connection %@", service);
    // The callback holds the thread weakly because the thread owns the connection: a strong
    // reference kept in the callback would let the two keep each other alive. A status that
    // arrives after the thread has gone does nothing.
    std::weak_ptr<QRV_Framework_Module_ModemConnect> weak =
        std::dynamic_pointer_cast<QRV_Framework_Module_ModemConnect>(
            QRV_Framework_Thread::shared_from_this());
    QString error;
    m_connection = QRV_PlatformNetwork::instance().createPPPConnection(
        service,
        [weak](int status) {
            if (const auto self = weak.lock()) self->ConnectionStatus(status);
        },
        &error);
    if (!m_connection) {
        QRV_Log(QRV_Log_Error, "%s: %@", "Creating the PPP connection", error);
        return false;
    }
    // An earlier connection of the service must end first; the wait is bounded, and the modem is free
    // for other threads meanwhile.
    int waited = 0;
    for (;; ++waited) {
        // Invalid and Disconnected end the loop. Connecting and Connected are told to stop on each
        // pass, while Disconnecting is just waited for. When the limit is reached m_connection is
        // dropped, and the failure path in SetupConnection then hangs up the dialled call through
        // PPP_Disconnected.
        const int status = m_connection->status();
        if (status != QRV_PPP::Connecting && status != QRV_PPP::Connected && status != QRV_PPP::Disconnecting)
            break;
        if (waited >= kIdleWaitSeconds) {
            QRV_Log(QRV_Log_Error, "The earlier PPP connection of %@ did not end", service);
            m_connection.reset();
            return false;
        }
        if (status != QRV_PPP::Disconnecting) m_connection->stop();
        // The lock is given up only for the sleep and taken again before the next pass, so each
        // way out of the loop leaves it held, as the unlock in SetupConnection expects.
        _QRV_Framework_Modem_Unlock(__FILE__, __LINE__);
        QRV_ClockTimer::sleepFor(1000000);
        _QRV_Framework_Modem_Lock(__FILE__, __LINE__);
    }
    if (!m_connection->start(&error)) {
        QRV_Log(QRV_Log_Error, "%s: %@", "Starting the PPP connection", error);
        m_connection.reset();
        return false;
    }
    return true;
}

void QRV_Framework_Module_ModemConnect::ConnectionStatus(int status) {
    // A report can still arrive after PPP_Disconnected has given the connection away; it is
    // ignored.
    if (!m_connection) return;
    QRV_Log(QRV_Log_Trace, "PPP status %d", status);
    // Only a changed status is acted on here, but a repeated Connecting goes on to the phases
    // below, which move while the status stays the same. Three reports of Connecting with
    // PhaseConnectLink, PhaseEstablish and PhaseAuthenticate give progress 7, 8 and 9.
    if (status != m_currentConnectionStatus) {
        m_currentConnectionStatus = status;
        QRV_Log(QRV_Log_Milestone, "PPP connection %s", statusName(status));
        switch (status) {
        case QRV_PPP::Invalid:
            SetProgress(-1);
            break;
        case QRV_PPP::Disconnected:
            // This gives m_connection away, so the method returns instead of going on to read its
            // phase.
            PPP_Disconnected();
            return;
        case QRV_PPP::Connected:
            SetProgress(12);
            break;
        case QRV_PPP::Disconnecting:
            SetProgress(14);
            break;
        default:
            break;
        }
    }
    if (status != QRV_PPP::Connecting || !m_connection) return;
    const int phase = toInt(
        m_connection->extendedStatus().value(QStringLiteral("PPP")).toMap().value(QStringLiteral("Status")),
        -1);
    switch (phase) {
    case QRV_PPP::PhaseInitialize:
    case QRV_PPP::PhaseConnectLink:
        SetProgress(7);
        break;
    case QRV_PPP::PhaseEstablish:
        SetProgress(8);
        break;
    case QRV_PPP::PhaseAuthenticate:
        SetProgress(9);
        break;
    case QRV_PPP::PhaseNetwork:
        SetProgress(10);
        break;
    default:
        QRV_Log(QRV_Log_Trace, "Ignoring PPP status %d", phase);
        break;
    }
}

// --- Link tear-down
// -----------------------------------------------------------------------------------------

void QRV_Framework_Module_ModemConnect::CleanupConnection_StopPPP() {
    if (!m_connection) {
        PPP_Disconnected();
        return;
    }
    // The counts are read before the stop, so m_lastStatistics still has them if the connection
    // gives none afterwards.
    UpdateTraffic();
    QString error;
    // A stop that is accepted ends with a Disconnected report, which leads to PPP_Disconnected.
    // After a failed stop that report cannot be counted on, so the rest of the tear-down is done
    // here.
    if (!m_connection->stop(&error)) {
        QRV_Log(QRV_Log_Error, "Stopping the PPP connection: %@", error);
        PPP_Disconnected();
    }
}

void QRV_Framework_Module_ModemConnect::PPP_Disconnected() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    node->removeObjectForKey(QRV_Framework_Connect_ServiceID_Key);
    // The cause has to be read while m_connection exists. If there is none, the stored one is
    // removed, so the node does not show the cause of an earlier connection.
    const QVariant cause = m_connection ? m_connection->extendedStatus()
                                              .value(QStringLiteral("PPP"))
                                              .toMap()
                                              .value(QStringLiteral("LastCause"))
                                        : QVariant();
    if (QRV::isAbsent(cause))
        node->removeObjectForKey(QRV_Framework_Connect_LastCause_Key);
    else
        node->setObject(cause, QRV_Framework_Connect_LastCause_Key);
    _QRV_Framework_Modem_Lock(__FILE__, __LINE__);
    if (m_modemPort) m_modemPort->QRV_Framework_SerialPort_ReleaseVirtual();
    // Progress 15 is set before m_connection is given away below: if the record is still open,
    // StateNotConnected closes it now, and AddTraffic takes the PPP counts only while there is a
    // connection.
    if (m_atd) {
        SetProgress(15);
        _QRV_Framework_Modem_Hangup();
        // Progress stays at 15 until the modem says NO CARRIER or this timer runs out; both go
        // through NoCarrierTimerFire, which asks for 0. Without a dialled call there is no timer,
        // and the last line of this method asks for 0 at once.
        if (!m_noCarrierTimer) {
            m_noCarrierTimer = std::make_unique<QRV_ClockTimer>([this] { NoCarrierTimerFire(); });
            m_noCarrierTimer->startIn(kNoCarrierWaitMs);
        }
        m_atd = false;
    }
    if (m_connection) {
        // Its own status report may be what brought us here: it goes once that report has returned.
        std::shared_ptr<QRV_PlatformPPPConnection> ended(m_connection.release());
        QTimer::singleShot(0, [ended] {});
    }
    CleanupConnection_CleanupPPP();
    _QRV_Framework_Modem_Unlock(__FILE__, __LINE__);
    if (!m_noCarrierTimer) SetProgress(0);
}

void QRV_Framework_Module_ModemConnect::CleanupConnection_CleanupPPP() {
    if (!m_privSetup) return;
    m_connectionSetupReply.reset();
    m_privSetup = false;
}

void QRV_Framework_Module_ModemConnect::InstallUnsolicitedHandler() {
    if (m_unsolicitedHandler) return;
    std::weak_ptr<QRV_Framework_Module_ModemConnect> weak =
        std::dynamic_pointer_cast<QRV_Framework_Module_ModemConnect>(
            QRV_Framework_Thread::shared_from_this());
    m_unsolicitedHandler = QRV_Framework_Modem_RegisterUnsolicitedHandlerEx(
        "NO CARRIER",
        [weak](const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef&,
               const QList<QByteArray>*) {
            if (const auto self = weak.lock()) self->ModemPortUnsolicitedMessage(line);
        },
        0);
}

void QRV_Framework_Module_ModemConnect::ModemPortUnsolicitedMessage(const QByteArray& line) {
    // Spaces and line ends around the text do not matter, but a longer line that merely contains
    // it is not taken as the end of the call.
    if (line.trimmed() == "NO CARRIER") NoCarrierTimerFire();
}

void QRV_Framework_Module_ModemConnect::NoCarrierTimerFire() {
    // Reached from the timer or from the modem's own line, whichever comes first. The cleanup then
    // stops the timer and removes the handler, so the other one does not follow.
    SetProgress(0);
    NoCarrierCleanup();
}

void QRV_Framework_Module_ModemConnect::NoCarrierCleanup() {
    if (m_noCarrierTimer) {
        m_noCarrierTimer->stop();
        // The timer may be what is calling: it goes once its call has returned.
        std::shared_ptr<QRV_ClockTimer> timer(m_noCarrierTimer.release());
        QTimer::singleShot(0, [timer] {});
    }
    if (m_unsolicitedHandler) QRV_Framework_Modem_RemoveUnsolicitedHandler(m_unsolicitedHandler);
}

// --- Statistics
// ---------------------------------------------------------------------------------------------

QVariantMap QRV_Framework_Module_ModemConnect::MakeInitialStatsDict() const {
    // One reading of the clock serves both times, so a new record starts with a length of zero.
    const QDateTime now = QRV_Clock::current().now();
    QVariantMap record{{QRV_Framework_Statistics_StartTime, now}, {QRV_Framework_Statistics_EndTime, now}};
    AddDataClass(record);
    return record;
}

void QRV_Framework_Module_ModemConnect::AddDataClass(QVariantMap& record) const {
    const QRV_Framework_StorageRef& node = ModemStorage();
    const int creg = toInt(node->objectForKey(QRV_Framework_Network_CREG_Key), -1);
    // Without a registration the record keeps the class it has, so a sample taken while the
    // network is lost for a moment still counts for the class found when the link came up.
    if (creg != 1 && creg != 5) return;
    record.insert(QRV_Framework_Statistics_DataClass, QRV_Framework_Modem_IsRoaming(node)
                                                          ? QRV_Framework_DataClass_Roaming
                                                          : QRV_Framework_DataClass_Local);
}

void QRV_Framework_Module_ModemConnect::UpdateTraffic() {
    if (!m_connection) return;
    if (const std::optional<QVariantMap> statistics = m_connection->statistics())
        m_lastStatistics = statistics;
}

void QRV_Framework_Module_ModemConnect::AddTraffic(QVariantMap& record) {
    // The driver's counts go before those of PPP, and the second condition keeps this branch in
    // use after the driver has reported the end. Without it the last sample would lose its source
    // just when the record is closed.
    if (m_ndis && (m_ndis->IsConnected() || m_lastEthernetTraffic)) {
        // Also once the driver reports the end: the counters still running give the last counts, and
        // a read that gives nothing keeps the counts last read.
        if (const std::optional<QVariantMap> traffic = m_ndis->GetEthernetTraffic())
            m_lastEthernetTraffic = traffic;
        if (m_lastEthernetTraffic) {
            // A count the driver does not give is removed from the record, so both numbers come
            // from the same reading. The PPP branch below leaves an earlier count in place
            // instead.
            for (const QString& key : {QRV_Framework_Statistics_BytesIn, QRV_Framework_Statistics_BytesOut}) {
                if (m_lastEthernetTraffic->contains(key))
                    record.insert(key, m_lastEthernetTraffic->value(key));
                else
                    record.remove(key);
            }
        }
    } else if (m_connection) {
        UpdateTraffic();
        if (m_lastStatistics) {
            const QVariantMap ppp = m_lastStatistics->value(QStringLiteral("PPP")).toMap();
            for (const QString& key : {QRV_Framework_Statistics_BytesIn, QRV_Framework_Statistics_BytesOut})
                if (ppp.contains(key)) record.insert(key, ppp.value(key));
        }
    }
    record.insert(QRV_Framework_Statistics_EndTime, QRV_Clock::current().now());
}

void QRV_Framework_Module_ModemConnect::JustConnecting() {
    const QVariantMap record = MakeInitialStatsDict();
    // Two copies are kept. The first is written when a connection starts, comes up and ends; the
    // running one also gets each sample of the timer. A sample is built on the first copy, so the
    // start time holds through the connection.
    ModemStorage()->setObject(record, QRV_Framework_Connect_Statistics_Key);
    ModemStorage()->setObject(record, QRV_Framework_Connect_RunningStatistics_Key);
}

void QRV_Framework_Module_ModemConnect::JustConnected() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    const QVariant existing = node->objectForKey(QRV_Framework_Connect_Statistics_Key);
    // A record that has its reason belongs to an ended connection (a web-interface modem may report
    // connected without reporting connecting first): this connection gets a record of its own.
    QVariantMap record =
        QRV::isDictionary(existing) && !existing.toMap().contains(QRV_Framework_Statistics_DisconnectReason)
            ? existing.toMap()
            : MakeInitialStatsDict();
    if (m_connection) {
        const QVariant addresses = m_connection->extendedStatus()
                                       .value(QStringLiteral("IPv4"))
                                       .toMap()
                                       .value(QStringLiteral("Addresses"));
        // Stored as a plain array of texts, the one array kind every reader of the node takes.
        if (!QRV::isAbsent(addresses))
            node->setObject(QVariant(addresses.toList()), QRV_Framework_Connect_IPv4Addresses_Key);
    }
    AddTraffic(record);
    AddDataClass(record);
    node->setObject(record, QRV_Framework_Connect_Statistics_Key);
    node->setObject(record, QRV_Framework_Connect_RunningStatistics_Key);
    // StopStatisticsTimer empties the member, so a timer found here is already sampling, as when
    // the progress goes from 12 to 13. A new one is due at once, so the first sample does not wait
    // a full interval.
    if (!m_statisticsTimer) {
        m_statisticsTimer = std::make_unique<QRV_ClockTimer>([this] { StatisticsTimerFire(); });
        m_statisticsTimer->startIn(0);
    }
}

void QRV_Framework_Module_ModemConnect::StatisticsTimerFire() {
    const QVariant existing = ModemStorage()->objectForKey(QRV_Framework_Connect_Statistics_Key);
    QVariantMap record = QRV::isDictionary(existing) ? existing.toMap() : QVariantMap();
    AddTraffic(record);
    AddDataClass(record);
    ModemStorage()->setObject(record, QRV_Framework_Connect_RunningStatistics_Key);
    // Re-armed from the time it was due, so the samples keep a one-second beat.
    if (m_statisticsTimer) m_statisticsTimer->startAt(m_statisticsTimer->deadline() + kStatisticsIntervalMs);
    // A sample without a data class cannot be counted as roaming or local, so it is not checked.
    if (m_thresholdClass && record.contains(QRV_Framework_Statistics_DataClass)) CheckThreshold(record);
}

void QRV_Framework_Module_ModemConnect::CheckThreshold(const QVariantMap& sample) {
    const QRV_Framework_StorageRef& node = ModemStorage();
    // Held weakly: a request still queued at the thresholds must not keep an unplugged modem's node.
    const std::weak_ptr<QRV_Framework_Storage> weakNode = node;
    const QRV_Framework_InvocationRef disconnect =
        QRV_Framework_MakeInvocation([weakNode] { ThresholdDisconnect(weakNode.lock()); });
    // The check gets the sample, the connection's ID, its data class and something to call when a
    // limit is reached. That call only sends a disconnect command to the connect thread, so the
    // link is not taken apart in the middle of a statistics sample.
    m_thresholdClass->perform(QRV_Framework_Threshold_CheckOperation,
                              {sample, node->objectForKey(QRV_Framework_Connect_ConnectionID_Key),
                               sample.value(QRV_Framework_Statistics_DataClass), QRV::wrap(disconnect)});
}

void QRV_Framework_Module_ModemConnect::StopStatisticsTimer() {
    if (!m_statisticsTimer) return;
    // The member is emptied now but the timer object goes one turn later, in case its own callback
    // is still running.
    m_statisticsTimer->stop();
    std::shared_ptr<QRV_ClockTimer> timer(m_statisticsTimer.release());
    QTimer::singleShot(0, [timer] {});
}

void QRV_Framework_Module_ModemConnect::StateNotConnected() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    {
        // The record is read, tested and written back under one lock, so no other holder of this
        // lock can change it in between. The mutex is recursive, so this thread may take it again
        // meanwhile.
        std::lock_guard<std::recursive_mutex> lock(node->ElementLock());
        const QVariantMap current = node->objectForKey(QRV_Framework_Connect_Statistics_Key).toMap();
        // The reason marks a record as closed, so the first step down writes it and later ones
        // leave it alone: going from 13 over 14 and 15 to 0, the record is closed at 14 and keeps
        // that end time and those counts. A node without a start time has no record to close.
        if (current.contains(QRV_Framework_Statistics_StartTime) &&
            !current.contains(QRV_Framework_Statistics_DisconnectReason)) {
            StopStatisticsTimer();
            QVariantMap record = current;
            if (!m_disconnectReason) m_disconnectReason = QRV_Framework_DisconnectReason_None;
            record.insert(QRV_Framework_Statistics_DisconnectReason, QRV::number(*m_disconnectReason));
            AddTraffic(record);
            node->setObject(record, QRV_Framework_Connect_Statistics_Key);
            node->setObject(record, QRV_Framework_Connect_RunningStatistics_Key);
        }
    }
    node->removeObjectForKey(QRV_Framework_Connect_IPv4Addresses_Key);
}

// --- Public functions
// ---------------------------------------------------------------------------------------

std::optional<QVariantMap> QRV_Framework_Connect(const QRV_Framework_StorageRef& modem,
                                                 const std::optional<QVariantMap>& profile,
                                                 QRV_Framework_Completion completion) {
    const QRV_Framework_ThreadRef thread = connectThreadOf(modem);
    if (!thread) {
        // Nobody will answer: the caller still hears that its request has been dealt with, on its own
        // thread's next turn, as it would from the thread.
        if (completion)
            QTimer::singleShot(0, [completion = std::move(completion)] { completion(QVariant()); });
        return std::nullopt;
    }
    // A given profile goes before the default one for the SIM's CIMI. An empty one counts as no
    // profile.
    const QVariantMap chosen =
        profile ? *profile
                : QRV_Framework_DefaultProfile(modem->objectForKey(QRV_Framework_SIM_CIMI_Key).toString());
    QVariantMap command{{QStringLiteral("Command"), QRV_Framework_Connect_Command_Connect}};
    // Without a profile the connect thread reports the error itself and answers at once.
    if (!chosen.isEmpty()) command.insert(QRV_Framework_Connect_Argument_Profile, chosen);
    if (completion)
        thread->QRV_Framework_Thread_RunCommand_completionInvocation(command, std::move(completion));
    else
        thread->QRV_Framework_Thread_RunCommandWithoutReply(command);
    // The command has been sent all the same, so the completion still runs, but the caller learns
    // from the empty result that no profile was found.
    if (chosen.isEmpty()) return std::nullopt;
    return command;
}

std::optional<QVariantMap> QRV_Framework_Disconnect(const QRV_Framework_StorageRef& modem,
                                                    QRV_Framework_Completion completion, int reason) {
    const auto thread = std::dynamic_pointer_cast<QRV_Framework_Module_ModemConnect>(connectThreadOf(modem));
    // Without a connect thread the completion is not called, unlike in QRV_Framework_Connect: the
    // empty result is the answer, and ShouldQuit relies on it to let the program quit at once.
    if (!thread) return std::nullopt;
    return thread->QRV_Framework_Module_ModemConnect_Disconnect_Reason(std::move(completion), reason);
}

void QRV_Framework_Connect_RoamingOk(const QRV_Framework_StorageRef& modem, bool proceed) {
    // Without a modem the answer goes to the one QRV_Framework_GetModem gives. The thread takes it
    // only while its progress is 1, so an answer that comes late has no effect on the connection.
    const QRV_Framework_ThreadRef thread = connectThreadOf(modem ? modem : QRV_Framework_GetModem());
    if (!thread) return;
    thread->QRV_Framework_Thread_RunCommandWithoutReply(
        {{QStringLiteral("Command"), QRV_Framework_Connect_Command_RoamingOk},
         {QRV_Framework_Connect_Argument_Continue, QRV::number(proceed ? 1 : 0)}});
}

void QRV_Framework_Connect_CredentialsOk(const QRV_Framework_StorageRef& modem,
                                         const std::optional<QString>& user,
                                         const std::optional<QString>& password, bool proceed) {
    const QRV_Framework_ThreadRef thread = connectThreadOf(modem ? modem : QRV_Framework_GetModem());
    if (!thread) return;
    QVariantMap command{{QStringLiteral("Command"), QRV_Framework_Connect_Command_CredentialsOk},
                        {QRV_Framework_Connect_Argument_Continue, QRV::number(proceed ? 1 : 0)}};
    if (user) command.insert(QRV_Framework_Connect_Argument_User, *user);
    if (password) command.insert(QRV_Framework_Connect_Argument_Password, *password);
    thread->QRV_Framework_Thread_RunCommandWithoutReply(command);
}

void _QRV_Framework_Modem_Hangup() {
    QRV_Framework_Modem_SetPort(1);
    QRV_Framework_Modem_ResetPort();
}

// --- Disconnect-all
// -----------------------------------------------------------------------------------------

QStringList QRV_Framework_DisconnectAllRecord::Modems() const {
    return m_modems.keys();
}

QString QRV_Framework_DisconnectAllRecord::description() const {
    return QStringLiteral("{Completion = %1; Modems = (%2)}")
        .arg(m_completion ? QStringLiteral("YES") : QStringLiteral("NO"),
             Modems().join(QStringLiteral(", ")));
}

void QRV_Framework_DisconnectAllRecord::Notification(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) {
    QRV_AssertObject(element == QRV_Framework_Connect_Progress_Key, element);
    const int progress = toInt(value, 0);
    QRV_Log(QRV_Log_Trace, "%@ %s", node->GetNodeName(), QRV_Framework_ConnectionProgressString(progress));
    // Both ends count, because a modem whose connection was not up yet finishes at -1 and not at
    // 0. Example: with one modem at 13 and one at 8, the second first comes up to 12 or fails, and
    // Finish runs when the later of the two reaches its end.
    if (progress != -1 && progress != 0) return;
    m_modems.remove(node->GetNodeName());
    if (m_modems.isEmpty()) Finish();
}

void QRV_Framework_DisconnectAllRecord::Finish() {
    // The local reference keeps the record alive to the end of this method after its hold on
    // itself is gone. It also makes the method run once: a second call finds m_self empty.
    const std::shared_ptr<QRV_Framework_DisconnectAllRecord> self = std::move(m_self);
    m_self.reset();
    if (!self) return; // finished already
    const std::shared_ptr<QRV_Framework_CompletionInvocation> completion = std::move(m_completion);
    m_completion.reset(); // what the completion holds may hold the record
    if (completion) completion->Invoke(QRV::wrap(self));
    m_modems.clear(); // ends the remaining subscriptions
}

QVariant QRV_Framework_Module_ModemConnect_DisconnectAll(
    const std::shared_ptr<QRV_Framework_CompletionInvocation>& completion) {
    const QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_GetNode(QStringLiteral("/Modems"));
    if (!modems) return QVariant();
    auto record = std::make_shared<QRV_Framework_DisconnectAllRecord>();
    record->m_completion = completion;
    // The record holds itself until Finish, because the subscriptions below refer to it weakly and
    // the caller may drop the returned value.
    record->m_self = record;
    std::weak_ptr<QRV_Framework_DisconnectAllRecord> weak = record;
    {
        std::lock_guard<std::recursive_mutex> lock(modems->NodeLock());
        for (const auto& [name, node] : modems->GetChildren()) {
            const int progress = toInt(node->objectForKey(QRV_Framework_Connect_Progress_Key), 0);
            const auto thread =
                std::dynamic_pointer_cast<QRV_Framework_Module_ModemConnect>(connectThreadOf(node));
            // From 14 on the link is already going down, and at 0 or -1 there is none. A node
            // without a connect thread is left out as well, since the record would wait for a
            // thread that is not there to bring the progress down.
            if (progress < 1 || progress > 13 || !thread) continue;
            // The subscription is made before the disconnect is sent. In the other order a quick
            // thread could reach 0 first, and the record would wait for a change that has already
            // passed.
            const QRV_Framework_Storage_SubscriptionRef subscription =
                node->Subscribe(QRV_Framework_Connect_Progress_Key);
            subscription->SetInvocation(
                [weak](const QRV_Framework_StorageRef& n, const QString& element, const QVariant& value) {
                    if (const auto r = weak.lock()) r->Notification(n, element, value);
                });
            record->m_modems.insert(name, {node, subscription});
            thread->QRV_Framework_Module_ModemConnect_Disconnect_Reason(nullptr,
                                                                        QRV_Framework_DisconnectReason_Quit);
        }
    }
    // With nothing to disconnect, Finish waits for the next turn, so the caller has the returned
    // record in hand before its completion runs, as it would with modems to wait for.
    if (record->m_modems.isEmpty()) QTimer::singleShot(0, [record] { record->Finish(); });
    return QRV::wrap(record);
}
