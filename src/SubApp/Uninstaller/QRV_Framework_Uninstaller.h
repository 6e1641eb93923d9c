// The uninstaller: in the uninstall-only run mode (the bundle went to the Trash) it shows its window
// "Uninstaller.plist", asks how much to remove (level 0 the program, 1 also this user's data, 2 also the
// other users' data), asks for an administrator's authorization, has every class that installed something
// outside the bundle undo it, removes this user's data when asked, has the privileged service remove the
// other users' traces and the bundle, tells the project and ends the process with status 0.
//
// A refused authorization leaves the window open for another try; in the uninstall-only mode the window
// can be neither cancelled nor closed. Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <functional>

class QWidget;

class QRV_Framework_Uninstaller : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    // The uninstalling classes, in the order they run.
    static const QStringList UninstallClassNames;

    // The class-table set-up: in the uninstall-only mode shows the window and runs the event loop (its
    // return ends the process with status 1); otherwise YES.
    static bool QRV_Framework_Init();
    static void RegisterClass();
    // Makes the one uninstaller when needed and shows its window.
    static void Show(bool disableCancel);
    static QRV_Framework_Uninstaller* Instance();
    static void _Reset(); // tests

    // How the process ends after an uninstall (tests replace it); the default is exit().
    static std::function<void(int)>& ProcessExit();

    void ShowUninstall(bool disableCancel);
    void GUIAction(QObject* sender) override;
    bool windowShouldClose(QWidget* window) const;

    void PerformUninstall();
    void CloseWindows();
    bool UninstallEntries();
    bool UninstallClasses(int level);
    bool UninstallOwnUserdata();
    bool UninstallApp(bool removeUserData);

    QRV_Framework_GUIObjectsRef GetGUIObjects() const { return GUIObjects; }
    // The level of the choice (0 for anything but 0, 1, 2).
    int Level() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRV_Framework_GUIObjectsRef GUIObjects;
};
