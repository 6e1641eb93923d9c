/*
 * Extends the web-interface modem thread with pluggable modules. Factories are collected in one
 * shared list, PrepareRun turns them into this thread's own modules, and a command package goes to
 * the base class first, then to the modules, then to a fallback for the technology choice. Between
 * set-up and clean-up the thread is listed in the modem's storage, if it has one.
 */
#include "Devices/HuaweiHTTP/QRV_Framework_Thread_Device_Combined_HuaweiHTTP.h"

#include "Core/QRV_Framework_CommandPackage.h"
#include "Core/QRV_Framework_Log.h"

namespace {

const QString kHuaweiHTTPCombinedThread = QStringLiteral("QRV Combined Device Thread");
const QString kConfigureTechnologyCommand = QStringLiteral("ConfigureTechnology");

// Built on first use, so modules can register during the static initialization of other source
// files, whatever its order.
QRV_Framework_CombinedModuleClasses& HuaweiHTTPModuleClasses() {
    static QRV_Framework_CombinedModuleClasses classes;
    return classes;
}

} // namespace

QRV_Framework_Thread_Device_Combined_HuaweiHTTP::~QRV_Framework_Thread_Device_Combined_HuaweiHTTP() = default;

void QRV_Framework_Thread_Device_Combined_HuaweiHTTP::RegisterModule(const QString& moduleClass,
                                                                     ModuleFactory make) {
    HuaweiHTTPModuleClasses().Register(moduleClass, std::move(make));
}

bool QRV_Framework_Thread_Device_Combined_HuaweiHTTP::QRV_Framework_Thread_Setup() {
    // The base must succeed first; if it fails, nothing has been stored under the combined key.
    if (!QRV_Framework_Thread_Device_HuaweiHTTP::QRV_Framework_Thread_Setup()) return false;
    QRV_Framework_SetThreadName(QStringLiteral("Device Combined"));
    if (ModemStorage()) {
        ModemStorage()->setObject(
            QRV::wrap(std::static_pointer_cast<QRV_Framework_Thread>(shared_from_this())),
            kHuaweiHTTPCombinedThread);
    }
    return true;
}

void QRV_Framework_Thread_Device_Combined_HuaweiHTTP::QRV_Framework_Thread_PrepareRun() {
    QRV_Framework_Thread_Device_HuaweiHTTP::QRV_Framework_Thread_PrepareRun();
    m_modules = HuaweiHTTPModuleClasses().MakeModules();
}

bool QRV_Framework_Thread_Device_Combined_HuaweiHTTP::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    if (QRV_Framework_Thread_Device_HuaweiHTTP::QRV_Framework_Thread_ExecuteCommandPackage(package))
        return true;
    // A module that handles the technology command itself takes it here, ahead of the fallback.
    if (QRV_Framework_CombinedModuleClasses::Execute(m_modules, package)) return true;
    // The application applies the user's technology choice to whichever modem is current. A web-interface
    // modem chooses its radio technology in its own settings, so the request is answered, not an error.
    if (package && !package->isNotification() && package->commandName() == kConfigureTechnologyCommand) {
        QRV_Log(QRV_Log_Trace, "A web-interface modem keeps the technology of its own settings");
        QRV_Framework_Thread_SendReply(QVariant(), package);
        return true;
    }
    return false;
}

void QRV_Framework_Thread_Device_Combined_HuaweiHTTP::QRV_Framework_Thread_Cleanup() {
    // The entry goes first, so that a lookup in the storage no longer finds a thread whose modules
    // are being cleared. The base class cleans up last, after the modules built on top of it.
    if (ModemStorage()) ModemStorage()->removeObjectForKey(kHuaweiHTTPCombinedThread);
    // The modules end their timers and subscriptions on this thread.
    m_modules.clear();
    QRV_Framework_Thread_Device_HuaweiHTTP::QRV_Framework_Thread_Cleanup();
}
