// The radio generations an AT modem may use. The module reads the modem's setting with the vendors'
// commands (Huawei, Option, ZTE, Nokia, Alcatel, D-Link; the first that answers claims the modem) at every
// SIM-ready and publishes it as "QRV Configured Technology Generation"; "ConfigureTechnology" applies a
// new choice, restricted to what the modem supports ("QRV Network Type Support"). A request that arrives
// before both keys exist waits for them. A request whose command the modem refused is answered
// {"Failed": YES}; the read-back then publishes the setting the modem kept.
#pragma once

#include "Core/QRV_Framework_Invocation.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"
#include "Modules/QRV_Framework_NetworkModeConfiguration_Parse.h"

#include <optional>

// "QRV Network Type Support" of the calling thread's current modem, worked out once per modem node. A
// SIM that wants its PIN (+CME ERROR: 11) leaves it unwritten until the check runs again.
class QRV_Framework_NetworkTypeSupport {
public:
    static void Check();
    // Joins the class registry, where modem initialisation and the PIN module look it up.
    static void RegisterClass();
};

// Sends "ConfigureTechnology" to the node's combined thread without waiting; nothing without one.
void QRV_Framework_Modem_ConfigureNetworkTechnologyGeneration(const QRV_Framework_StorageRef& node,
                                                              qint32 preference);
// The same; the completion runs on the calling thread with the command's answer.
void QRV_Framework_Modem_ConfigureNetworkTechnologyGeneration_BadHack(const QRV_Framework_StorageRef& node,
                                                                      qint32 preference,
                                                                      QRV_Framework_Completion completion);
// The preference restricted to what the node's modem supports (nullptr: the current modem).
qint32 QRV_Framework_NetworkMOde_FixConfigurationValue(QRV_Framework_StorageRef node, qint32 preference);

class QRV_Framework_ModemNetworkModeConfiguration : public QRV_Framework_Thread_Device_Combined_Module {
public:
    enum ModemVendor { Unknown = 0, Huawei = 1, Option = 2, ZTE = 3, Nokia = 4, Alcatel = 5, DLink = 6 };

    QRV_Framework_ModemNetworkModeConfiguration();
    ~QRV_Framework_ModemNetworkModeConfiguration() override;

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // Around an operator change, from any thread (they block until the combined thread has done it): the
    // preference the modem uses now (0 when unknown), and putting a preference back.
    static qint32 ReadModeForOperatorChange(QRV_Framework_StorageRef node);
    static void SetModeForOperatorChange(qint32 preference, QRV_Framework_StorageRef node);

    int ModemType() const { return m_modemType; }

private:
    enum class Applied { Nothing, InForce, Written, Failed, NoVendor };

    QVariant ConfigureTechnology(const QVariantMap& command);
    // The vendors' reading: nothing when no vendor answered; the preference reported otherwise (itself
    // nothing when the answer could not be mapped).
    std::optional<std::optional<qint32>> ReadMode();
    void ReadModeIntoNode();
    Applied SetMode();
    // Writes with the first vendor that claims the modem and reads the setting back into the node.
    Applied DoSetMode(qint32 preference);
    void MyDoSetMode(qint32 preference);
    // YES, NO or nothing (another vendor's modem, or this one did not answer).
    std::optional<bool> write(QRV_Framework_TechnologyVendor vendor, qint32 preference, int technologyBits);
    std::optional<bool> writeNokia(qint32 preference);
    bool claims(QRV_Framework_TechnologyVendor vendor) const;
    void publishHandler();

    int m_modemType = Unknown;
    qint32 m_newMode = 0;
    bool m_handlerPublished = false;
};

// Registers the support check and the technology modules of the AT combined thread (once).
void QRV_Framework_Technology_RegisterClasses();
