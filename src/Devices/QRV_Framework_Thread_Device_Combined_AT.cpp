/*
 * Runs the registered combined modules of one AT modem on a single thread. Module classes collect
 * in one list shared by the threads of this kind. Each thread publishes itself in its modem's node
 * during set-up, makes its own module objects when it prepares to run, and offers them the
 * packages its base class left unhandled.
 */
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"

namespace {

const QString kATCombinedThread = QStringLiteral("QRV Combined Device Thread");

QRV_Framework_CombinedModuleClasses& ATModuleClasses() {
    // Built on the first call, so registrations that run during static initialisation do not
    // depend on the order of source files.
    static QRV_Framework_CombinedModuleClasses classes;
    return classes;
}

} // namespace

QRV_Framework_Thread_Device_Combined_AT::~QRV_Framework_Thread_Device_Combined_AT() = default;

void QRV_Framework_Thread_Device_Combined_AT::RegisterModule(const QString& moduleClass, ModuleFactory make) {
    ATModuleClasses().Register(moduleClass, std::move(make));
}

bool QRV_Framework_Thread_Device_Combined_AT::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Setup()) return false;
    QRV_Framework_SetThreadName(QStringLiteral("Device Combined"));
    if (ModemStorage()) {
        ModemStorage()->setObject(
            QRV::wrap(std::static_pointer_cast<QRV_Framework_Thread>(shared_from_this())), kATCombinedThread);
    }
    return true;
}

void QRV_Framework_Thread_Device_Combined_AT::QRV_Framework_Thread_PrepareRun() {
    QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_PrepareRun();
    // The base set-up has already made the modem current, which the module constructors read.
    m_modules = ATModuleClasses().MakeModules();
}

bool QRV_Framework_Thread_Device_Combined_AT::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    if (QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
    return QRV_Framework_CombinedModuleClasses::Execute(m_modules, package);
}

void QRV_Framework_Thread_Device_Combined_AT::QRV_Framework_Thread_Cleanup() {
    // Unpublished first, so other threads stop finding this thread before its modules go.
    if (ModemStorage()) ModemStorage()->removeObjectForKey(kATCombinedThread);
    m_modules.clear();
    QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Cleanup();
}
