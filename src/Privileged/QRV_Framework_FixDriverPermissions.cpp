#include "Privileged/QRV_Framework_FixDriverPermissions.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_RootControlledPath.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Deep enough for any real driver folder; a deeper tree is not walked further (no unbounded recursion).
constexpr int kMaxDepth = 32;

void fixFolder(int dirFd, int depth);

void fixEntry(int parentFd, const char* name, int depth) {
    struct stat st {};
    if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISLNK(st.st_mode)) return;
    if (S_ISDIR(st.st_mode)) {
        const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return;
        (void)fchown(fd, 0, 0);
        (void)fchmod(fd, 0755);
        if (depth < kMaxDepth) fixFolder(fd, depth + 1);
        close(fd);
        return;
    }
    if (S_ISREG(st.st_mode)) {
        const int fd = openat(parentFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return;
        struct stat opened {};
        // The entry must still be the regular file that was examined.
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == st.st_ino &&
            opened.st_dev == st.st_dev) {
            (void)fchown(fd, 0, 0);
            (void)fchmod(fd, (opened.st_mode & S_IXUSR) ? 0755 : 0644);
        }
        close(fd);
        return;
    }
    // Devices, sockets, pipes: opening one could have side effects; only the owner changes.
    (void)fchownat(parentFd, name, 0, 0, AT_SYMLINK_NOFOLLOW);
}

void fixFolder(int dirFd, int depth) {
    const int listFd = dup(dirFd);
    if (listFd < 0) return;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        fixEntry(dirFd, name, depth);
    }
    closedir(dir);
}

} // namespace

void QRV_Framework_FixDriverPermissions_Folder(const QString& folder) {
    // Root walks only a folder that no one else can move or replace, nor any folder on the way to it:
    // otherwise another user could point the walk at files of his choosing.
    QString why;
    if (!QFileInfo::exists(folder)) return;
    if (!QRV_IsRootControlled(folder, &why)) {
        QRV_Log(QRV_Log_Error, "The driver folder is left as it is: %@", why);
        return;
    }
    const QByteArray path = QFile::encodeName(folder);
    // The folder itself is treated like every entry below it.
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    (void)fchown(fd, 0, 0);
    (void)fchmod(fd, 0755);
    fixFolder(fd, 0);
    close(fd);
}

void QRV_Framework_FixDriverPermissions() {
    QRV_Framework_FixDriverPermissions_Folder(QRV_Bundle::resourcesPath() + QStringLiteral("/Drivers"));
}
