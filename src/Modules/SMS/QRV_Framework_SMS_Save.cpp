#include "Modules/SMS/QRV_Framework_SMS_Save.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage_Load.h"
#include "Core/QRV_Framework_Storage_Save.h"
#include "Core/QRV_Framework_Storage_SaveInfo.h"
#include "Modules/SMS/QRV_Framework_SMS_Encode.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_AtomicFile.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_UserDataFile.h"
#include "Project/QRV_Framework_Project.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QString SaveCommand = QStringLiteral("Save");
const QString DateKey = QStringLiteral("Date");

// The state the save functions, the load entry and the save thread share.
struct SaveState {
    std::mutex mutex;                // SaveLock: blocks, the timer's fire date, the attempt counters
    std::condition_variable changed; // blocks ended, a save done or failed
    int blocks = 0;
    bool pending = false; // PendingSave: from arming until the save was written
    // Requests sent to the save thread that it has not taken yet; lowered under the mutex.
    std::atomic<int> requests{0};
    bool armed = false;
    QDateTime fireDate;
    quint64 failedAttempts = 0;
    bool lastAttemptFailed = false;

    QString filePath;
    bool pathSet = false;
    bool saveAfterStart = false; // the file was set aside: write what was read
    std::shared_ptr<QRV_Framework_SMS_Save> instance;
    std::function<void()> beforeWrite; // tests: holds a write as a slow disk would
};

SaveState& state() {
    static SaveState* s = new SaveState; // threads may still save while the process ends
    return *s;
}

qint64 monotonicDeadline(const QDateTime& deadline) {
    const QRV_Clock& clock = QRV_Clock::current();
    return clock.monotonicMs() + std::max<qint64>(0, clock.now().msecsTo(deadline));
}

void declareSavedContent() {
    const QString sms = QRV_Framework_SMS_GetStorageName(QRV_Framework_SMS_Storage_Global);
    const QString raws = QRV_Framework_SMS_GetStorageName(QRV_Framework_SMS_Storage_Raw);
    const QString messages = QRV_Framework_SMS_GetStorageName(QRV_Framework_SMS_Storage_Messages);
    const QString folders = QRV_Framework_SMS_GetStorageName(QRV_Framework_SMS_Storage_Folders);
    const QString any;
    QRV_Framework_Storage_SaveInfo_SaveElements({}, {sms});
    QRV_Framework_Storage_SaveInfo_SaveElements(
        {QRV_Framework_SMS_ID_Key, QRV_Framework_SMS_ServiceCenter_Key, QRV_Framework_SMS_Raw_Data_Key,
         QRV_Framework_SMS_Raw_Source_Key, QRV_Framework_SMS_Raw_Index_Key, QRV_Framework_SMS_Raw_Status_Key,
         QRV_Framework_SMS_Raw_Processed_Key, QRV_Framework_SMS_Raw_Completed_Key,
         QRV_Framework_SMS_Raw_DeleteTime_Key, QRV_Framework_SMS_Raw_ReceivedTime_Key},
        {sms, raws, any});
    QRV_Framework_Storage_SaveInfo_SaveElements({QRV_Framework_SMS_ID_Key,
                                                 QRV_Framework_SMS_ServiceCenter_Key,
                                                 QRV_Framework_SMS_OriginatingAddress_Key,
                                                 QRV_Framework_SMS_ProtocolIdentifier_Key,
                                                 QRV_Framework_SMS_ServiceCenterTimestamp_Key,
                                                 QRV_Framework_SMS_Type_Key,
                                                 QRV_Framework_SMS_UserData_Key,
                                                 QRV_Framework_SMS_SendParts_Key,
                                                 QRV_Framework_SMS_DestinationAddress_Key,
                                                 QRV_Framework_SMS_Sent_Key,
                                                 QRV_Framework_SubApp_SMS_Read,
                                                 QRV_Framework_SMS_DefaultFolder_Key,
                                                 QRV_Framework_SMS_Send_IMSI,
                                                 QRV_Framework_SMS_Sources_Key,
                                                 QRV_Framework_SMS_SendFailCount_Key,
                                                 QRV_Framework_SMS_Raws_Key,
                                                 QRV_Framework_SMS_MessageReferences_Key,
                                                 QRV_Framework_SMS_DischargeTimestamp_Key,
                                                 QStringLiteral("QRV Send Uncertain"),
                                                 QRV_Framework_SMS_MissingParts_Key,
                                                 QRV_Framework_SMS_MultipartKey_Key,
                                                 QRV_Framework_SMS_PartTexts_Key},
                                                {sms, messages, any});
    QRV_Framework_Storage_SaveInfo_SaveElements({QRV_Framework_SMS_ID_Key, QRV_Framework_SMS_Folder_Name_Key},
                                                {sms, folders, any});
    QRV_Framework_Storage_SaveInfo_SaveElements({}, {sms, folders, any, any});
}

