// The update engine: turns update entries of "/Updater" into installed software. A run downloads each
// chosen update with the resumable loader (asking only for the missing tail of an archive stored
// earlier), has the privileged service store the archive in the bundle's updates folder, asks before
// installing (the window updater) or not (the silent one), has the service install each archive with
// "Install Update" (which checks its signature) and finally restarts the program after its normal quit.
// Each step is recorded in the entry ("Status" 0, 2, 3) and reported to the management server through
// the usage tracker when the entry has a "Tracking ID".
//
// An archive is stored as complete and installed only when its length agrees with the entry's "Size"
// (kibibytes from the server, so the length rounded to whole kibibytes either way); one that does not is
// a failed download, and the bytes are dropped so the next attempt starts over.
//
// Main thread only. The privileged service is asked from a helper thread and its answer comes back on
// the main thread's event loop, so the window stays responsive while the service works.
#pragma once

#include "Core/QRV_Framework_Error.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "HTTP/QRV_Framework_LoadURL.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

class QRV_Framework_Update_Base : public QRV_Object, public QRV_Framework_LoadURL_Protocol {
public:
    // Tracking codes.
    enum {
        Tracking_Ignored = 1,
        Tracking_WindowClosed = 2,
        Tracking_DownloadStarted = 3,
        Tracking_DownloadFailed = 4,
        Tracking_Downloaded = 5,
        Tracking_InstallFailed = 6,
        Tracking_Installed = 9,
    };
    // Operations of UpdateFailed.
    enum { Operation_Download = 0, Operation_Install = 1 };

    // Where tracking reports go: the query string, the tracking key and the base URLs. The program sets
    // it to the usage tracker at start-up; tests record.
    using TrackingSender =
        std::function<void(const QString& params, const QString& key, const QStringList& urls)>;
    static void SetTrackingSender(TrackingSender sender);

    // The class-table set-up: "/Updater" must exist; makes the window and silent updaters.
    static bool QRV_Framework_Init();
    static void RegisterClass();

    QRV_Framework_Update_Base();
    ~QRV_Framework_Update_Base() override;

    // Runs the subscribing once the main thread is the framework thread "Main" (after the project's set-up).
    static void SubscribeOnMain(std::function<void()> subscribe);
    // Subscribes to the no-roaming internet key and to the children of "/Updater"; subclasses call it
    // once they are ready to be told.
    void Subscribe();

    // Starts a run; NO while one is active.
    bool RunUpdates();
    // Cancels every running download (each completes as cancelled), then ends the run.
    void CancelUpdates();
    // Switches the run to installing.
    void InstallUpdates();
    // Ends the run.
    void UpdateCleanup();
    bool IsRunning() const { return Updates.has_value(); }

    // {"Current", "Count"} and with download figures "Max Size" and "Current Size".
    QVariantMap GetCurrentUpdateInfo(bool downloadFigures);
    void ReportTrackingStatus(int code, const QRV_Framework_StorageRef& entry);

    const QStringList& GetMyUpdates() const { return MyUpdates; }

    // --- What the subclasses replace -------------------------------------------------------------------
    virtual void OpenWindow(bool automatic);
    virtual void StartUpdateSheet() {}
    virtual void EndUpdateSheet() {}
    virtual void ReportDownloadProgress() {}
    virtual void ReportInstallProrgress() {}
    virtual void RefreshGUI() {}
    virtual void ReloadUpdateList() {}
    virtual void StartInstallConfirmSheet();
    virtual bool IsOurUpdate(const QRV_Framework_StorageRef& entry);
    virtual QStringList GetUpdatesToInstall();
    virtual void UpdateFailed(int operation);
    virtual void RefreshUpdateList();
    virtual void RestartApplication();
    virtual void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                             const QString& element, const QVariant& value);

    // Loader callbacks.
    void QRV_Framework_LoadURL_ReceivedData_Max(const std::shared_ptr<QRV_Framework_LoadURL>& loader,
                                                const QByteArray& data, quint32 max) override;
    void QRV_Framework_LoadURL_Data_Error(const std::shared_ptr<QRV_Framework_LoadURL>& loader,
                                          const QByteArray& data,
                                          const std::optional<QRV_Framework_Error>& error) override;

    // The steps of a run (public for the subclasses' buttons and the tests).
    void DownloadNextUpdate();
    void InstallNextUpdate();
    void SaveDownload(const QRV_Framework_StorageRef& entry);
    void DownloadSaveComplete(const QVariant& reply, const QRV_Framework_StorageRef& entry);
    void InstallComplete(const QVariant& reply, const QRV_Framework_StorageRef& entry);

    // Whether the archive length agrees with the entry's "Size" (YES without a "Size").
    static bool LengthMatchesSize(qint64 length, const QRV_Framework_StorageRef& entry);

protected:
    // Whether downloads are background traffic (the silent updater).
    virtual bool BackgroundLoading() const { return false; }
    // Sends a request to the privileged service from a helper thread; the completion runs on the main
    // thread with the reply, unless this updater has gone meanwhile.
    void SendPrivileged(const QVariantMap& request, std::function<void(const QVariant&)> completion);
    QRV_Framework_StorageRef EntryAt(int index) const;

    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    QStringList MyUpdates;

    // The state of one run.
    std::optional<QStringList> Updates;
    QRV_Framework_StorageRef Update;
    std::optional<std::set<std::shared_ptr<QRV_Framework_LoadURL>>> Loaders;
    int Index = -1;
    bool Install = false;
    bool DidDownloadSomething = false;
    bool DidInstallSomething = false;

private:
    QObject* m_context = nullptr; // owns the queued completions
    std::vector<std::thread> m_helpers;
};

// The storage node of an entry name below "/Updater", or nullptr.
QRV_Framework_StorageRef QRV_Framework_Update_Entry(const QString& key);
