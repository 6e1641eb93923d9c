/*
 * Finds out which radio technologies a modem supports, reads its configured preference and writes
 * a new one, trying vendor commands until one fits. The support check stores its result in the
 * modem's node; the module subscribes to that key, to the configured value and to the SIM state,
 * and holds a wanted preference in m_newMode until both values are there. Once a vendor is
 * recognised, m_modemType confines later commands to it. Callers elsewhere reach the module
 * through its combined thread, either with a command or through the weak handler stored in the
 * node.
 */
#include "Modules/QRV_Framework_ModemNetworkModeConfiguration.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_CommandPackage.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Thread.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Module_ModemCFUN.h"
#include "Modules/QRV_Framework_Module_NetworkMode.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_Technology_Keys.h"
#include "Platform/Foundation/QRV_ClockTimer.h"

#include <array>
#include <mutex>

namespace {

constexpr int kCMESIMPINRequired = 11;
constexpr int kCMENotAllowed = 3;
constexpr int kSYSSELTries = 10;
constexpr unsigned kRadioOff = 4;
constexpr unsigned kRadioOn = 1;

using Vendor = QRV_Framework_TechnologyVendor;
// The order counts: reading stops at the first vendor whose command gives a single line, and
// writing at the first that yields a result.
constexpr std::array kVendors = {Vendor::HuaweiSYSCFGEX, Vendor::HuaweiSYSCFG, Vendor::Option, Vendor::ZTE,
                                 Vendor::Nokia,          Vendor::Alcatel,      Vendor::DLink};

// What the node stores under the handler key: a weak way back to the module, so the node does not keep
// the module (and through it the node) alive.
class ConfigurationHandler : public QRV_Object {
public:
    explicit ConfigurationHandler(std::weak_ptr<QRV_Framework_ModemNetworkModeConfiguration> module)
        : module(std::move(module)) {}
    std::weak_ptr<QRV_Framework_ModemNetworkModeConfiguration> module;
};

// Gives nothing when the record is missing or no number is stored, which callers can tell from a
// stored 0. A missing group reads as an empty map and ends at the number test.
std::optional<int> supportBits(const QRV_Framework_StorageRef& node, const QString& group) {
    if (!node) return std::nullopt;
    const QVariant support = node->objectForKey(QRV_Framework_Modem_NetworkTechnology_Support);
    if (!QRV::isDictionary(support)) return std::nullopt;
    const QVariant bits =
        support.toMap().value(group).toMap().value(QRV_Framework_Modem_NetworkTechnology_Support_Bits);
    if (!QRV::isNumber(bits)) return std::nullopt;
    return int(QRV::toInt64(bits, 0));
}

QVariantMap supportGroup(int mask, int bits) {
    return {{QRV_Framework_Modem_NetworkTechnology_Support_Mask, QRV::number(mask)},
            {QRV_Framework_Modem_NetworkTechnology_Support_Bits, QRV::number(bits)}};
}

// The reply of a refused or failed command; the other outcomes reply with an empty value.
QVariant failure() {
    return QVariantMap{{QRV_Framework_ConfigureTechnology_Failed_Key, true}};
}

// Runs the work on the node's combined thread and waits; nothing when the node has no configuration
// module or no combined AT thread.
std::optional<QVariant>
runOnModule(QRV_Framework_StorageRef node,
            const std::function<QVariant(QRV_Framework_ModemNetworkModeConfiguration&)>& work) {
    if (!node) node = QRV_Framework_GetModem();
    if (!node) return std::nullopt;
    const auto handler = QRV::objectAs<ConfigurationHandler>(
        node->objectForKey(QRV_Framework_ModemNetworkModeConfiguration_Handler_Key));
    const QVariant threadValue = node->objectForKey(QRV_Framework_Modem_CombinedThread_Key);
    const auto thread = QRV::objectAs<QRV_Framework_Thread_Device_Combined_AT>(threadValue);
    if (!handler || !thread) {
        // Only a value of the wrong type is logged; a node without a thread is an ordinary case
        // and gives nothing quietly.
        if (!QRV::isAbsent(threadValue) && !thread)
            QRV_Log(QRV_Log_Error, "Technology configuration: the combined thread is not an AT modem's: %@",
                    threadValue);
        return std::nullopt;
    }
    // The module may be gone by the time the thread gets to the call, so only a weak pointer
    // travels with it. The lock then keeps the module alive while the work runs; if it fails, the
    // caller gets an empty value, not std::nullopt.
    std::weak_ptr<QRV_Framework_ModemNetworkModeConfiguration> weak = handler->module;
    auto call = [weak, work]() -> QVariant {
        const auto module = weak.lock();
        return module ? work(*module) : QVariant();
    };
    // On the module's own thread the work runs directly: a command queued there and waited for
    // would wait for the very thread that has to run it.
    if (QRV_Framework_Thread::currentThread() == thread) return call();
    return thread->QRV_Framework_Thread_RunCommand(QRV_Framework_MakeCommand(
        QRV_Framework_Command_RunInvocation, "Invocation", QRV_Framework_MakeInvocation(call)));
}

} // namespace

