#include "Platform/Foundation/QRV_AtomicFile.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

bool QRV_WriteFileAtomically(const QString& path, const QByteArray& data, int mode) {
    const QFileInfo target(path);
    const QByteArray dir = QFile::encodeName(target.absolutePath());
    // The temporary file lies beside the target so the rename cannot cross file systems. Its lock tells
    // QRV_RemoveStaleTemporaries that a writer is still at work on it.
    QByteArray temp = dir + "/." + QFile::encodeName(target.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::flock(fd, LOCK_EX);
    bool written = writeAll(fd, data.constData(), data.size()) && ::fchmod(fd, mode_t(mode & 07777)) == 0 &&
                   ::fsync(fd) == 0;
    if (::close(fd) != 0) written = false;
    if (!written ||
        ::rename(temp.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    // Make the rename itself durable.
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

int QRV_RemoveStaleTemporaries(const QString& path, int minimumAgeSeconds) {
    const QFileInfo target(path);
    const QByteArray dir = QFile::encodeName(target.absolutePath());
    const QByteArray prefix = "." + QFile::encodeName(target.fileName()) + ".";
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    DIR* folder = ::fdopendir(dirFd);
    if (!folder) {
        ::close(dirFd);
        return 0;
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    int removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        // Exactly the names QRV_WriteFileAtomically makes: the prefix and mkostemp's six letters or digits.
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) continue;
        bool temporaryName = true;
        for (qsizetype i = prefix.size(); i < name.size(); ++i) {
            const char c = name[i];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                temporaryName = false;
        }
        if (!temporaryName) continue;
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Only this user's regular files, old enough that no writer can be between making the file and
        // locking it, and locked by no writer.
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                           now.tv_sec - st.st_mtim.tv_sec >= minimumAgeSeconds &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (stale && ::unlinkat(dirFd, name.constData(), 0) == 0) ++removed;
        ::close(fd);
    }
    ::closedir(folder);
    return removed;
}
