// The main bundle: its path ("<...>/Ambrel.app"), its Info.plist and its resource folder. The path is
// taken from QRV_BUNDLE_PATH when set, else from the executable's place in "X.app/Contents/MacOS".
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace QRV_Bundle {

QString mainBundlePath();
void setMainBundlePath(const QString& path);      // tests and tools
QString contentsPath();                           // <bundle>/Contents
QString resourcesPath();                          // <bundle>/Contents/Resources
QString executablePath(const QString& name);      // <bundle>/Contents/MacOS/<name>
QVariantMap infoDictionary();                     // Info.plist, empty when unreadable
QVariant infoValue(const QString& key);
QString bundleIdentifier();                       // CFBundleIdentifier, empty when missing

} // namespace QRV_Bundle
