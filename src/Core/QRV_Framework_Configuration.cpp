/*
 * Answers where the program's files lie and which options apply to it. Paths are derived from the
 * bundle location or from the home folder plus the bundle identifier, and the per-user folder is
 * created on demand. Options come first from the bundle's own "QRV Options" dictionary and then
 * from the user's preferences. The bundle paths, the resource branch and the build time text are
 * computed once and kept for the life of the process.
 */
#include "Core/QRV_Framework_Configuration.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Storage.h"
#include "Debugging/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimeZone>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
// A non-empty HOME wins over the account database, and a null string comes back when neither gives
// a folder.
QString homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return QString::fromLocal8Bit(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return QString::fromLocal8Bit(entry->pw_dir);
    return QString();
}

// The preference of a key as the user (or the bundle's defaults) set it: through "/User Defaults" once
// the storage tree exists (after the preferences are uninstalled they read as absent), else straight from
// the user defaults that back it.
QVariant preference(const QString& key) {
    if (QRV_Framework_Root_Storage) {
        const QRV_Framework_StorageRef preferences = QRV_Framework_Preferences;
        // Once the tree exists there is no fallback to the user defaults: a missing preferences
        // node makes every key read as absent.
        return preferences ? preferences->objectForKey(key) : QVariant();
    }
    return QRV_UserDefaults::standard().objectForKey(key);
}
} // namespace

QString QRV_Framework_Application_Root() {
    static const QString root = QRV_Bundle::mainBundlePath();
    return root;
}

QString QRV_Framework_Application_Resources() {
    static const QString resources = QRV_Framework_Application_Root() + QStringLiteral("/Contents/Resources");
    return resources;
}

QString QRV_Framework_MakeUserFilePath(const QString& folder) {
    const QString identifier = QRV_Framework_ApplicationInfo.BundleIdentifier;
    // The identifier comes from the bundle itself; a short one is a fault of the bundle.
    QRV_AssertObject(identifier.size() > 5, identifier);

    // Only a null folder stands for the home folder. An empty but non-null one is refused below as
    // not absolute.
    QString base = folder.isNull() ? homeFolder() : folder;
    // Any real home folder will do ("/root" included): what matters is that the path is absolute.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        QRV_Log(QRV_Log_Error, "No usable home folder: \"%@\"", base);
        return QString();
    }
    base = QDir::cleanPath(base);
    // Without this the root folder would give "//.identifier"; cleared, it gives "/.identifier".
    // Other paths have already lost any trailing slash in cleanPath, so "/home/u/" becomes
    // "/home/u/.identifier".
    if (base == QLatin1String("/")) base.clear();
    return base + QStringLiteral("/.") + identifier;
}

QString QRV_Framework_UserFilePath(const QString& name) {
    const QString folder = QRV_Framework_MakeUserFilePath();
    if (folder.isNull()) return QString();
    const QByteArray native = QFile::encodeName(folder);
    // Creating first and examining the error afterwards leaves no gap between a check and the
    // creation. Only the last folder is made, so the home folder itself has to exist.
    if (mkdir(native.constData(), 0700) != 0) {
        // Saved at once, because the stat call below may overwrite errno.
        const int error = errno;
        struct stat info;
        // An existing folder is the normal case after the first run. stat follows symbolic links,
        // so a link to a folder is accepted too.
        if (error != EEXIST || stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            QRV_Log(QRV_Log_Error, "Unable to create \"%s\": %s", native.constData(),
                    std::strerror(error == EEXIST ? ENOTDIR : error));
            return QString();
        }
        // The folder holds messages, contacts and subscriber identities: one made wider (by an earlier
        // version, or by hand) is narrowed to its owner.
        if ((info.st_mode & 077) && info.st_uid == geteuid()) {
            // Mode 0755 has 055 left under the mask 077 and is narrowed; 0700 leaves 0 and is not
            // touched. A failed chmod is only logged, and the path is still returned.
            if (chmod(native.constData(), 0700) == 0)
                QRV_Log(QRV_Log_Trace, "\"%s\" narrowed from %03o to 700", native.constData(),
                        unsigned(info.st_mode & 0777));
            else
                QRV_Log(QRV_Log_Error, "Unable to narrow \"%s\" to 700: %s", native.constData(),
                        std::strerror(errno));
        }
    }
    // A null name asks for the folder itself. A name is only appended: the file is neither created
    // nor checked.
    if (name.isNull()) return folder;
    return folder + u'/' + name;
}

