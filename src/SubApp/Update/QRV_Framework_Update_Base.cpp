/*
 * Drives an update run in two passes over one list of entry names: download what is missing, then
 * install what is downloaded. A run exists while Updates and Loaders are set; Index is the
 * position in the list and Update the entry being worked on. Each step starts one loader or one
 * privileged request and returns, and its completion moves the run on. UpdateCleanup empties this
 * state, so a completion that arrives later finds its entry different from Update and only settles
 * that entry. A run that installed something ends in a restart.
 */
#include "SubApp/Update/QRV_Framework_Update_Base.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"
#include "Modules/Reporting/QRV_Framework_Reporting_Keys.h"
#include "Modules/Reporting/QRV_Framework_UQETracker.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"
#include "Project/QRV_Framework_Restart.h"
#include "SubApp/Update/QRV_Framework_Update_GUI.h"
#include "SubApp/Update/QRV_Framework_Update_Keys.h"
#include "SubApp/Update/QRV_Framework_Update_Silent.h"
#include "SubApp/Update/QRV_Framework_Update_Store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <mutex>

namespace {

// Guards the sender below, which is replaced and copied under it but called without it.
std::mutex g_senderMutex;
QRV_Framework_Update_Base::TrackingSender& trackingSender() {
    static QRV_Framework_Update_Base::TrackingSender sender;
    return sender;
}

const QString kUpdateErrorDomain = QStringLiteral("QRV Framework Update");
constexpr int kUpdateErrorWrongSize = 1;

// An entry without a status reads as 0.
qint64 statusOf(const QRV_Framework_StorageRef& entry) {
    return QRV::toInt64(entry->objectForKey(QRV_Framework_Update_Status_Key), 0);
}

} // namespace

QRV_Framework_StorageRef QRV_Framework_Update_Entry(const QString& key) {
    const QRV_Framework_StorageRef updater =
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath);
    return updater ? updater->GetNode(key) : nullptr;
}

void QRV_Framework_Update_Base::SetTrackingSender(TrackingSender sender) {
    std::lock_guard lock(g_senderMutex);
    trackingSender() = std::move(sender);
}

bool QRV_Framework_Update_Base::QRV_Framework_Init() {
    QRV_Assert(QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath) != nullptr);
    // Reports wait until the tracker has queued them and made its sending attempt.
    SetTrackingSender([](const QString& params, const QString& key, const QStringList& urls) {
        QRV_Framework_UQETracker::AddEntry(params, key, urls, QVariant(),
                                           QRV_Framework_UQETracker_OKChecker_ClassName, true);
    });
    // The window updater first: the silent one takes its restart warning from the window's file.
    static std::shared_ptr<QRV_Framework_Update_GUI> gui;
    gui = QRV_Framework_Update_GUI::Create();
    static std::shared_ptr<QRV_Framework_Update_Silent> silent;
    silent = QRV_Framework_Update_Silent::Create();
    // Subscriptions belong to the main framework thread "Main", which the project's set-up makes.
    SubscribeOnMain([] {
        // The statics keep both updaters alive until the process ends, so this delayed call can
        // use them without capturing them. The window updater may be missing and is then passed
        // over.
        if (gui) gui->SubscribeWindow();
        silent->Subscribe();
    });
    return true;
}

// Polls instead of waiting: the first look comes at the next turn of the event loop, later ones
// about 100 ms apart, until the current thread has a framework thread object. The application is
// the timers' context, so they fire on its thread and are dropped with it.
void QRV_Framework_Update_Base::SubscribeOnMain(std::function<void()> subscribe) {
    QTimer::singleShot(0, QCoreApplication::instance(), [subscribe = std::move(subscribe)] {
        if (QRV_Framework_Thread::currentThread())
            subscribe();
        else
            QTimer::singleShot(100, QCoreApplication::instance(),
                               [subscribe] { SubscribeOnMain(subscribe); });
    });
}

void QRV_Framework_Update_Base::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Update_Base");
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_Update_Base::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

// The context stands for this object's lifetime in queued completions: they are posted to it and
// vanish with it.
QRV_Framework_Update_Base::QRV_Framework_Update_Base() : m_context(new QObject()) {}

