#include "Platform/Foundation/QRV_AtomicFile.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// The check reads the copy as the page cache holds it, while the flush waits for the disk (on a busy disk
// for longer than the check takes): the two run side by side, and both must succeed.
bool flushWhileChecking(int fd, const QString& temp, const std::function<bool(const QString&)>& check) {
    bool flushed = false;
    std::jthread flush;
    try {
        flush = std::jthread([fd, &flushed] { flushed = ::fsync(fd) == 0; });
    } catch (const std::system_error&) {
        flushed = ::fsync(fd) == 0; // no thread to be had: one after the other
    }
    const bool passed = check(temp);
    if (flush.joinable()) flush.join();
    return passed && flushed;
}

} // namespace

bool QRV_WriteFileAtomically(const QString& path, const QByteArray& data, int mode) {
    return QRV_WriteFileAtomically(path, data, mode, nullptr);
}

bool QRV_WriteFileAtomically(const QString& path, const QByteArray& data, int mode,
                             const std::function<bool(const QString& written)>& check) {
    const QFileInfo target(path);
    const QByteArray dir = QFile::encodeName(target.absolutePath());
    // The temporary file lies beside the target so the rename cannot cross file systems. Its lock tells
    // QRV_RemoveStaleTemporaries that a writer is still at work on it.
    QByteArray temp = dir + "/." + QFile::encodeName(target.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::flock(fd, LOCK_EX);
    bool written = QRV_WriteAll(fd, data.constData(), data.size()) && ::fchmod(fd, mode_t(mode & 07777)) == 0;
    if (written) written = check ? flushWhileChecking(fd, QFile::decodeName(temp), check) : ::fsync(fd) == 0;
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

namespace {

// mkstemp's and mkdtemp's six letters or digits at name[from].
bool hasTemporaryLetters(const QByteArray& name, qsizetype from) {
    if (from < 0 || from + 6 > name.size()) return false;
    for (qsizetype i = from; i < from + 6; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Removes what the folder open at fd holds, never following a link: folders are entered through
// descriptors opened without following one, everything else is unlinked by name.
bool removeContents(int fd, int depth) {
    if (depth > 128) return false;
    const int listFd = ::dup(fd);
    if (listFd < 0) return false;
    DIR* folder = ::fdopendir(listFd);
    if (!folder) {
        ::close(listFd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !removeContents(child, depth + 1)) ok = false;
            if (child >= 0) ::close(child);
            if (::unlinkat(fd, name, AT_REMOVEDIR) != 0) ok = false;
        } else if (::unlinkat(fd, name, 0) != 0) {
            ok = false;
        }
    }
    ::closedir(folder);
    return ok;
}

enum class Kind { Files, Folders };

// Removes the entries of the folder whose names the writer makes (isOurs) that a killed writer left:
// this user's regular files (or folders), opened without following a link, at least minimumAgeSeconds
// old (a writer between making one and locking it is not disturbed) and locked by no writer. The entry
// is removed only while its name still leads to what was looked at.
int removeStale(const QString& folderPath, const std::function<bool(const QByteArray&)>& isOurs, Kind kind,
                int minimumAgeSeconds) {
    const QByteArray dir = QFile::encodeName(folderPath);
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
        if (name == "." || name == ".." || !isOurs(name)) continue;
        const int flags = kind == Kind::Folders ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                                                : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        const int fd = ::openat(dirFd, name.constData(), flags);
        if (fd < 0) continue;
        struct stat st {};
        struct stat again {};
        const bool stale = ::fstat(fd, &st) == 0 &&
                           (kind == Kind::Folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) &&
                           st.st_uid == ::geteuid() && now.tv_sec - st.st_mtim.tv_sec >= minimumAgeSeconds &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                           ::fstatat(dirFd, name.constData(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
                           again.st_dev == st.st_dev && again.st_ino == st.st_ino;
        if (stale) {
            if (kind == Kind::Folders) {
                if (removeContents(fd, 0) && ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0)
                    ++removed;
            } else if (::unlinkat(dirFd, name.constData(), 0) == 0) {
                ++removed;
            }
        }
        ::close(fd);
    }
    ::closedir(folder);
    return removed;
}

} // namespace

int QRV_RemoveStaleTemporaries(const QString& path, int minimumAgeSeconds) {
    const QFileInfo target(path);
    // Exactly the names QRV_WriteFileAtomically makes: ".<name>." and mkostemp's six letters or digits.
    const QByteArray prefix = "." + QFile::encodeName(target.fileName()) + ".";
    return removeStale(
        target.absolutePath(),
        [&](const QByteArray& name) {
            return name.size() == prefix.size() + 6 && name.startsWith(prefix) &&
                   hasTemporaryLetters(name, prefix.size());
        },
        Kind::Files, minimumAgeSeconds);
}

int QRV_RemoveStaleTemporariesInFolder(const QString& folder, int minimumAgeSeconds) {
    return removeStale(
        folder,
        [](const QByteArray& name) {
            // ".<name>.XXXXXX" with a name of at least one byte.
            return name.size() >= 9 && name.startsWith('.') && name[name.size() - 7] == '.' &&
                   hasTemporaryLetters(name, name.size() - 6);
        },
        Kind::Files, minimumAgeSeconds);
}

int QRV_RemoveStaleSaveFileTemporaries(const QString& path, int minimumAgeSeconds) {
    const QFileInfo target(path);
    const QByteArray prefix = QFile::encodeName(target.fileName()) + ".";
    return removeStale(
        target.absolutePath(),
        [&](const QByteArray& name) {
            return name.size() == prefix.size() + 6 && name.startsWith(prefix) &&
                   hasTemporaryLetters(name, prefix.size());
        },
        Kind::Files, minimumAgeSeconds);
}

int QRV_RemoveStaleTemporaryFolders(const QString& folder, const QByteArray& prefix,
                                    const QList<QByteArray>& suffixes, int minimumAgeSeconds) {
    return removeStale(
        folder,
        [&](const QByteArray& name) {
            if (!name.startsWith(prefix) || !hasTemporaryLetters(name, prefix.size())) return false;
            const QByteArray rest = name.mid(prefix.size() + 6);
            return rest.isEmpty() || suffixes.contains(rest);
        },
        Kind::Folders, minimumAgeSeconds);
}

bool QRV_WriteAll(int fd, const char* data, qsizetype size) {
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
