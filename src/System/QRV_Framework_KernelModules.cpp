/*
 * Tells whether a kernel module is loaded or installed from the file system alone. Names are
 * checked first and then brought to the underscore spelling, as are the names taken from index
 * files, so both sides of a comparison have one form. The installed check goes from the running
 * kernel's release to its index folder and reads the files there line by line.
 */
#include "System/QRV_Framework_KernelModules.h"

#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/utsname.h>

namespace {

// Compressed modules keep ".ko" before their compression suffix.
const char* const kModuleSuffixes[] = {".ko", ".ko.xz", ".ko.zst", ".ko.gz"};

// Cuts a path to its module name: "kernel/net/a-b.ko.xz" gives "a-b.ko.xz", then "a-b", then
// "a_b". A file without a known suffix gives an empty string, which matches nothing because
// IsListedIn refuses empty names beforehand.
QString moduleNameOfPath(QByteArrayView path) {
    const qsizetype slash = path.lastIndexOf('/');
    QByteArrayView file = slash >= 0 ? path.sliced(slash + 1) : path;
    for (const char* suffix : kModuleSuffixes) {
        if (file.endsWith(suffix)) {
            file.chop(qsizetype(qstrlen(suffix)));
            return QRV_Framework_KernelModules::CanonicalName(QString::fromLatin1(file));
        }
    }
    return QString();
}

bool listedIn(const QString& path, const QString& canonical, bool depFormat) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        // The modules this one depends on follow the colon; uncut, the last slash could be one of
        // theirs.
        if (depFormat) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0) continue;
            line.truncate(colon);
        }
        // readLine keeps the line feed, which would hide the suffix from endsWith if it were not
        // trimmed.
        if (moduleNameOfPath(QByteArrayView(line).trimmed()) == canonical) return true;
    }
    return false;
}

} // namespace

bool QRV_Framework_KernelModules::IsValidName(const QString& name) {
    if (name.isEmpty() || name.size() > 55) return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                        u == '-';
        if (!ok) return false;
    }
    // A leading "-" would read as an option to modprobe.
    return name.front() != QLatin1Char('-');
}

QString QRV_Framework_KernelModules::CanonicalName(const QString& name) {
    QString canonical = name;
    canonical.replace(QLatin1Char('-'), QLatin1Char('_'));
    return canonical;
}

QString QRV_Framework_KernelModules::KernelRelease() {
    struct utsname names {};
    if (uname(&names) != 0) return QString();
    return QString::fromLocal8Bit(names.release);
}

QString QRV_Framework_KernelModules::LoadedPath(const QString& name) {
    return QRV_SystemPath(QStringLiteral("/sys/module/") + CanonicalName(name));
}

bool QRV_Framework_KernelModules::IsLoaded(const QString& name) {
    // LoadedPath does not check the name, so the check comes first.
    return IsValidName(name) && QFileInfo(LoadedPath(name)).isDir();
}

bool QRV_Framework_KernelModules::IsInstalled(const QString& name) {
    const QString release = KernelRelease();
    // The release must stay a single folder name within the path.
    if (release.isEmpty() || release.contains(QLatin1Char('/'))) return false;
    return IsListedIn(QRV_SystemPath(QStringLiteral("/lib/modules/") + release), name);
}

bool QRV_Framework_KernelModules::IsListedIn(const QString& moduleIndexFolder, const QString& name) {
    if (!IsValidName(name)) return false;
    const QString canonical = CanonicalName(name);
    const QDir folder(moduleIndexFolder);
    return listedIn(folder.filePath(QStringLiteral("modules.dep")), canonical, true) ||
           listedIn(folder.filePath(QStringLiteral("modules.builtin")), canonical, false);
}
