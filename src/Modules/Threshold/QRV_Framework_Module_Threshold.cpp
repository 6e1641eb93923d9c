/*
 * Forwards threshold checks to an implementation that is found by name in the class registry. The
 * classes must be registered first; the set-up then initialises the chosen class, asks it for its
 * instance and keeps both behind a mutex. A forwarded call takes a shared reference under that
 * mutex and uses it after the lock is released. The two settings functions at the end go straight
 * to the preferences and work without a chosen implementation.
 */
#include "Modules/Threshold/QRV_Framework_Module_Threshold.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/Threshold/QRV_Framework_Module_Threshold_Common.h"
#include "Modules/Threshold/QRV_Framework_Module_Threshold_Old.h"
#include "Modules/Threshold/QRV_Framework_Threshold_Keys.h"

#include <mutex>

namespace {

// These must match the names the implementations register under, since the set-up finds them by
// text alone.
const QString kOldClass = QStringLiteral("QRV_Framework_Module_Threshold_Old");
const QString kNewClass = QStringLiteral("QRV_Framework_Module_Threshold_New");
const QString kInstanceOperation = QStringLiteral("Instance");

struct Front {
    std::mutex mutex;
    QRV_Framework_ClassRef implementationClass;
    std::shared_ptr<QRV_Framework_Module_Threshold_Protocol> implementation;
};

Front& front() {
    // Allocated once and never deleted, so the mutex and the references still exist for a thread
    // that calls in while static objects are being destroyed.
    static auto* const f = new Front;
    return *f;
}

// The returned copy keeps the object alive for the length of the call, even if _Reset runs
// meanwhile, and the front's mutex is not held during a check.
std::shared_ptr<QRV_Framework_Module_Threshold_Protocol> implementation() {
    std::lock_guard<std::mutex> lock(front().mutex);
    QRV_Assert(front().implementation != nullptr);
    return front().implementation;
}

// Dictionaries and arrays copied at every depth; other values shared.
QVariant deepCopy(const QVariant& value) {
    if (QRV::isDictionary(value)) {
        QVariantMap copy;
        // Held in a local so that begin and end belong to one container; two calls of toMap would
        // give iterators into two different temporaries.
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            copy.insert(it.key(), deepCopy(it.value()));
        return copy;
    }
    if (QRV::isArray(value)) {
        QVariantList copy;
        for (const QVariant& item : value.toList())
            copy.append(deepCopy(item));
        return copy;
    }
    return value;
}

} // namespace

QRV_Framework_Module_Threshold_Protocol::~QRV_Framework_Module_Threshold_Protocol() = default;

void QRV_Framework_Module_Threshold::RegisterClasses() {
    QRV_Framework_Class cls;
    cls.name = QRV_Framework_Threshold_ClassName;
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_Init(); };
    cls.operations[QRV_Framework_Threshold_CheckOperation] = [](const QVariantList& args) {
        // The arguments come untyped and by position. QVariantList::value gives an invalid value
        // for a missing index, so a short list fails the kind checks instead of reading past the
        // end. The fourth value is not asserted, because a check may be asked for without a
        // disconnect call.
        const QVariant statistics = args.value(0);
        QRV_AssertObject(QRV::isDictionary(statistics), statistics);
        QRV_AssertObject(QRV::isString(args.value(1)), args.value(1));
        QRV_AssertObject(QRV::isString(args.value(2)), args.value(2));
        CheckThreshold_withConnection_class_Disconnect(
            statistics.toMap(), args.value(1).toString(), args.value(2).toString(),
            QRV::objectAs<QRV_Framework_Invocation>(args.value(3)));
        return QVariant();
    };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
    QRV_Framework_Module_Threshold_Old::RegisterClass();
}

bool QRV_Framework_Module_Threshold::QRV_Framework_Init() {
    const QRV_Framework_ClassRef oldClass = QRV_Framework_ClassRegistry::Find(kOldClass);
    const QRV_Framework_ClassRef newClass = QRV_Framework_ClassRegistry::Find(kNewClass);
    // Having both implementations registered is a programming error; having neither is reported
    // below as a failed set-up.
    QRV_Assert(!(oldClass && newClass));
    const QRV_Framework_ClassRef chosen = oldClass ? oldClass : newClass;
    if (!chosen || !chosen->init || !chosen->answers(kInstanceOperation)) {
        QRV_Log(QRV_Log_Error, "No threshold implementation in this program");
        return false;
    }
    // Must come before the Instance operation, because the class's init creates the object that
    // operation returns. On failure the front keeps what it held before.
    if (!chosen->init(*chosen)) return false;
    // The instance arrives as a generic object; the cast gives null for one that does not
    // implement the protocol.
    const auto instance = std::dynamic_pointer_cast<QRV_Framework_Module_Threshold_Protocol>(
        QRV::toObject(chosen->perform(kInstanceOperation)));
    QRV_Assert(instance != nullptr);
    std::lock_guard<std::mutex> lock(front().mutex);
    front().implementationClass = chosen;
    front().implementation = instance;
    return true;
}

// Does not assert, unlike the forwarding calls, so it can be asked before the set-up has run.
bool QRV_Framework_Module_Threshold::IsReady() {
    std::lock_guard<std::mutex> lock(front().mutex);
    return front().implementation != nullptr;
}

void QRV_Framework_Module_Threshold::_Reset() {
    {
        // The lock has its own scope so that the wait for the thread's end, below, does not block
        // other callers of the front.
        std::lock_guard<std::mutex> lock(front().mutex);
        front().implementation.reset();
        front().implementationClass.reset();
    }
    QRV_Framework_Module_Threshold_Old::_Reset();
}

bool QRV_Framework_Module_Threshold::Check_Result(const QString& dataClass,
                                                  QRV_Framework_Threadhold_CheckResult* result) {
    return implementation()->Check_Result(dataClass, result);
}

int QRV_Framework_Module_Threshold::CheckThrsholdData_againstLimit(const QVariant& data,
                                                                   const QVariantMap& limit) {
    return implementation()->CheckThrsholdData_againstLimit(data, limit);
}

void QRV_Framework_Module_Threshold::CheckThreshold_withConnection_class_Disconnect(
    const QVariantMap& statistics, const QString& connectionKey, const QString& dataClass,
    const QRV_Framework_InvocationRef& disconnect) {
    // Checked here on the caller's thread, where the faulty call is still on the stack; the
    // handler on the threshold thread tests the same again.
    QRV_Assert(!connectionKey.isEmpty() && !dataClass.isEmpty());
    implementation()->CheckThreshold_withConnection_class_Disconnect(statistics, connectionKey, dataClass,
                                                                     disconnect);
}

bool QRV_Framework_Threshold_Check(const QString& dataClass, QRV_Framework_Threadhold_CheckResult* result) {
    return QRV_Framework_Module_Threshold::Check_Result(dataClass, result);
}

QVariantMap QRV_Framework_Threshold_GetSettings() {
    return deepCopy(QRV_Framework_Module_Threshold_Common::Settings()).toMap();
}

void QRV_Framework_Threshold_SetSettings(const QVariantMap& settings) {
    // Without a preferences store the settings are dropped. Otherwise storing them is enough,
    // because each check reads the preference afresh.
    if (!QRV_Framework_Preferences) return;
    QRV_Framework_Preferences->setObject(settings, QRV_Framework_Threshold_Settings_Key);
}
