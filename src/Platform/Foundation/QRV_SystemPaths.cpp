#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QByteArray>

#include <cstdlib>

QString QRV_SystemPath(const QString& absolutePath) {
    // Read each time: tests change the variable between cases, and the cost is one getenv.
    const char* root = std::getenv("QRV_PLATFORM_ROOT");
    if (!root || !*root) return absolutePath;
    QString prefix = QString::fromLocal8Bit(root);
    while (prefix.endsWith(QLatin1Char('/'))) prefix.chop(1);
    if (!absolutePath.startsWith(QLatin1Char('/'))) return prefix + QLatin1Char('/') + absolutePath;
    return prefix + absolutePath;
}

bool QRV_PlatformIsSim() {
    const char* p = std::getenv("QRV_PLATFORM");
    return p && QByteArray(p) == "sim";
}

QString QRV_SimScenarioPath() {
    const char* s = std::getenv("QRV_SIM_SCENARIO");
    return s ? QString::fromLocal8Bit(s) : QString();
}