// Keeps an unreadable file for the user instead of overwriting it with the next save: NO when it could not
// be moved, and then it must not be written over.
bool setAside(const QString& path) {
    const QString aside = QRV_UserDataFile::setAside(
        path, {QRV_Format("%@.unreadable-%@", path, QRV_UserDataFile::stamp(false))});
    if (!aside.isNull()) {
        QRV_Log(QRV_Log_Error, "The SMS file %@ could not be read completely; it is kept as %@", path, aside);
        return true;
    }
    QRV_Log(QRV_Log_Error,
            "The SMS file %@ could not be read completely and could not be set aside: the store is not saved",
            path);
    return false;
}

// The folder holds the user's messages: an older one that others may read is narrowed to its owner.
void narrowUserFolder(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return;
    if ((info.st_mode & 077) == 0) return;
    if (chmod(native.constData(), 0700) == 0)
        QRV_Log(QRV_Log_Milestone, "%@ is now readable by its owner only", folder);
    else
        QRV_Log(QRV_Log_Error, "Unable to make %@ private: %s", folder, std::strerror(errno));
}

// New IDs must be greater than every ID of the loaded store.
void noteLoadedIDs() {
    for (const int index : {QRV_Framework_SMS_Storage_Raw, QRV_Framework_SMS_Storage_Messages,
                            QRV_Framework_SMS_Storage_Folders}) {
        const auto node = QRV_Framework_SMS_GetStorage(index);
        for (const QString& name : node->GetChildrenKeys())
            QRV_Framework_SMS_NoteID(name);
    }
}

} // namespace

// --- Functions
// ------------------------------------------------------------------------------------------------

void QRV_Framework_SMS_Save_Perform(double delay) {
    const auto saver = QRV_Framework_SMS_Save::Instance();
    if (!saver) {
        QRV_Log(QRV_Log_Trace, "No SMS save thread");
        return;
    }
    const QDateTime deadline = QRV_Clock::current().now().addMSecs(qint64(delay * 1000.0));
    // Counted from the request on, not only once the save thread has taken it: a thread that waits for
    // the save right after asking (the delete pass after the user deleted a message) must not find
    // nothing pending while the request is still on its way. No lock here: callers may hold storage
    // locks, which a save takes while holding SaveLock.
    ++state().requests;
    saver->QRV_Framework_Thread_RunCommandWithoutReply(
        {{QStringLiteral("Command"), SaveCommand}, {DateKey, deadline}});
}

void QRV_Framework_SMS_Save_Block() {
    SaveState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    ++s.blocks;
}

void QRV_Framework_SMS_Save_Unblock() {
    SaveState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    QRV_Assert(s.blocks > 0);
    if (--s.blocks == 0) s.changed.notify_all();
}

void QRV_Framework_SMS_Save_Wait() {
    SaveState& s = state();
    std::unique_lock<std::mutex> guard(s.mutex);
    s.changed.wait(guard, [&] { return !s.pending && s.requests == 0; });
}

bool QRV_Framework_SMS_Save_Wait(double seconds) {
    SaveState& s = state();
    std::unique_lock<std::mutex> guard(s.mutex);
    const quint64 failuresBefore = s.failedAttempts;
    s.changed.wait_for(guard, std::chrono::milliseconds(qint64(seconds * 1000.0)),
                       [&] { return (!s.pending && s.requests == 0) || s.failedAttempts > failuresBefore; });
    return !s.pending && s.requests == 0;
}

// --- Loading
// ------------------------------------------------------------------------------------------------------

bool _QRV_Framework_SMS_Load::QRV_Framework_Init() {
    SaveState& s = state();
    QRV_Assert(!s.pathSet);
    QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global);
    // The encoder's concatenation references live in "SMS IDs" from now on (not saved).
    QRV_Framework_SMS_SetConcatenatedSMSStore(
        [] {
            return QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_IDs)
                ->objectForKey(QRV_Framework_SMS_ConcatenatedSMS_Key)
                .toMap();
        },
        [](const QVariantMap& counters) {
            QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_IDs)
                ->setObject(counters, QRV_Framework_SMS_ConcatenatedSMS_Key);
        });
    const QString folder = QRV_Framework_UserFilePath();
    if (!folder.isNull()) narrowUserFolder(folder);
    s.filePath = folder.isNull() ? QString() : QRV_Framework_UserFilePath(QStringLiteral("SMS"));
    s.pathSet = true;
    // A save killed halfway leaves its copy of every message beside the file.
    if (!s.filePath.isNull()) QRV_RemoveStaleTemporaries(s.filePath);
    if (s.filePath.isNull() || !QFileInfo::exists(s.filePath)) return true;
    const bool complete = QRV_Framework_Storage_Load::QRV_Framework_Storage_LoadXMLfromFile(
        s.filePath, QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global));
    noteLoadedIDs();
    if (!complete) {
        if (setAside(s.filePath))
            s.saveAfterStart = true;
        else
            s.filePath.clear(); // kept in memory only: the file is all there is of what was not read
    }
    return true;
}

