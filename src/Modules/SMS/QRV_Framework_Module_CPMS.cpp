/*
 * Keeps the used and total counts of the message stores in the modem's node, read with AT+CPMS. A
 * reading starts in one of two ways: the SIM state turns ready, which arrives as a storage
 * notification, or UpdateCPMS queues a call on the modem's combined thread. Both end in QueryCPMS,
 * which talks to the modem under its lock and then publishes one dictionary. The pending list,
 * shared by the threads and guarded by its mutex, joins requests that arrive before a queued
 * reading begins.
 */
#include "Modules/SMS/QRV_Framework_Module_CPMS.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Thread.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_WaitDevice.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Parse.h"
#include "Platform/Foundation/QRV_Format.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// The modems whose counts are asked for and not yet being read: requests that come meanwhile (a new
// message and a delete pass close together) are served by that one reading.
std::mutex g_pendingMutex;
std::vector<std::weak_ptr<QRV_Framework_Storage>> g_pending;

// Marks the node pending; NO when it was already.
bool markPending(const QRV_Framework_StorageRef& node) {
    std::lock_guard<std::mutex> guard(g_pendingMutex);
    // Nodes that have gone are swept out on each call, so modems that vanish while pending do not
    // pile up in the list.
    std::erase_if(g_pending, [](const std::weak_ptr<QRV_Framework_Storage>& held) { return held.expired(); });
    if (std::any_of(g_pending.begin(), g_pending.end(),
                    [&](const std::weak_ptr<QRV_Framework_Storage>& held) { return held.lock() == node; }))
        return false;
    g_pending.push_back(node);
    return true;
}

// Drops the node's mark, and expired ones with it. An unmarked node is no error.
void clearPending(const QRV_Framework_StorageRef& node) {
    std::lock_guard<std::mutex> guard(g_pendingMutex);
    std::erase_if(g_pending, [&](const std::weak_ptr<QRV_Framework_Storage>& held) {
        const QRV_Framework_StorageRef locked = held.lock();
        return !locked || locked == node;
    });
}

} // namespace

QRV_Framework_Module_CPMS::QRV_Framework_Module_CPMS() {
    // Without a node there is nothing to publish to or listen on, so the module stays idle.
    if (!ModemStorage()) return;
    // A mark, not the object: the node holding its module would keep both alive for each other. Other
    // threads reach the module through the combined thread, which owns it.
    ModemStorage()->setObject(QRV::boolean(true), QRV_Framework_ModemStorage_CPMSInstance_Key);
    Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_SIM_State_Key));
}

QRV_Framework_Module_CPMS::~QRV_Framework_Module_CPMS() {
    // Once the mark is gone, UpdateCPMS returns early for this node.
    if (ModemStorage()) ModemStorage()->removeObjectForKey(QRV_Framework_ModemStorage_CPMSInstance_Key);
}

void QRV_Framework_Module_CPMS::RegisterModule() {
    static std::once_flag once;
    std::call_once(once, [] {
        QRV_Framework_Thread_Device_Combined_AT::RegisterModule<QRV_Framework_Module_CPMS>(
            QStringLiteral("QRV_Framework_Module_CPMS"));
        QRV_Framework_Class cls;
        cls.name = QStringLiteral("QRV_Framework_Module_CPMS");
        // The operation takes the modem node as its first argument; value(0) gives an invalid
        // variant instead of reading past the end when the list is empty.
        cls.operations[QStringLiteral("UpdateCPMS:")] = [](const QVariantList& arguments) {
            UpdateCPMS(QRV::objectAs<QRV_Framework_Storage>(arguments.value(0)));
            return QVariant();
        };
        QRV_Framework_ClassRegistry::Register(std::move(cls));
    });
}