// --- Support
// ------------------------------------------------------------------------------------------------

void QRV_Framework_NetworkTypeSupport::Check() {
    const QRV_Framework_StorageRef node = QRV_Framework_GetModem();
    // A stored result is final: later calls return here until the key is removed.
    if (!node || !QRV::isAbsent(node->objectForKey(QRV_Framework_Modem_NetworkTechnology_Support))) return;
    QRV_Framework_TechnologySupport technology;
    int code = -1;
    const QRV_Framework_ATReply test = QRV_Framework_Modem_Send("AT^SYSCFGEX=?");
    if (const std::optional<QByteArray> line = test.singleLine()) {
        // A line that does not parse leaves the default value, which stands for "not known" from
        // here on. The code stays -1 in that case, so the second command is still tried.
        technology = QRV_Framework_ParseSYSCFGEXTest(*line).value_or(technology);
    } else {
        code = QRV_Framework_Modem_LastCME();
    }
    if (code != kCMESIMPINRequired && technology == QRV_Framework_TechnologySupport{}) {
        // Only the "not allowed" error is worth another try. Any other error ends the loop, and so
        // does a single-line answer, even one that does not parse.
        for (int attempt = 0; attempt < kSYSSELTries; ++attempt) {
            const QRV_Framework_ATReply sel = QRV_Framework_Modem_Send("AT+SYSSEL=?");
            if (const std::optional<QByteArray> line = sel.singleLine()) {
                technology = QRV_Framework_ParseSYSSELTest(*line).value_or(technology);
                break;
            }
            code = QRV_Framework_Modem_LastCME();
            if (code != kCMENotAllowed) break;
            QRV_ClockTimer::sleepFor(1000000);
        }
    }
    // This exit must come before the fallback below. Otherwise the fallback would be stored, and
    // the test at the top would keep later calls from asking the modem.
    if (code == kCMESIMPINRequired) return; // asked again once the SIM is ready
    // With no usable answer from either command, GSM and WCDMA are assumed for both the mask and
    // the bits.
    if (technology == QRV_Framework_TechnologySupport{})
        technology = {QRV_Technology_GSM | QRV_Technology_WCDMA, QRV_Technology_GSM | QRV_Technology_WCDMA};
    // Both groups come from the same two numbers, so they agree with each other. The key is one
    // the configuration module subscribes to, so storing it can release a waiting preference.
    node->setObject(QVariantMap{{QRV_Framework_Modem_NetworkTechnology_Support_Technology,
                                 supportGroup(technology.mask, technology.bits)},
                                {QRV_Framework_Modem_NetworkTechnology_Support_Generation,
                                 supportGroup(QRV_Framework_GenerationBits(technology.mask),
                                              QRV_Framework_GenerationBits(technology.bits))}},
                    QRV_Framework_Modem_NetworkTechnology_Support);
}

void QRV_Framework_NetworkTypeSupport::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_NetworkTypeSupport");
    cls.operations[QStringLiteral("Check")] = [](const QVariantList&) {
        Check();
        return QVariant();
    };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

