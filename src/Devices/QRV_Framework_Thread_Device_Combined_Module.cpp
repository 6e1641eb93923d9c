/*
 * Implements the modules that share a modem's thread and the list of classes they are made from.
 * Registration stores a factory by name; a starting thread turns the factories into objects and
 * diverts their subscriptions to them. After that a module is reached in two ways, by
 * notifications and by command packages, and a package stops at the first module that takes it.
 */
#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Format.h"

// Reads the current modem of the constructing thread, so a module made on another thread would get
// that thread's modem, or none.
QRV_Framework_Thread_Device_Combined_Module::QRV_Framework_Thread_Device_Combined_Module()
    : m_modemStorage(QRV_Framework_GetModem()) {}

QRV_Framework_Thread_Device_Combined_Module::~QRV_Framework_Thread_Device_Combined_Module() {
    // The subscriptions first: none of them may outlive the module they are diverted to.
    m_subscriptions.clear();
    m_globalSubscriptions.clear();
}

void QRV_Framework_Thread_Device_Combined_Module::DivertSubscriptions() {
    QRV_Framework_DivertSubscriptions(m_subscriptions, this);
    QRV_Framework_DivertSubscriptions(m_globalSubscriptions, this);
}

bool QRV_Framework_Thread_Device_Combined_Module::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    return QRV_Framework_ExecutePackageOnObject(package, *this);
}

void QRV_Framework_Thread_Device_Combined_Module::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    QRV_AssertObject(false, QRV_Format("Unable to deliver notification for %@ of %@ to %@", element,
                                       node ? node->GetPath() : QString(), description()));
}

QString QRV_Framework_Thread_Device_Combined_Module::description() const {
    return QRV_Format("<Combined module of %@>",
                      m_modemStorage ? m_modemStorage->GetPath() : QStringLiteral("no modem"));
}

void QRV_Framework_CombinedModuleClasses::Register(const QString& moduleClass, ModuleFactory make) {
    QRV_Assert(!moduleClass.isEmpty() && make);
    std::lock_guard lock(m_mutex);
    // An existing name keeps its first factory; emplace ignores the second one.
    m_classes.emplace(moduleClass, std::move(make));
}

std::vector<QRV_Framework_Thread_Device_Combined_ModuleRef>
QRV_Framework_CombinedModuleClasses::MakeModules() const {
    // The factories run on a copy, outside the lock: one that registered a class would otherwise
    // lock the same non-recursive mutex twice.
    std::map<QString, ModuleFactory> classes;
    {
        std::lock_guard lock(m_mutex);
        classes = m_classes;
    }
    std::vector<QRV_Framework_Thread_Device_Combined_ModuleRef> modules;
    for (const auto& [name, make] : classes) {
        QRV_Framework_Thread_Device_Combined_ModuleRef module = make();
        if (!module) {
            QRV_Log(QRV_Log_Trace, "Combined module %@ not made", name);
            continue;
        }
        // Only after the factory returns has the subclass constructor filled both sets, so
        // diverting cannot happen in the base constructor.
        module->DivertSubscriptions();
        modules.push_back(std::move(module));
    }
    return modules;
}

bool QRV_Framework_CombinedModuleClasses::Execute(
    const std::vector<QRV_Framework_Thread_Device_Combined_ModuleRef>& modules,
    const QRV_Framework_CommandPackageRef& package) {
    // If two modules have a handler for the same command, the later one does not see the package.
    for (const QRV_Framework_Thread_Device_Combined_ModuleRef& module : modules) {
        if (module->QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
    }
    return false;
}