// The order matters. Without subscriptions no new notice comes in; the helpers are joined while
// the context they test still exists, and destroying a joinable std::thread would end the process;
// deleting the context last discards completions that captured this object.
QRV_Framework_Update_Base::~QRV_Framework_Update_Base() {
    Subscriptions.clear();
    for (std::thread& helper : m_helpers)
        if (helper.joinable()) helper.join();
    delete m_context; // drops the completions still queued
}

void QRV_Framework_Update_Base::Subscribe() {
    Subscriptions.push_back(QRV_Framework_DivertSubscription(
        QRV_Framework_Root_Storage->Subscribe(QRV_Framework_Update_InternetDetectKey), this));
    Subscriptions.push_back(QRV_Framework_DivertSubscription(
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath)->Subscribe(), this));
}

void QRV_Framework_Update_Base::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString&, const QVariant&) {
    // Only the updater node counts here. The notice for the key subscribed on the root storage
    // comes with another node and stops at this line.
    if (!node || node->GetPath() != QRV_Framework_Update_StoragePath) return;
    RefreshUpdateList();
    if (!MyUpdates.isEmpty()) OpenWindow(true);
}

void QRV_Framework_Update_Base::OpenWindow(bool) {}

// Without a sheet to confirm, the downloaded updates are installed at once.
void QRV_Framework_Update_Base::StartInstallConfirmSheet() {
    InstallUpdates();
}

// By this default no entry is claimed, so RefreshUpdateList collects nothing until an updater says
// which entries are its own.
bool QRV_Framework_Update_Base::IsOurUpdate(const QRV_Framework_StorageRef&) {
    return false;
}

QStringList QRV_Framework_Update_Base::GetUpdatesToInstall() {
    return MyUpdates;
}

// The run is ended before the list is rebuilt, so the GUI refresh that follows already sees no run
// in progress.
void QRV_Framework_Update_Base::UpdateFailed(int) {
    UpdateCleanup();
    RefreshUpdateList();
}

void QRV_Framework_Update_Base::RefreshUpdateList() {
    MyUpdates.clear();
    const QRV_Framework_StorageRef updater =
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath);
    if (updater) {
        std::vector<std::pair<QString, QRV_Framework_StorageRef>> children;
        {
            // The children are copied under the node's lock and examined after it is released, so
            // IsOurUpdate and the status lookups do not run while the node is held.
            std::lock_guard<std::recursive_mutex> guard(updater->NodeLock());
            for (const auto& [name, child] : updater->GetChildren())
                children.emplace_back(name, child);
        }
        for (const auto& [name, child] : children)
            if (statusOf(child) != QRV_Framework_Update_Status_Installed && IsOurUpdate(child))
                MyUpdates << name;
    }
    QRV_Log(QRV_Log_Trace, "%@: %@", description(), MyUpdates);
    RefreshGUI();
}

bool QRV_Framework_Update_Base::RunUpdates() {
    // One run at a time: a second call answers false and leaves the running one as it is.
    if (Updates || Loaders) return false;
    Install = false;
    DidDownloadSomething = false;
    DidInstallSomething = false;
    // Both passes advance with ++Index before they look, so -1 makes them begin at entry 0.
    Index = -1;
    Loaders.emplace();
    // A copy of the names: RefreshUpdateList may rebuild MyUpdates during the run without moving
    // the entries under Index.
    Updates = GetUpdatesToInstall();
    DownloadNextUpdate();
    return true;
}

void QRV_Framework_Update_Base::CancelUpdates() {
    if (Loaders) {
        // Works on a copy, because a loader's completion erases it from Loaders and can end the
        // run, which would upset a loop over the original.
        const auto running = *Loaders;
        for (const auto& loader : running)
            loader->Cancel();
    }
    UpdateCleanup();
}

void QRV_Framework_Update_Base::InstallUpdates() {
    if (!Updates) return; // the run was cancelled meanwhile
    Install = true;
    // The second pass starts from the top again, so it also reaches entries downloaded in an
    // earlier run, which the download pass skipped.
    Index = -1;
    InstallNextUpdate();
}

// Empty optionals are the sign that no run is active: RunUpdates accepts a new one, and the
// next-step methods return at once. The Did... flags are left alone until the next run starts.
void QRV_Framework_Update_Base::UpdateCleanup() {
    Updates.reset();
    Loaders.reset();
    Update.reset();
}

