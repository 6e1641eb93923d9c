/*
 * Runs the uninstall from the window to the end of the process. In the uninstall-only run mode
 * QRV_Framework_Init shows the window and spins the event loop; the Ok button leads through
 * GUIAction and the authorization to PerformUninstall, which runs the removal steps in a fixed
 * order and merges their answers into one result. That result reaches the log and the project, not
 * the exit status. The single instance and its GUI objects are made on first use and shared by
 * later calls to Show.
 */
#include "SubApp/Uninstaller/QRV_Framework_Uninstaller.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Files.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Users.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Privileged/QRV_Framework_PrivilegedFile.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"
#include "Project/QRV_Framework_Project.h"
#include "SubApp/Uninstaller/QRV_Framework_Module_InstallTracker.h"

#include <QtCore/QEvent>
#include <QtCore/QThread>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QWidget>

#include <cstdlib>

#include <unistd.h>

namespace {

const QString kWindow = QStringLiteral("Uninstall Window");
const QString kOkButton = QStringLiteral("Uninstall Ok Button");
const QString kCancelButton = QStringLiteral("Uninstall Cancel Button");
const QString kLevelChoice = QStringLiteral("Uninstall user data dropdown");
const QString kGUIFile = QStringLiteral("Uninstaller.plist");

QRV_Framework_Uninstaller*& uninstallerInstance() {
    static QRV_Framework_Uninstaller* uninstaller = nullptr;
    return uninstaller;
}

// Also false while no application object exists, so the asserts built on it fail before
// QApplication is made.
bool onMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

const QStringList QRV_Framework_Uninstaller::UninstallClassNames{
    QStringLiteral("QRV_Framework_Module_ModemConnect"), QStringLiteral("QRV_Framework_Launcher"),
    QStringLiteral("QRV_Framework_PIN_Save"), QStringLiteral("QRV_Project")};

// Returned by reference so that a caller can put another function in its place. The default,
// std::exit, does not unwind the stack: locals of the callers, such as the authorization in
// GUIAction, are not destroyed by it.
std::function<void(int)>& QRV_Framework_Uninstaller::ProcessExit() {
    static std::function<void(int)> exitProcess = [](int status) { std::exit(status); };
    return exitProcess;
}

bool QRV_Framework_Uninstaller::QRV_Framework_Init() {
    if (QRV_Framework_Application_RunMode != QRV_Framework_RunMode_UninstallOnly) return true;
    Show(true);
    QApplication::exec();
    // The loop ends only when the uninstall did not (the process ends there).
    ProcessExit()(1);
    // Reached only when ProcessExit was replaced by a function that returns.
    return false;
}

void QRV_Framework_Uninstaller::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Uninstaller");
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_Uninstaller::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

void QRV_Framework_Uninstaller::Show(bool disableCancel) {
    QRV_Assert(onMainThread());
    if (!uninstallerInstance()) uninstallerInstance() = new QRV_Framework_Uninstaller();
    uninstallerInstance()->ShowUninstall(disableCancel);
}

QRV_Framework_Uninstaller* QRV_Framework_Uninstaller::Instance() {
    return uninstallerInstance();
}

void QRV_Framework_Uninstaller::_Reset() {
    delete uninstallerInstance();
    uninstallerInstance() = nullptr;
}

void QRV_Framework_Uninstaller::ShowUninstall(bool disableCancel) {
    QRV_Assert(onMainThread());
    // Built once and kept. When the creation fails GUIObjects stays empty, so the next call tries
    // again.
    if (!GUIObjects) {
        GUIObjects = QRV_Framework_SkinnedGUI_Create(kGUIFile);
        if (!GUIObjects) return;
        QRV_Framework_SkinnedGUI_SetTargets(GUIObjects, this, &QRV_Framework_GUIAction);
    }
    auto* window = GUIObjects->object<QWidget>(kWindow);
    if (!window) return;
    if (auto* cancel = GUIObjects->object<QWidget>(kCancelButton)) cancel->setEnabled(!disableCancel);
    window->removeEventFilter(this);
    window->installEventFilter(this);
    // Back to level 0 only for a hidden window: a call while it is open keeps the level already
    // picked.
    if (!window->isVisible())
        if (auto* choice = GUIObjects->object<QComboBox>(kLevelChoice)) choice->setCurrentIndex(0);
    window->show();
    window->raise();
}

// The combo box index is the level itself. A missing combo box, an index of -1 (Qt's answer for no
// selection) and an index above 2 all fall back to 0, the level that removes least.
int QRV_Framework_Uninstaller::Level() const {
    auto* choice = GUIObjects ? GUIObjects->object<QComboBox>(kLevelChoice) : nullptr;
    const int index = choice ? choice->currentIndex() : 0;
    return index == 1 || index == 2 ? index : 0;
}

void QRV_Framework_Uninstaller::GUIAction(QObject* sender) {
    QRV_Log(QRV_Log_GUI, "%@", sender ? sender->objectName() : QString());
    if (!GUIObjects || !sender) return;
    if (sender == GUIObjects->object(kCancelButton)) {
        // close() sends a close event, so this passes through eventFilter and windowShouldClose
        // like the window's own close button.
        if (auto* window = GUIObjects->object<QWidget>(kWindow)) window->close();
    } else if (sender == GUIObjects->object(kOkButton)) {
        // Kept in a local so that it stays in scope through all of PerformUninstall.
        const auto authorization = QRV_Framework_Authorize();
        // Refused: the window stays for another try.
        if (!authorization) return;
        PerformUninstall();
    }
}

bool QRV_Framework_Uninstaller::windowShouldClose(QWidget* window) const {
    return !(GUIObjects && window == GUIObjects->object(kWindow) &&
             QRV_Framework_Application_RunMode == QRV_Framework_RunMode_UninstallOnly);
}

// Ignoring the event and answering true stops it before the window's own handler, which leaves the
// window open. Other events pass on untouched.
bool QRV_Framework_Uninstaller::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && !windowShouldClose(qobject_cast<QWidget*>(watched))) {
        event->ignore();
        return true;
    }
    return false;
}

