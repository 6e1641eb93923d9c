// The combined module thread of an AT modem: one per-device module thread (the first of the AT table)
// that hosts every registered combined module of its modem. It makes one object of each registered module
// class on itself, so the modules' notifications, packages and AT commands are handled one at a time, in
// package order. It publishes itself in the modem node as "QRV Combined Device Thread", where modules of
// other threads send it work, and logs as "Device Combined".
//
// A package the thread does not handle itself is offered to the modules until one handles it; one that
// nobody handles is answered nil.
#pragma once

#include "Devices/QRV_Framework_Thread_Device_AT.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"

#include <functional>
#include <type_traits>
#include <vector>

class QRV_Framework_Thread_Device_Combined_AT : public QRV_Framework_Thread_Device_AT {
public:
    // Makes a module on the calling (combined) thread; nullptr when it cannot be made.
    using ModuleFactory = QRV_Framework_CombinedModuleClasses::ModuleFactory;

    using QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Device_AT;
    ~QRV_Framework_Thread_Device_Combined_AT() override;

    // Adds a module class (at most once per name; the modules are made in no particular order). Called by
    // the module classes' registration at start-up, before any modem exists.
    static void RegisterModule(const QString& moduleClass, ModuleFactory make);
    template <class T> static void RegisterModule(const QString& moduleClass) {
        static_assert(std::is_base_of_v<QRV_Framework_Thread_Device_Combined_Module, T>);
        RegisterModule(moduleClass, [] { return std::make_shared<T>(); });
    }

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_PrepareRun() override;
    void QRV_Framework_Thread_Cleanup() override;
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;

    // The modules of this modem (on the thread itself).
    const std::vector<QRV_Framework_Thread_Device_Combined_ModuleRef>& Modules() const { return m_modules; }

private:
    std::vector<QRV_Framework_Thread_Device_Combined_ModuleRef> m_modules;
};
