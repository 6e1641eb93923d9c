/*
 * Records the traffic of modem and WLAN connections, keyed by connection ID, and keeps the records
 * in a property list in the user's folder. Storage notifications bring in each new statistics
 * record; TakeOver merges it into History, publishes the running connections at the root and saves
 * at intervals. A modem's progress value, or a WLAN state or ID change, ends a connection, which
 * forces a save. MyMutex guards History because GetConnections reads it on the caller's thread.
 * Quitting is held back until no connection counts as running and the last save has been tried.
 */
#include "Modules/QRV_Framework_ConnectionHistory.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_PropertyListXML.h"
#include "Platform/Foundation/QRV_UserDataFile.h"
#include "Project/QRV_Framework_Project.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <cstring>

namespace {

const QString kModemsPath = QStringLiteral("/Modems");
// The WLAN thread's node as a child of the root.
const QString kWLANName = QStringLiteral("WLAN"); // QRV_Framework_WLAN_Node below the root

// An unforced save waits for 10 seconds without a new record, or for 120 seconds since the last
// write when records keep coming.
constexpr qint64 kQuietSaveMs = 10 * 1000;
constexpr qint64 kRunningSaveMs = 120 * 1000;

// The only fields TakeOver copies from a statistics record; a field not listed here never reaches
// the history or the published list.
const QString kEntryKeys[] = {QRV_Framework_Statistics_StartTime, QRV_Framework_Statistics_EndTime,
                              QRV_Framework_Statistics_BytesIn, QRV_Framework_Statistics_BytesOut,
                              QRV_Framework_Statistics_DataClass};

// The one slot for the thread object. Every use holds QRV_Framework_GlobalMutex.
std::shared_ptr<QRV_Framework_ConnectionHistory>& instance() {
    static std::shared_ptr<QRV_Framework_ConnectionHistory> thread;
    return thread;
}

} // namespace

QRV_Framework_ConnectionHistory::QRV_Framework_ConnectionHistory() = default;
QRV_Framework_ConnectionHistory::~QRV_Framework_ConnectionHistory() = default;

void QRV_Framework_ConnectionHistory::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_ConnectionHistory");
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

// Calling it again is harmless: an existing instance gives true at once, even if its launch is
// still under way. The slot is filled under the mutex but the launch runs without it, so the new
// thread can take the mutex while it sets itself up. A failed launch empties the slot again, and a
// later call may retry.
bool QRV_Framework_ConnectionHistory::QRV_Framework_Init() {
    std::shared_ptr<QRV_Framework_ConnectionHistory> thread;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        if (instance()) return true;
        thread = std::make_shared<QRV_Framework_ConnectionHistory>();
        instance() = thread;
    }
    if (thread->QRV_Framework_Thread_Launch()) return true;
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    instance().reset();
    return false;
}

std::shared_ptr<QRV_Framework_ConnectionHistory> QRV_Framework_ConnectionHistory::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return instance();
}

// The slot is emptied first, so Instance() gives nullptr from then on, while the local pointer
// keeps the object alive until its system thread has ended. The wait is done without the mutex,
// which the ending thread may need. Not for the history thread, which cannot wait for itself.
void QRV_Framework_ConnectionHistory::_Reset() {
    std::shared_ptr<QRV_Framework_ConnectionHistory> thread;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        thread = std::move(instance());
    }
    if (!thread) return;
    thread->QRV_Framework_Thread_Quit();
    if (QThread* system = thread->GetSystemThread()) system->wait();
}

// Calls back in order of connection ID with MyMutex held. The callback must therefore not call
// GetConnections again, as the mutex is not recursive, and should be short, since new records wait
// for it. Without a history thread there are no calls.
void QRV_Framework_ConnectionHistory::GetConnections(
    const std::function<void(const QString& connectionID, const QVariantMap& entry)>& call) {
    const auto thread = Instance();
    if (!thread) return;
    std::lock_guard<std::mutex> lock(thread->MyMutex);
    for (auto it = thread->History.cbegin(); it != thread->History.cend(); ++it)
        call(it.key(), it.value().toMap());
}

// --- The file
// ------------------------------------------------------------------------------------------------

