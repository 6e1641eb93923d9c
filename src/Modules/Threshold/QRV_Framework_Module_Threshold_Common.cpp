/*
 * Turns the statistics samples of running connections into limit checks on one thread. A request
 * is packed into a command dictionary and queued; its handler lets the subclass add the sample to
 * the class totals, refreshes the warning state, tests the limits, and then warns the project and
 * asks for the disconnect. The totals must be brought up to date before the limits are tested, or
 * a reached limit would show one sample late. Connections and WarningStates have no lock because
 * only the handler and the methods it calls touch them, whereas Check_Result, open to other
 * threads, stays away from both.
 */
#include "Modules/Threshold/QRV_Framework_Module_Threshold_Common.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/Threshold/QRV_Framework_Threshold_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Project/QRV_Framework_Project.h"

#include <mutex>
#include <set>

namespace {

// The command's name, followed by the keys of its dictionary; the sender and the handler have to
// use the same ones.
const QString kCheckThreshold = QStringLiteral("CheckThreshold");
const QString kStats = QStringLiteral("Stats");
const QString kConnectionID = QStringLiteral("ConnectionID");
const QString kDataClass = QStringLiteral("DataClass");
const QString kDisconnectInvocation = QStringLiteral("DisconnectInvocation");
// Keys of an entry of WarningStates. The state is 0 while no warning stands and 2 once one was
// given for the connection named beside it.
const QString kWarningState = QStringLiteral("Warning State");
const QString kWarningConnectionID = QStringLiteral("Connection ID");
const QString kWarningIndex = QStringLiteral("Index");
// In a connection's entry of Connections: when its disconnect was last asked for (monotonic ms).
const QString kDisconnectAsked = QStringLiteral("Disconnect Asked");
// The pause before a disconnect that left the connection up is asked for again.
constexpr qint64 kDisconnectRepeatMs = 10000;

// A part is reached only when both values are numbers and the accumulated one is at least the limit.
// Whole numbers compare exactly (traffic is an unsigned 64-bit count), others as doubles.
bool atLeast(const QVariant& have, const QVariant& limit) {
    if (!QRV::isNumber(have) || !QRV::isNumber(limit)) return false;
    // A double cannot hold every whole number above 2^53: 9007199254740993 would become
    // 9007199254740992 and reach a limit it should not be equal to. Doubles are therefore used
    // only when one side already is one.
    const bool haveWhole = have.typeId() != QMetaType::Double;
    const bool limitWhole = limit.typeId() != QMetaType::Double;
    if (!haveWhole || !limitWhole) return QRV::toDouble(have) >= QRV::toDouble(limit);
    const bool haveUnsigned = have.typeId() == QMetaType::ULongLong;
    const bool limitUnsigned = limit.typeId() == QMetaType::ULongLong;
    if (haveUnsigned && limitUnsigned) return have.toULongLong() >= limit.toULongLong();
    // A signed limit of zero or less is reached by any unsigned count. Testing that first keeps
    // the cast from turning a limit of -1 into 18446744073709551615.
    if (haveUnsigned) return QRV::toInt64(limit) <= 0 || have.toULongLong() >= quint64(QRV::toInt64(limit));
    // The mirror case: a negative accumulated value reaches no unsigned limit, and the cast is
    // made only once the value is known not to be negative.
    if (limitUnsigned) return QRV::toInt64(have) >= 0 && quint64(QRV::toInt64(have)) >= limit.toULongLong();
    return QRV::toInt64(have) >= QRV::toInt64(limit);
}

} // namespace

// Threads calling Check_Result can arrive here together with the threshold thread, hence the mutex
// around the set. The name and the value together form the remembered text, so a value changed to
// another wrong one is logged again. The log call itself runs after the lock is released.
void QRV_Framework_Module_Threshold_Common::LogIgnoredOnce(const QString& what, const QVariant& value) {
    // The threshold preferences can be typed by hand: the same fault is told once, not at every sample.
    static std::mutex mutex;
    static std::set<QString> told;
    const QString text = what + QLatin1Char(' ') + QRV::description(value);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!told.insert(text).second) return;
    }
    QRV_Log(QRV_Log_Error, "Ignoring %@ of the wrong kind: %@", what, value);
}