void QRV_Framework_Module_CPMS::UpdateCPMS(const QRV_Framework_StorageRef& modem) {
    const QRV_Framework_StorageRef node = modem ? modem : QRV_Framework_GetModem();
    if (!node || !node->objectForKey(QRV_Framework_ModemStorage_CPMSInstance_Key).isValid()) return;
    const auto thread = QRV::objectAs<QRV_Framework_Thread_Device_Combined_AT>(
        node->objectForKey(QRV_Framework_Modem_CombinedThread_Key));
    // The mark is set last, when a thread to queue on is known. Marked without a queued call, the
    // node would have nothing to clear it and later requests would be turned away.
    if (!thread || !markPending(node)) return;
    // The queued call holds weak references only, so a waiting request does not keep a departed
    // modem's thread or node alive.
    std::weak_ptr<QRV_Framework_Thread_Device_Combined_AT> weak = thread;
    std::weak_ptr<QRV_Framework_Storage> weakNode = node;
    thread->QRV_Framework_Thread_Invoke([weak, weakNode] {
        // A request from now on may follow a change this reading misses: it is queued anew.
        if (const QRV_Framework_StorageRef pendingNode = weakNode.lock()) clearPending(pendingNode);
        const auto combined = weak.lock();
        if (!combined) return;
        for (const auto& module : combined->Modules())
            if (const auto cpms = std::dynamic_pointer_cast<QRV_Framework_Module_CPMS>(module))
                cpms->QueryCPMS();
    });
}

void QRV_Framework_Module_CPMS::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    if (node != ModemStorage() || element != QRV_Framework_SIM_State_Key) return;
    // "QRV SIM" is written again at every PIN-state reading: the counts are read when it turns ready.
    const bool ready = QRV::equal(value, QRV_Framework_SIM_State_Ready);
    // Only the change to ready counts: for ready, ready, not ready, ready, the first and the
    // fourth notification start a reading.
    const bool wasReady = std::exchange(m_simReady, ready);
    if (ready && !wasReady) QueryCPMS();
}

void QRV_Framework_Module_CPMS::QueryCPMS() {
    // UpdateCPMS can bring a call here at any SIM state, so the state is checked again from the
    // node. Leaving here or at the next check keeps the counts published earlier.
    if (!QRV::equal(ModemStorage()->objectForKey(QRV_Framework_SIM_State_Key), QRV_Framework_SIM_State_Ready))
        return;
    if (!QRV_Framework_WaitDevice_SMS(true)) return;
    QVariantMap result;
    {
        // One lock spans the query and the selections below; it is released before the result is
        // logged and published.
        QRV_Framework_Modem_ScopedLock lock;
        if (const auto line = QRV_Framework_Modem_Send("AT+CPMS?").singleLine()) {
            const QList<QRV_Framework_SMS_StoreCounts> counts = QRV_Framework_SMS_ParseCPMSQuery(*line);
            // The answer names three stores: for reading and deleting, for writing and sending,
            // and for receiving, so index 2 is the receiving one. With
            // "ME",3,50,"ME",3,50,"SM",10,20 the result gets SM as the current receiver with 10
            // used of 20, and the loop below asks only for ME.
            if (counts.size() == 3) {
                result.insert(QRV_Framework_CPMS_CurrentReceive_Key, counts[2].store);
                result.insert(counts[2].store,
                              QVariantMap{{QRV_Framework_CPMS_Storage_Used_Key, counts[2].used},
                                          {QRV_Framework_CPMS_Storage_Max_Key, counts[2].total}});
            }
        }
        for (const QString& store : {QRV_Framework_SMS_Store_ME, QRV_Framework_SMS_Store_SM}) {
            if (result.contains(store)) continue;
            // Selecting a store makes the modem answer with its counts. With a single argument the
            // command changes the store for reading and deleting and leaves the receiving store
            // alone.
            const auto line =
                QRV_Framework_Modem_Send(QRV_Format("AT+CPMS=\"%@\"", store).toLatin1()).singleLine();
            const QList<QRV_Framework_SMS_StoreCounts> counts =
                line ? QRV_Framework_SMS_ParseCPMSSelection(*line) : QList<QRV_Framework_SMS_StoreCounts>();
            // A store the modem refuses, or whose answer cannot be read, is left out instead of
            // being shown with zero counts.
            if (counts.isEmpty()) continue;
            result.insert(store, QVariantMap{{QRV_Framework_CPMS_Storage_Used_Key, counts[0].used},
                                             {QRV_Framework_CPMS_Storage_Max_Key, counts[0].total}});
        }
    }
    QRV_Log(QRV_Log_Trace, "%@", result);
    // The map is built anew at each reading. When nothing could be read the key is removed, so
    // readers find no counts instead of outdated ones.
    if (result.isEmpty())
        ModemStorage()->removeObjectForKey(QRV_Framework_ModemStorage_CPMS_Key);
    else
        ModemStorage()->setObject(result, QRV_Framework_ModemStorage_CPMS_Key);
}