// Null for an index outside the list, including the -1 before the first step, and when no run is
// active.
QRV_Framework_StorageRef QRV_Framework_Update_Base::EntryAt(int index) const {
    if (!Updates || index < 0 || index >= Updates->size()) return nullptr;
    return QRV_Framework_Update_Entry(Updates->at(index));
}

// "Current" counts from zero: the second of three updates gives Current 1 and Count 3. The sizes
// are added only when the current entry has them, so a reader must expect either to be missing.
QVariantMap QRV_Framework_Update_Base::GetCurrentUpdateInfo(bool downloadFigures) {
    QVariantMap info{{QStringLiteral("Current"), Index},
                     {QStringLiteral("Count"), Updates ? int(Updates->size()) : 0}};
    if (downloadFigures && Update) {
        const QVariant max = Update->objectForKey(QRV_Framework_Update_ExpectedDownloadSize_Key);
        if (max.isValid()) {
            QRV_Assert(QRV::isNumber(max));
            info.insert(QStringLiteral("Max Size"), max);
        }
        const QVariant data = Update->objectForKey(QRV_Framework_Update_DownloadedData_Key);
        if (data.isValid()) info.insert(QStringLiteral("Current Size"), qint64(data.toByteArray().size()));
    }
    return info;
}

void QRV_Framework_Update_Base::ReportTrackingStatus(int code, const QRV_Framework_StorageRef& entry) {
    const bool withDuration = code == Tracking_Downloaded || code == Tracking_Installed;
    QRV_Assert(code == Tracking_Ignored || code == Tracking_WindowClosed ||
               code == Tracking_DownloadStarted || code == Tracking_DownloadFailed || withDuration ||
               code == Tracking_InstallFailed);
    const QVariant trackingID = entry->objectForKey(QRV_Framework_Update_TrackingID_Key);
    // An entry without a tracking ID is never reported.
    if (!QRV::isString(trackingID) || trackingID.toString().isEmpty()) return;
    // arg() applies to the last literal alone, so percent escapes in the ID are not taken for
    // placeholders. The ID "a b" gives "id=a%20b&r=" and the code, and a recorded duration of 2.5
    // adds "&d=2.5" for the downloaded and installed codes.
    QString params = QStringLiteral("id=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(trackingID.toString())) +
                     QStringLiteral("&r=%1").arg(code);
    const QVariant duration = entry->objectForKey(QRV_Framework_Update_DownloadDuration_Key);
    if (withDuration && QRV::isNumber(duration))
        params += QStringLiteral("&d=") + QString::number(duration.toDouble());
    TrackingSender sender;
    {
        // Copied out so that the call below runs without the mutex; the sender set in
        // QRV_Framework_Init may wait for a sending attempt.
        std::lock_guard lock(g_senderMutex);
        sender = trackingSender();
    }
    const QString key = QStringLiteral("Update Tracking %1").arg(trackingID.toString());
    if (!sender) {
        QRV_Log(QRV_Log_Error, "No usage tracker for %@", params);
        return;
    }
    sender(params, key, QRV_Framework_GetUpdateMonURLs());
}

// --- Download phase ------------------------------------------------------------------------------------

void QRV_Framework_Update_Base::DownloadNextUpdate() {
    QRV_Assert(!Install);
    if (!Updates) return;
    Update.reset();
    // Walks on until one loader has started, then returns; DownloadSaveComplete calls this method
    // again for the next entry. Entries that are gone, already downloaded or without a link are
    // passed over.
    while (++Index < Updates->size()) {
        const QRV_Framework_StorageRef entry = EntryAt(Index);
        if (!entry || statusOf(entry) != QRV_Framework_Update_Status_NotDownloaded) continue;
        const QVariant link = entry->objectForKey(QRV_Framework_Update_Link_Key);
        if (!QRV::isString(link) || link.toString().isEmpty()) continue;

        DidDownloadSomething = true;
        auto loader = QRV_Framework_LoadURL::initWithDelegate(this);
        StartUpdateSheet();
        // Bytes of an earlier attempt: the loader asks only for the rest.
        QByteArray present;
        QFile file(QRV_Framework_Update_GetUpdatePath(entry));
        if (file.open(QIODevice::ReadOnly)) present = file.readAll();
        if (!loader->LoadURL(link.toString(), present, BackgroundLoading())) continue;
        ReportTrackingStatus(Tracking_DownloadStarted, entry);
        // Loaders is what CancelUpdates goes through, so a loader has to be in it to be cancelled.
        Loaders->insert(loader);
        // Both loader callbacks assert that they find the entry here, so it must be set before the
        // first of them arrives.
        loader->SetUserData(QRV::fromObject(entry));
        // Makes the entry the current one; DownloadSaveComplete compares against this to tell
        // whether the run still waits for it.
        Update = entry;
        ReportDownloadProgress();
        return;
    }
    // When nothing had to be downloaded there is nothing to confirm, and entries downloaded
    // earlier go straight to the install pass.
    if (DidDownloadSomething)
        StartInstallConfirmSheet();
    else
        InstallUpdates();
}

void QRV_Framework_Update_Base::QRV_Framework_LoadURL_ReceivedData_Max(
    const std::shared_ptr<QRV_Framework_LoadURL>& loader, const QByteArray& data, quint32 max) {
    const auto entry = QRV::objectAs<QRV_Framework_Storage>(loader->GetUserData());
    QRV_Assert(entry != nullptr);
    entry->setObject(data, QRV_Framework_Update_DownloadedData_Key);
    // When the loader does not know the total, the announced size stands in as the maximum for the
    // progress display.
    entry->setObject(max == QRV_Framework_LoadURL_UnknownSize
                         ? entry->objectForKey(QRV_Framework_Update_Size_Key)
                         : QVariant(qint64(max)),
                     QRV_Framework_Update_ExpectedDownloadSize_Key);
    ReportDownloadProgress();
}

// Compares in whole KiB and accepts the length rounded down or up. A size of 10000 gives 9 KiB:
// lengths 9216 to 10239 match rounded down and 8193 to 9216 rounded up, so 8193 to 10239 pass
// while 8192 and 10240 do not. An entry without a numeric size accepts every length.
bool QRV_Framework_Update_Base::LengthMatchesSize(qint64 length, const QRV_Framework_StorageRef& entry) {
    const QVariant size = entry->objectForKey(QRV_Framework_Update_Size_Key);
    if (!QRV::isNumber(size)) return true;
    const qint64 kib = size.toLongLong() / 1024;
    return length / 1024 == kib || (length + 1023) / 1024 == kib;
}

void QRV_Framework_Update_Base::QRV_Framework_LoadURL_Data_Error(
    const std::shared_ptr<QRV_Framework_LoadURL>& loader, const QByteArray& data,
    const std::optional<QRV_Framework_Error>& error) {
    const auto entry = QRV::objectAs<QRV_Framework_Storage>(loader->GetUserData());
    QRV_Assert(entry != nullptr);
    std::optional<QRV_Framework_Error> failure = error;
    QByteArray bytes = data;
    if (!failure && !LengthMatchesSize(bytes.size(), entry)) {
        // Not the archive the server announced: keep nothing of it, the next attempt starts over.
        failure =
            QRV_Framework_Error{kUpdateErrorDomain, kUpdateErrorWrongSize,
                                QStringLiteral("%1 bytes, announced %2")
                                    .arg(bytes.size())
                                    .arg(entry->objectForKey(QRV_Framework_Update_Size_Key).toLongLong())};
        QRV_Log(QRV_Log_Error, "%@: %@", entry->GetNodeName(), failure->description());
        bytes = QByteArray("");
    }
    // Stays at not downloaded even after a good transfer, because the bytes are not stored yet;
    // DownloadSaveComplete raises the status once the service has answered.
    entry->setObject(QRV_Framework_Update_Status_NotDownloaded, QRV_Framework_Update_Status_Key);
    entry->setObject(bytes, QRV_Framework_Update_DownloadedData_Key);
    // The error travels in the entry, since DownloadSaveComplete judges the attempt only after the
    // service has replied. A good attempt removes what an earlier one left.
    if (failure)
        entry->setObject(QVariant::fromValue(*failure), QRV_Framework_Update_DownloadError_Key);
    else
        entry->removeObjectForKey(QRV_Framework_Update_DownloadError_Key);
    {
        // Read, add and write under one lock, so that no other change slips in between. The time
        // adds up over attempts: 4 seconds before and 2.5 now make 6.5.
        std::lock_guard<std::recursive_mutex> guard(entry->ElementLock());
        const double before = entry->objectForKey(QRV_Framework_Update_DownloadDuration_Key).toDouble();
        entry->setObject(before + loader->GetDuration(), QRV_Framework_Update_DownloadDuration_Key);
    }
    QRV_Framework_Update_SaveXML();
    const auto keep = loader; // the loader may be the last reference
    // Loaders is already empty when the run was cancelled.
    if (Loaders) Loaders->erase(loader);
    // The test is for null, not for length: any other array goes to the service, even after an
    // error, so that DownloadNextUpdate can resume from the stored part. With null bytes there is
    // nothing to store and the attempt is judged at once.
    if (!bytes.isNull())
        SaveDownload(entry);
    else
        DownloadSaveComplete(QVariant(), entry);
}

void QRV_Framework_Update_Base::SaveDownload(const QRV_Framework_StorageRef& entry) {
    const QVariantMap request = QRV_Framework_Update_SaveData_Command(
        entry->objectForKey(QRV_Framework_Update_DownloadedData_Key).toByteArray(),
        entry->objectForKey(QRV_Framework_Update_ID_Key).toString());
    // The lambda holds its own reference to the entry, which therefore outlives a cancelled run.
    SendPrivileged(request, [this, entry](const QVariant& reply) { DownloadSaveComplete(reply, entry); });
}

void QRV_Framework_Update_Base::DownloadSaveComplete(const QVariant& reply,
                                                     const QRV_Framework_StorageRef& entry) {
    if (entry != Update) {
        // The run was cancelled or ended while the service stored the bytes: they are kept for resuming.
        for (const QString& key :
             {QRV_Framework_Update_DownloadedData_Key, QRV_Framework_Update_ExpectedDownloadSize_Key,
              QRV_Framework_Update_DownloadError_Key})
            entry->removeObjectForKey(key);
        ReloadUpdateList();
        return;
    }
    QRV_Log(QRV_Log_Trace, "%@", entry->objectForKey(QRV_Framework_Update_ID_Key));
    // Read before the loop below removes the key. The three keys removed there serve one attempt
    // only and must not reach the next.
    const QVariant errorValue = entry->objectForKey(QRV_Framework_Update_DownloadError_Key);
    const bool failedToStore =
        QRV::isDictionary(reply) && reply.toMap().value(QStringLiteral("Failed")).toBool();
    // No dictionary is a failure only when no load error explains it; an attempt that ended
    // without bytes and without an error lands here too.
    const bool noReply = !QRV::isDictionary(reply) && !errorValue.isValid();
    for (const QString& key :
         {QRV_Framework_Update_DownloadedData_Key, QRV_Framework_Update_ExpectedDownloadSize_Key,
          QRV_Framework_Update_DownloadError_Key})
        entry->removeObjectForKey(key);
    // A cancelled load only closes the sheet: it is neither handled by UpdateFailed nor reported
    // as a failed download.
    if (errorValue.isValid() && errorValue.value<QRV_Framework_Error>().is(QRV_Framework_Error_Domain,
                                                                           QRV_Framework_Error_Cancelled)) {
        EndUpdateSheet();
    } else if (errorValue.isValid() || failedToStore || noReply) {
        // One failed download ends the whole run; the entries after it are not tried.
        UpdateFailed(Operation_Download);
        ReportTrackingStatus(Tracking_DownloadFailed, entry);
    } else {
        entry->setObject(QRV_Framework_Update_Status_Downloaded, QRV_Framework_Update_Status_Key);
        QRV_Framework_Update_SaveXML();
        // Reported before the next download starts, so the server hears of each update in its order.
        ReportTrackingStatus(Tracking_Downloaded, entry);
        DownloadNextUpdate();
    }
    ReloadUpdateList();
}

// --- Install phase -------------------------------------------------------------------------------------

void QRV_Framework_Update_Base::InstallNextUpdate() {
    QRV_Assert(Install);
    if (!Updates) return;
    Update.reset();
    // Takes one downloaded entry per call; InstallComplete comes back here after a success. Index
    // was rewound by InstallUpdates.
    while (++Index < Updates->size()) {
        const QRV_Framework_StorageRef entry = EntryAt(Index);
        if (!entry || statusOf(entry) != QRV_Framework_Update_Status_Downloaded) continue;
        StartUpdateSheet();
        Update = entry;
        const QVariantMap request{
            {QStringLiteral("Command"), QRV_Framework_Update_Install_CommandName},
            {QStringLiteral("Update File"), entry->objectForKey(QRV_Framework_Update_ID_Key)}};
        // An archive whose length disagrees with what the server announced is not installed.
        const qint64 length = QFileInfo(QRV_Framework_Update_GetUpdatePath(entry)).size();
        // A missing file has length 0, so with an announced size of 10000 (9 KiB) it fails here as
        // well.
        if (!LengthMatchesSize(length, entry)) {
            QRV_Log(QRV_Log_Error, "%@: the stored archive has %lld bytes, not the announced size",
                    entry->GetNodeName(), length);
            // An empty request never reaches the service, but the failure still takes the queued
            // path. InstallComplete therefore runs after this method has returned, as it does for
            // a real reply.
            SendPrivileged({}, [this, entry](const QVariant&) {
                InstallComplete(QVariantMap{{QStringLiteral("Failed"), true}}, entry);
            });
        } else {
            SendPrivileged(request, [this, entry](const QVariant& reply) { InstallComplete(reply, entry); });
        }
        ReportInstallProrgress();
        return;
    }
    // The run is over. Only new files need a new process: a run that installed nothing goes on as it is.
    const bool installed = DidInstallSomething;
    UpdateCleanup();
    if (installed) RestartApplication();
}

void QRV_Framework_Update_Base::InstallComplete(const QVariant& reply,
                                                const QRV_Framework_StorageRef& entry) {
    QRV_Log(QRV_Log_Trace, "%@", entry->objectForKey(QRV_Framework_Update_ID_Key));
    // A run cancelled while the service installed: the installation went on and is recorded all the same.
    const bool cancelled = entry != Update;
    // No dictionary in reply counts as a failure, the same as "Failed" set to true.
    const bool failed = !QRV::isDictionary(reply) || reply.toMap().value(QStringLiteral("Failed")).toBool();
    if (failed) {
        // After a cancellation the state is no longer this entry's, and UpdateFailed would clear
        // whatever run has been started since.
        if (!cancelled) UpdateFailed(Operation_Install);
        ReportTrackingStatus(Tracking_InstallFailed, entry);
    } else {
        ReportTrackingStatus(Tracking_Installed, entry);
        entry->setObject(QRV_Framework_Update_Status_Installed, QRV_Framework_Update_Status_Key);
        QRV_Framework_Update_SaveXML();
        // Set before the next step, because InstallNextUpdate reads it at the end of the list to
        // decide on the restart.
        DidInstallSomething = true;
        // A cancelled run has no end of list left to trigger the restart, so it is asked for here.
        if (cancelled)
            RestartApplication();
        else
            InstallNextUpdate();
    }
    ReloadUpdateList();
}

void QRV_Framework_Update_Base::RestartApplication() {
    // Something was installed, or the run found nothing to install after a cancelled one: either way the
    // new files take effect only in a new process, started once this one has quit normally.
    QRV_Framework_Restart_AfterQuit();
}

// --- The privileged service from a helper thread -------------------------------------------------------

void QRV_Framework_Update_Base::SendPrivileged(const QVariantMap& request,
                                               std::function<void(const QVariant&)> completion) {
    // Becomes null when the context is deleted, which the helper checks before it posts anything.
    QPointer<QObject> context = m_context;
    // One helper at a time, so requests reach the service in the order they were made.
    std::thread previous = m_helpers.empty() ? std::thread() : std::move(m_helpers.back());
    // The last helper moves into the new one, which joins it first. This keeps the requests in
    // order without blocking the caller, and leaves exactly one thread in m_helpers for the
    // destructor to join.
    if (!m_helpers.empty()) m_helpers.pop_back();
    for (std::thread& done : m_helpers)
        if (done.joinable()) done.join();
    m_helpers.clear();
    m_helpers.emplace_back(
        [previous = std::move(previous), request, context, completion = std::move(completion)]() mutable {
            if (previous.joinable()) previous.join();
            // An empty request skips the service and completes with an invalid reply.
            const QVariant reply = request.isEmpty() ? QVariant() : QRV_Framework_Privileged_Execute(request);
            if (!context) return;
            // Queued to the thread the context belongs to, so the completion and the run state it
            // changes are not touched from the helper thread.
            QMetaObject::invokeMethod(
                context, [completion = std::move(completion), reply] { completion(reply); },
                Qt::QueuedConnection);
        });
}
