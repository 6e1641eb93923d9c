// The note shown once to a user whose SIM belongs to the group member XOL: it sends them to the profile
// settings to choose the partner's connection profile. A sheet over the main window from
// "Requesters/QueryXOLProfile.plist", loaded on first use; one object for the process. Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

class ZQRXOLQueryWindow : public QRV_Framework_GUIOwner {
public:
    static ZQRXOLQueryWindow* Shared();

    // Opens the sheet unless it is open.
    void OpenDialog();
    void CloseDialog();
    void LoadGUI();
    void PerformOpen();
    QObject* GrabGUIControl(const QString& name);
    // OK opens the profile settings, then closes; Cancel closes.
    void GUIAction(QObject* sender) override;
    void SheetDidEnd(QWidget* sheet, int returnCode);

    bool IsOpen() const { return WasOpen; }
    const QRV_Framework_GUIObjectsRef& Objects() const { return GUIObjects; }

private:
    QRV_Framework_GUIObjectsRef GUIObjects;
    bool WasOpen = false;
};
