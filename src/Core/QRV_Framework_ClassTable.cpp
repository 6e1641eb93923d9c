/*
 * Keeps one process-wide map from class name to an immutable class record, guarded by a mutex, and
 * walks a constant ordered list of names against it at start-up. Classes have to be registered
 * before InitClasses runs, because the walk passes over a name it cannot find and does not come
 * back to it. For each row the walk tests the run-mode mask, looks the record up and calls its
 * set-up with that record. The first set-up that answers false ends the walk, and InitClasses
 * turns the outcome into a log line and a bool.
 */
#include "Core/QRV_Framework_ClassTable.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"

#include <mutex>

namespace {

// Built on first use, so a registration that runs during another file's static initialisation
// still finds a constructed mutex. The map below follows the same pattern.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// The map has no locking of its own: hold registryMutex() for as long as the returned reference or
// an iterator into it is in use.
std::map<QString, QRV_Framework_ClassRef>& classRegistry() {
    static std::map<QString, QRV_Framework_ClassRef> classes;
    return classes;
}

// 0x6: both run modes; 0x2: the normal mode only.
const QRV_Framework_ClassTableRow ClassList[] = {
    {"QRV_Framework_Debugger", 0x6},
    {"QRV_Framework_Thread", 0x6},
    {"QRV_Project", 0x6},
    {"QRV_Framework_Storage", 0x6},
    {"QRV_Framework_Project_Logging", 0x2},
    {"QRV_Framework_PIN_Save", 0x2},
    {"_QRV_Framework_WLAN_Common", 0x2},
    {"QRV_Framework_Thread_InternetDetect", 0x2},
    {"QRV_Framework_LANDetect", 0x2},
    {"QRV_Framework_UQETracker", 0x2},
    {"QRV_Framework_Thread_Modem", 0x2},
    {"QRV_Framework_Thread_HuaweiHTTP", 0x2},
    {"QRV_Framework_Thread_Device_Combined_AT", 0x2},
    {"QRV_Framework_Thread_Device_Combined_HuaweiHTTP", 0x2},
    {"QRV_Framework_UQECrapCollector", 0x2},
    {"QRV_Framework_Module_ModemInit", 0x2},
    {"_QRV_Framework_ModemNetworkModeConfiguration", 0x2},
    {"QRV_Framework_Module_NetworkMode", 0x2},
    {"QRV_Framework_Module_ModemPIN", 0x2},
    {"QRV_Framework_Module_Threshold", 0x2},
    {"QRV_Framework_ModemsConnected_Counter", 0x2},
    {"QRV_Framework_Module_ModemConnect", 0x2},
    {"QRV_Framework_Thread_Privileged", 0x6},
    {"QRV_Framework_Thread_Power", 0x2},
    {"QRV_Framework_Module_ConnectionStatistics", 0x2},
    {"QRV_Framework_Thread_ConnectionTracking", 0x2},
    {"QRV_Framework_ConnectionHistory", 0x2},
    {"_QRV_Framework_ModemSetOperator", 0x2},
    {"QRV_Framework_Update_Check", 0x2},
    {"QRV_Framework_Update_Base", 0x2},
    {"_QRV_Framework_SMS_Load", 0x2},
    {"_QRV_Framework_SMS_Options", 0x2},
    {"QRV_Framework_SMS_Save", 0x2},
    {"QRV_Framework_Module_SMS_Receive", 0x2},
    {"QRV_Framework_Module_SMS_Assemble", 0x2},
    {"QRV_Framework_SMS_Delete", 0x2},
    {"QRV_Framework_Module_SMS_Send", 0x2},
    {"QRV_Framework_SMS_UnreadCounter_Thread", 0x2},
    {"QRV_Framework_ThreadedSMS_Storage", 0x2},
    {"QRV_Framework_Devices", 0x2},
    {"QRV_Framework_Netstat_Thread", 0x2},
    {"QRV_Framework_WLAN_Device", 0x2},
    {"QRV_Framework_WLAN", 0x2},
    {"QRV_Framework_Phonebook", 0x2},
    {"QRV_Framework_Launcher", 0x2},
    {"QRV_Framework_Uninstaller", 0x6},
    {"QRV_Framework_ServicePrio_Debug", 0x2},
};

} // namespace