bool QRV_Framework_Module_Threshold_Common::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    // The name has to be the one that the queued dictionary carries under "Command", or requests
    // would not find their handler.
    registerCommand(kCheckThreshold, &QRV_Framework_Module_Threshold_Common::CheckThreshold);
    return true;
}

QVariantMap QRV_Framework_Module_Threshold_Common::Settings() {
    if (!QRV_Framework_Preferences) return {};
    const QVariant value = QRV_Framework_Preferences->objectForKey(QRV_Framework_Threshold_Settings_Key);
    // Nothing stored is an ordinary state and reads as empty without a log; only a value of
    // another kind is told.
    if (QRV::isAbsent(value)) return {};
    if (!QRV::isDictionary(value)) {
        LogIgnoredOnce(QRV_Framework_Threshold_Settings_Key, value);
        return {};
    }
    return value.toMap();
}

std::optional<QVariantMap> QRV_Framework_Module_Threshold_Common::ClassSettings(const QVariantMap& settings,
                                                                                const QString& dataClass) {
    const auto it = settings.find(dataClass);
    // No value differs from an empty dictionary: a class without an entry is not counted at all,
    // while one with an empty entry is counted but has no limit to reach.
    if (it == settings.end()) return std::nullopt;
    if (!QRV::isDictionary(*it)) {
        LogIgnoredOnce(QRV_Framework_Threshold_Settings_Key + QStringLiteral(" of ") + dataClass, *it);
        return std::nullopt;
    }
    return it->toMap();
}

// --- Checking
// ------------------------------------------------------------------------------------------------

void QRV_Framework_Module_Threshold_Common::CheckThreshold_withConnection_class_Disconnect(
    const QVariantMap& statistics, const QString& connectionKey, const QString& dataClass,
    const QRV_Framework_InvocationRef& disconnect) {
    QVariantMap command{{QStringLiteral("Command"), kCheckThreshold},
                        {kStats, statistics},
                        {kConnectionID, connectionKey},
                        {kDataClass, dataClass}};
    // The disconnect call is optional. Its key is left out when there is none, and AskDisconnect
    // tests for a call before it invokes one.
    if (disconnect) command.insert(kDisconnectInvocation, QRV::wrap(disconnect));
    QRV_Framework_Thread_RunCommandWithoutReply(command);
}

// Returns an invalid value on every path, since the request was queued without a reply.
QVariant QRV_Framework_Module_Threshold_Common::CheckThreshold(const QVariantMap& command) {
    const QVariant statistics = command.value(kStats);
    const QString connectionKey = command.value(kConnectionID).toString();
    const QString dataClass = command.value(kDataClass).toString();
    QRV_AssertObject(QRV::isDictionary(statistics) && !connectionKey.isEmpty() && !dataClass.isEmpty(),
                     command);

    // Only configured classes are counted (the build does not collect for the others).
    if (!ClassSettings(Settings(), dataClass)) return QVariant();

    // An unknown key gives an empty map, so a connection's first sample counts in full. The map is
    // a copy that the subclass updates, and it has to be stored again: with samples of 500 and 700
    // bytes the second adds 200, but without the stored 500 it would add 700.
    QVariantMap connection = Connections.value(connectionKey).toMap();
    UpdateThresholdData(statistics.toMap(), connection, dataClass);
    // Stored before the limits are tested, because AskDisconnect reads this entry again and adds
    // its own time to it.
    Connections.insert(connectionKey, connection);

    // A warning given for another connection of the class is over: this one is warned afresh.
    QVariantMap warning = WarningStates.value(dataClass).toMap();
    // State 2 is written by ReachedThreshold together with the connection key, which is what the
    // assertion relies on.
    if (QRV::toInt64(warning.value(kWarningState)) == 2) {
        QRV_AssertObject(warning.contains(kWarningConnectionID), warning);
        if (warning.value(kWarningConnectionID).toString() != connectionKey) {
            // The old index may stay in the entry, as ReachedThreshold looks at it only while the
            // state is not 0.
            warning.insert(kWarningState, QRV::number(0));
            warning.remove(kWarningConnectionID);
        }
    } else if (!warning.contains(kWarningState)) {
        warning.insert(kWarningState, QRV::number(0));
    }
    WarningStates.insert(dataClass, warning);

    QRV_Framework_Threadhold_CheckResult result;
    // False means the class became unconfigured or is inactive; Reached 0 means it is below its
    // limits. An inactive class has had its sample counted by now all the same, so its totals go
    // on growing.
    if (!Check_Result(dataClass, &result) || result.Reached == 0) return QVariant();
    const bool disconnect = QRV::toBool(result.ReachedLimit.value(QRV_Framework_Threshold_Disconnect_Key));
    // ReachedThreshold may return without warning when the limit was told before. The disconnect
    // below does not depend on that, so later samples still get to the repeat logic.
    ReachedThreshold(result.LimitIndex, connectionKey, dataClass, result.Reached, disconnect);
    if (disconnect) AskDisconnect(connectionKey, command.value(kDisconnectInvocation));
    return QVariant();
}

