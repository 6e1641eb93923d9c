#include "SubApp/Update/QRV_Framework_Update_Silent.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "SubApp/Update/QRV_Framework_Update_Keys.h"

std::shared_ptr<QRV_Framework_Update_Silent> QRV_Framework_Update_Silent::Create() {
    const auto updater = QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath);
    QRV_Assert(updater && !updater->objectForKey(QRV_Framework_Update_Silent_Key).isValid());
    auto silent = std::make_shared<QRV_Framework_Update_Silent>();
    updater->setObject(QRV::fromObject(silent), QRV_Framework_Update_Silent_Key);
    return silent;
}

bool QRV_Framework_Update_Silent::IsOurUpdate(const QRV_Framework_StorageRef& entry) {
    return QRV::toInt64(entry->objectForKey(QRV_Framework_Update_Prompt_Key), 0) ==
           QRV_Framework_Update_Prompt_Silent;
}

void QRV_Framework_Update_Silent::OpenWindow(bool) {
    RunUpdates(); // refused while a run is active
}

void QRV_Framework_Update_Silent::RestartApplication() {
    // Never without asking the user; without the restart warning the update waits for the next start.
    QRV_Log(QRV_Log_Trace, "Silent update installed: it takes effect at the next start");
}
