#include "Privileged/QRV_Framework_UpdateArchive.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_AtomicFile.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_LateLibrary.h"

#include <QtCore/QByteArrayList>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>

#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QRV_Framework_UpdateArchive {

namespace {

constexpr qsizetype kMagicSize = sizeof(Magic) - 1;
constexpr qint64 kMaxUnpackedBytes = qint64(4) << 30;
constexpr int kMaxMembers = 200000;

// libarchive is loaded when an archive is first read, not by every start of the program
// (docs/ARCHITECTURE.md, "Libraries loaded on first use").
// clang-format off
#define QRV_ARCHIVE_FUNCTIONS(X)          \
    X(archive_read_new)                   \
    X(archive_read_free)                  \
    X(archive_read_support_filter_bzip2)  \
    X(archive_read_support_filter_none)   \
    X(archive_read_support_format_tar)    \
    X(archive_read_open_memory)           \
    X(archive_read_next_header)           \
    X(archive_read_data_block)            \
    X(archive_read_data_skip)             \
    X(archive_error_string)               \
    X(archive_write_disk_new)             \
    X(archive_write_disk_set_options)     \
    X(archive_write_header)               \
    X(archive_write_data_block)           \
    X(archive_write_finish_entry)         \
    X(archive_write_close)                \
    X(archive_write_free)                 \
    X(archive_entry_pathname)             \
    X(archive_entry_filetype)             \
    X(archive_entry_hardlink)             \
    X(archive_entry_symlink)              \
    X(archive_entry_size)                 \
    X(archive_entry_perm)                 \
    X(archive_entry_set_perm)             \
    X(archive_entry_set_uid)              \
    X(archive_entry_set_gid)
// clang-format on

struct Archive {
    QRV_ARCHIVE_FUNCTIONS(QRV_LATE_FUNCTION)
};

const Archive* archiveLibrary(QString* error) {
    static Archive table;
    static const QString failure =
        QRV_LateLibrary_Open("libarchive.so.13", {QRV_ARCHIVE_FUNCTIONS(QRV_LATE_SYMBOL)});
    return QRV_LateLibrary_Table(table, failure, error);
}

// libcrypto, for the archive's signature, comes with the first archive too.
// clang-format off
#define QRV_CRYPTO_FUNCTIONS(X)   \
    X(BIO_new_mem_buf)            \
    X(BIO_free)                   \
    X(PEM_read_bio_PUBKEY)        \
    X(EVP_PKEY_free)              \
    X(EVP_PKEY_get_base_id)       \
    X(EVP_sha256)                 \
    X(EVP_MD_CTX_new)             \
    X(EVP_MD_CTX_free)            \
    X(EVP_DigestVerifyInit)       \
    X(EVP_DigestVerify)
// clang-format on

struct Crypto {
    QRV_CRYPTO_FUNCTIONS(QRV_LATE_FUNCTION)
};

const Crypto* cryptoLibrary(QString* error) {
    static Crypto table;
    static const QString failure =
        QRV_LateLibrary_Open("libcrypto.so.3", {QRV_CRYPTO_FUNCTIONS(QRV_LATE_SYMBOL)});
    return QRV_LateLibrary_Table(table, failure, error);
}

// The library of an archive that was opened (openReader loaded it).
const Archive& la() {
    return *archiveLibrary(nullptr);
}

struct ReadDeleter {
    void operator()(archive* a) const { la().archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { la().archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadDeleter>;
using Writer = std::unique_ptr<archive, WriteDeleter>;

void fail(QString* error, const QString& why) {
    if (error) *error = why;
}

Reader openReader(const QByteArray& data, QString* error) {
    if (!archiveLibrary(error)) return nullptr;
    Reader reader(la().archive_read_new());
    la().archive_read_support_filter_bzip2(reader.get());
    la().archive_read_support_filter_none(reader.get());
    la().archive_read_support_format_tar(reader.get());
    if (la().archive_read_open_memory(reader.get(), data.constData(), size_t(data.size())) != ARCHIVE_OK) {
        fail(error, QString::fromUtf8(la().archive_error_string(reader.get())));
        return nullptr;
    }
    return reader;
}

// The "/"-separated parts of a member name, "./" and empty parts dropped; absent for an absolute name or
// one with a ".." part.
std::optional<QList<QByteArray>> relativeParts(const char* name) {
    if (!name || name[0] == '/') return std::nullopt;
    QList<QByteArray> parts;
    for (const QByteArray& part : QByteArray(name).split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        parts.append(part);
    }
    return parts;
}

// Whether a symbolic link in the folder of these parts, with this target, stays inside the tree.
bool linkStaysInside(QList<QByteArray> folder, const char* target) {
    if (!target || !*target || target[0] == '/') return false;
    for (const QByteArray& part : QByteArray(target).split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") {
            if (folder.isEmpty()) return false;
            folder.removeLast();
        } else {
            folder.append(part);
        }
    }
    return true;
}

QString checkEntry(archive_entry* entry, qint64* unpacked) {
    const char* name = la().archive_entry_pathname(entry);
    const QString shown = QString::fromUtf8(name ? name : "");
    const auto parts = relativeParts(name);
    if (!parts) return QStringLiteral("member \"%1\" leaves the tree").arg(shown);
    const mode_t type = la().archive_entry_filetype(entry);
    if (const char* hardlink = la().archive_entry_hardlink(entry)) {
        const auto target = relativeParts(hardlink);
        if (!target || target->isEmpty())
            return QStringLiteral("link \"%1\" leads out of the tree").arg(shown);
        return QString();
    }
    if (type == AE_IFLNK) {
        QList<QByteArray> folder = *parts;
        if (!folder.isEmpty()) folder.removeLast();
        if (!linkStaysInside(folder, la().archive_entry_symlink(entry)))
            return QStringLiteral("link \"%1\" leads out of the tree").arg(shown);
        return QString();
    }
    if (type != AE_IFREG && type != AE_IFDIR)
        return QStringLiteral("member \"%1\" is no file or folder").arg(shown);
    if (parts->isEmpty() && type != AE_IFDIR) return QStringLiteral("member \"%1\" has no name").arg(shown);
    *unpacked += std::max<qint64>(0, la().archive_entry_size(entry));
    if (*unpacked > kMaxUnpackedBytes) return QStringLiteral("the archive unpacks to too much");
    return QString();
}

QString systemError(const QString& what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// The mode a member gets, whatever the archive says: folders and executables 0755, other files 0644.
// No set-id or sticky bit and no write right for anyone but the owner ever comes from an update.
mode_t installedMode(archive_entry* entry) {
    if (la().archive_entry_filetype(entry) == AE_IFDIR) return 0755;
    return (la().archive_entry_perm(entry) & 0111) ? 0755 : 0644;
}

// More links than this on one way is a loop, as for the kernel.
constexpr int kMaxLinkHops = 40;

// Whether the path, taken from the folder (both relative to the root), stays below the root when it is
// resolved the way the kernel will resolve it: through the links the tree holds now, whatever they were
// made from. Where a part does not exist the rest is taken as it is written. An absolute link, ".." above
// the root and a loop of links leave the tree.
bool resolvesInside(const QByteArray& root, QByteArrayList where, const QByteArray& path, int* hops) {
    if (path.isEmpty() || path.startsWith('/')) return false;
    std::deque<QByteArray> pending;
    for (const QByteArray& part : path.split('/'))
        pending.push_back(part);
    while (!pending.empty()) {
        const QByteArray part = pending.front();
        pending.pop_front();
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") {
            if (where.isEmpty()) return false;
            where.removeLast();
            continue;
        }
        const QByteArray candidate = root + '/' + (where + QByteArrayList{part}).join('/');
        struct stat st {};
        if (::lstat(candidate.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (++*hops > kMaxLinkHops) return false;
            QByteArray target(qsizetype(st.st_size) + 1, '\0');
            const ssize_t n = ::readlink(candidate.constData(), target.data(), size_t(target.size()));
            if (n <= 0 || n >= target.size()) return false;
            target.truncate(n);
            if (target.startsWith('/')) return false;
            // The link's target is read from the link's folder, before what followed the link.
            const QByteArrayList parts = target.split('/');
            pending.insert(pending.begin(), parts.begin(), parts.end());
            continue;
        }
        where.append(part);
    }
    return true;
}

QByteArrayList folderOf(QByteArrayList parts) {
    if (!parts.isEmpty()) parts.removeLast();
    return parts;
}

// A link member, judged by where it will lead in the tree as unpacked so far.
QString checkLinkInTree(archive_entry* entry, const QByteArray& root) {
    const char* name = la().archive_entry_pathname(entry);
    const QString shown = QString::fromUtf8(name ? name : "");
    const auto parts = relativeParts(name);
    int hops = 0;
    if (const char* hardlink = la().archive_entry_hardlink(entry)) {
        if (!resolvesInside(root, {}, hardlink, &hops))
            return QStringLiteral("link \"%1\" leads out of the tree").arg(shown);
    } else if (la().archive_entry_filetype(entry) == AE_IFLNK) {
        if (!parts || !resolvesInside(root, folderOf(*parts), la().archive_entry_symlink(entry), &hops))
            return QStringLiteral("link \"%1\" leads out of the tree").arg(shown);
    }
    return QString();
}

// Every symbolic link of the finished tree, those it had before included, judged again: a later member
// can change where an earlier link leads (a link made "s/../x" while s was a folder, then s made a link).
QString checkLinksOfTree(const QString& root) {
    const QByteArray rootBytes = QFile::encodeName(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(bytes.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
        const QString relative = path.mid(root.size() + 1);
        QByteArray target(qsizetype(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(bytes.constData(), target.data(), size_t(target.size()));
        int hops = 0;
        if (n <= 0 || n >= target.size() ||
            !resolvesInside(rootBytes, folderOf(QFile::encodeName(relative).split('/')), target.left(n),
                            &hops))
            return QStringLiteral("link \"%1\" leads out of the tree").arg(relative);
    }
    return QString();
}

// Removes a tree without following any link in it.
bool removeTree(const QString& path) {
    const auto remove = [](const char* name, const struct stat*, int, FTW*) { return ::remove(name); };
    return ::nftw(QFile::encodeName(path).constData(), remove, 64, FTW_DEPTH | FTW_PHYS) == 0;
}

bool copyFileContents(int from, int to) {
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
        break;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

// Owner, mode (set-id bits included, so after the owner) and times of the item as in st.
bool copyAttributes(const QByteArray& to, const struct stat& st) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (S_ISLNK(st.st_mode))
        return ::lchown(to.constData(), st.st_uid, st.st_gid) == 0 &&
               ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    return ::chown(to.constData(), st.st_uid, st.st_gid) == 0 &&
           ::chmod(to.constData(), st.st_mode & 07777) == 0 &&
           ::utimensat(AT_FDCWD, to.constData(), times, 0) == 0;
}

// Copies the contents of a folder into an existing one: files, folders and links as they are, with their
// owners, modes and times. Nothing else belongs in a bundle.
QString copyTree(const QByteArray& from, const QByteArray& to) {
    QDir dir(QFile::decodeName(from));
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray source = from + '/' + QFile::encodeName(name);
        const QByteArray target = to + '/' + QFile::encodeName(name);
        struct stat st {};
        if (::lstat(source.constData(), &st) != 0) return systemError(QFile::decodeName(source));
        if (S_ISDIR(st.st_mode)) {
            if (::mkdir(target.constData(), 0700) != 0) return systemError(QFile::decodeName(target));
            const QString why = copyTree(source, target);
            if (!why.isEmpty()) return why;
        } else if (S_ISLNK(st.st_mode)) {
            QByteArray link(qsizetype(st.st_size) + 1, '\0');
            const ssize_t n = ::readlink(source.constData(), link.data(), size_t(link.size()));
            if (n < 0 || n >= link.size()) return systemError(QFile::decodeName(source));
            link.truncate(n);
            if (::symlink(link.constData(), target.constData()) != 0)
                return systemError(QFile::decodeName(target));
        } else if (S_ISREG(st.st_mode)) {
            const int in = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (in < 0) return systemError(QFile::decodeName(source));
            const int out =
                ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            const bool copied = out >= 0 && copyFileContents(in, out);
            const int saved = errno;
            ::close(in);
            if (out >= 0) ::close(out);
            errno = saved;
            if (!copied) return systemError(QFile::decodeName(target));
        } else {
            return QStringLiteral("%1 is no file, folder or link").arg(QFile::decodeName(source));
        }
        if (!copyAttributes(target, st)) return systemError(QFile::decodeName(target));
    }
    return QString();
}

// Where the members are written: a copy of the bundle beside it, swapped in once every member is there.
// Left behind, it is removed; so is the old bundle after the swap.
class StagedBundle {
public:
    ~StagedBundle() {
        if (!m_staging.isEmpty() && !removeTree(m_staging))
            QRV_Log(QRV_Log_Error, "Cannot remove %@: %s", m_staging, std::strerror(errno));
        if (m_lock >= 0) ::close(m_lock);
    }

    QString make(const QString& bundle) {
        const QFileInfo info(bundle);
        m_bundle = info.canonicalFilePath();
        if (m_bundle.isEmpty() || !QFileInfo(m_bundle).isDir())
            return QStringLiteral("no bundle at %1").arg(bundle);
        const QString parent = QFileInfo(m_bundle).absolutePath();
        QByteArray pattern =
            QFile::encodeName(parent + QStringLiteral("/.") + QFileInfo(m_bundle).fileName() +
                              QStringLiteral(".update-XXXXXX"));
        if (!::mkdtemp(pattern.data()))
            return systemError(QStringLiteral("cannot make a folder in %1").arg(parent));
        m_staging = QFile::decodeName(pattern);
        // Held while the copy is in use: the clean-up at a service's start leaves a locked copy alone.
        m_lock = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0) return systemError(m_staging);
        struct stat st {};
        const QByteArray bundleBytes = QFile::encodeName(m_bundle);
        if (::lstat(bundleBytes.constData(), &st) != 0) return systemError(m_bundle);
        QString why = copyTree(bundleBytes, pattern);
        if (why.isEmpty() && !copyAttributes(pattern, st)) why = systemError(m_staging);
        return why;
    }

    QString staging() const { return m_staging; }

    // The staged tree becomes the bundle in one step; the old one goes.
    QString swap() {
        const QByteArray staging = QFile::encodeName(m_staging);
        const QByteArray bundle = QFile::encodeName(m_bundle);
        if (::renameat2(AT_FDCWD, staging.constData(), AT_FDCWD, bundle.constData(), RENAME_EXCHANGE) != 0) {
            if (errno != EINVAL && errno != ENOSYS)
                return systemError(QStringLiteral("cannot swap in %1").arg(m_bundle));
            // A file system without the exchange: two renames, the first undone when the second fails.
            const QByteArray old = staging + ".old";
            if (::rename(bundle.constData(), old.constData()) != 0) return systemError(m_bundle);
            if (::rename(staging.constData(), bundle.constData()) != 0) {
                const QString why = systemError(m_bundle);
                ::rename(old.constData(), bundle.constData());
                return why;
            }
            if (::rename(old.constData(), staging.constData()) != 0) m_staging = QFile::decodeName(old);
        }
        return QString();
    }

private:
    QString m_bundle;
    QString m_staging;
    int m_lock = -1;
};

// The working directory and the file creation mask while members are written, put back after.
class UnpackScope {
public:
    UnpackScope() : m_cwd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), m_umask(::umask(022)) {}
    ~UnpackScope() {
        ::umask(m_umask);
        if (m_cwd >= 0) {
            if (::fchdir(m_cwd) != 0) (void)::chdir("/");
            ::close(m_cwd);
        } else {
            (void)::chdir("/");
        }
    }

private:
    int m_cwd;
    mode_t m_umask;
};

QString writeMembers(const QByteArray& data, const QString& folder) {
    QString why;
    if (::chdir(QFile::encodeName(folder).constData()) != 0)
        return systemError(QStringLiteral("cannot change to %1").arg(folder));
    Reader reader = openReader(data, &why);
    if (!reader) return why;
    Writer writer(la().archive_write_disk_new());
    la().archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                          ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                          ARCHIVE_EXTRACT_UNLINK);
    const QByteArray root = QFile::encodeName(folder);
    archive_entry* entry = nullptr;
    for (;;) {
        int r = la().archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return QString::fromUtf8(la().archive_error_string(reader.get()));
        why = checkLinkInTree(entry, root);
        if (!why.isEmpty()) return why;
        la().archive_entry_set_perm(entry, installedMode(entry));
        la().archive_entry_set_uid(entry, 0);
        la().archive_entry_set_gid(entry, 0);
        r = la().archive_write_header(writer.get(), entry);
        if (r < ARCHIVE_WARN) return QString::fromUtf8(la().archive_error_string(writer.get()));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        while ((r = la().archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (la().archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                return QString::fromUtf8(la().archive_error_string(writer.get()));
        }
        if (r != ARCHIVE_EOF) return QString::fromUtf8(la().archive_error_string(reader.get()));
        if (la().archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return QString::fromUtf8(la().archive_error_string(writer.get()));
    }
    if (la().archive_write_close(writer.get()) != ARCHIVE_OK)
        return QString::fromUtf8(la().archive_error_string(writer.get()));
    return checkLinksOfTree(folder);
}

} // namespace

int RemoveStaleCopies(const QString& bundle) {
    const QString canonical = QFileInfo(bundle).canonicalFilePath();
    // Without the bundle in its place an install was cut short between its renames: its copies are
    // all there is, and they stay.
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir()) return 0;
    const QFileInfo info(canonical);
    const int removed = QRV_RemoveStaleTemporaryFolders(
        info.absolutePath(),
        QFile::encodeName(QStringLiteral(".") + info.fileName() + QStringLiteral(".update-")),
        {QByteArrayLiteral(".old")});
    if (removed > 0)
        QRV_Log(QRV_Log_Milestone, "Removed %d copies of %@ left by updates cut short", removed, canonical);
    return removed;
}

QString PublicKeyPath() {
    return QRV_Bundle::resourcesPath() + QStringLiteral("/UpdateKey.pem");
}

std::optional<QByteArray> VerifiedPayload(const QByteArray& file, const QString& publicKeyPath,
                                          QString* error) {
    if (file.size() < kMagicSize + 4 || !file.endsWith(Magic)) {
        fail(error, QStringLiteral("the archive is not signed"));
        return std::nullopt;
    }
    const auto* lengthBytes =
        reinterpret_cast<const unsigned char*>(file.constData() + file.size() - kMagicSize - 4);
    const quint32 signatureLength = (quint32(lengthBytes[0]) << 24) | (quint32(lengthBytes[1]) << 16) |
                                    (quint32(lengthBytes[2]) << 8) | quint32(lengthBytes[3]);
    const qsizetype payloadLength = file.size() - kMagicSize - 4 - qsizetype(signatureLength);
    if (signatureLength == 0 || signatureLength > 4096 || payloadLength <= 0) {
        fail(error, QStringLiteral("the archive's signature is malformed"));
        return std::nullopt;
    }
    QFile keyFile(publicKeyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("no update key at %1").arg(publicKeyPath));
        return std::nullopt;
    }
    const QByteArray pem = keyFile.read(65536);
    const Crypto* lc = cryptoLibrary(error);
    if (!lc) return std::nullopt;
    std::unique_ptr<BIO, decltype(lc->BIO_free)> bio(lc->BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                     lc->BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(lc->EVP_PKEY_free)> key(
        bio ? lc->PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, lc->EVP_PKEY_free);
    if (!key) {
        fail(error, QStringLiteral("the update key cannot be read"));
        return std::nullopt;
    }
    // Ed25519 and Ed448 sign the message itself; other keys a SHA-256 digest of it.
    const int type = lc->EVP_PKEY_get_base_id(key.get());
    const EVP_MD* digest = (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) ? nullptr : lc->EVP_sha256();
    std::unique_ptr<EVP_MD_CTX, decltype(lc->EVP_MD_CTX_free)> context(lc->EVP_MD_CTX_new(),
                                                                       lc->EVP_MD_CTX_free);
    const auto* payload = reinterpret_cast<const unsigned char*>(file.constData());
    const auto* signature = payload + payloadLength;
    const bool verified =
        context && lc->EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key.get()) == 1 &&
        lc->EVP_DigestVerify(context.get(), signature, signatureLength, payload, size_t(payloadLength)) == 1;
    if (!verified) {
        fail(error, QStringLiteral("the archive's signature is not the operator's"));
        return std::nullopt;
    }
    return file.left(payloadLength);
}

bool CheckMembers(const QByteArray& data, QString* error) {
    Reader reader = openReader(data, error);
    if (!reader) return false;
    qint64 unpacked = 0;
    int members = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = la().archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            fail(error, QString::fromUtf8(la().archive_error_string(reader.get())));
            return false;
        }
        if (++members > kMaxMembers) {
            fail(error, QStringLiteral("the archive has too many members"));
            return false;
        }
        const QString why = checkEntry(entry, &unpacked);
        if (!why.isEmpty()) {
            fail(error, why);
            return false;
        }
        // Reading through the data also finds a damaged stream before anything is written.
        if (la().archive_read_data_skip(reader.get()) < ARCHIVE_WARN) {
            fail(error, QString::fromUtf8(la().archive_error_string(reader.get())));
            return false;
        }
    }
    if (members == 0) {
        fail(error, QStringLiteral("the archive is empty"));
        return false;
    }
    return true;
}

bool Unpack(const QByteArray& data, const QString& folder, QString* error) {
    if (!CheckMembers(data, error)) return false;
    StagedBundle staged;
    QString why = staged.make(folder);
    if (why.isEmpty()) {
        // Names are relative to the staged folder, and libarchive's checks (no "..", no absolute name,
        // nothing through a link) apply below the working directory.
        UnpackScope scope;
        why = writeMembers(data, staged.staging());
    }
    if (why.isEmpty()) why = staged.swap();
    if (!why.isEmpty()) {
        fail(error, why);
        return false;
    }
    return true;
}

} // namespace QRV_Framework_UpdateArchive