// --- Requests
// -----------------------------------------------------------------------------------------------

void QRV_Framework_Modem_ConfigureNetworkTechnologyGeneration(const QRV_Framework_StorageRef& node,
                                                              qint32 preference) {
    const auto thread =
        node ? QRV::objectAs<QRV_Framework_Thread>(node->objectForKey(QRV_Framework_Modem_CombinedThread_Key))
             : nullptr;
    if (!thread) return;
    // The preference is not checked here. ConfigureTechnology validates it on the thread, and as
    // no reply is asked for, a refusal shows only in the log.
    thread->QRV_Framework_Thread_RunCommandWithoutReply(
        QRV_Framework_MakeCommand(QRV_Framework_ConfigureTechnology_Command, ConfigureTechnology_Mode,
                                  QRV::number(qint64(preference))));
}

void QRV_Framework_Modem_ConfigureNetworkTechnologyGeneration_BadHack(const QRV_Framework_StorageRef& node,
                                                                      qint32 preference,
                                                                      QRV_Framework_Completion completion) {
    const auto thread =
        node ? QRV::objectAs<QRV_Framework_Thread>(node->objectForKey(QRV_Framework_Modem_CombinedThread_Key))
             : nullptr;
    // Without a combined thread the completion is not passed on, so a caller must not depend on it
    // being called.
    if (!thread) return;
    thread->QRV_Framework_Thread_RunCommand_completionInvocation(
        QRV_Framework_MakeCommand(QRV_Framework_ConfigureTechnology_Command, ConfigureTechnology_Mode,
                                  QRV::number(qint64(preference))),
        std::move(completion));
}

qint32 QRV_Framework_NetworkMOde_FixConfigurationValue(QRV_Framework_StorageRef node, qint32 preference) {
    if (!node) node = QRV_Framework_GetModem();
    // -1 and 0 pass through unrestricted, as does every value when there is no modem. Otherwise
    // the generation bits, or nothing when they are not stored, limit the preference.
    if (!node || preference == -1 || preference == 0) return preference;
    return QRV_Framework_RestrictTechnologyPreference(
        preference, supportBits(node, QRV_Framework_Modem_NetworkTechnology_Support_Generation));
}

// --- The module
// ---------------------------------------------------------------------------------------------

QRV_Framework_ModemNetworkModeConfiguration::QRV_Framework_ModemNetworkModeConfiguration() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    // Without a node the object stays inert: no subscription is made and no command registered.
    if (!node) return;
    for (const QString& key :
         {QRV_Framework_SIM_State_Key, QRV_Framework_ModemStorage_ConfiguredTechnologyGeneration,
          QRV_Framework_Modem_NetworkTechnology_Support})
        Subscriptions().push_back(node->Subscribe(key));
    registerCommand(QRV_Framework_ConfigureTechnology_Command,
                    &QRV_Framework_ModemNetworkModeConfiguration::ConfigureTechnology);
}

QRV_Framework_ModemNetworkModeConfiguration::~QRV_Framework_ModemNetworkModeConfiguration() {
    // Only the instance that published the handler removes it; one that never did leaves the
    // node's entry alone.
    if (m_handlerPublished && ModemStorage())
        ModemStorage()->removeObjectForKey(QRV_Framework_ModemNetworkModeConfiguration_Handler_Key);
}

// Cannot be done in the constructor, as shared_from_this() needs a shared_ptr that already owns
// the object. The entry points call it instead, and the flag makes repeated calls harmless.
void QRV_Framework_ModemNetworkModeConfiguration::publishHandler() {
    if (m_handlerPublished || !ModemStorage()) return;
    m_handlerPublished = true;
    ModemStorage()->setObject(
        QRV::wrap(std::make_shared<ConfigurationHandler>(
            std::static_pointer_cast<QRV_Framework_ModemNetworkModeConfiguration>(shared_from_this()))),
        QRV_Framework_ModemNetworkModeConfiguration_Handler_Key);
}

