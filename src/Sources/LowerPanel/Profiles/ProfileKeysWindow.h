// The credentials sheet of the profile editor ("ProfileKeys.plist"): a user name and a password for a
// profile that asks for them before its first use, or for a green SIM's DSL access. It is built on first
// use and opened document-modal over the main window; OK hands both texts (either may be empty) to the
// completion the editor gave with this opening, Cancel drops it. The password entry is masked, and the
// texts are emptied whenever the sheet closes, so that a typed password stays nowhere but where the
// completion put it.
//
// Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

class QWidget;

class ProfileKeysWindow : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const QString& user, const QString& password)>;

    ProfileKeysWindow();
    ~ProfileKeysWindow() override;

    void SetInvocation(Completion completion);
    // Builds the sheet on first use and opens it; nothing while it is open.
    void OpenDialog();
    bool IsOpen() const { return WasOpen; }
    // Whether the SIM in the current modem belongs to the partner network (the sheet's other title).
    static bool IsXOLSIM();

    void GUIAction(QObject* sender);
    void CloseDialog();
    void SheetDidEnd(QWidget* sheet, int returnCode);

    QRV_Framework_GUIObjectsRef GetGUIObjects() const { return GUIObjects; }

private:
    void LoadGUI();
    void PerformOpen();
    QObject* GrabGUIControl(const QString& name);

    QRV_Framework_GUIObjectsRef GUIObjects;
    bool WasOpen = false;
    Completion Invocation;
};
