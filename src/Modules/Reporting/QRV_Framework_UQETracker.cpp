/*
 * Keeps a queue of tracking URLs per tracking key, stores it in a property list file and sends it
 * in order while the internet is reachable. AddEntry may be called from other threads: it packs
 * its arguments into a command, and the tracker's thread files the entry, saves the table and
 * starts a pass of SendTracking. A reachability notice and the retry timer start the same pass. An
 * answered URL leaves the queue unless the key's judge, a class found by name, refuses the answer.
 * The table needs no lock because it is filled before the launch and afterwards touched on the
 * tracker's thread alone.
 */
#include "Modules/Reporting/QRV_Framework_UQETracker.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_CommandPackage.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "HTTP/QRV_Framework_SendURL.h"
#include "Modules/Network/QRV_Framework_NetState_Keys.h"
#include "Modules/Reporting/QRV_Framework_Reporting_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_PropertyList.h"

#include <QtCore/QFile>
#include <QtCore/QThread>

namespace {

// Read and replaced under the global mutex by the callers.
std::shared_ptr<QRV_Framework_UQETracker>& trackerInstance() {
    static std::shared_ptr<QRV_Framework_UQETracker> tracker;
    return tracker;
}

// An empty list passes; an absent value does not, as it is no array.
bool trackerIsStringList(const QVariant& value) {
    if (!QRV::isArray(value)) return false;
    for (const QVariant& entry : value.toList())
        if (!QRV::isString(entry)) return false;
    return true;
}

// Asks the root afresh at each call, so the send loops notice a connection lost halfway through a
// queue.
bool trackerInternetReachable() {
    return QRV::toBool(QRV_Framework_Root_Storage->objectForKey(QRV_Framework_InternetReachable_Key));
}

} // namespace

// Brings a table read from disk into the shape the send code relies on. Faults are dropped one by
// one: of a key with three URLs, one of them without a params string, the other two stay, in their
// order. An absent value gives an empty table without a log entry, since the caller has already
// logged the failed read.
QVariantMap QRV_Framework_UQETracker_CleanTable(const QVariant& stored) {
    QVariantMap table;
    if (QRV::isAbsent(stored)) return table;
    if (!QRV::isDictionary(stored)) {
        QRV_Log(QRV_Log_Error, "Usage tracking: the stored table is %@, not a dictionary",
                QRV::description(stored));
        return table;
    }
    const QVariantMap keys = stored.toMap();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        // toMap gives an empty map for anything that is no dictionary, so the lookups below are
        // harmless and the type test can follow them.
        const QVariantMap entry = it.value().toMap();
        const QVariant reportTo = entry.value(QRV_Framework_UQETracker_ReportTo);
        // The judge is optional, but when present it must be a string; the URL array and the list
        // of base URLs are required.
        if (!QRV::isDictionary(it.value()) || !QRV::isArray(entry.value(QRV_Framework_UQETracker_URLs)) ||
            !trackerIsStringList(entry.value(QRV_Framework_UQETracker_URLBase)) ||
            (!QRV::isAbsent(reportTo) && !QRV::isString(reportTo))) {
            QRV_Log(QRV_Log_Error, "Usage tracking: dropping the malformed key %@: %@", it.key(), it.value());
            continue;
        }
        QVariantList urls;
        for (const QVariant& url : entry.value(QRV_Framework_UQETracker_URLs).toList()) {
            if (!QRV::isDictionary(url) ||
                !QRV::isString(url.toMap().value(QRV_Framework_UQETracker_Params))) {
                QRV_Log(QRV_Log_Error, "Usage tracking: dropping a malformed entry of %@: %@", it.key(), url);
                continue;
            }
            QVariantMap clean = url.toMap();
            // An answer belongs to one send attempt and is there only for the judge, so none is
            // carried over from the file.
            clean.remove(QRV_Framework_UQETracker_Result);
            urls.append(clean);
        }
        // A key without URLs has nothing to send; SendTracking removes such keys as well.
        if (urls.isEmpty()) continue;
        QVariantMap cleanEntry = entry;
        // Only the URL list is replaced; the base URLs, the judge and other members of the entry
        // are kept.
        cleanEntry.insert(QRV_Framework_UQETracker_URLs, urls);
        table.insert(it.key(), cleanEntry);
    }
    return table;
}

// --- Class -----------------------------------------------------------------------------------------------