void QRV_Framework_ModemNetworkModeConfiguration::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef&, const QString& element, const QVariant&) {
    // The first notification comes at once after the module was made, when it can name itself.
    publishHandler();
    // A SIM change leads to a read, which stores the configured value, itself a subscribed key.
    // The other two keys are those SetMode waits for, so each of them gives a pending preference
    // another chance.
    if (element == QRV_Framework_SIM_State_Key)
        ReadModeIntoNode();
    else
        SetMode();
}

QVariant QRV_Framework_ModemNetworkModeConfiguration::ConfigureTechnology(const QVariantMap& command) {
    publishHandler();
    const QVariant value = command.value(ConfigureTechnology_Mode);
    if (!QRV::isNumber(value) || !QRV_Framework_IsTechnologyPreference(QRV::toInt64(value, 0))) {
        QRV_Log(QRV_Log_Error, "ConfigureTechnology refused: no technology preference in %@",
                QVariant(command));
        return failure();
    }
    // Keeps the low 32 bits and reads them as signed, so 4294967295 and -1 come out the same.
    m_newMode = qint32(quint32(QRV::toInt64(value, 0)));
    QRV_Log(QRV_Log_Calls, "ConfigureTechnology %s",
            qPrintable(QRV_Framework_ConfiguedTechnologyGenerationString(m_newMode)));
    // An empty reply does not prove that the modem has taken the value: it also covers a
    // preference still waiting for the node's keys or for a vendor that accepts it.
    return SetMode() == Applied::Failed ? failure() : QVariant();
}

// While the type is unknown every vendor may be tried; afterwards only those that share the
// recognised type.
bool QRV_Framework_ModemNetworkModeConfiguration::claims(Vendor vendor) const {
    return m_modemType == Unknown || m_modemType == QRV_Framework_TechnologyVendorType(vendor);
}

// The outer optional is empty when the SIM is not ready or no vendor answered. The inner one is
// empty when a vendor answered with a line that does not parse. Callers must test both before
// using the number.
std::optional<std::optional<qint32>> QRV_Framework_ModemNetworkModeConfiguration::ReadMode() {
    const QVariant sim = ModemStorage()->objectForKey(QRV_Framework_SIM_State_Key);
    if (!QRV::isNumber(sim) || QRV::toInt64(sim, -1) != QRV_Framework_SIM_State_Ready) return std::nullopt;
    for (Vendor vendor : kVendors) {
        if (!claims(vendor)) continue;
        const std::optional<QByteArray> line =
            QRV_Framework_Modem_Send(QRV_Framework_TechnologyReadCommand(vendor)).singleLine();
        if (!line) continue;
        // Set before parsing: a single-line answer to the vendor's own command settles the type,
        // even if the setting in it cannot be read.
        m_modemType = QRV_Framework_TechnologyVendorType(vendor);
        const std::optional<qint32> preference = QRV_Framework_ParseTechnologySetting(vendor, *line);
        if (preference)
            QRV_Log(QRV_Log_Trace, "Configured technology: %s",
                    qPrintable(QRV_Framework_ConfiguedTechnologyGenerationString(*preference)));
        return preference;
    }
    return std::nullopt;
}

void QRV_Framework_ModemNetworkModeConfiguration::ReadModeIntoNode() {
    // A failed or unreadable answer leaves the stored value as it was.
    if (const auto read = ReadMode(); read && *read)
        ModemStorage()->setInteger(**read, QRV_Framework_ModemStorage_ConfiguredTechnologyGeneration);
}

QRV_Framework_ModemNetworkModeConfiguration::Applied QRV_Framework_ModemNetworkModeConfiguration::SetMode() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    const QVariant configured = node->objectForKey(QRV_Framework_ModemStorage_ConfiguredTechnologyGeneration);
    // 0 in m_newMode means that no request is pending, so notifications without one end here.
    if (m_newMode == 0 || QRV::isAbsent(node->objectForKey(QRV_Framework_Modem_NetworkTechnology_Support)) ||
        !QRV::isNumber(configured))
        return Applied::Nothing; // waits for both keys
    // Restricted only now, as the support bits are known to be stored. The comparison below then
    // uses the value that would really be sent, and an equal one costs no command.
    m_newMode = QRV_Framework_NetworkMOde_FixConfigurationValue(node, m_newMode);
    if (qint32(QRV::toInt64(configured, 0)) == m_newMode) {
        m_newMode = 0;
        return Applied::InForce;
    }
    const Applied applied = DoSetMode(m_newMode);
    // Without a matching vendor the preference stays pending and the next notification tries
    // again. After an answer, even a refusal, it is dropped, so that a refused value is not sent
    // over and over.
    if (applied != Applied::NoVendor) m_newMode = 0;
    return applied;
}

