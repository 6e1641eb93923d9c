#include "Sources/QRV_Project.h"

QRV_Project::QRV_Project() = default;
QRV_Project::~QRV_Project() = default;

void QRV_Project_RegisterClasses() {
    QRV_Framework_ClassRegistry::Register(QRV_Framework_Project::ProjectClass<QRV_Project>(QStringLiteral("QRV_Project")));
}