bool QRV_Framework_UQETracker::QRV_Framework_Init() {
    QRV_Assert(!Instance());
    auto tracker = std::make_shared<QRV_Framework_UQETracker>();
    tracker->Path = QRV_Framework_UserFilePath(QRV_Framework_UQETracker_FileName);
    // No file simply means nothing was queued, and is not logged. A file that cannot be read is
    // logged, and the tracker starts with an empty table.
    if (!tracker->Path.isNull() && QFile::exists(tracker->Path)) {
        QString error;
        const QVariant stored = QRV_PropertyList::readFile(tracker->Path, &error);
        if (QRV::isAbsent(stored)) QRV_Log(QRV_Log_Error, "Unable to read \"%@\": %@", tracker->Path, error);
        tracker->Table = QRV_Framework_UQETracker_CleanTable(stored);
    }
    // The table is complete before the thread exists, and other threads see the instance only
    // after a successful launch.
    if (!tracker->QRV_Framework_Thread_Launch()) return false;
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    trackerInstance() = tracker;
    return true;
}

void QRV_Framework_UQETracker::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_UQETracker");
    cls.init = [](const QRV_Framework_Class& given) {
        QRV_AssertObject(given.name == QLatin1String("QRV_Framework_UQETracker"), given.name);
        return QRV_Framework_UQETracker::QRV_Framework_Init();
    };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

std::shared_ptr<QRV_Framework_UQETracker> QRV_Framework_UQETracker::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return trackerInstance();
}

void QRV_Framework_UQETracker::_Reset() {
    std::shared_ptr<QRV_Framework_UQETracker> tracker;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        // Callers of AddEntry find no tracker from here on and get false, while the old thread is
        // still ending.
        tracker = std::move(trackerInstance());
    }
    if (!tracker) return;
    tracker->QRV_Framework_Thread_Quit();
    if (QThread* system = tracker->GetSystemThread()) system->wait();
}

// True means that the command was handed to the tracker, not that the URL was sent; false means
// there is no tracker. With `wait` the call lasts until AddTrackingEntry is done, and that
// includes a whole send pass with its network requests.
bool QRV_Framework_UQETracker::AddEntry(const QString& params, const QString& trackingKey,
                                        const QStringList& baseURLs, const QVariant& userData,
                                        const QString& reportTo, bool wait) {
    // Checked here, where the caller's mistake shows. SendTracking looks the judge up again by
    // name, because the entry may come from a file written by an earlier run.
    if (!reportTo.isEmpty()) {
        const QRV_Framework_ClassRef judge = QRV_Framework_ClassRegistry::Find(reportTo);
        QRV_AssertObject(judge && judge->answers(QRV_Framework_UQETracker_SentEntryOperation), reportTo);
    }
    // The user data is saved with the entry, so it must be something a property list can hold.
    QRV_AssertObject(QRV::isAbsent(userData) || QRV::isPropertyList(userData), userData);
    const std::shared_ptr<QRV_Framework_UQETracker> tracker = Instance();
    if (!tracker) return false;
    QVariantMap command{{QStringLiteral("Command"), QRV_Framework_UQETracker_Command_AddEntry},
                        {QRV_Framework_UQETracker_Argument_Key, trackingKey},
                        {QRV_Framework_UQETracker_Params, params},
                        {QRV_Framework_UQETracker_URLBase, QVariant(baseURLs).toList()}};
    // Optional arguments are left out when not given; AddTrackingEntry takes a missing judge to
    // mean that the key has none.
    if (!QRV::isAbsent(userData)) command.insert(QRV_Framework_UQETracker_UserData, userData);
    if (!reportTo.isEmpty()) command.insert(QRV_Framework_UQETracker_ReportTo, reportTo);
    if (wait)
        tracker->QRV_Framework_Thread_RunCommand(command);
    else
        tracker->QRV_Framework_Thread_RunCommandWithoutReply(command);
    return true;
}

// --- Thread ----------------------------------------------------------------------------------------------

bool QRV_Framework_UQETracker::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    registerCommand(QRV_Framework_UQETracker_Command_AddEntry, &QRV_Framework_UQETracker::AddTrackingEntry);
    // Made before the subscription, because the first notice can already start a pass that needs
    // the timer for its retry.
    RetryTimer = new QRV_ClockTimer([this] { SendTracking(); });
    // Its current value arrives at once: the stored queue is tried at start when the internet is there.
    Subscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(QRV_Framework_InternetReachable_Key));
    return true;
}

void QRV_Framework_UQETracker::QRV_Framework_Thread_Cleanup() {
    // The subscriptions go first so that no further notice starts a pass. The pointer is nulled
    // because SendTracking tests it before use.
    Subscriptions.clear();
    delete RetryTimer;
    RetryTimer = nullptr;
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_UQETracker::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef&,
                                                                           const QString& element,
                                                                           const QVariant&) {
    // The value is not looked at: SendTracking checks reachability itself, and a pass started by a
    // "down" notice ends before its first request.
    if (element == QRV_Framework_InternetReachable_Key) SendTracking();
}

