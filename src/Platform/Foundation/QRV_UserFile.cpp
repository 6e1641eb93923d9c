#include "Platform/Foundation/QRV_UserFile.h"

#include "Platform/Foundation/QRV_AtomicFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links are followed at most this often (the kernel's own limit is 40): a loop ends as a failure.
constexpr int MaximumLinks = 32;

// Whether someone other than this user and root may add names to the folder: it belongs to another user,
// or its group or everybody may write it.
bool othersMayWrite(const QString& folder) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return true;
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

struct Target {
    QRV_UserFile::Outcome outcome = QRV_UserFile::Outcome::Written;
    QString path; // the file to replace, once every link is followed
    bool exists = false;
    mode_t mode = 0; // of the existing file
    QString error;
};

// Follows the name through its links, refusing a link another user made where others may write.
Target resolve(const QString& chosen) {
    Target target;
    QString path = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath());
    for (int links = 0;; ++links) {
        struct stat st {};
        const QByteArray encoded = QFile::encodeName(path);
        if (::lstat(encoded.constData(), &st) != 0) {
            if (errno == ENOENT) {
                target.path = path;
                return target;
            }
            target.outcome = QRV_UserFile::Outcome::Failed;
            target.error = QString::fromLocal8Bit(std::strerror(errno));
            return target;
        }
        if (S_ISREG(st.st_mode)) {
            target.path = path;
            target.exists = true;
            target.mode = st.st_mode & 07777;
            return target;
        }
        if (!S_ISLNK(st.st_mode)) {
            target.outcome = QRV_UserFile::Outcome::Failed;
            target.error = QStringLiteral("not a regular file");
            return target;
        }
        const QString folder = QFileInfo(path).absolutePath();
        if (st.st_uid != ::geteuid() && st.st_uid != 0 && othersMayWrite(folder)) {
            target.outcome = QRV_UserFile::Outcome::Refused;
            target.error = QStringLiteral("\"%1\" is a link of user %2 in a folder others can write")
                               .arg(path)
                               .arg(st.st_uid);
            return target;
        }
        if (links == MaximumLinks) {
            target.outcome = QRV_UserFile::Outcome::Failed;
            target.error = QString::fromLocal8Bit(std::strerror(ELOOP));
            return target;
        }
        // The link's own text, taken relative to its folder, one link at a time: each link on the way is
        // checked where it lies.
        QByteArray text(4096, '\0');
        const ssize_t size = ::readlink(encoded.constData(), text.data(), std::size_t(text.size()));
        QString next;
        if (size > 0 && size < text.size()) {
            text.truncate(size);
            next = QDir::cleanPath(QDir(folder).absoluteFilePath(QFile::decodeName(text)));
        }
        if (next.isEmpty()) {
            target.outcome = QRV_UserFile::Outcome::Failed;
            target.error = QStringLiteral("the link cannot be read");
            return target;
        }
        path = next;
    }
}

} // namespace

namespace QRV_UserFile {

QString dialogFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

QString dialogStart(const QString& fileName) {
    const QString folder = dialogFolder();
    return fileName.isEmpty() ? folder : QDir(folder).filePath(fileName);
}

Outcome check(const QString& path, QString* error) {
    const Target target = resolve(path);
    if (error) *error = target.error;
    return target.outcome == Outcome::Refused ? Outcome::Refused : Outcome::Written;
}

Outcome write(const QString& path, const QByteArray& data, QString* error) {
    const Target target = resolve(path);
    if (error) *error = target.error;
    if (target.outcome != Outcome::Written) return target.outcome;
    if (!QRV_WriteFileAtomically(target.path, data, int(target.exists ? target.mode : newFileMode()))) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return Outcome::Failed;
    }
    return Outcome::Written;
}

} // namespace QRV_UserFile
