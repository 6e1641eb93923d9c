/*
 * Joins the strings only; the folder and file are neither created nor checked.
 */
#include "Privileged/QRV_Framework_Update_GetPath.h"

#include "Platform/Foundation/QRV_Bundle.h"

QString QRV_Framework_Update_GetPath(const QString& name) {
    return QRV_Bundle::mainBundlePath() + QStringLiteral("/Contents/Updates/") + name;
}
