// The project's side of the interface objects.
#include "Core/QRV_Framework_Log.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/QRV_Project.h"

void QRV_Project::SetActiveInterface(const std::shared_ptr<ZQRInterface>& interface, const QString& reason) {
    QRV_Log(QRV_Log_Calls, "Active interface: %@ (%@)", interface ? interface->description() : QString(),
            reason.isNull() ? QStringLiteral("the user's choice") : reason);
    QRV_Framework_Root_Storage->setObject(QRV::wrap(interface), ZQR_ActiveInterface_Key);
}

// The main window's status texts take these up; the interface objects call them whether or not a status
// display exists yet.
void QRV_Project::UpdateConnectedInterfaces() {}

void QRV_Project::UpdateTraffic(ZQRInterface* interface) {
    Q_UNUSED(interface);
}