QVariantMap QRV_Framework_UQETracker::CopyTable() {
    QVariantMap copy;
    // On the tracker's own thread the table can be read directly, without waiting for a command to
    // itself.
    if (QRV_Framework_Thread::currentThread().get() == this) return Table;
    // Shared with the invocation, so the map it writes to lives as long as either side needs it.
    auto done = std::make_shared<QVariantMap>();
    QRV_Framework_Thread_RunCommand(
        QRV_Framework_MakeCommand(QRV_Framework_Command_RunInvocation, "Invocation",
                                  QRV_Framework_MakeInvocation([this, done] { *done = Table; })));
    return *done;
}

// Base URLs and judge belong to the key, not to the single URL, and the latest call wins. If two
// URLs wait under a key for base A and a third is added with base B, all three go to B.
QVariant QRV_Framework_UQETracker::AddTrackingEntry(const QVariantMap& command) {
    const QString key = command.value(QRV_Framework_UQETracker_Argument_Key).toString();
    const QVariant base = command.value(QRV_Framework_UQETracker_URLBase);
    const QVariant reportTo = command.value(QRV_Framework_UQETracker_ReportTo);
    QVariantMap entry = Table.value(key).toMap();
    if (!entry.contains(QRV_Framework_UQETracker_URLBase)) {
        entry.insert(QRV_Framework_UQETracker_URLBase, base);
    } else if (!QRV::equal(entry.value(QRV_Framework_UQETracker_URLBase), base)) {
        QRV_Log(QRV_Log_Error, "Usage tracking: %@ moves from the base URLs %@ to %@", key,
                entry.value(QRV_Framework_UQETracker_URLBase), base);
        entry.insert(QRV_Framework_UQETracker_URLBase, base);
    }
    if (!QRV::equal(entry.value(QRV_Framework_UQETracker_ReportTo), reportTo)) {
        if (entry.contains(QRV_Framework_UQETracker_ReportTo))
            QRV_Log(QRV_Log_Error, "Usage tracking: %@ moves from the judge %@ to %@", key,
                    entry.value(QRV_Framework_UQETracker_ReportTo), reportTo);
        // Without a judge, any answer counts as accepted, also for URLs queued earlier under this
        // key.
        if (QRV::isAbsent(reportTo))
            entry.remove(QRV_Framework_UQETracker_ReportTo);
        else
            entry.insert(QRV_Framework_UQETracker_ReportTo, reportTo);
    }
    QVariantMap urlEntry{{QRV_Framework_UQETracker_Params, command.value(QRV_Framework_UQETracker_Params)},
                         {QRV_Framework_UQETracker_Added, QRV_Clock::current().now()}};
    if (command.contains(QRV_Framework_UQETracker_UserData))
        urlEntry.insert(QRV_Framework_UQETracker_UserData, command.value(QRV_Framework_UQETracker_UserData));
    QVariantList urls = entry.value(QRV_Framework_UQETracker_URLs).toList();
    // Appended at the end, while SendTracking takes from the front: the URLs of a key go out in
    // the order they were added.
    urls.append(urlEntry);
    entry.insert(QRV_Framework_UQETracker_URLs, urls);
    Table.insert(key, entry);
    // Saved before the first attempt, so the entry is already on disk if the process ends during
    // the request.
    Save();
    SendTracking();
    return QVariantMap();
}

// Tries the base URLs in turn until one answers: with A silent and B answering, the result is B's
// and later ones are not asked. Base and params are joined as they are, so a separator must be
// part of one of them. False covers a lost connection, a quitting thread, an empty list and
// silence from all bases; the entry then stays queued.
bool QRV_Framework_UQETracker::SendTrackingEntry(QVariantMap& urlEntry, const QStringList& baseURLs) {
    const QString params = urlEntry.value(QRV_Framework_UQETracker_Params).toString();
    for (const QString& base : baseURLs) {
        // Tested before each base, since the request before it may have taken up to its timeout.
        if (!trackerInternetReachable() || QRV_Framework_Thread_IsQuitting()) return false;
        // Any answer counts, error pages included: the judge decides.
        const std::optional<QByteArray> answer = QRV_Framework_SendURL_WithTimeout(
            base + params, nullptr, kRequestTimeout, true, QRV_Framework_HTTP_Accept::AnyStatus);
        if (answer) {
            // Goes into the caller's copy of the entry, where the judge finds it beside the params
            // and user data.
            urlEntry.insert(QRV_Framework_UQETracker_Result, *answer);
            return true;
        }
    }
    return false;
}