void _QRV_Framework_SMS_Load::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("_QRV_Framework_SMS_Load");
    cls.init = [](const QRV_Framework_Class&) { return _QRV_Framework_SMS_Load::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

// --- The save thread
// ----------------------------------------------------------------------------------------------

std::shared_ptr<QRV_Framework_SMS_Save> QRV_Framework_SMS_Save::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return state().instance;
}

QString QRV_Framework_SMS_Save::FilePath() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return state().filePath;
}

bool QRV_Framework_SMS_Save::QRV_Framework_Init() {
    if (Instance()) return true;
    declareSavedContent();
    auto saver = std::make_shared<QRV_Framework_SMS_Save>();
    // Launched without the global mutex: the new thread's set-up may need it.
    if (!saver->QRV_Framework_Thread_Launch()) return false;
    saver->QuitKey = QRV_Framework_Project::AddQuitHandler_UserData(saver, QVariant());
    bool saveNow = false;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        SaveState& s = state();
        s.instance = saver;
        saveNow = std::exchange(s.saveAfterStart, false);
    }
    if (saveNow) QRV_Framework_SMS_Save_Perform(2.0);
    return true;
}

void QRV_Framework_SMS_Save::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_SMS_Save");
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_SMS_Save::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

bool QRV_Framework_SMS_Save::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    SaveTimer = new QRV_ClockTimer([this] { SaveTimerFire(); });
    return true;
}

void QRV_Framework_SMS_Save::QRV_Framework_Thread_Cleanup() {
    delete SaveTimer;
    SaveTimer = nullptr;
    if (QuitKey) QRV_Framework_Project::RemoveQuitHandler(QuitKey);
    QuitKey.reset();
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

bool QRV_Framework_SMS_Save::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    if (QRV_Framework_Thread::QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
    const QVariantMap command = QRV_Framework_Thread_PackageCommand(package);
    if (!QRV::equal(command.value(QStringLiteral("Command")), SaveCommand)) return false;
    const QVariant date = command.value(DateKey);
    if (QRV::isDate(date)) SetSaveTimer(date.toDateTime());
    {
        SaveState& s = state();
        std::lock_guard<std::mutex> guard(s.mutex);
        if (s.requests > 0) --s.requests;
        s.changed.notify_all();
    }
    // Logged once the save is pending, so whoever reads the log may rely on a quit waiting for it.
    QRV_Log(QRV_Log_Calls, "save by %@", date);
    QRV_Framework_Thread_SendReply(QRV::boolean(true), package);
    return true;
}

void QRV_Framework_SMS_Save::SetSaveTimer(const QDateTime& deadline) {
    std::lock_guard<std::mutex> guard(state().mutex);
    ArmLocked(deadline);
}

void QRV_Framework_SMS_Save::ArmLocked(const QDateTime& deadline) {
    SaveState& s = state();
    if (!s.armed) {
        s.pending = true;
        s.armed = true;
        s.fireDate = deadline;
        SaveTimer->startAt(monotonicDeadline(deadline));
    } else if (deadline < s.fireDate) {
        // An earlier deadline moves the write forward; a later one never delays it.
        s.fireDate = deadline;
        SaveTimer->startAt(monotonicDeadline(deadline));
    }
}

// What one save writes: the bytes and the records as they were when the bytes were made.
struct QRV_Framework_SMS_Save::Prepared {
    QString path;
    std::optional<QByteArray> bytes;
    QRV_Framework_Storage_Save::Snapshot snapshot;
    // Whether a written record changed after its snapshot (it is still unsaved).
    bool changedSince() const;
};

void QRV_Framework_SMS_Save::SaveTimerFire() {
    SaveState& s = state();
    Prepared prepared;
    std::function<void()> beforeWrite;
    {
        std::unique_lock<std::mutex> guard(s.mutex);
        QRV_Assert(s.armed);
        s.armed = false;
        s.changed.wait(guard, [&] { return s.blocks == 0; });
        // The snapshot is the only part that needs the block count to stay at zero: the file must not hold
        // half a change.
        prepared = Prepare();
        beforeWrite = s.beforeWrite;
    }
    // The write and its flush may take seconds on a busy disk; blocks and requests go on meanwhile. Saves
    // never overlap: only this thread writes, and a request that comes now is taken after this one.
    if (beforeWrite) beforeWrite();
    const bool written = prepared.bytes && Write(prepared);
    // A record changed while its snapshot was written stays unsaved: the next write takes it, also when
    // whoever changed it asked for no save.
    const bool changedMeanwhile = written && prepared.changedSince();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (written) {
        s.lastAttemptFailed = false;
        if (changedMeanwhile) {
            QRV_Log(QRV_Log_Trace, "records changed during the write; saving again");
            ArmLocked(
                QRV_Clock::current().now().addMSecs(qint64(QRV_Framework_SMS_Save_FollowUpDelay * 1000.0)));
        } else {
            s.pending = false;
        }
    } else {
        // The store stays unsaved: try again later rather than lose the changes.
        ++s.failedAttempts;
        s.lastAttemptFailed = true;
        ArmLocked(QRV_Clock::current().now().addMSecs(qint64(QRV_Framework_SMS_Save_RetryDelay * 1000.0)));
        QRV_Log(QRV_Log_Error, "The SMS store is not saved; trying again in %g seconds",
                QRV_Framework_SMS_Save_RetryDelay);
    }
    s.changed.notify_all();
}

QRV_Framework_SMS_Save::Prepared QRV_Framework_SMS_Save::Prepare() {
    QRV_Log(QRV_Log_Calls, "");
    Prepared prepared;
    prepared.path = state().filePath;
    if (prepared.path.isNull()) {
        QRV_Log(QRV_Log_Error, "No file to save the SMS store to");
        return prepared;
    }
    prepared.bytes = QRV_Framework_Storage_Save::QRV_Framework_Storage_MakeXML(
        QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global), true, &prepared.snapshot);
    return prepared;
}

