/*
 * Shows a sheet built from a resource file and handles its two buttons. OpenDialog loads the
 * objects, then PerformOpen shows the sheet and marks it open; a button press returns through
 * GUIAction, which identifies the sender by its named object and ends in CloseDialog. The loaded
 * objects are kept after closing, so a later opening reuses them.
 */
#include "Sources/Interface/ZQRXOLQueryWindow.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "Project/QRV_Framework_Project.h"
#include "Sources/ZQRPanelClass.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtWidgets/QWidget>

namespace {

const QString kXOLFile = QStringLiteral("Requesters/QueryXOLProfile.plist");
const QString kXOLSheet = QStringLiteral("XOL Profile Selection:Sheet");
const QString kXOLOk = QStringLiteral("XOL Alert: Ok Button");
const QString kXOLCancel = QStringLiteral("XOL Alert: Cancel Button");

} // namespace

ZQRXOLQueryWindow* ZQRXOLQueryWindow::Shared() {
    // Created on the first call and never deleted, so static teardown does not destroy its widgets
    // after the application object has gone.
    static ZQRXOLQueryWindow* window = new ZQRXOLQueryWindow;
    return window;
}

void ZQRXOLQueryWindow::OpenDialog() {
    if (WasOpen) return;
    LoadGUI();
    PerformOpen();
}

void ZQRXOLQueryWindow::LoadGUI() {
    // After a failed load GUIObjects stays null, so the next OpenDialog tries the file again.
    if (GUIObjects) return;
    GUIObjects = QRV_Framework_SkinnedGUI_Create(kXOLFile);
    if (!GUIObjects) return;
    GrabGUIControl(kXOLOk);
    GrabGUIControl(kXOLCancel);
}

QObject* ZQRXOLQueryWindow::GrabGUIControl(const QString& name) {
    QObject* control = GUIObjects ? GUIObjects->object(name) : nullptr;
    // A control the file lacks is skipped and simply gets no action.
    if (!control) return nullptr;
    QRV_Framework_GUI_SetTarget(control, this);
    QRV_Framework_GUI_SetAction(control, &QRV_Framework_GUIAction);
    return control;
}

void ZQRXOLQueryWindow::PerformOpen() {
    auto* sheet = GUIObjects ? GUIObjects->object<QWidget>(kXOLSheet) : nullptr;
    // Returning before WasOpen is set leaves OpenDialog free to try again when no sheet was found.
    if (!sheet) return;
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    QWidget* main = project ? project->QRV_Framework_Project_Get_MainWindow() : nullptr;
    // The SIM decides when this opens: without a main window (its file could not be built) the note
    // stands alone rather than ending the program.
    if (main) sheet->setWindowModality(Qt::WindowModal);
    QRV_Framework_OpenOver(sheet, main);
    WasOpen = true;
}

void ZQRXOLQueryWindow::GUIAction(QObject* sender) {
    if (!GUIObjects || !sender) return;
    if (sender == GUIObjects->object(kXOLOk)) {
        // The outer panel is activated before its subpanel; a panel that is not found is skipped,
        // and the sheet closes regardless.
        for (const char* view : {"Settings Panel", "Settings Profile Subpanel"})
            if (ZQRPanelClass* panel = ZQRPanelClass::Panel(QString::fromLatin1(view))) panel->MakeActive();
        CloseDialog();
    } else if (sender == GUIObjects->object(kXOLCancel)) {
        CloseDialog();
    }
}

void ZQRXOLQueryWindow::CloseDialog() {
    // The code 2 is passed for OK and Cancel alike and is only logged.
    SheetDidEnd(GUIObjects ? GUIObjects->object<QWidget>(kXOLSheet) : nullptr, 2);
    WasOpen = false;
}

void ZQRXOLQueryWindow::SheetDidEnd(QWidget* sheet, int returnCode) {
    QRV_Log(QRV_Log_Calls, "%d", qint64(returnCode));
    if (sheet) sheet->hide();
}
