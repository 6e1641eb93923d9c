// The framework's classes that take part through the class table or are looked up by name. Each area
// registers its own classes; the class table alone decides the order of their set-up, so the order of the
// calls here does not matter. A class a later part of the program brings adds its line here.
#include "Sources/QRV_Framework_RegisterClasses.h"

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Devices/QRV_Framework_Devices.h"
#include "Devices/QRV_Framework_ModemThreads_RegisterClasses.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_Modules.h"
#include "Modules/Network/QRV_Framework_LANDetect.h"
#include "Modules/Network/QRV_Framework_Thread_InternetDetect.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook.h"
#include "Modules/QRV_Framework_ConnectionHistory.h"
#include "Modules/QRV_Framework_ModemNetworkModeConfiguration.h"
#include "Modules/QRV_Framework_Module_ModemCOPS.h"
#include "Modules/QRV_Framework_Module_ModemCREG.h"
#include "Modules/QRV_Framework_Module_ModemCSQ.h"
#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "Modules/QRV_Framework_Module_ModemInit.h"
#include "Modules/QRV_Framework_SIM_RegisterClasses.h"
#include "Modules/Reporting/QRV_Framework_Reporting_RegisterClasses.h"
#include "Modules/SMS/QRV_Framework_Module_CPMS.h"
#include "Modules/SMS/QRV_Framework_Module_CSCA.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Assemble.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Receive.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Send.h"
#include "Modules/SMS/QRV_Framework_SMS_Delete.h"
#include "Modules/SMS/QRV_Framework_SMS_MessageStoreMonitor.h"
#include "Modules/SMS/QRV_Framework_SMS_Save.h"
#include "Modules/SMS/_QRV_Framework_SMS_Options.h"
#include "Modules/Threshold/QRV_Framework_Module_Threshold.h"
#include "Modules/WLAN/QRV_Framework_WLAN.h"
#include "NDIS/QRV_Framework_NDIS_Huawei.h"
#include "NDIS/QRV_Framework_Netstat.h"
#include "Power/QRV_Framework_Thread_Power.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"
#include "SubApp/SMS/QRV_Framework_SMS_UnreadCounter_Thread.h"
#include "SubApp/Uninstaller/QRV_Framework_Uninstaller.h"
#include "SubApp/Update/QRV_Framework_Update_Base.h"
#include "SubApp/Update/QRV_Framework_Update_Check.h"
#include "System/QRV_Framework_Launcher.h"

#include <mutex>

// Fills the class registry in a single pass guarded by a once flag. The records for the thread and
// storage classes are built here by hand, each a name plus a callable that forwards to the class's
// own static init function; for the rest, control goes to a registration function of the area
// concerned. The two init callables are only handed over here, not called, so registering a class
// and setting it up stay separate steps. The project class is not among them:
// QRV_Project_RegisterClasses adds that one.
void QRV_Framework_RegisterClasses() {
    // Static, so that every call tests the same flag; an ordinary local would be fresh each time
    // and let the whole list run again.
    static std::once_flag once;
    // A second thread arriving during the run waits here until the list is complete. If a
    // registration throws, the flag stays unset and the next call starts again from the first
    // record, including those already registered. Nothing called from the list may call this
    // function again, since it would wait for itself.
    std::call_once(once, [] {
        QRV_Framework_Class thread;
        thread.name = QStringLiteral("QRV_Framework_Thread");
        // Adapts a static function without parameters to the callable the record holds: the record
        // passed in goes unused and the result is passed through. It captures nothing, so it stays
        // valid after this function has returned.
        thread.init = [](const QRV_Framework_Class&) { return QRV_Framework_Thread::QRV_Framework_Init(); };
        // The record is given up here and must not be read afterwards, which is why the storage
        // class gets a variable of its own.
        QRV_Framework_ClassRegistry::Register(std::move(thread));

        QRV_Framework_Class storage;
        storage.name = QStringLiteral("QRV_Framework_Storage");
        storage.init = [](const QRV_Framework_Class&) { return QRV_Framework_Storage::QRV_Framework_Init(); };
        QRV_Framework_ClassRegistry::Register(std::move(storage));

        QRV_Framework_Debugger::RegisterClass();
        QRV_Framework_Privileged_RegisterClasses();
        QRV_Framework_Power_RegisterClasses();
        QRV_Framework_Launcher_RegisterClasses();
        QRV_Framework_ModemThreads_RegisterClasses();
        QRV_Framework_HuaweiHTTP_RegisterModules();
        QRV_Framework_Operator_RegisterModules();
        QRV_Framework_Technology_RegisterClasses();
        QRV_Framework_Devices::RegisterClasses();
        _QRV_Framework_SMS_Options::RegisterClass();
        QRV_Framework_NDIS_RegisterClasses();
        QRV_Framework_Netstat_Thread::RegisterClass();
        QRV_Framework_Thread_InternetDetect::RegisterClass();
        QRV_Framework_LANDetect::RegisterClass();
        QRV_Framework_Update_Check::RegisterClass();
        QRV_Framework_Update_Base::RegisterClass();
        QRV_Framework_Uninstaller::RegisterClass();
        // No include above bears this class's name; its declaration arrives through another
        // header, so check this call before dropping an include that looks unused.
        _QRV_Framework_SMS_Load::RegisterClass();
        QRV_Framework_SMS_Save::RegisterClass();
        QRV_Framework_Module_SMS_Receive::RegisterClass();
        QRV_Framework_Module_SMS_Assemble::RegisterClass();
        QRV_Framework_SMS_Delete::RegisterClass();
        QRV_Framework_Module_CPMS::RegisterModule();
        QRV_Framework_Module_CSCA::RegisterModule();
        QRV_Framework_SMS_MessageStoreMonitor::RegisterModule();
        QRV_Framework_Module_SMS_Send::RegisterClass();
        QRV_Framework_Phonebook::RegisterClass();
        QRV_Framework_SMS_UnreadCounter_Thread::RegisterClass();
        QRV_Framework_Module_ModemInit::RegisterClass();
        QRV_Framework_Module_ModemConnect::RegisterClass();
        QRV_Framework_Module_ModemCREG::RegisterModule();
        QRV_Framework_Module_ModemCSQ::RegisterModule();
        QRV_Framework_SIM_RegisterClasses();
        QRV_Framework_Module_Threshold::RegisterClasses();
        QRV_Framework_Reporting_RegisterClasses();
        QRV_Framework_ConnectionHistory::RegisterClass();
        // A line for a further class belongs inside this lambda: placed after it, the line would
        // run on every call.
        QRV_Framework_WLAN::RegisterClasses();
    });
}