QVariantMap QRV_Framework_ConnectionHistory::LoadHistory(const QString& path, bool* writable) {
    // The result is whatever could be read, possibly an empty map. `writable` turns false only
    // when a damaged file could not be copied aside.
    if (writable) *writable = true;
    QVariantMap history;
    const auto reader = [&history](const QString& file) {
        QString error;
        QVariant value;
        QFile input(file);
        if (input.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = input.readAll();
            // The history's own form is read without a libplist tree (tens of thousands of values); any
            // other form of a property list is libplist's.
            if (std::optional<QVariant> fast =
                    QRV_PropertyListXML::readDocument(bytes.constData(), bytes.size()))
                value = std::move(*fast);
            else
                value = QRV_PropertyList::fromData(bytes, &error);
        } else {
            error = input.errorString();
        }
        if (!QRV::isDictionary(value)) {
            QRV_Log(QRV_Log_Error, "Unable to read the connection history \"%@\": %@", file,
                    error.isEmpty() ? QStringLiteral("not a dictionary") : error);
            return false;
        }
        history = value.toMap();
        // One bad entry does not cost the others: it is dropped, and the reader returns false so
        // that the file is still treated as damaged and copied before a save overwrites it.
        bool whole = true;
        for (auto it = history.begin(); it != history.end();) {
            if (QRV::isDictionary(it.value())) {
                ++it;
                continue;
            }
            QRV_Log(QRV_Log_Error, "Ignoring the connection history entry %@ of the wrong kind", it.key());
            // erase returns the next entry, so the loop itself only advances past good ones.
            it = history.erase(it);
            whole = false;
        }
        return whole;
    };
    // The file stays until the next save replaces it; the copy keeps what was not read.
    const QRV_UserDataFile::Read read =
        QRV_UserDataFile::read(path, reader,
                               {path + QStringLiteral(".unreadable-") + QRV_UserDataFile::stamp(false), false,
                                QRV_UserDataFile::Keep::Copy});
    if (read.reading != QRV_UserDataFile::Reading::Damaged) return history;
    // Without a copy the damaged file is the only trace of the old history, so the caller is told
    // not to write over it.
    if (read.aside.isNull()) {
        QRV_Log(QRV_Log_Error,
                "The connection history \"%@\" could not be copied aside (%s): it is not written", path,
                std::strerror(read.error));
        if (writable) *writable = false;
    } else {
        QRV_Log(QRV_Log_Error, "The connection history \"%@\" was copied to \"%@\" as it was", path,
                read.aside);
    }
    return history;
}

bool QRV_Framework_ConnectionHistory::SaveHistory(const QString& path, const QVariantMap& history) {
    if (path.isEmpty()) return false;
    QByteArray bytes;
    bool printed = QRV_PropertyListXML::appendDocument(bytes, history);
    // The general writer takes over when the fast one refuses the history. It assigns `bytes`
    // anew, so nothing half-written by the first attempt remains.
    if (!printed) bytes = QRV_PropertyList::toData(history, QRV_PropertyList::Format::XML, &printed);
    if (printed && QRV_UserDataFile::write(path, bytes, 0600)) return true;
    QRV_Log(QRV_Log_Error, "Unable to write the connection history \"%@\"", path);
    return false;
}

// --- Life cycle
// ---------------------------------------------------------------------------------------------

bool QRV_Framework_ConnectionHistory::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    QRV_Framework_Thread_SetName(QStringLiteral("QRV Connection History"));
    // Loaded before the launch returns, so the stored connections can be asked for at once.
    HistoryPath = QRV_Framework_UserFilePath(QRV_Framework_ConnectionHistory_FileName);
    if (HistoryPath.isEmpty()) QRV_Log(QRV_Log_Error, "The connection history is kept in memory only");
    {
        // Held during the whole load, so a GetConnections call arriving meanwhile waits for the
        // stored entries.
        std::lock_guard<std::mutex> lock(MyMutex);
        bool writable = true;
        History = LoadHistory(HistoryPath, &writable);
        if (!writable) HistoryPath.clear(); // kept in memory only: the file is the only copy of the old one
    }
    // Starts the 120-second limit. With an unset time msecsTo would give 0, and the save during
    // steady traffic would never come due.
    LastSaved = QRV_Clock::current().now();
    return true;
}

