#include "Platform/Foundation/QRV_UserFile.h"

#include "Platform/Foundation/QRV_AtomicFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links are followed at most this often (the kernel's own limit is 40): a loop ends as a failure.
constexpr int MaximumLinks = 32;
// The longest name a folder entry may have.
constexpr qsizetype MaximumNameBytes = 255;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return m_fd; }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Whether someone other than this user and root may add names to the open folder: it belongs to another
// user, or its group or everybody may write it.
bool othersMayWrite(int folder) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) return true;
    const uid_t me = ::geteuid();
    return (st.st_uid != me && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The usual mode of a new file: 0666 less the process's umask (read without changing it).
mode_t newFileMode() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:")) continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok) return mode_t(0666 & ~mask);
        }
    }
    return 0644;
}

std::function<void()>& afterCheck() {
    static std::function<void()> hook;
    return hook;
}

QString errorText(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

struct Target {
    QRV_UserFile::Outcome outcome = QRV_UserFile::Outcome::Written;
    Descriptor folder; // the folder the file goes in, as the walk checked it (O_PATH)
    QByteArray name;   // the file's name in that folder
    bool exists = false;
    mode_t mode = 0; // of the existing file
    uid_t owner = 0;
    QString error;
    QString link; // the refused link, as the walk reached it

    Target&& fail(const QString& why) {
        outcome = QRV_UserFile::Outcome::Failed;
        error = why;
        return std::move(*this);
    }
};

// Walks the name one component at a time from the root, each looked at through the folder opened before it
// (never looked up again by name), and follows each link where it lies. A link another user made in a
// folder others can write is refused wherever it stands: as the file's name, or as a folder on the way.
// The answer holds the folder the walk ended in, so the write goes where the check looked.
Target resolve(const QString& chosen) {
    Target target;
    // Not QFileInfo's absolute path: it takes ".." away by the text, before the links it follows.
    const QString absolute =
        QDir::isAbsolutePath(chosen) ? chosen : QDir::currentPath() + QLatin1Char('/') + chosen;
    QStringList pending = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::vector<Descriptor> folders; // from the root down to the current folder
    QStringList walked;              // their names, for the messages
    const auto openRoot = [&]() -> bool {
        folders.clear();
        walked.clear();
        folders.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        return folders.back().get() >= 0;
    };
    if (!openRoot()) return target.fail(errorText(errno));
    int links = 0;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            if (name == QLatin1String("..") && folders.size() > 1) {
                folders.pop_back();
                walked.removeLast();
            }
            if (pending.isEmpty()) return target.fail(QStringLiteral("not a regular file"));
            continue;
        }
        const QString at = QLatin1Char('/') + (walked + QStringList{name}).join(QLatin1Char('/'));
        const QByteArray encoded = QFile::encodeName(name);
        Descriptor entry(
            ::openat(folders.back().get(), encoded.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (entry.get() < 0) {
            if (errno == ENOENT && pending.isEmpty()) {
                // A new file in the folder the walk checked.
                target.folder = std::move(folders.back());
                target.name = encoded;
                return target;
            }
            return target.fail(errorText(errno));
        }
        if (::fstat(entry.get(), &st) != 0) return target.fail(errorText(errno));
        if (S_ISLNK(st.st_mode)) {
            if (st.st_uid != ::geteuid() && st.st_uid != 0 && othersMayWrite(folders.back().get())) {
                target.outcome = QRV_UserFile::Outcome::Refused;
                target.link = at;
                target.error = QStringLiteral("\"%1\" is a link of user %2 in a folder others can write")
                                   .arg(at, QString::number(st.st_uid));
                return target;
            }
            if (++links > MaximumLinks) return target.fail(errorText(ELOOP));
            // The link's own text, walked on from its folder (or from the root): each link on the way is
            // checked where it lies.
            char text[4096];
            const ssize_t size = ::readlinkat(entry.get(), "", text, sizeof text);
            if (size <= 0 || size >= ssize_t(sizeof text))
                return target.fail(QStringLiteral("the link cannot be read"));
            const QString followed = QFile::decodeName(QByteArray(text, int(size)));
            pending = followed.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
            if (followed.startsWith(QLatin1Char('/')) && !openRoot()) return target.fail(errorText(errno));
            // A link to a folder, named last ("folder-link" or "folder-link/"), leaves only the folder.
            if (pending.isEmpty()) return target.fail(QStringLiteral("not a regular file"));
            continue;
        }
        if (!pending.isEmpty()) {
            if (!S_ISDIR(st.st_mode)) return target.fail(errorText(ENOTDIR));
            folders.push_back(std::move(entry));
            walked.append(name);
            continue;
        }
        if (!S_ISREG(st.st_mode)) return target.fail(QStringLiteral("not a regular file"));
        target.folder = std::move(folders.back());
        target.name = encoded;
        target.exists = true;
        target.mode = st.st_mode & 07777;
        target.owner = st.st_uid;
        return target;
    }
    return target.fail(QStringLiteral("not a regular file"));
}

// Writes the data as the file of that name in the open folder: a hidden copy made there (never through a
// link: O_EXCL), flushed, then renamed over the name, all relative to the folder, so a folder swapped for a
// link after the walk does not move the write. errno tells why it failed.
bool writeInFolder(int folder, const QByteArray& name, const QByteArray& data, mode_t mode) {
    // ".<name>.XXXXXX", the name shortened when the copy's name would be too long for a folder entry.
    const QByteArray stem = "." + name.left(MaximumNameBytes - 8) + ".";
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = stem;
        static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int i = 0; i < 6; ++i)
            temp += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        fd = ::openat(folder, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // The lock tells a clean-up of stale copies that a writer is at work on this one.
    ::flock(fd, LOCK_EX);
    bool written =
        QRV_WriteAll(fd, data.constData(), data.size()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (written && ::renameat(folder, temp.constData(), folder, name.constData()) != 0) {
        written = false;
        saved = errno;
    }
    if (!written) {
        ::unlinkat(folder, temp.constData(), 0);
        errno = saved;
        return false;
    }
    // Make the rename itself durable.
    const int flush = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (flush >= 0) {
        ::fsync(flush);
        ::close(flush);
    }
    return true;
}

} // namespace

namespace QRV_UserFile {

void setAfterCheckForTesting(std::function<void()> hook) {
    afterCheck() = std::move(hook);
}

QString dialogFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

QString dialogStart(const QString& fileName) {
    const QString folder = dialogFolder();
    return fileName.isEmpty() ? folder : QDir(folder).filePath(fileName);
}

Outcome check(const QString& path, QString* error, QString* link) {
    const Target target = resolve(path);
    if (error) *error = target.error;
    if (link) *link = target.link;
    return target.outcome == Outcome::Refused ? Outcome::Refused : Outcome::Written;
}

Outcome write(const QString& path, const QByteArray& data, QString* error, QString* link) {
    const Target target = resolve(path);
    if (error) *error = target.error;
    if (link) *link = target.link;
    if (target.outcome != Outcome::Written) return target.outcome;
    if (afterCheck()) afterCheck()();
    // An existing file of the user's keeps its mode; one of another user's (made beforehand in a shared
    // folder, open to everybody) does not lend its mode to the user's data.
    const mode_t mode = target.exists && target.owner == ::geteuid() ? target.mode : newFileMode();
    if (!writeInFolder(target.folder.get(), target.name, data, mode)) {
        if (error) *error = errorText(errno);
        return Outcome::Failed;
    }
    return Outcome::Written;
}

} // namespace QRV_UserFile
