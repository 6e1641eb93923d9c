#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"

#include <map>
#include <mutex>

namespace {

const QString kCombinedThread = QStringLiteral("QRV Combined Device Thread");

std::mutex& moduleClassesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Keyed by class name, so a class is in it at most once.
std::map<QString, QRV_Framework_Thread_Device_Combined_AT::ModuleFactory>& ModuleClasses() {
    static std::map<QString, QRV_Framework_Thread_Device_Combined_AT::ModuleFactory> classes;
    return classes;
}

} // namespace

QRV_Framework_Thread_Device_Combined_AT::~QRV_Framework_Thread_Device_Combined_AT() = default;

void QRV_Framework_Thread_Device_Combined_AT::RegisterModule(const QString& moduleClass, ModuleFactory make) {
    QRV_Assert(!moduleClass.isEmpty() && make);
    std::lock_guard lock(moduleClassesMutex());
    ModuleClasses().emplace(moduleClass, std::move(make));
}

bool QRV_Framework_Thread_Device_Combined_AT::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Setup()) return false;
    QRV_Framework_SetThreadName(QStringLiteral("Device Combined"));
    if (ModemStorage()) {
        ModemStorage()->setObject(QRV::wrap(std::static_pointer_cast<QRV_Framework_Thread>(shared_from_this())),
                                  kCombinedThread);
    }
    return true;
}

void QRV_Framework_Thread_Device_Combined_AT::QRV_Framework_Thread_PrepareRun() {
    QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_PrepareRun();
    std::map<QString, ModuleFactory> classes;
    {
        std::lock_guard lock(moduleClassesMutex());
        classes = ModuleClasses();
    }
    m_modules.clear();
    for (const auto& [name, make] : classes) {
        QRV_Framework_Thread_Device_Combined_ModuleRef module = make();
        if (!module) {
            QRV_Log(QRV_Log_Trace, "Combined module %@ not made", name);
            continue;
        }
        module->DivertSubscriptions();
        m_modules.push_back(std::move(module));
    }
}

bool QRV_Framework_Thread_Device_Combined_AT::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    if (QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
    for (const QRV_Framework_Thread_Device_Combined_ModuleRef& module : m_modules) {
        if (module->QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
    }
    return false;
}

void QRV_Framework_Thread_Device_Combined_AT::QRV_Framework_Thread_Cleanup() {
    if (ModemStorage()) ModemStorage()->removeObjectForKey(kCombinedThread);
    m_modules.clear();
    QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Cleanup();
}