void QRV_Framework_ConnectionHistory::QRV_Framework_Thread_PrepareRun() {
    // The key is kept for two uses: CleanupForQuit reports completion with it, and the thread's
    // cleanup removes the handler.
    QuitKey = QRV_Framework_Project::AddQuitHandler_UserData(
        std::dynamic_pointer_cast<QRV_Framework_QuitParticipant>(QRV_Framework_Thread::shared_from_this()),
        QVariant());
    QRV_Framework_Thread::QRV_Framework_Thread_PrepareRun();

    // Kept as a member because notifications are matched against it as the parent node and
    // CleanupForQuit walks its children.
    m_modems = QRV_Framework_Storage::Class_CreateNode(kModemsPath);
    Subscriptions.push_back(m_modems->SubscribeForChildren(QRV_Framework_Connect_RunningStatistics_Key));
    Subscriptions.push_back(m_modems->SubscribeForChildren(QRV_Framework_Connect_Progress_Key));
    // "/WLAN" belongs to the WLAN module: followed once it is there.
    if (QRV_Framework_Root_Storage) Subscriptions.push_back(QRV_Framework_Root_Storage->Subscribe());
}

// The order matters: the subscriptions go before the last save, so that no record is asked for
// after it, and the timer pointer is cleared because Save would otherwise stop a deleted timer.
void QRV_Framework_ConnectionHistory::QRV_Framework_Thread_Cleanup() {
    Subscriptions.clear();
    delete m_saveTimer;
    m_saveTimer = nullptr;
    Save(true);
    if (QuitKey) QRV_Framework_Project::RemoveQuitHandler(QuitKey);
    QuitKey.reset();
    QRV_Framework_Thread_SetName(QString());
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_ConnectionHistory::WatchWLAN(const QRV_Framework_StorageRef& wlan) {
    // The same node told again must not be subscribed twice. When a new node takes its place, what
    // the old one still tells fits neither m_wlan nor the modems and is ignored.
    if (!wlan || wlan == m_wlan) return;
    m_wlan = wlan;
    Subscriptions.push_back(wlan->Subscribe(QRV_Framework_WLAN_Traffic_Key));
    Subscriptions.push_back(wlan->Subscribe(QRV_Framework_WLAN_AppState_Key));
}

void QRV_Framework_ConnectionHistory::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    if (!node) return;
    // A null element tells of a node's children rather than of a value.
    if (element.isNull()) {
        // Children of the root: the WLAN module's node once it is made.
        if (node == QRV_Framework_Root_Storage) {
            const QVariantMap added = value.toMap().value(QStringLiteral("Added Nodes")).toMap();
            if (added.contains(kWLANName))
                WatchWLAN(QRV::objectAs<QRV_Framework_Storage>(added.value(kWLANName)));
        }
        return;
    }
    if (m_wlan && node == m_wlan) {
        if (element == QRV_Framework_WLAN_Traffic_Key)
            WLANUpdate();
        else if (element == QRV_Framework_WLAN_AppState_Key)
            WLANEndCheck(value);
        return;
    }
    // Only direct children of "/Modems" are modems.
    if (node->GetParent() != m_modems) return;
    if (element == QRV_Framework_Connect_RunningStatistics_Key)
        ModemUpdate(node, value);
    else if (element == QRV_Framework_Connect_Progress_Key)
        ModemEndCheck(node, value);
}

// --- Modems
// --------------------------------------------------------------------------------------------------

void QRV_Framework_ConnectionHistory::ModemUpdate(const QRV_Framework_StorageRef& modem,
                                                  const QVariant& statistics) {
    const QVariant id = modem->objectForKey(QRV_Framework_Connect_ConnectionID_Key);
    // Without a connection ID there is nothing to file the record under. Absent statistics are
    // normal and pass silently; only a wrong kind is logged.
    if (!QRV::isString(id) || id.toString().isEmpty() || QRV::isAbsent(statistics)) return;
    if (!QRV::isDictionary(statistics)) {
        QRV_Log(QRV_Log_Error, "Ignoring statistics of the wrong kind: %@", statistics);
        return;
    }
    TakeOver(id.toString(), statistics.toMap());
}

void QRV_Framework_ConnectionHistory::ModemEndCheck(const QRV_Framework_StorageRef& modem,
                                                    const QVariant& progress) {
    if (!QRV::isNumber(progress)) return;
    const qint64 p = QRV::toInt64(progress);
    // -1, 0 and 14 to 16 count as the end of a connection; 1 to 13 leave it open.
    if (!(p == -1 || p == 0 || (p >= 14 && p <= 16))) return;
    const QVariant id = modem->objectForKey(QRV_Framework_Connect_ConnectionID_Key);
    if (!QRV::isString(id)) return;
    {
        // The lock ends with this block because EndConnection saves, and Save takes the same
        // non-recursive mutex. An attempt that never delivered statistics has no entry and is left
        // alone.
        std::lock_guard<std::mutex> lock(MyMutex);
        if (!History.contains(id.toString())) return;
    }
    // Ends whether or not its last record is still unsaved: an ended connection never stays listed as
    // running, so quitting always completes.
    EndConnection(id.toString());
    // A quit may be waiting for just this connection.
    CleanupForQuit();
}

