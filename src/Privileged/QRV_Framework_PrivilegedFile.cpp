/*
 * Builds paths in the bundle's privileged file folder and answers a null text for names such as
 * "a/b" that could lead out of it.
 */
#include "Privileged/QRV_Framework_PrivilegedFile.h"

#include "Platform/Foundation/QRV_Bundle.h"

QString QRV_Framework_PrivilegedFile_GetPath(const QString& name) {
    const QString folder = QRV_Bundle::resourcesPath() + QStringLiteral("/QRV");
    if (name.isNull()) return folder;
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return QString();
    return folder + QLatin1Char('/') + name;
}
