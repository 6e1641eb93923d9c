// The application's project class. The application's windows, panels and hooks join it as they are
// built; until then it is the framework's project as it stands.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Project/QRV_Framework_Project.h"

#include <QtCore/QSet>

#include <memory>

class ZQRInterface;

class QRV_Project : public QRV_Framework_Project {
public:
    QRV_Project();
    ~QRV_Project() override;

    void QRV_Framework_Project_DeviceChanged() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // --- What the interface objects ask of the project (main thread) ----------------------------------
    // Makes the interface the active one: root "ZQR Active Interface". A null reason marks a choice of
    // the user.
    virtual void SetActiveInterface(const std::shared_ptr<ZQRInterface>& interface, const QString& reason);
    // One of the interface's keys changed: the main window's status follows.
    virtual void UpdateGUIState(ZQRInterface* interface);
    // The modem's connection came up (progress 12 or 13).
    virtual void UpdateConnectedInterfaces();
    // The interface's running traffic statistics changed.
    virtual void UpdateTraffic(ZQRInterface* interface);

private:
    // The simulation's stand-in for the connect button (scripts/run --connect): the current modem's
    // elements are watched and the modem is connected once, as soon as it is registered.
    QRV_Framework_Storage_SubscriptionRef m_simConnectWatch;
    QSet<QString> m_simConnected;
};

// Registers the application's classes (the project class "QRV_Project"); main() calls it before start-up.
void QRV_Project_RegisterClasses();
