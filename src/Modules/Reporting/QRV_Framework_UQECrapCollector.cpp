/*
 * Keeps the last modem's and the last SIM's identity in one storage node that is mirrored to a
 * user file. Set-up fills the node from the file before the thread starts; from then on the thread
 * follows the current modem, moving its per-modem subscriptions whenever another becomes current.
 * An initialised modem or a ready SIM makes it gather the identity afresh and hand it to
 * UpdateCurrent, which alone decides whether the node and the file change. LastModem and LastSIM
 * read the node directly, so they need neither the thread nor a modem.
 */
#include "Modules/Reporting/QRV_Framework_UQECrapCollector.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage_Load.h"
#include "Core/QRV_Framework_Storage_Save.h"
#include "Core/QRV_Framework_Storage_SaveInfo.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/Reporting/QRV_Framework_Reporting_Keys.h"

#include <QtCore/QThread>

// Null until QRV_Framework_Init has run, which collectorStoredMap allows for.
QRV_Framework_StorageRef QRV_Framework_UQECrapCollector_Storage;

namespace {

// A function-local static is built at first use, so it does not depend on the order of static
// initialisation. The callers hold the global mutex while they touch the reference.
std::shared_ptr<QRV_Framework_UQECrapCollector>& collectorInstance() {
    static std::shared_ptr<QRV_Framework_UQECrapCollector> collector;
    return collector;
}

// The SIM is ready (Part of the modem modules' "QRV SIM" states).
constexpr qint64 kSIMReady = 3;

// Absent and null values are left out rather than stored as blanks: a modem that knows two of
// three keys gives a map of two entries.
QVariantMap collectorCopyKeys(const QRV_Framework_StorageRef& node,
                              std::initializer_list<const QString*> keys) {
    QVariantMap out;
    for (const QString* key : keys) {
        const QVariant value = node->objectForKey(*key);
        if (!QRV::isAbsent(value) && !QRV::isNull(value)) out.insert(*key, value);
    }
    return out;
}

// Before set-up, or while nothing is stored under the element, the result is an empty map.
QVariantMap collectorStoredMap(const QString& element) {
    if (!QRV_Framework_UQECrapCollector_Storage) return QVariantMap();
    return QRV_Framework_UQECrapCollector_Storage->objectForKey(element).toMap();
}

} // namespace

bool QRV_Framework_UQECrapCollector::QRV_Framework_Init() {
    QRV_Assert(!Instance());
    QRV_Assert(!QRV_Framework_Storage::Class_GetNode(QRV_Framework_UQECrapCollector_Path));
    QRV_Framework_UQECrapCollector_Storage =
        QRV_Framework_Storage::Class_CreateNode(QRV_Framework_UQECrapCollector_Path);
    QRV_Framework_Storage_SaveInfo::Class_CreateNode({QRV_Framework_UQECrapCollector_SaveName})
        ->QRV_Framework_Storage_SaveInfo_SaveElements(
            {QRV_Framework_UQECrapCollector_Modem, QRV_Framework_UQECrapCollector_SIM});

    auto collector = std::make_shared<QRV_Framework_UQECrapCollector>();
    // Without a user file path nothing is loaded and Save does nothing; the identities then last
    // only as long as the process.
    collector->Path = QRV_Framework_UserFilePath(QRV_Framework_UQECrapCollector_FileName);
    if (!collector->Path.isNull()) {
        // A failed load does not stop the set-up: the collector goes on with whatever reached the
        // node.
        if (!QRV_Framework_Storage_Load::QRV_Framework_Storage_LoadXMLfromFile(
                collector->Path, QRV_Framework_UQECrapCollector_Storage))
            QRV_Log(QRV_Log_Error, "Unable to load all of \"%@\"", collector->Path);
        // The file is the user's: what is not a dictionary is not an identity.
        for (const QString& element :
             {QRV_Framework_UQECrapCollector_Modem, QRV_Framework_UQECrapCollector_SIM}) {
            // UpdateCurrent asserts that a stored value is a dictionary, so a damaged file has to
            // be sorted out here, before the thread can get to it.
            const QVariant value = QRV_Framework_UQECrapCollector_Storage->objectForKey(element);
            if (!QRV::isAbsent(value) && !QRV::isDictionary(value)) {
                // Its kind only: an identity holds the modem's and the SIM's numbers.
                QRV_Log(QRV_Log_Error, "Dropping \"%@\" of \"%@\": no dictionary", element, collector->Path);
                QRV_Framework_UQECrapCollector_Storage->removeObjectForKey(element);
            }
        }
    }
    // The launch comes after the load because the thread compares new identities with the stored
    // ones. The instance is published only once the launch has succeeded, so Instance() stays
    // empty after a failure.
    if (!collector->QRV_Framework_Thread_Launch()) return false;
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    collectorInstance() = collector;
    return true;
}

void QRV_Framework_UQECrapCollector::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_UQECrapCollector");
    cls.init = [](const QRV_Framework_Class& given) {
        QRV_AssertObject(given.name == QLatin1String("QRV_Framework_UQECrapCollector"), given.name);
        return QRV_Framework_UQECrapCollector::QRV_Framework_Init();
    };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

std::shared_ptr<QRV_Framework_UQECrapCollector> QRV_Framework_UQECrapCollector::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return collectorInstance();
}

