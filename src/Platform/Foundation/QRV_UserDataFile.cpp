#include "Platform/Foundation/QRV_UserDataFile.h"

#include "Platform/Foundation/QRV_AtomicFile.h"
#include "Platform/Foundation/QRV_Clock.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names tried before giving up: a folder with this many set-aside copies of one file needs the user.
constexpr int MaximumNames = 1000;

// Copies the file into a new file of that name (never an existing one). errno on failure; EEXIST when the
// name is taken.
bool copyInto(int from, const QByteArray& to) {
    const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    char buffer[65536];
    bool copied = ::lseek(from, 0, SEEK_SET) == 0;
    while (copied) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            copied = false;
        } else {
            copied = QRV_WriteAll(fd, buffer, n);
        }
    }
    if (copied) copied = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    if (!copied) {
        ::unlink(to.constData());
        errno = saved;
    }
    return copied;
}

// Moves the file to a name that is free: a hard link fails rather than replace a file; without hard links
// a rename of the name found free a moment ago.
bool moveTo(const QByteArray& from, const QByteArray& to) {
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno == EEXIST || errno == ENOENT) return false;
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

namespace QRV_UserDataFile {

QString stamp(bool localTime) {
    const QDateTime now = QRV_Clock::current().now();
    return (localTime ? now.toLocalTime() : now).toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString setAside(const QString& path, const Aside& aside, int* error) {
    const QByteArray from = QFile::encodeName(path);
    int source = -1;
    if (aside.keep == Keep::Copy) {
        source = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (source < 0) {
            if (error) *error = errno;
            return QString();
        }
    }
    QString kept;
    int failure = EEXIST;
    for (int number = aside.numberedFromOne ? 1 : 0; number < MaximumNames && kept.isNull(); ++number) {
        if (number == 1 && !aside.numberedFromOne) continue;
        const QString candidate =
            number == 0 ? aside.stem : aside.stem + QLatin1Char('-') + QString::number(number);
        const QByteArray to = QFile::encodeName(candidate);
        struct stat st {};
        if (::lstat(to.constData(), &st) == 0) continue;
        const bool done = aside.keep == Keep::Copy ? copyInto(source, to) : moveTo(from, to);
        if (done) {
            kept = candidate;
        } else if (errno != EEXIST) {
            failure = errno;
            break;
        }
    }
    if (source >= 0) ::close(source);
    if (kept.isNull() && error) *error = failure;
    return kept;
}

Read read(const QString& path, const std::function<bool(const QString& path)>& reader, const Aside& aside) {
    Read answer;
    struct stat st {};
    if (path.isEmpty() || (::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT))
        return answer;
    if (reader(path)) {
        answer.reading = Reading::Whole;
        return answer;
    }
    answer.reading = Reading::Damaged;
    answer.aside = setAside(path, aside, &answer.error);
    return answer;
}

bool write(const QString& path, const QByteArray& data, int mode,
           const std::function<bool(const QString& written)>& readsBack) {
    return readsBack ? QRV_WriteFileAtomically(path, data, mode, readsBack)
                     : QRV_WriteFileAtomically(path, data, mode);
}

} // namespace QRV_UserDataFile
