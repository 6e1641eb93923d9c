// The panels' help button: "Lower Panel Help Button" opens the general help page of the application.
#pragma once

#include "Widgets/QRV_Framework_GUIHelpers.h"

class ZQRPanelHelpClass : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    // Routes "Lower Panel Help Button" of the main window set to itself.
    ZQRPanelHelpClass();
    ~ZQRPanelHelpClass() override;
    void GUIAction(QObject* sender) override;
    void ShowHelp();
};
