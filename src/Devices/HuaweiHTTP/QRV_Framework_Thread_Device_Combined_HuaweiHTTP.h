// The combined module thread of a web-interface modem: the first per-device thread of the web-interface
// table, hosting every module registered with it (identity, PIN state, network polling). Like the AT
// modems' combined thread it publishes itself in the modem node as "QRV Combined Device Thread", logs as
// "Device Combined", and offers each package it does not handle itself to its modules.
#pragma once

#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"
#include "Devices/QRV_Framework_Thread_Device_HuaweiHTTP.h"

#include <type_traits>
#include <vector>

class QRV_Framework_Thread_Device_Combined_HuaweiHTTP : public QRV_Framework_Thread_Device_HuaweiHTTP {
public:
    using ModuleFactory = QRV_Framework_CombinedModuleClasses::ModuleFactory;

    using QRV_Framework_Thread_Device_HuaweiHTTP::QRV_Framework_Thread_Device_HuaweiHTTP;
    ~QRV_Framework_Thread_Device_Combined_HuaweiHTTP() override;

    // Adds a module class (at most once per name), at start-up before any modem exists.
    static void RegisterModule(const QString& moduleClass, ModuleFactory make);
    template <class T> static void RegisterModule(const QString& moduleClass) {
        static_assert(std::is_base_of_v<QRV_Framework_Thread_Device_Combined_Module, T>);
        RegisterModule(moduleClass, [] { return std::make_shared<T>(); });
    }

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_PrepareRun() override;
    void QRV_Framework_Thread_Cleanup() override;
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;

    const std::vector<QRV_Framework_Thread_Device_Combined_ModuleRef>& Modules() const { return m_modules; }

private:
    std::vector<QRV_Framework_Thread_Device_Combined_ModuleRef> m_modules;
};