QVariant QRV_Framework_Class::perform(const QString& operation, const QVariantList& arguments) const {
    const auto it = operations.find(operation);
    // An unknown operation ends the process, so a caller that is unsure asks answers() first.
    QRV_AssertObject(it != operations.end(), operation);
    return it->second(arguments);
}

void QRV_Framework_ClassRegistry::Register(QRV_Framework_Class cls) {
    QRV_Assert(!cls.name.isEmpty());
    // The name is copied because the right side of the assignment below is evaluated first: cls
    // would already be moved from when its name was read as the key.
    const QString name = cls.name;
    std::lock_guard<std::mutex> lock(registryMutex());
    // The test and the insertion share one lock, so two threads registering the same name cannot
    // both pass.
    QRV_AssertObject(classRegistry().count(name) == 0, name);
    classRegistry()[name] = std::make_shared<const QRV_Framework_Class>(std::move(cls));
}

// The answer shares ownership of the record, so it stays usable after Unregister has taken the
// name out of the map.
QRV_Framework_ClassRef QRV_Framework_ClassRegistry::Find(const QString& name) {
    std::lock_guard<std::mutex> lock(registryMutex());
    const auto it = classRegistry().find(name);
    return it == classRegistry().end() ? nullptr : it->second;
}

void QRV_Framework_ClassRegistry::Unregister(const QString& name) {
    std::lock_guard<std::mutex> lock(registryMutex());
    classRegistry().erase(name);
}

std::span<const QRV_Framework_ClassTableRow> QRV_Framework_ClassList() {
    return ClassList;
}

QRV_Framework_ClassWalk QRV_Framework_WalkClassTable(std::span<const QRV_Framework_ClassTableRow> rows,
                                                     int runMode) {
    QRV_Framework_ClassWalk walk;
    // Run mode 1 gives 0x2, which matches masks 0x2 and 0x6; run mode 2 gives 0x4, which matches
    // 0x6 only. A mode outside 0 to 31 would make the shift undefined, so it gives 0: every row is
    // then skipped and the walk still ends with ok true.
    const unsigned modeBit = runMode >= 0 && runMode < 32 ? 1u << runMode : 0u;
    for (const QRV_Framework_ClassTableRow& row : rows) {
        const QString name = QString::fromLatin1(row.name);
        if (!(row.mask & modeBit)) {
            walk.skipped << name;
            continue;
        }
        // Find has released the registry lock by the time it returns, so a set-up called below may
        // itself register or look up classes without deadlock.
        const QRV_Framework_ClassRef cls = QRV_Framework_ClassRegistry::Find(name);
        if (!cls) {
            QRV_Log(QRV_Log_Trace, "Class table: %@ is not part of this program", name);
            walk.skipped << name;
            continue;
        }
        // The argument-less set-up belongs to the privileged service's command classes and the
        // project's class list; such a class in this table is a mistake in the table.
        QRV_AssertObject(!cls->initPlain, name);
        if (!cls->init) {
            QRV_Log(QRV_Log_Trace, "Class table: %@ has no set-up", name);
            walk.skipped << name;
            continue;
        }
        QRV_Log(QRV_Log_Trace, "Class table: setting up %@", name);
        // Noted before the call, so a class whose set-up fails appears in setUp as well as in
        // failedClass.
        walk.setUp << name;
        if (!cls->init(*cls)) {
            walk.ok = false;
            walk.failedClass = name;
            // Rows after the failed one land in neither list, and the set-ups that already ran are
            // not undone here.
            return walk;
        }
    }
    return walk;
}

bool InitClasses() {
    const QRV_Framework_ClassWalk walk =
        QRV_Framework_WalkClassTable(QRV_Framework_ClassList(), QRV_Framework_Application_RunMode);
    if (!walk.ok) {
        QRV_Log(QRV_Log_Error, "Start-up failed: the set-up of %@ answered NO", walk.failedClass);
        return false;
    }
    QRV_Log(QRV_Log_Milestone, "Class table set up: %@", walk.setUp.join(QStringLiteral(", ")));
    return true;
}
