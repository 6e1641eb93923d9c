#include "Platform/Foundation/QRV_AtomicFile.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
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
    // The temporary file lies beside the target so the rename cannot cross file systems.
    QByteArray temp = dir + "/." + QFile::encodeName(target.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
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