// --- WLAN
// ----------------------------------------------------------------------------------------------------

void QRV_Framework_ConnectionHistory::WLANUpdate() {
    if (!m_wlan) return;
    const QVariant traffic = m_wlan->objectForKey(QRV_Framework_WLAN_Traffic_Key);
    const QVariant id = m_wlan->objectForKey(QRV_Framework_Connect_ConnectionID_Key);
    if (!QRV::isDictionary(traffic) || !QRV::isString(id) || id.toString().isEmpty()) return;
    const QVariantMap record = traffic.toMap();
    // A record of a connection that already ended is not taken over.
    if (!QRV::equal(record.value(QRV_Framework_Connect_ConnectionID_Key), id)) return;
    // Done before the checks below, so the previous connection ends even when the new one is not
    // to be recorded.
    SetCurrentWLAN(id.toString());
    const QVariant ssid = record.value(QRV_Framework_WLAN_SSID_Key);
    if (!QRV::isString(ssid) && !QRV::isData(ssid)) return;
    // The project decides per SSID whether a network is recorded; with no project, or one without
    // this hook, no WLAN connection is.
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    if (!project || !project->RespondsTo(QRV_Framework_ProjectHook::ConnectionHistory_AddWLAN) ||
        !project->QRV_Framework_ConnectionHistory_AddWLAN(ssid))
        return;
    TakeOver(id.toString(), record);
}

void QRV_Framework_ConnectionHistory::WLANEndCheck(const QVariant& state) {
    // Anything but a number becomes -1 and is ignored, as are states above 6. The other states
    // from 0 to 6 except Connected end the current connection.
    const qint64 s = QRV::isNumber(state) ? QRV::toInt64(state) : -1;
    if (s >= 0 && s <= 6 && s != QRV_Framework_WLAN_AppState_Connected) SetCurrentWLAN(QString());
}

// Going from "A" to "B" ends A and makes B current; an empty ID then ends B and leaves none. The
// same ID again changes nothing.
void QRV_Framework_ConnectionHistory::SetCurrentWLAN(const QString& connectionID) {
    if (connectionID == CurrentWLAN) return;
    if (!CurrentWLAN.isEmpty()) EndConnection(CurrentWLAN);
    CurrentWLAN = connectionID;
}

// --- Entries
// -------------------------------------------------------------------------------------------------

void QRV_Framework_ConnectionHistory::TakeOver(const QString& connectionID, const QVariantMap& statistics) {
    // The same record told twice is taken once.
    if (QRV::equal(statistics, LastData)) return;
    // A record may still arrive after the end. It updates the history and is written at once, but
    // does not go back into CurrentConnections, which must become empty for a quit to complete.
    const bool ended = EndedConnections.contains(connectionID);
    {
        std::lock_guard<std::mutex> lock(MyMutex);
        QVariantMap entry = History.value(connectionID).toMap();
        // The listed fields follow the newest record exactly: one that it lacks is removed, so an
        // old "End Time" does not survive a record without one.
        for (const QString& key : kEntryKeys) {
            if (statistics.contains(key))
                entry.insert(key, statistics.value(key));
            else
                entry.remove(key);
        }
        History.insert(connectionID, entry);
        if (!ended) CurrentConnections.insert(connectionID, entry);
    }
    LastData = statistics;
    // Being set also marks the history as changed since the last write; Save clears it.
    LastUpdate = QRV_Clock::current().now();
    PendingSaves.insert(connectionID);
    if (ended) {
        Save(true);
        return;
    }
    PublishCurrent();
    Save(false);
    // Saved after a quiet spell also when no further record comes.
    if (!m_saveTimer) m_saveTimer = new QRV_ClockTimer([this] { Save(false); });
    m_saveTimer->startIn(kQuietSaveMs);
}

// The ID stays in EndedConnections for the life of the object, which is how TakeOver recognises
// late records. Ending a connection twice is harmless, as the list is published only if it changed
// and Save does nothing without news.
void QRV_Framework_ConnectionHistory::EndConnection(const QString& connectionID) {
    EndedConnections.insert(connectionID);
    if (CurrentConnections.remove(connectionID) > 0) PublishCurrent();
    Save(true);
}