void QRV_Framework_Module_Threshold_Common::AskDisconnect(const QString& connectionKey,
                                                          const QVariant& invocation) {
    // Samples only come from a connection that is up. One that still sends them while its limit stays
    // reached was not ended: the system refused the disconnect (the network service, an authorization,
    // a busy modem), so it is asked again. The samples that arrive while a connection goes down, a
    // second apart, ask nothing more of it.
    QVariantMap connection = Connections.value(connectionKey).toMap();
    // Monotonic time, so that setting the wall clock can neither shorten nor stretch the pause
    // between two asks.
    const qint64 now = QRV_Clock::current().monotonicMs();
    const QVariant asked = connection.value(kDisconnectAsked);
    if (QRV::isNumber(asked)) {
        const qint64 since = now - QRV::toInt64(asked);
        // Asked at 5000 ms, a sample at 14999 ms is 9999 ms later and returns here; one at 15000
        // ms logs 10 seconds and asks again.
        if (since < kDisconnectRepeatMs) return;
        QRV_Log(QRV_Log_Error,
                "Disconnect of %@ at its limit was refused: still connected after %lld seconds, asking again",
                connectionKey, static_cast<long long>(since / 1000));
    }
    // The time of the latest ask replaces the earlier one, so each repeat waits the full pause
    // again.
    connection.insert(kDisconnectAsked, QRV::number(now));
    Connections.insert(connectionKey, connection);
    if (const auto call = QRV::objectAs<QRV_Framework_Invocation>(invocation)) call->Invoke();
}

// Reads the settings on every call, so a changed limit holds from the next check on. The result is
// written only when the answer is true, and a null result is allowed for a caller that wants just
// the answer.
bool QRV_Framework_Module_Threshold_Common::Check_Result(const QString& dataClass,
                                                         QRV_Framework_Threadhold_CheckResult* result) {
    const std::optional<QVariantMap> classSettings = ClassSettings(Settings(), dataClass);
    if (!classSettings || QRV::toBool(classSettings->value(QRV_Framework_Threshold_Inactive_Key)))
        return false;
    QRV_Framework_Threadhold_CheckResult found;
    const QVariant data = GetThresholdData(dataClass);
    QVariantList limits;
    const QVariant limitsValue = classSettings->value(QRV_Framework_Threshold_Limits_Key);
    if (QRV::isArray(limitsValue))
        limits = limitsValue.toList();
    else if (!QRV::isAbsent(limitsValue))
        LogIgnoredOnce(QRV_Framework_Threshold_Limits_Key + QStringLiteral(" of ") + dataClass, limitsValue);

    // The project can replace the built-in test. The hook that also gets the class settings, the
    // class and the index wins when both are present, and the choice is made once for all limits
    // of this call.
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    const bool withPreferences =
        project &&
        project->RespondsTo(QRV_Framework_ProjectHook::Threshold_Check_Limit_Preferences_class_Index);
    const bool withoutPreferences =
        project && project->RespondsTo(QRV_Framework_ProjectHook::Threshold_Check_Limit);
    // Stops at the first reached limit, so the position in the list is its priority. With traffic
    // limits 100 and 50 in that order, a total of 120 reports index 0 although both are reached,
    // and a total of 70 reports index 1.
    for (qsizetype i = 0; i < limits.size() && found.Reached == 0; ++i) {
        if (!QRV::isDictionary(limits[i])) {
            LogIgnoredOnce(QStringLiteral("a limit of ") + dataClass, limits[i]);
            // A skipped entry still uses up its index, so LimitIndex remains the position in the
            // stored list.
            continue;
        }
        const QVariantMap limit = limits[i].toMap();
        int reached;
        if (withPreferences)
            reached = project->QRV_Framework_Threshold_Check_Limit_Preferences_class_Index(
                data, limit, *classSettings, dataClass, quint32(i));
        else if (withoutPreferences)
            reached = project->QRV_Framework_Threshold_Check_Limit(data, limit);
        else
            reached = CheckThrsholdData_againstLimit(data, limit);
        // Any answer other than 0 from a project hook counts as reached, not just the two built-in
        // bits.
        if (reached != 0) {
            found.Reached = reached;
            found.LimitIndex = quint32(i);
            found.ReachedLimit = limit;
        }
    }
    if (result) *result = found;
    return true;
}

