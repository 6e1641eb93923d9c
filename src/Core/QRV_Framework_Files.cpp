/*
 * Checks file names, removes and lists folders through POSIX calls, and saves property lists.
 * Removal recurses through open folder descriptors, while listing builds full paths. Writing first
 * serialises the value to memory, so a value that cannot be serialised never touches the target
 * file. No state is kept between calls.
 */
#include "Core/QRV_Framework_Files.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_PropertyList.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Dots are allowed inside a name, so only the exact parts "." and ".." need their own refusal;
// "..." and ".a" pass.
bool isSafeComponent(QStringView part) {
    if (part.isEmpty() || part == u"." || part == u"..") return false;
    for (const QChar c : part) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == ' ' ||
                        u == '_' || u == '.' || u == '-';
        if (!ok) return false;
    }
    return true;
}

// Removes name inside the folder parent; display is the path for log lines.
bool removeAt(int parent, const QByteArray& name, const QByteArray& display) {
    struct stat st;
    // The entry itself is examined, so a link to a folder takes the unlink branch below and its
    // target is never entered.
    if (fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        QRV_Log(QRV_Log_Error, "stat(%s): %s", display.constData(), std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (unlinkat(parent, name.constData(), 0) != 0 && errno != ENOENT) {
            QRV_Log(QRV_Log_Error, "unlink(%s): %s", display.constData(), std::strerror(errno));
            return false;
        }
        return true;
    }
    // A failed open is not reported here: the rmdir below still removes an empty folder, and
    // otherwise logs why it could not.
    const int fd = openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = fdopendir(fd)) {
            // Names are copied before anything is deleted, because removing entries during readdir
            // may disturb the listing and readdir may reuse its buffer.
            std::vector<QByteArray> entries;
            while (const dirent* entry = readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
                entries.emplace_back(entry->d_name);
            }
            // Results are ignored on purpose: an entry left behind makes the rmdir below fail, and
            // that decides the answer.
            for (const QByteArray& entry : entries) removeAt(dirfd(dir), entry, display + '/' + entry);
            // This also closes fd, which the stream owns once fdopendir succeeded; the explicit
            // close is for the case where it failed.
            closedir(dir);
        } else {
            close(fd);
        }
    }
    if (unlinkat(parent, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        QRV_Log(QRV_Log_Error, "rmdir(%s): %s", display.constData(), std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

bool QRV_Framework_CheckSafeFilename(const QString& name, bool allowFolders) {
    // Empty parts are kept, so "a//b" splits into "a", "" and "b", and the empty one rejects the
    // name.
    const QList<QStringView> parts = QStringView(name).split(QLatin1Char('/'));
    bool safe = !parts.isEmpty() && (allowFolders || parts.size() == 1);
    for (const QStringView part : parts) safe = safe && isSafeComponent(part);
    QRV_Log(QRV_Log_Trace, "\"%@\"(%s) %s", name, allowFolders ? " (allow dirs)" : "", safe ? "accepted" : "rejected");
    return safe;
}

bool QRV_Framework_RemoveDirectory(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(path);
    return removeAt(AT_FDCWD, native, native);
}

std::optional<QStringList> QRV_Framework_ReadDir(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = opendir(native.constData());
    if (!dir) return std::nullopt;
    QStringList files;
    bool failed = false;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // must be cleared before each call.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            if (errno != 0) {
                QRV_Log(QRV_Log_Error, "Unable to read dir \"%@\": %s", folder, std::strerror(errno));
                failed = true;
            }
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(entry->d_name);
        struct stat st;
        // An entry that vanished or a link without a target is logged and left out; the listing
        // itself goes on.
        if (stat(QFile::encodeName(path).constData(), &st) != 0) {
            QRV_Log(QRV_Log_Error, "Unable to stat \"%@\": %s", path, std::strerror(errno));
            continue;
        }
        if (S_ISREG(st.st_mode)) files << path;
    }
    closedir(dir);
    // A list cut short by a read error is dropped, so callers never take it for the complete
    // folder.
    if (failed) return std::nullopt;
    return files;
}

std::optional<QByteArray> QRV_Framework_CreatePList(const QVariant& propertyList) {
    bool ok = false;
    const QByteArray data = QRV_PropertyList::toData(propertyList, QRV_PropertyList::Format::XML, &ok);
    if (!ok) {
        QRV_Log(QRV_Log_Error, "%@ -> %@", propertyList, QStringLiteral("not a property list"));
        return std::nullopt;
    }
    return data;
}

bool QRV_Framework_WritePList(const QVariant& propertyList, const QString& path) {
    QRV_Assert(!path.isNull());
    const auto data = QRV_Framework_CreatePList(propertyList);
    if (!data) return false;
    QSaveFile file(path);
    // The order matters: a failed open or short write stops before commit, and QSaveFile then
    // discards its temporary file and leaves the old one untouched.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(*data) == data->size() && file.commit();
    if (written)
        QRV_Log(QRV_Log_Trace, "Wrote %@", path);
    else
        QRV_Log(QRV_Log_Error, "Failed to write %@", path);
    return written;
}