// Takes the instance out under the mutex but quits and waits without it, so a thread that needs
// the global mutex while it winds down is not blocked. The storage node stays, and LastModem and
// LastSIM keep answering.
void QRV_Framework_UQECrapCollector::_Reset() {
    std::shared_ptr<QRV_Framework_UQECrapCollector> collector;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        collector = std::move(collectorInstance());
    }
    if (!collector) return;
    collector->QRV_Framework_Thread_Quit();
    // The local reference keeps the object alive until its system thread has ended.
    if (QThread* system = collector->GetSystemThread()) system->wait();
}

QVariantMap QRV_Framework_UQECrapCollector::LastModem() {
    return collectorStoredMap(QRV_Framework_UQECrapCollector_Modem);
}

QVariantMap QRV_Framework_UQECrapCollector::LastSIM() {
    return collectorStoredMap(QRV_Framework_UQECrapCollector_SIM);
}

bool QRV_Framework_UQECrapCollector::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    const QRV_Framework_StorageRef modems =
        QRV_Framework_Storage::Class_CreateNode(QRV_Framework_UQECrapCollector_ModemsPath);
    if (!modems) return false;
    // Subscribing also delivers the present value, so a modem that was current before this thread
    // started is picked up too.
    Subscriptions.push_back(modems->Subscribe(QRV_Framework_UQECrapCollector_CurrentModem_Key));
    return true;
}

// The modem's subscriptions go first and the base class's clean-up runs last, while nothing is
// subscribed any more.
void QRV_Framework_UQECrapCollector::QRV_Framework_Thread_Cleanup() {
    RemoveModem();
    Subscriptions.clear();
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_UQECrapCollector::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    if (element == QRV_Framework_UQECrapCollector_CurrentModem_Key) {
        QRV_AssertObject(QRV::isAbsent(value) || QRV::isNull(value) || QRV::isString(value), value);
        // The old modem is let go before the new value is looked at, so no current modem, or one
        // that is not in the tree, leaves nothing followed until the next notice.
        RemoveModem();
        if (!QRV::isString(value)) return;
        const QRV_Framework_StorageRef modems = node;
        ModemStorage = modems->GetNode(value.toString());
        if (!ModemStorage) {
            QRV_Log(QRV_Log_Trace, "Current modem %@ is not in the tree", value);
            return;
        }
        // Both present values arrive at once, so a modem that is already initialised with its SIM
        // ready is recorded without waiting for a change.
        ModemSubscriptions.push_back(ModemStorage->Subscribe(QRV_Framework_Modem_Initialized_Key));
        ModemSubscriptions.push_back(ModemStorage->Subscribe(QRV_Framework_SIM_State_Key));
        return;
    }
    // Notices of a modem that is no longer the current one may still be queued.
    if (node != ModemStorage || QRV::isAbsent(value)) return;
    if (element == QRV_Framework_Modem_Initialized_Key) {
        QRV_AssertObject(QRV::isNumber(value), value);
        // Only true leads to an update; false leaves the remembered identity as it is.
        if (QRV::toBool(value)) UpdateCurrentModem();
    } else if (element == QRV_Framework_SIM_State_Key) {
        QRV_AssertObject(QRV::isNumber(value), value);
        // Other SIM states are passed over, so the last SIM stays remembered when it is no longer
        // ready.
        if (QRV::toInt64(value) == kSIMReady) UpdateCurrentSIM();
    }
}

void QRV_Framework_UQECrapCollector::UpdateCurrentModem() {
    UpdateCurrent(
        QRV_Framework_UQECrapCollector_Modem,
        collectorCopyKeys(ModemStorage, {&QRV_Framework_Modem_IMEI_Key, &QRV_Framework_Modem_CGMR_Key,
                                         &QRV_Framework_Modem_UQEPhone_Key}));
}

// The SIM's number is read from the modem's node, where the SIM state is kept as well.
void QRV_Framework_UQECrapCollector::UpdateCurrentSIM() {
    UpdateCurrent(QRV_Framework_UQECrapCollector_SIM,
                  collectorCopyKeys(ModemStorage, {&QRV_Framework_SIM_CIMI_Key}));
}

// The map is replaced as a whole, never merged: if the old modem had three keys and the new one
// has two, the old third value does not linger beside the new modem's. A repeated notice with
// equal values returns before the file is touched.
void QRV_Framework_UQECrapCollector::UpdateCurrent(const QString& element, const QVariantMap& fresh) {
    const QVariant stored = QRV_Framework_UQECrapCollector_Storage->objectForKey(element);
    QRV_AssertObject(QRV::isAbsent(stored) || QRV::isDictionary(stored), stored);
    if (QRV::isDictionary(stored) && QRV::equal(stored, fresh)) return;
    QRV_Framework_UQECrapCollector_Storage->setObject(fresh, element);
    Save();
}

// A failed write is only logged; the node keeps the new value, and the next change writes the node
// again.
void QRV_Framework_UQECrapCollector::Save() {
    if (Path.isNull()) return;
    QRV_Log(QRV_Log_Trace, "Saving \"%@\"", Path);
    if (!QRV_Framework_Storage_Save::QRV_Framework_Storage_SaveXML(QRV_Framework_UQECrapCollector_Storage,
                                                                   Path, true))
        QRV_Log(QRV_Log_Error, "Unable to write \"%@\"", Path);
}

// Once the reference is reset, notices still queued from the old modem fail the node comparison in
// the notification handler.
void QRV_Framework_UQECrapCollector::RemoveModem() {
    ModemSubscriptions.clear();
    ModemStorage.reset();
}
