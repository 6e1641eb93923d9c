/*
 * Installs updates marked silent without showing them first, and asks only before a restart.
 * IsOurUpdate picks the entries, and OpenWindow, instead of opening anything, starts the run at
 * once. RestartApplication puts up a warning whose two buttons reach DoItButton or LaterButton
 * through the Warning target; of these, only DoItButton goes on to the base class's restart.
 */
#include "SubApp/Update/QRV_Framework_Update_Silent.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "SubApp/Update/QRV_Framework_Update_GUI.h"
#include "SubApp/Update/QRV_Framework_Update_Keys.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtWidgets/QWidget>

namespace {

const QString kRestartWindow = QStringLiteral("Restart Warning Window");
const QString kRestartDoIt = QStringLiteral("Restart Warning DoIt Button");
const QString kRestartLater = QStringLiteral("Restart Warning Later Button");

} // namespace

// The node "/Updater" must exist before this call, and its "Silent" element must still be unset;
// both are asserted.
std::shared_ptr<QRV_Framework_Update_Silent> QRV_Framework_Update_Silent::Create() {
    const auto updater = QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath);
    QRV_Assert(updater && !updater->objectForKey(QRV_Framework_Update_Silent_Key).isValid());
    auto silent = std::make_shared<QRV_Framework_Update_Silent>();
    updater->setObject(QRV::fromObject(silent), QRV_Framework_Update_Silent_Key);
    return silent;
}

// An entry without "Prompt" reads as 0, which is optional, so it is left alone here.
bool QRV_Framework_Update_Silent::IsOurUpdate(const QRV_Framework_StorageRef& entry) {
    return QRV::toInt64(entry->objectForKey(QRV_Framework_Update_Prompt_Key), 0) ==
           QRV_Framework_Update_Prompt_Silent;
}

void QRV_Framework_Update_Silent::OpenWindow(bool) {
    RunUpdates(); // refused while a run is active
}

void QRV_Framework_Update_Silent::RestartApplication() {
    // Never without asking the user; without the restart warning the update waits for the next start.
    const QRV_Framework_GUIObjectsRef objects = QRV_Framework_Update_GUI::GetGUIObjects();
    auto* window = objects ? objects->object<QWidget>(kRestartWindow) : nullptr;
    if (!window) {
        QRV_Log(QRV_Log_Trace, "Silent update installed: it takes effect at the next start");
        return;
    }
    // The target is made once and kept, since the buttons are given its bare pointer and it in
    // turn holds one to this updater.
    if (!m_warning) m_warning = std::make_unique<Warning>(this);
    for (const QString& name : {kRestartDoIt, kRestartLater})
        if (QObject* button = objects->object(name)) {
            QRV_Framework_GUI_SetTarget(button, m_warning.get());
            QRV_Framework_GUI_SetAction(button, &QRV_Framework_GUIAction);
        }
    QRV_Framework_OpenOver(window);
}

void QRV_Framework_Update_Silent::Warning::GUIAction(QObject* sender) {
    const QRV_Framework_GUIObjectsRef objects = QRV_Framework_Update_GUI::GetGUIObjects();
    if (!objects || !sender) return;
    if (sender == objects->object(kRestartDoIt))
        m_silent->DoItButton(sender);
    else if (sender == objects->object(kRestartLater))
        m_silent->LaterButton(sender);
}

void QRV_Framework_Update_Silent::DoItButton(QObject* sender) {
    if (auto* button = qobject_cast<QWidget*>(sender)) button->window()->close();
    // The qualified call matters: a plain RestartApplication() would land in this class's override
    // and open the warning again instead of restarting.
    QRV_Framework_Update_Base::RestartApplication();
}

void QRV_Framework_Update_Silent::LaterButton(QObject* sender) {
    // The installed updates take effect at the next start.
    if (auto* button = qobject_cast<QWidget*>(sender)) button->window()->close();
}