void QRV_Framework_ConnectionHistory::PublishCurrent() {
    if (QRV_Framework_Root_Storage)
        QRV_Framework_Root_Storage->setObject(CurrentConnections,
                                              QRV_Framework_ConnectionHistory_Current_Key);
}

void QRV_Framework_ConnectionHistory::Save(bool forced) {
    // No record since the last successful write, so even a forced save has nothing to do.
    if (!LastUpdate) return;
    const QDateTime now = QRV_Clock::current().now();
    // With a record every second the last update is never 10 seconds old, so the file is written
    // about every 120 seconds; once the records stop, the timer's call after 10 seconds passes
    // this test.
    if (!forced && LastUpdate->msecsTo(now) < kQuietSaveMs && LastSaved.msecsTo(now) < kRunningSaveMs) return;
    if (HistoryPath.isEmpty()) return; // kept in memory only
    QVariantMap history;
    {
        // Copied under the lock and written without it, so readers do not wait for the disk. The
        // copy is cheap because QVariantMap shares its data until one side changes.
        std::lock_guard<std::mutex> lock(MyMutex);
        history = History;
    }
    if (!SaveHistory(HistoryPath, history)) return; // tried again at the next save
    LastSaved = now;
    LastUpdate.reset();
    PendingSaves.clear();
    if (m_saveTimer) m_saveTimer->stop();
}

// --- Quitting
// ------------------------------------------------------------------------------------------------

bool QRV_Framework_ConnectionHistory::RespondsToQuitHook(QRV_Framework_QuitHook hook) const {
    return hook == QRV_Framework_QuitHook::ShouldQuit || hook == QRV_Framework_QuitHook::CleanupForQuit;
}

int QRV_Framework_ConnectionHistory::QRV_Frmaework_Project_ShouldQuit(const QVariant&) {
    // The quit is put off in every case; CleanupForQuit gives the go-ahead through
    // QuitCleanupComplete_withStatus.
    return QRV_Framework_Quit_Later;
}

void QRV_Framework_ConnectionHistory::QRV_Frmaework_Project_CleanupForQuit_Key(const QVariant&,
                                                                               const QuitHandlerRef&) {
    QuitRequested = true;
    // Each quit attempt is answered once.
    QRV_Framework_Thread_Invoke([this] {
        QuitCompleted = false;
        CleanupForQuit();
    });
}

QString QRV_Framework_ConnectionHistory::QuitParticipantDescription() const {
    return QStringLiteral("Connection history");
}

// Runs when a quit is requested and again after each modem connection's end, until it has reported
// completion once for that request.
void QRV_Framework_ConnectionHistory::CleanupForQuit() {
    if (!QuitRequested || QuitCompleted) return;
    QRV_Log(QRV_Log_Calls, "%d running", int(CurrentConnections.size()));
    // Only modem connections whose connect thread is still there can still end and be recorded.
    QStringList gone;
    for (auto it = CurrentConnections.cbegin(); it != CurrentConnections.cend(); ++it) {
        bool running = false;
        // Keeps the modem's children from changing while they are walked.
        std::lock_guard<std::recursive_mutex> lock(m_modems->NodeLock());
        for (const auto& [name, modem] : m_modems->GetChildren()) {
            if (QRV::isAbsent(modem->objectForKey(QRV_Framework_Connect_Thread_Key))) continue;
            if (QRV::equal(modem->objectForKey(QRV_Framework_Connect_ConnectionID_Key), it.key()))
                running = true;
        }
        // A WLAN connection is carried by no modem node, so it lands here too. IDs are collected
        // first because removing them in this loop would invalidate its iterator.
        if (!running) gone << it.key();
    }
    // Ended here without EndConnection, so the list is published once and the file saved once,
    // however many are gone.
    for (const QString& id : gone) {
        EndedConnections.insert(id);
        CurrentConnections.remove(id);
    }
    if (!gone.isEmpty()) PublishCurrent();
    if (!CurrentConnections.isEmpty()) return; // completes when the last one's end is recorded
    // Saved before completion is reported, since the process may end right after that.
    Save(true);
    QuitCompleted = true;
    QRV_Framework_Project::QuitCleanupComplete_withStatus(QuitKey, 1);
}
