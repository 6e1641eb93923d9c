/*
 * Asks for a user name and a password in a modal sheet and passes them to a callback. The caller
 * sets the callback with SetInvocation and then calls OpenDialog, which builds the controls if
 * there are none yet and shows them. The buttons come back through profileKeysAction to GUIAction,
 * which takes the callback out for OK or drops it for Cancel. Both ways end in CloseDialog, which
 * empties the entries, hides the sheet and clears WasOpen, so that the kept controls can be opened
 * again.
 */
#include "Sources/LowerPanel/Profiles/ProfileKeysWindow.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Project/QRV_Framework_Project.h"
#include "Sources/Interface/NetworkNamesMapping.h"
#include "Sources/Interface/ZQROperatorCodes.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

namespace ProfileKeysPrivate {

const QString ZQR_ProfileKeys_GUI_Filename = QStringLiteral("ProfileKeys.plist");
const QString kProfileKeysSheet = QStringLiteral("Profile Keys: Sheet");
const QString kProfileKeysOK = QStringLiteral("Profile: OK Button");
const QString kProfileKeysCancel = QStringLiteral("Profile: Cancel Button");
const QString kProfileKeysUser = QStringLiteral("Profile User Name Entry");
const QString kProfileKeysPassword = QStringLiteral("Profile Password Entry");
const QString kProfileKeysTitle = QStringLiteral("Creds Title Entry");
const QString kProfileKeysXOLTitle = QStringLiteral("XOL Creds Title Entry");

// The controls take a plain function as their action, so this one leads back to the object; a
// target of another type, or none, is ignored.
void profileKeysAction(QObject* target, QObject* sender) {
    if (auto* window = qobject_cast<ProfileKeysWindow*>(target)) window->GUIAction(sender);
}

} // namespace ProfileKeysPrivate

using namespace ProfileKeysPrivate;

ProfileKeysWindow::ProfileKeysWindow() = default;

ProfileKeysWindow::~ProfileKeysWindow() {
    // The buttons have this object as their target, so a sheet still on screen is closed before
    // the object goes.
    if (GUIObjects)
        if (auto* sheet = GUIObjects->object<QWidget>(kProfileKeysSheet)) sheet->close();
}

// Serves one closing only, as OK and Cancel both empty it: set it again before each OpenDialog.
void ProfileKeysWindow::SetInvocation(Completion completion) {
    Invocation = std::move(completion);
}

void ProfileKeysWindow::OpenDialog() {
    if (WasOpen) return;
    LoadGUI();
    PerformOpen();
}

// Without a modem, or with an IMSI that is not a string, the answer is false and the ordinary
// title shows.
bool ProfileKeysWindow::IsXOLSIM() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    const QVariant imsi = modem ? modem->objectForKey(QRV_Framework_SIM_CIMI_Key) : QVariant();
    if (!QRV::isString(imsi)) return false;
    return CompareIMSI(ZQR_XOL_SIM, imsi.toString());
}

void ProfileKeysWindow::LoadGUI() {
    if (GUIObjects) return;
    GUIObjects = QRV_Framework_SkinnedGUI_Create(ZQR_ProfileKeys_GUI_Filename);
    // GUIObjects stays null after a failure, so PerformOpen does nothing and the next OpenDialog
    // tries to build again.
    if (!GUIObjects) {
        QRV_Log(QRV_Log_Error, "%@ could not be built", ZQR_ProfileKeys_GUI_Filename);
        return;
    }
    GrabGUIControl(kProfileKeysOK);
    GrabGUIControl(kProfileKeysCancel);
    if (auto* password = GUIObjects->object<QLineEdit>(kProfileKeysPassword))
        password->setEchoMode(QLineEdit::Password);
    const bool xol = IsXOLSIM();
    if (auto* title = GUIObjects->object<QWidget>(kProfileKeysTitle)) title->setVisible(!xol);
    if (auto* title = GUIObjects->object<QWidget>(kProfileKeysXOLTitle)) title->setVisible(xol);
}

QObject* ProfileKeysWindow::GrabGUIControl(const QString& name) {
    QObject* control = GUIObjects ? GUIObjects->object(name) : nullptr;
    if (!control) return nullptr;
    QRV_Framework_GUI_SetTarget(control, this);
    QRV_Framework_GUI_SetAction(control, &profileKeysAction);
    return control;
}

void ProfileKeysWindow::PerformOpen() {
    auto* sheet = GUIObjects ? GUIObjects->object<QWidget>(kProfileKeysSheet) : nullptr;
    // WasOpen is still false here, so a later request is not turned away.
    if (!sheet) return;
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    QWidget* main = project ? project->QRV_Framework_Project_Get_MainWindow() : nullptr;
    // A connect request must not end the program: without a main window the sheet stands alone.
    if (!main) QRV_Log(QRV_Log_Error, "The credentials sheet opens without a main window");
    // Set before the sheet is shown, because Qt does not apply a new modality to a window that is
    // already visible.
    sheet->setWindowModality(Qt::ApplicationModal);
    QRV_Framework_OpenOver(sheet, main);
    if (auto* user = GUIObjects->object<QWidget>(kProfileKeysUser)) user->setFocus();
    WasOpen = true;
}

void ProfileKeysWindow::GUIAction(QObject* sender) {
    if (!GUIObjects || !sender) return;
    if (sender == GUIObjects->object(kProfileKeysOK)) {
        auto* user = GUIObjects->object<QLineEdit>(kProfileKeysUser);
        auto* password = GUIObjects->object<QLineEdit>(kProfileKeysPassword);
        // Both texts are copied now, as CloseDialog empties the entries. A missing entry gives a
        // null string.
        const QString userText = user ? user->text() : QString();
        const QString passwordText = password ? password->text() : QString();
        // The completion may open the sheet again with a new one.
        const Completion completion = std::exchange(Invocation, Completion());
        // Closing comes before the callback: WasOpen is then false, so the callback can call
        // OpenDialog. The other way round, this call would close the sheet it had just reopened.
        CloseDialog();
        if (completion) completion(userText, passwordText);
    } else if (sender == GUIObjects->object(kProfileKeysCancel)) {
        // Dropping the callback also frees whatever it captured.
        Invocation = Completion();
        CloseDialog();
    }
}

void ProfileKeysWindow::CloseDialog() {
    QRV_Log(QRV_Log_Calls, "%@", QStringLiteral("CloseDialog"));
    for (const QString& name : {kProfileKeysUser, kProfileKeysPassword})
        if (auto* entry = GUIObjects ? GUIObjects->object<QLineEdit>(name) : nullptr) entry->clear();
    // The 2 reaches only the log line of SheetDidEnd; it does not tell OK from Cancel.
    SheetDidEnd(GUIObjects ? GUIObjects->object<QWidget>(kProfileKeysSheet) : nullptr, 2);
    WasOpen = false;
}

void ProfileKeysWindow::SheetDidEnd(QWidget* sheet, int returnCode) {
    QRV_Log(QRV_Log_Calls, "%d", qint64(returnCode));
    if (sheet) sheet->hide();
}
