#include "Platform/Foundation/QRV_RootControlledPath.h"

#include <QtCore/QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool refuse(QString* why, const QString& text) {
    if (why) *why = text;
    return false;
}

} // namespace

bool QRV_IsRootControlled(const QString& path, QString* why, QString* resolved) {
    if (path.isEmpty()) return refuse(why, QStringLiteral("no path"));
    const QByteArray encoded = QFile::encodeName(path);
    char* real = ::realpath(encoded.constData(), nullptr);
    if (!real)
        return refuse(why, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray canonical(real);
    std::free(real);
    if (resolved) *resolved = QFile::decodeName(canonical);

    // Each step is opened below the descriptor of the folder already checked, never by its whole path
    // again, so what is checked is what was walked.
    int dirFd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return refuse(why, QStringLiteral("/: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    QByteArray walked = "/";
    const QList<QByteArray> parts = canonical.split('/');
    qsizetype index = 0;
    for (;;) {
        struct stat st {};
        if (::fstat(dirFd, &st) != 0) {
            ::close(dirFd);
            return refuse(why, QStringLiteral("%1: %2").arg(QFile::decodeName(walked),
                                                            QString::fromLocal8Bit(std::strerror(errno))));
        }
        const QString shown = QFile::decodeName(walked);
        // The path was resolved first: a link found now was put there since.
        if (S_ISLNK(st.st_mode)) {
            ::close(dirFd);
            return refuse(why, QStringLiteral("%1 changed into a link").arg(shown));
        }
        if (st.st_uid != 0) {
            ::close(dirFd);
            return refuse(
                why,
                QStringLiteral("%1 belongs to user %2, not to root").arg(shown, QString::number(st.st_uid)));
        }
        const bool writableByOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        const bool stickyFolder = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
        // Only the folders on the way may be sticky; the path itself must be closed to everyone but root.
        while (index < parts.size() && parts[index].isEmpty())
            ++index;
        const bool last = index >= parts.size();
        if (writableByOthers && (last || !stickyFolder)) {
            ::close(dirFd);
            return refuse(why, QStringLiteral("%1 is writable by users other than root").arg(shown));
        }
        if (last) break;
        const QByteArray& name = parts[index++];
        const int next = ::openat(dirFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        ::close(dirFd);
        if (walked.size() > 1) walked += '/';
        walked += name;
        if (next < 0)
            return refuse(why, QStringLiteral("%1: %2").arg(QFile::decodeName(walked),
                                                            QString::fromLocal8Bit(std::strerror(errno))));
        dirFd = next;
    }
    ::close(dirFd);
    return true;
}
