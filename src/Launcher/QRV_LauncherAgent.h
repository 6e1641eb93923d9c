// Ambrel Launcher: the per-user agent that starts the application at login, when a described USB modem
// arrives, and when the installed bundle folder is moved or put in the trash. It runs without a window,
// without framework threads and without the storage tree: one Qt event loop on the main thread carries
// the device watch (the platform device layer: udev on Linux) and the folder watch (inotify).
//
// Launcher mode ("QRV Launcher Mode" of the application's preferences, read afresh each time): bit 1
// device arrivals, bit 2 login; any other value counts as 0. Uninstall monitoring: the bundle's
// "QRV Uninstaller Launcher". The application is started detached and never through a shell; a move
// passes "Moved" and a move into the trash "Trashed" in QRV_LAUNCH_COMMAND.
//
// The agent writes its own log, every call whatever its level, to "Kelvaro-Launcher.Log" in the user's
// data folder (mode 0600): a fixed name in /tmp could be planted by another user. Control characters of
// a message are escaped, so a message cannot forge log lines.
#pragma once

#include "Platform/Devices/QRV_PlatformDevices.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

class QRV_LauncherAgent : public QObject {
    Q_OBJECT
public:
    enum : int { Mode_Device = 1, Mode_Login = 2 };

    QRV_LauncherAgent();
    ~QRV_LauncherAgent() override;

    // The agent's entry: the exit status (0 when there is nothing to watch, else 1 once nothing is left
    // to watch). Needs a QCoreApplication.
    static int Main(int argc, char** argv);

    // The launcher mode as the application last stored it (bits 1 and 2; anything else reads 0).
    static int GetLauncherMode();
    // The mode a stored preference value stands for.
    static int LauncherModeOf(const QVariant& value);
    static bool GetMonitorUninstall();

    // Starts the application of the remembered bundle path, detached, with QRV_LAUNCH_COMMAND set to the
    // command or removed when it is empty. NO when it could not be started.
    bool LaunchApp(const QString& command = QString());

    // The USB identities ("Vendor" and "Product" both numbers) of the description files of the bundle's
    // resources folder.
    struct UsbIdentity {
        quint32 vendor = 0;
        quint32 product = 0;
    };
    static std::vector<UsbIdentity> DescribedIdentities(const QString& resourcesPath);

    // "Trashed" for a folder inside a trash can (the freedesktop home trash or a volume's ".Trash" and
    // ".Trash-<uid>" folders), else "Moved".
    static QString CommandForNewPath(const QString& path);

    // The log line for one call: "hh:mm:ss|||file:line(function): message" (local time), the message
    // escaped, followed by a newline.
    static QByteArray FormatLogLine(const QVariantMap& record);
    // The agent's log file: "<user data folder>/Kelvaro-Launcher.Log".
    static QString LogPath();

private:
    // The device layer's calls: objects of the arrival or removal of one described identity.
    struct DummyClass {
        static void QRV_Framework_Devices_Publish(QRV_LauncherAgent& agent, int objects);
        static void QRV_Framework_Devices_Terminate(QRV_LauncherAgent& agent, int objects);
    };

    bool RememberWorkingDirectory();
    int ArmUSBWatch();
    bool ArmFolderWatch();
    void RearmFolderWatch();
    void FolderEvent();
    void FolderCallback();
    void DeviceEvent(QRV_PlatformDevices::Action action, const QRV_PlatformDeviceEntry& entry);
    void QuitWhenIdle();

    QString m_bundlePath; // the remembered working directory
    QString m_executable; // CFBundleExecutable
    std::vector<UsbIdentity> m_identities;
    std::unique_ptr<QRV_PlatformDevices::Watch> m_deviceWatch;
    int m_inotify = -1;
    QSocketNotifier* m_inotifyNotifier = nullptr;
    QTimer* m_latency = nullptr;
    QList<int> m_folderWatches;
};