QVariant QRV_Framework_Option_Get(const QString& key) {
    const QVariant options = QRV_Bundle::infoValue(QStringLiteral("QRV Options"));
    if (QRV::isDictionary(options)) {
        const QVariantMap map = options.toMap();
        const auto it = map.constFind(key);
        // A key present in the bundle wins whatever the type of its value, so callers have to
        // check the type themselves.
        if (it != map.constEnd()) return *it;
    }
    return preference(key);
}

bool QRV_Framework_Option_GetBool(const QString& key, bool defaultValue) {
    const QVariant options = QRV_Bundle::infoValue(QStringLiteral("QRV Options"));
    if (QRV::isDictionary(options) && options.toMap().contains(key)) {
        const QVariant value = options.toMap().value(key);
        // A wrong type in the bundle is a mistake in the program's own packaging and therefore
        // fatal. The same mistake in a user preference is outside input, so below it is logged and
        // the default applies.
        QRV_AssertObject(QRV::isNumber(value), key);
        return QRV::toBool(value);
    }
    const QVariant value = preference(key);
    if (QRV::isAbsent(value)) return defaultValue;
    if (!QRV::isNumber(value)) {
        QRV_Log(QRV_Log_Error, "Preference %@ is not a number (%@): ignored", key, value);
        return defaultValue;
    }
    return QRV::toBool(value);
}

bool QRV_Framework_IsDebugBuild() {
    const QVariant flag = QRV_Bundle::infoValue(QStringLiteral("QRV Debug Build"));
    // The flag can only switch the answer on: when it is false, missing or not a number, the build
    // ID still decides.
    if (QRV::isNumber(flag) && QRV::toBool(flag)) return true;
    return QRV_Framework_ApplicationInfo.BuildID.startsWith(QLatin1String("DEBUG"));
}

QString QRV_Framework_GetResourceBranch() {
    // Read once, on the first call, so a later change of the preference has no effect until the
    // program is started again.
    static const QString branch = [] {
        const QVariant value = preference(QStringLiteral("QRV Resource Branch"));
        if (QRV::isAbsent(value)) return QString();
        if (!QRV::isString(value)) {
            QRV_Log(QRV_Log_Error, "Preference QRV Resource Branch is not text (%@): ignored", value);
            return QString();
        }
        return value.toString();
    }();
    return branch;
}

QString QRV_Framework_ResourceBranchNameFor(const QString& branch, const QString& path) {
    if (branch.isEmpty()) return path;
    const QFileInfo file(path);
    const QString last = file.fileName();
    // A path that ends in a slash has no file name to put the branch in front of.
    if (last.isEmpty()) return path;
    // With branch "Beta", "/a/logo.png" becomes "/a/[Beta] logo.png". Passing both texts to one
    // arg() call fills the places in a single pass, so a "%2" inside the branch name stays plain
    // text.
    const QString name = QStringLiteral("[%1] %2").arg(branch, last);
    const QString candidate = file.path() + u'/' + name;
    QRV_Log(QRV_Log_Trace, "%@ -> %@", name, candidate);
    // The branch variant is optional for each file: where it does not exist, the ordinary path is
    // returned, itself unchecked.
    const QString answer = QFileInfo::exists(candidate) ? candidate : path;
    QRV_Log(QRV_Log_Trace, "%@ -> %@", path, answer);
    return answer;
}

QString QRV_Framework_ResourceBranchName(const QString& path) {
    return QRV_Framework_ResourceBranchNameFor(QRV_Framework_GetResourceBranch(), path);
}

QString QRV_Framework_BuildTimeText(const QDateTime& time) {
    // Converting to UTC first makes the text independent of the machine's time zone: 14:07:09 at
    // two hours ahead of UTC ends in ".120709".
    return time.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyMMdd.HHmmss"));
}

QString QRV_Framework_BuildTime_Compat() {
    static const QString text = QRV_Framework_BuildTimeText(QRV_Framework_ApplicationInfo.BuildTime);
    return text;
}