QRV_Framework_ModemNetworkModeConfiguration::Applied
QRV_Framework_ModemNetworkModeConfiguration::DoSetMode(qint32 preference) {
    const int technologyBits =
        supportBits(ModemStorage(), QRV_Framework_Modem_NetworkTechnology_Support_Technology).value_or(0);
    // Three outcomes: empty means "not this vendor, go on", true means accepted, false means that
    // the recognised vendor refused. With the type unknown, a refusal by the first vendor stays
    // empty and the loop reaches the next; with the type known, the other vendors are passed over
    // without a command.
    std::optional<bool> written;
    for (Vendor vendor : kVendors) {
        if (vendor == Vendor::HuaweiSYSCFG) continue; // the fallback of the SYSCFGEX writer
        written =
            vendor == Vendor::Nokia ? writeNokia(preference) : write(vendor, preference, technologyBits);
        if (written) break;
    }
    if (!written) return Applied::NoVendor;
    if (!*written)
        QRV_Log(QRV_Log_Error, "The modem refused the technology %s",
                qPrintable(QRV_Framework_ConfiguedTechnologyGenerationString(preference)));
    // Read back after a refusal too, so the node shows what the modem has and not what was asked
    // for.
    ReadModeIntoNode();
    return *written ? Applied::Written : Applied::Failed;
}

std::optional<bool> QRV_Framework_ModemNetworkModeConfiguration::write(Vendor vendor, qint32 preference,
                                                                       int technologyBits) {
    if (!claims(vendor)) return std::nullopt;
    const int type = QRV_Framework_TechnologyVendorType(vendor);
    auto send = [&](Vendor form) {
        // A preference that this form cannot express gives no command and counts as not accepted.
        const std::optional<QByteArray> command =
            QRV_Framework_TechnologyWriteCommand(form, preference, technologyBits);
        return command && QRV_Framework_Modem_RunCommand_Simple(*command);
    };
    bool accepted = send(vendor);
    // The older form is tried only after the newer one failed; success with either sets the same
    // type.
    if (!accepted && vendor == Vendor::HuaweiSYSCFGEX) accepted = send(Vendor::HuaweiSYSCFG);
    if (accepted) m_modemType = type;
    // A modem of this vendor answers for it even when the command failed.
    if (m_modemType == type) return accepted;
    return std::nullopt;
}

std::optional<bool> QRV_Framework_ModemNetworkModeConfiguration::writeNokia(qint32 preference) {
    if (!claims(Vendor::Nokia)) return std::nullopt;
    const std::optional<QByteArray> command =
        QRV_Framework_TechnologyWriteCommand(Vendor::Nokia, preference, 0);
    // Decided before the radio is touched: without a command to send there is no reason to
    // interrupt service.
    if (!command) return m_modemType == Nokia ? std::optional<bool>(false) : std::nullopt;
    bool accepted = false;
    {
        // No other thread's command may fall between radio off and its restoration.
        QRV_Framework_Modem_ScopedLock lock;
        // Must be read before the radio goes off, or the off level itself would be read and
        // restored. A modem that was already at level 4 is put back to 4.
        const int level = QRV_Framework_Module_ModemCFUN::QueryCFUNPlain();
        QRV_Framework_Module_ModemCFUN::SetCFUN(kRadioOff);
        accepted = QRV_Framework_Modem_RunCommand_Simple(*command);
        // A level that could not be read is restored as full functionality rather than leaving the radio off.
        QRV_Framework_Module_ModemCFUN::SetCFUN(level >= 0 ? unsigned(level) : kRadioOn);
    }
    if (accepted) m_modemType = Nokia;
    if (m_modemType == Nokia) return accepted;
    return std::nullopt;
}

