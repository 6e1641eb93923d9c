// The connection and the options group of the settings panel: each a panel with its menu button that
// creates its subpanels in order (connection: mobile network, roaming, WLAN; options: application,
// security, display, update) and shows the reset button whenever its menu button is pressed. A subpanel
// whose view the window set lacks is left out and the next one is made.
//
// Main thread only.
#pragma once

#include "Sources/ZQRPanelClass.h"

#include <memory>
#include <vector>

class ZQRSettingsGroupClass : public ZQRPanelClass {
    Q_OBJECT
public:
    ~ZQRSettingsGroupClass() override;
    void GUIAction(QObject* sender) override;
    void PanelButtonPressed() override;
    // The subpanels in the order they were made.
    const std::vector<std::unique_ptr<ZQRPanelClass>>& Subpanels() const { return m_subpanels; }

protected:
    ZQRSettingsGroupClass(const QString& viewName, const QString& buttonName);
    // Makes the subpanel when the window set has its view.
    template <class T> void Add() {
        if (ZQRSettingsGroupClass::HasView(T::ViewName())) m_subpanels.push_back(std::make_unique<T>());
    }
    static bool HasView(const QString& name);

    std::vector<std::unique_ptr<ZQRPanelClass>> m_subpanels;
};

class ZQRConnectionSettingsClass : public ZQRSettingsGroupClass {
    Q_OBJECT
public:
    ZQRConnectionSettingsClass();
    static QString ViewName();
};

class ZQROptionsSettingsClass : public ZQRSettingsGroupClass {
    Q_OBJECT
public:
    ZQROptionsSettingsClass();
    static QString ViewName();
};
