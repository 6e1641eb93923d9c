#include "Sources/QRV_Project.h"

#include "Core/QRV_Framework_Log.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"

QRV_Project::QRV_Project() = default;
QRV_Project::~QRV_Project() = default;

void QRV_Project::QRV_Framework_Project_DeviceChanged() {
    QRV_Framework_Project::QRV_Framework_Project_DeviceChanged();
    // Only a simulated machine, and only when the one who started it asked for it (scripts/run --connect).
    if (!QRV_PlatformIsSim() || qEnvironmentVariableIsEmpty("QRV_SIM_CONNECT")) return;
    m_simConnectWatch.reset();
    if (const QRV_Framework_StorageRef node = CurrentModem().Storage)
        m_simConnectWatch = node->Subscribe(QString());
}

void QRV_Project::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                              const QString& element, const QVariant& value) {
    QRV_Framework_Project::QRV_Framework_Storage_NotificationFor_Value(node, element, value);
    if (!m_simConnectWatch || node != m_simConnectWatch->GetStorage() ||
        m_simConnected.contains(node->GetNodeName()))
        return;
    const qint64 creg = QRV::toInt64(node->objectForKey(QRV_Framework_Network_CREG_Key), -1);
    const qint64 progress = QRV::toInt64(node->objectForKey(QRV_Framework_Connect_Progress_Key), -99);
    if ((creg != 1 && creg != 5) || (progress != -1 && progress != 0)) return;
    m_simConnected.insert(node->GetNodeName());
    // A profile of the simulated network's own, whatever the SIM's operator table offers.
    const QVariantMap profile{
        {QRV_Framework_Proflle_Name_Key, QStringLiteral("Simulated network")},
        {QRV_Framework_Profile_GPRS_Key,
         QVariantMap{{QRV_Framework_Profile_GPRS_APN_Key, QStringLiteral("internet")}}}};
    QRV_Log(QRV_Log_Milestone, "Connecting the simulated modem %@", node->GetNodeName());
    QRV_Framework_Connect(node, profile, nullptr);
}

void QRV_Project_RegisterClasses() {
    QRV_Framework_ClassRegistry::Register(
        QRV_Framework_Project::ProjectClass<QRV_Project>(QStringLiteral("QRV_Project")));
}