void QRV_Framework_ModemNetworkModeConfiguration::MyDoSetMode(qint32 preference) {
    if (preference == 0) return; // unknown: nothing to put back, and never sent to a modem
    // The read serves twice: it avoids a write when the value is already in force, and it settles
    // m_modemType for the test that follows.
    const auto read = ReadMode();
    if (!read || !*read || **read == preference) return;
    if (m_modemType != ZTE) {
        DoSetMode(preference);
        return;
    }
    const QVariant record = ModemStorage()->objectForKey(QRV_Framework_Network_COPS_Key);
    // For this vendor the stored operator mode decides: 1 or 3 writes the preference, 2 only
    // refreshes the node, and 0 or a missing record does nothing.
    const qint64 mode = QRV::toInt64(record.toMap().value(QRV_Framework_Operator_Mode_Key), 0);
    if (mode & 1)
        DoSetMode(preference);
    else if (mode & 2)
        ReadModeIntoNode();
}

qint32 QRV_Framework_ModemNetworkModeConfiguration::ReadModeForOperatorChange(QRV_Framework_StorageRef node) {
    const std::optional<QVariant> answer =
        runOnModule(std::move(node), [](QRV_Framework_ModemNetworkModeConfiguration& module) {
            const auto read = module.ReadMode();
            return read && *read ? QRV::number(qint64(**read)) : QVariant();
        });
    // 0 stands for every kind of failure: no module, SIM not ready or an unreadable answer.
    // MyDoSetMode ignores 0, so the result can be handed back later without a check.
    return answer ? qint32(QRV::toInt64(*answer, 0)) : 0;
}

void QRV_Framework_ModemNetworkModeConfiguration::SetModeForOperatorChange(qint32 preference,
                                                                           QRV_Framework_StorageRef node) {
    // The result is dropped, so a refusal by the modem appears only in the log.
    runOnModule(std::move(node), [preference](QRV_Framework_ModemNetworkModeConfiguration& module) {
        module.MyDoSetMode(preference);
        return QVariant();
    });
}

void QRV_Framework_Technology_RegisterClasses() {
    static std::once_flag once;
    // Repeated calls, from several threads too, register the classes once.
    std::call_once(once, [] {
        QRV_Framework_NetworkTypeSupport::RegisterClass();
        // The operator selection reaches the two hooks by name, as it is built apart.
        QRV_Framework_Class hooks;
        // The class and operation names are looked up as text, so renaming one breaks its callers
        // without a compile error.
        hooks.name = QStringLiteral("_QRV_Framework_ModemNetworkModeConfiguration");
        hooks.operations[QStringLiteral("ReadModeForOperatorChange:")] = [](const QVariantList& arguments) {
            return QRV::number(qint64(QRV_Framework_ModemNetworkModeConfiguration::ReadModeForOperatorChange(
                QRV::objectAs<QRV_Framework_Storage>(arguments.value(0)))));
        };
        hooks.operations[QStringLiteral("SetModeForOperatorChange:on:")] = [](const QVariantList& arguments) {
            // A missing preference becomes 0, which MyDoSetMode ignores.
            QRV_Framework_ModemNetworkModeConfiguration::SetModeForOperatorChange(
                qint32(QRV::toInt64(arguments.value(0), 0)),
                QRV::objectAs<QRV_Framework_Storage>(arguments.value(1)));
            return QVariant();
        };
        QRV_Framework_ClassRegistry::Register(std::move(hooks));
        using Combined = QRV_Framework_Thread_Device_Combined_AT;
        Combined::RegisterModule<QRV_Framework_Module_NetworkMode>(
            QStringLiteral("QRV_Framework_Module_NetworkMode"));
        Combined::RegisterModule<QRV_Framework_ModemNetworkModeConfiguration>(
            QStringLiteral("QRV_Framework_ModemNetworkModeConfiguration"));
    });
}
