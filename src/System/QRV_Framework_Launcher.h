// Launcher control: the application's side of the per-user launcher agent, which starts the application
// when a supported modem arrives, at login, and when the bundle is moved or put in the Trash. Class
// operations only: the user's launcher mode, the agent description (written, loaded, unloaded and removed
// through Platform/Agents), re-registering after a move, and removing it all on uninstall.
//
// Launcher mode bits: 1 "Device", 2 "Login", 128 "Uninstall". The preference "QRV Launcher Mode" holds
// bits 1 and 2; 128 is never stored and is part of the mode whenever the information dictionary's
// "QRV Uninstaller Launcher" is true.
#pragma once

#include <QtCore/QString>

class QRV_Framework_Launcher {
public:
    enum : int {
        Mode_Device = 1,
        Mode_Login = 2,
        Mode_Uninstall = 128,
    };

    // The launchd information, made at first use and kept for the life of the process.
    struct LaunchdInfo {
        QString Path;               // the description's path for the current user
        QString Label;              // the bundle identifier
        QString Program;            // "%@/Contents/MacOS/%@ Launcher" (bundle path, display name)
        QString WorkingDirectory;   // the bundle path
    };

    // The description path for that home folder (empty: the current user's).
    static QString GetLaunchdPlist(const QString& home = QString());
    static const LaunchdInfo& GetLaunchdInfo();

    // Writes the description. NO when it could not be written (the previous one, or none, stays).
    static bool CreateLaunchdItem();
    // Starts the agent now. NO when it could not be started (logged).
    static bool LaunchLaunchdItem();
    // Stops the agent ("unload" by the description, then "remove" by the label). NO when it still runs.
    static bool StopLaunchdItem();
    // Deletes the description. NO when a description stays.
    static bool RemoveLaunchdItem();

    static bool GetMonitorUninstall();
    // The stored mode (with the bundle's default); 0 when it has a bit other than 1 and 2.
    static int CurrentMode();
    static bool HasPList();
    static int RealCurrentMode();
    // "Device", "Login" and "Uninstall" of the set bits joined by "/", or "None".
    static QString StringForMode(int mode);

    // Applies the mode; answers whether every step (writing, loading or unloading, removing) succeeded.
    static bool PerformSetMode(int mode);
    // The settings' change of bits 1 and 2 (128 is added when uninstall monitoring is on); nothing when the
    // result is the mode in force. Answers whether the mode is in force afterwards.
    static bool SetMode(int mode);
    // After the bundle moved: takes the agent down and sets it up again from the new place.
    static void Move();
    // The uninstall operation: stops the agent and deletes its description; answers whether both are gone.
    static bool Uninstall(int level);
    // The class-table set-up: reconciles the preference, the description and the agent. Answers YES.
    static bool QRV_Framework_Init();
    // Forgets the user's mode, so that the bundle's default applies, and brings the agent in line with it.
    static void Reset();

    // Tests that change bundles within one process.
    static void _ForgetLaunchdInfo();

private:
    static void Reconcile();
};

// Registers QRV_Framework_Launcher with the class registry (called by QRV_Framework_RegisterClasses).
void QRV_Framework_Launcher_RegisterClasses();