// One pass over all keys. A URL that fails or is refused holds up the later ones of its own key,
// but the pass goes on with the next key. `leftBehind` asks for a timed retry, `answered` for a
// save.
void QRV_Framework_UQETracker::SendTracking() {
    bool answered = false;
    bool leftBehind = false;
    QStringList emptied;
    const QStringList keys = Table.keys();
    for (const QString& key : keys) {
        // Stopping here does not ask for a retry: when the internet returns, its notice starts a
        // new pass.
        if (!trackerInternetReachable() || QRV_Framework_Thread_IsQuitting()) break;
        QVariantMap entry = Table.value(key).toMap();
        QVariantList urls = entry.value(QRV_Framework_UQETracker_URLs).toList();
        const QStringList bases = entry.value(QRV_Framework_UQETracker_URLBase).toStringList();
        const QString judgeName = entry.value(QRV_Framework_UQETracker_ReportTo).toString();
        while (!urls.isEmpty() && trackerInternetReachable()) {
            QVariantMap urlEntry = urls.first().toMap();
            if (!SendTrackingEntry(urlEntry, bases)) {
                leftBehind = true;
                break;
            }
            answered = true;
            bool accepted = true;
            const QRV_Framework_ClassRef judge =
                judgeName.isEmpty() ? nullptr : QRV_Framework_ClassRegistry::Find(judgeName);
            // A judge that is no longer registered, or does not answer the operation, cannot
            // refuse: the answer is then accepted.
            if (judge && judge->answers(QRV_Framework_UQETracker_SentEntryOperation))
                accepted =
                    QRV::toBool(judge->perform(QRV_Framework_UQETracker_SentEntryOperation, {urlEntry, key}));
            // Removed before the entry can go back into the table, so answers never reach the
            // file.
            urlEntry.remove(QRV_Framework_UQETracker_Result);
            if (!accepted) {
                // The count is kept in the entry and saved with it, so it carries on after a
                // restart. Were the limit 3, the first and second refusal would keep the entry
                // with counts 1 and 2, and the third would give it up.
                const int refusals = int(QRV::toInt64(urlEntry.value(QRV_Framework_UQETracker_Refusals))) + 1;
                if (refusals < kMaxRefusals) {
                    urlEntry.insert(QRV_Framework_UQETracker_Refusals, QRV::number(refusals));
                    // The refused entry keeps its place at the front, so the order within the key
                    // holds.
                    urls[0] = urlEntry;
                    leftBehind = true;
                    break;
                }
                QRV_Log(QRV_Log_Error, "Usage tracking: giving up %@ of %@ after %d refused answers",
                        urlEntry.value(QRV_Framework_UQETracker_Params), key, refusals);
            }
            // Reached by accepted entries and by those given up.
            urls.removeFirst();
        }
        if (urls.isEmpty()) {
            emptied.append(key);
        } else {
            // Puts back what is left, including a raised refusal count; the table still held the
            // list as it was before the pass.
            entry.insert(QRV_Framework_UQETracker_URLs, urls);
            Table.insert(key, entry);
        }
    }
    for (const QString& key : emptied)
        Table.remove(key);
    // One write covers the whole pass. Without an answer or an emptied key the table has not
    // changed, and the file already matches it.
    if (answered || !emptied.isEmpty()) Save();
    if (RetryTimer) {
        // A third case leaves the timer alone: URLs remain only because the internet went away,
        // and a retry that was already set stays set.
        if (leftBehind)
            RetryTimer->startIn(kRetryIntervalMs);
        else if (Table.isEmpty())
            RetryTimer->stop();
    }
}

// Writes the whole table each time, so a failed write, which is only logged, is made good by the
// next successful one.
void QRV_Framework_UQETracker::Save() {
    if (Path.isNull()) return;
    QByteArray data;
    bool ok = false;
    // This conversion only proves that the table can be written; the file itself is made from the
    // table by writeFile below.
    data = QRV_PropertyList::toData(Table, QRV_PropertyList::Format::XML, &ok);
    // The table holds only values the tracker put there: one that cannot be written is a fault of ours.
    if (!ok) QRV_Log(QRV_Log_Error, "NSPropertyListSerialization: %@", Table);
    QRV_AssertObject(ok, Table);
    // Mode 0600 lets only the file's owner read or write the queue.
    if (!QRV_PropertyList::writeFile(Path, Table, QRV_PropertyList::Format::XML, 0600))
        QRV_Log(QRV_Log_Error, "Unable to write \"%@\"", Path);
}