bool QRV_Framework_SMS_Save::Write(const Prepared& prepared) {
    QRV_Log(QRV_Log_Milestone, "performing save to %@", prepared.path);
    // Messages are the user's own: nobody else may read the file.
    if (!QRV_UserDataFile::write(prepared.path, *prepared.bytes, 0600)) {
        QRV_Log(QRV_Log_Error, "Failed to write %@: %s", prepared.path, std::strerror(errno));
        return false;
    }
    // Only the records still as they were written; the others keep their change for the next save.
    QRV_Framework_Storage_Save::QRV_Framework_Storage_MarkSaved(prepared.snapshot);
    QRV_Log(QRV_Log_Milestone, "Save done");
    return true;
}

bool QRV_Framework_SMS_Save::Prepared::changedSince() const {
    for (const auto& [node, elements] : snapshot.nodes)
        if (node->_DirtyElements()) return true;
    return false;
}

bool QRV_Framework_SMS_Save::RespondsToQuitHook(QRV_Framework_QuitHook hook) const {
    return hook == QRV_Framework_QuitHook::WillQuit;
}

void QRV_Framework_SMS_Save::QRV_Frmaework_Project_WillQuit(const QVariant& userData) {
    Q_UNUSED(userData);
    QRV_Log(QRV_Log_Calls, "waiting for the SMS save");
    SaveState& s = state();
    bool retryNow = false;
    quint64 failuresBefore = 0;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        if (!s.pending && s.requests == 0) return;
        failuresBefore = s.failedAttempts;
        retryNow = s.lastAttemptFailed;
    }
    // A save that failed before waits for its retry: try it now instead.
    if (retryNow) QRV_Framework_SMS_Save_Perform(0.0);
    std::unique_lock<std::mutex> guard(s.mutex);
    // A request on its way (a change made during the write) is part of what must reach the file.
    s.changed.wait(guard,
                   [&] { return (!s.pending && s.requests == 0) || s.failedAttempts > failuresBefore; });
    if (s.pending)
        QRV_Log(QRV_Log_Error, "Quitting without saving the SMS store: %@ could not be written", s.filePath);
}

QString QRV_Framework_SMS_Save::QuitParticipantDescription() const {
    return QStringLiteral("QRV_Framework_SMS_Save");
}

void QRV_Framework_SMS_Save::_Reset() {
    std::shared_ptr<QRV_Framework_SMS_Save> saver;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        saver = std::move(state().instance);
    }
    if (saver) {
        saver->QRV_Framework_Thread_Quit();
        if (QThread* system = saver->GetSystemThread()) system->wait();
    }
    SaveState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.blocks = 0;
    s.pending = false;
    s.requests = 0;
    s.armed = false;
    s.failedAttempts = 0;
    s.lastAttemptFailed = false;
    s.filePath.clear();
    s.pathSet = false;
    s.saveAfterStart = false;
    s.beforeWrite = nullptr;
}

void QRV_Framework_SMS_Save::_SetBeforeWrite(std::function<void()> hook) {
    SaveState& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.beforeWrite = std::move(hook);
}