void QRV_Framework_Uninstaller::PerformUninstall() {
    QRV_Assert(onMainThread());
    const int level = Level();
    CloseWindows();
    // Every step runs, also after one failed.
    bool result = UninstallEntries();
    // The call stands first in the test, so an earlier failure cannot short-circuit it, as "result
    // && ..." would. With a failed group at level 1, the classes, this user's data and the
    // application are still handled and result ends false.
    if (!UninstallClasses(level)) result = false;
    if (level != 0 && !UninstallOwnUserdata()) result = false;
    if (!UninstallApp(level == 2)) result = false;
    if (const auto project = QRV_Framework_Project::CurrentProject();
        project && project->RespondsTo(QRV_Framework_ProjectHook::Uninstall_Completed))
        project->QRV_Framework_Uninstall_Completed(result);
    QRV_Log(QRV_Log_Milestone, "Uninstalled (level %d): %s", level, result ? "YES" : "NO");
    // Status 0 also when result is false; the outcome was handed to the project and the log just
    // above.
    ProcessExit()(0);
}

// hide() sends no close event, so the veto in eventFilter cannot keep the uninstall window on the
// screen.
void QRV_Framework_Uninstaller::CloseWindows() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) window->hide();
}

// Hands each recorded group to the class named after it: group "Tools" goes to
// QRV_Framework_Uninstall_Group_Tools, which receives the map of that group's entries. No readable
// record means nothing to undo and counts as success. A group without a registered class is
// skipped and does not lower the result.
bool QRV_Framework_Uninstaller::UninstallEntries() {
    const QVariant record = QRV_PropertyList::readFile(
        QRV_Framework_PrivilegedFile_GetPath(QRV_Framework_InstallTracker_FileName));
    if (!QRV::isDictionary(record)) return true;
    bool result = true;
    const QVariantMap groups = record.toMap();
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        QRV_Log(QRV_Log_Trace, "%@", group.key());
        const QRV_Framework_ClassRef cls = QRV_Framework_ClassRegistry::Find(
            QStringLiteral("QRV_Framework_Uninstall_Group_%1").arg(group.key()));
        if (!cls) continue;
        QRV_Assert(cls->answers(QStringLiteral("QRV_Framework_Uninstall_Group_Uninstall:")));
        if (!cls->perform(QStringLiteral("QRV_Framework_Uninstall_Group_Uninstall:"), {group.value()})
                 .toBool())
            result = false;
    }
    return result;
}

bool QRV_Framework_Uninstaller::UninstallClasses(int level) {
    bool result = true;
    for (const QString& name : UninstallClassNames) {
        const QRV_Framework_ClassRef cls = QRV_Framework_ClassRegistry::Find(name);
        if (!cls) continue;
        // A registered class in the list has to answer this selector; one that is not registered
        // was skipped above without counting as a failure.
        QRV_AssertObject(cls->answers(QStringLiteral("Uninstall:")), name);
        if (!cls->perform(QStringLiteral("Uninstall:"), {level}).toBool()) {
            QRV_Log(QRV_Log_Error, "%@ failed to uninstall", name);
            result = false;
        }
    }
    return result;
}

bool QRV_Framework_Uninstaller::UninstallOwnUserdata() {
    QRV_Framework_Storage::UninstallPreferences();
    const QString folder = QRV_Framework_MakeUserFilePath();
    // No folder path means nothing to remove and counts as success. Only the folder decides the
    // answer; removing the preferences does not enter into it.
    return folder.isEmpty() || QRV_Framework_RemoveDirectory(folder);
}

bool QRV_Framework_Uninstaller::UninstallApp(bool removeUserData) {
    const QVariant reply = QRV_Framework_Privileged_Execute(
        {{QStringLiteral("Command"), QStringLiteral("Uninstall Application")},
         {QStringLiteral("User"), qint64(getuid())},
         {QStringLiteral("Remove user data"), removeUserData}});
    QRV_Assert(QRV::isDictionary(reply));
    // A reply without "Failed" is a success: the invalid value reads as the default false and the
    // method answers true. When present it must be a number, so 1 makes the method answer false.
    const QVariant failed = reply.toMap().value(QStringLiteral("Failed"));
    QRV_Assert(!failed.isValid() || QRV::isNumber(failed));
    return !QRV::toBool(failed, false);
}
