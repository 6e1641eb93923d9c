#include "Platform/Foundation/QRV_Bundle.h"

#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <mutex>

// Nothing here logs: the log itself reads the bundle (its header line names the build), so a log call
// from inside would turn around on the caller.
namespace QRV_Bundle {

namespace {

std::mutex g_mutex;
bool g_pathKnown = false;
QString g_path;
bool g_infoLoaded = false;
QVariantMap g_info;

QString derivedPath() {
    const QByteArray fromEnvironment = qgetenv("QRV_BUNDLE_PATH");
    if (!fromEnvironment.isEmpty()) return QDir::cleanPath(QDir(QString::fromLocal8Bit(fromEnvironment)).absolutePath());

    // The running executable, with links resolved by the kernel.
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (executable.isEmpty()) return QString();
    QDir dir = QFileInfo(executable).absoluteDir();
    if (dir.dirName() != QLatin1String("MacOS") || !dir.cdUp()) return QString();
    if (dir.dirName() != QLatin1String("Contents") || !dir.cdUp()) return QString();
    if (!dir.dirName().endsWith(QLatin1String(".app"))) return QString();
    return QDir::cleanPath(dir.absolutePath());
}

QString pathLocked() {
    if (!g_pathKnown) {
        g_path = derivedPath();
        g_pathKnown = true;
    }
    return g_path;
}

} // namespace

QString mainBundlePath() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return pathLocked();
}

void setMainBundlePath(const QString& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_path = path.isEmpty() ? QString() : QDir::cleanPath(QDir(path).absolutePath());
    g_pathKnown = true;
    g_infoLoaded = false;
    g_info.clear();
}

QString contentsPath() {
    const QString bundle = mainBundlePath();
    return bundle.isEmpty() ? QString() : bundle + QStringLiteral("/Contents");
}

QString resourcesPath() {
    const QString bundle = mainBundlePath();
    return bundle.isEmpty() ? QString() : bundle + QStringLiteral("/Contents/Resources");
}

QString executablePath(const QString& name) {
    const QString bundle = mainBundlePath();
    return bundle.isEmpty() ? QString() : bundle + QStringLiteral("/Contents/MacOS/") + name;
}

QVariantMap infoDictionary() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_infoLoaded) {
        const QString bundle = pathLocked();
        if (!bundle.isEmpty()) {
            const QVariant info = QRV_PropertyList::readFile(bundle + QStringLiteral("/Contents/Info.plist"));
            // A missing, unreadable or non-dictionary Info.plist reads as empty; the callers that need
            // keys from it report what is missing.
            g_info = QRV::isDictionary(info) ? info.toMap() : QVariantMap();
        }
        g_infoLoaded = true;
    }
    return g_info;
}

QVariant infoValue(const QString& key) { return infoDictionary().value(key); }

QString bundleIdentifier() {
    const QVariant value = infoValue(QStringLiteral("CFBundleIdentifier"));
    return QRV::isString(value) ? value.toString() : QString();
}

} // namespace QRV_Bundle
