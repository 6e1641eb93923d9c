// The application's project class. The application's windows, panels and hooks join it as they are
// built; until then it is the framework's project as it stands.
#pragma once

#include "Project/QRV_Framework_Project.h"

class QRV_Project : public QRV_Framework_Project {
public:
    QRV_Project();
    ~QRV_Project() override;
};

// Registers the application's classes (the project class "QRV_Project"); main() calls it before start-up.
void QRV_Project_RegisterClasses();