int QRV_Framework_Module_Threshold_Common::CheckThrsholdData_againstLimit(const QVariant& data,
                                                                          const QVariantMap& limit) {
    // Only the built-in test looks at this flag; a project hook is handed inactive limits too.
    if (QRV::toBool(limit.value(QRV_Framework_Threshold_Inactive_Key))) return 0;
    // Data of another kind reads as empty. Its parts are then missing, and atLeast answers no for
    // a missing value.
    const QVariantMap accumulated = QRV::isDictionary(data) ? data.toMap() : QVariantMap();
    // Use selects the parts to test, with the same bits as the answer (1 duration, 2 traffic).
    // With use 3 and both parts reached the answer is 3; with use 1 and only the traffic reached
    // it is 0.
    const qint64 use = QRV::toInt64(limit.value(QRV_Framework_Threshold_Use_Key));
    int reached = 0;
    if ((use & QRV_Framework_Threshold_Reached_Duration) &&
        atLeast(accumulated.value(QRV_Framework_Threshold_Duration_Key),
                limit.value(QRV_Framework_Threshold_Duration_Key)))
        reached |= QRV_Framework_Threshold_Reached_Duration;
    if ((use & QRV_Framework_Threshold_Reached_Traffic) &&
        atLeast(accumulated.value(QRV_Framework_Threshold_Traffic_Key),
                limit.value(QRV_Framework_Threshold_Traffic_Key)))
        reached |= QRV_Framework_Threshold_Reached_Traffic;
    return reached;
}

void QRV_Framework_Module_Threshold_Common::ReachedThreshold(quint32 index, const QString& connectionKey,
                                                             const QString& dataClass, int reached,
                                                             bool disconnect) {
    QVariantMap warning = WarningStates.value(dataClass).toMap();
    // A lower index is the more important limit. After a warning for index 2, reaching 2 or 3
    // returns here, while reaching 1 goes on and warns again.
    if (QRV::toInt64(warning.value(kWarningState)) != 0 &&
        (!warning.contains(kWarningIndex) || quint64(QRV::toInt64(warning.value(kWarningIndex))) <= index))
        return; // warned already for this limit or a more important one
    QRV_Log(QRV_Log_Milestone, "Warning threshold %u for %@ is reached", index, dataClass);
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    if (project &&
        project->RespondsTo(QRV_Framework_ProjectHook::Threshold_Warning_Index_forClass_Disconnect)) {
        // The call runs later, when this frame has ended and the project may be gone. The lambda
        // therefore copies its values and holds the project weakly, so a pending warning does not
        // keep it alive.
        const std::weak_ptr<QRV_Framework_Project> weak = project;
        project->QRV_Framework_Thread_Invoke([weak, reached, index, dataClass, disconnect] {
            if (const auto p = weak.lock())
                p->QRV_Framework_Threshold_Warning_Index_forClass_Disconnect(reached, index, dataClass,
                                                                             disconnect);
        });
    }
    // Remembered even when no project takes the warning, or the milestone above would be logged at
    // every sample past the limit.
    warning.insert(kWarningConnectionID, connectionKey);
    warning.insert(kWarningState, QRV::number(2));
    warning.insert(kWarningIndex, QRV::number(qint64(index)));
    WarningStates.insert(dataClass, warning);
}
