/*
 * Publishes a modem's registration state as two keys, the reported value and the shown one, and
 * lets testers flip the second. The shown value is worked out from the debugger option at the
 * moment of writing, so toggling the option changes nothing until the checkbox action writes each
 * state again from the kept original.
 */
#include "Modules/QRV_Framework_Testing_CREG.h"

#include "Core/QRV_Framework_Log.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <atomic>
#include <mutex>

namespace {

int swapped(int state) {
    // With the option on, 1 becomes 5 and 5 becomes 1; 0, 2, 3 and 4 pass through.
    if (!QRV_Framework_Debugger_GetBool(QRV_Framework_Testing_InvertCREGKey)) return state;
    return state == 1 ? 5 : state == 5 ? 1 : state;
}

} // namespace

void QRV_Framework_Testing_SetCREG(const QRV_Framework_StorageRef& modem, int state) {
    if (!modem) return;
    std::lock_guard<std::recursive_mutex> lock(modem->ElementLock());
    modem->setInteger(state, QRV_Framework_Network_OriginalCREG_Key);
    modem->setInteger(swapped(state), QRV_Framework_Network_CREG_Key);
}

void QRV_Framework_Testing_ClearCREG(const QRV_Framework_StorageRef& modem) {
    if (!modem) return;
    std::lock_guard<std::recursive_mutex> lock(modem->ElementLock());
    modem->removeObjectForKey(QRV_Framework_Network_OriginalCREG_Key);
    modem->removeObjectForKey(QRV_Framework_Network_CREG_Key);
}

void QRV_Framework_Testing_InstallCREG() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    QMetaObject::invokeMethod(application, &QRV_Framework_Testing_CREG::InstallTesting, Qt::QueuedConnection);
}

void QRV_Framework_Testing_CREG::InstallTesting() {
    if (const auto debugger = QRV_Framework_Debugger::Debugger())
        debugger->AddCheckbox(QStringLiteral("Swap CREG roaming/local result"),
                              QRV_Framework_Testing_InvertCREGKey,
                              &QRV_Framework_Testing_CREG::InvertCREGAction);
}

void QRV_Framework_Testing_CREG::InvertCREGAction(QObject*) {
    const QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_GetNode(QStringLiteral("/Modems"));
    if (!modems) return;
    QRV_Framework_Storage::ChildrenMap children;
    {
        // The child list is copied and the node lock released before an element lock is taken, so
        // the two are not nested here.
        std::lock_guard<std::recursive_mutex> lock(modems->NodeLock());
        children = modems->GetChildren();
    }
    for (const auto& [name, modem] : children) {
        // Held from the read to the rewrite, so a newer report cannot slip in between and be
        // replaced by the older state. SetCREG takes the same lock again, which a recursive mutex
        // allows.
        std::lock_guard<std::recursive_mutex> lock(modem->ElementLock());
        const QVariant original = modem->objectForKey(QRV_Framework_Network_OriginalCREG_Key);
        if (QRV::isNumber(original)) QRV_Framework_Testing_SetCREG(modem, int(QRV::toInt64(original)));
    }
}
