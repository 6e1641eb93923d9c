#include "Privileged/QRV_Framework_UpdateArchive.h"

#include "Platform/Foundation/QRV_Bundle.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace QRV_Framework_UpdateArchive {

namespace {

constexpr qsizetype kMagicSize = sizeof(Magic) - 1;
constexpr qint64 kMaxUnpackedBytes = qint64(4) << 30;
constexpr int kMaxMembers = 200000;

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadDeleter>;
using Writer = std::unique_ptr<archive, WriteDeleter>;

void fail(QString* error, const QString& why) {
    if (error) *error = why;
}

Reader openReader(const QByteArray& data, QString* error) {
    Reader reader(archive_read_new());
    archive_read_support_filter_bzip2(reader.get());
    archive_read_support_filter_none(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), data.constData(), size_t(data.size())) != ARCHIVE_OK) {
        fail(error, QString::fromUtf8(archive_error_string(reader.get())));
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
    const char* name = archive_entry_pathname(entry);
    const QString shown = QString::fromUtf8(name ? name : "");
    const auto parts = relativeParts(name);
    if (!parts) return QStringLiteral("member \"%1\" leaves the tree").arg(shown);
    const mode_t type = archive_entry_filetype(entry);
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        const auto target = relativeParts(hardlink);
        if (!target || target->isEmpty())
            return QStringLiteral("link \"%1\" leads out of the tree").arg(shown);
        return QString();
    }
    if (type == AE_IFLNK) {
        QList<QByteArray> folder = *parts;
        if (!folder.isEmpty()) folder.removeLast();
        if (!linkStaysInside(folder, archive_entry_symlink(entry)))
            return QStringLiteral("link \"%1\" leads out of the tree").arg(shown);
        return QString();
    }
    if (type != AE_IFREG && type != AE_IFDIR)
        return QStringLiteral("member \"%1\" is no file or folder").arg(shown);
    if (parts->isEmpty() && type != AE_IFDIR) return QStringLiteral("member \"%1\" has no name").arg(shown);
    *unpacked += std::max<qint64>(0, archive_entry_size(entry));
    if (*unpacked > kMaxUnpackedBytes) return QStringLiteral("the archive unpacks to too much");
    return QString();
}

} // namespace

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
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                  BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (!key) {
        fail(error, QStringLiteral("the update key cannot be read"));
        return std::nullopt;
    }
    // Ed25519 and Ed448 sign the message itself; other keys a SHA-256 digest of it.
    const int type = EVP_PKEY_get_base_id(key.get());
    const EVP_MD* digest = (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const auto* payload = reinterpret_cast<const unsigned char*>(file.constData());
    const auto* signature = payload + payloadLength;
    const bool verified =
        context && EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), signature, signatureLength, payload, size_t(payloadLength)) == 1;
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
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            fail(error, QString::fromUtf8(archive_error_string(reader.get())));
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
        if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN) {
            fail(error, QString::fromUtf8(archive_error_string(reader.get())));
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
    // Names are relative to the folder, and libarchive's checks (no "..", no absolute name, nothing
    // through a link) apply below the working directory.
    if (::chdir(QFile::encodeName(folder).constData()) != 0) {
        fail(error, QStringLiteral("cannot change to %1: %2")
                        .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    Reader reader = openReader(data, error);
    if (!reader) return false;
    Writer writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                       ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                       ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_UNLINK);
    archive_entry* entry = nullptr;
    for (;;) {
        int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            fail(error, QString::fromUtf8(archive_error_string(reader.get())));
            return false;
        }
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        r = archive_write_header(writer.get(), entry);
        if (r < ARCHIVE_WARN) {
            fail(error, QString::fromUtf8(archive_error_string(writer.get())));
            return false;
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        while ((r = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
                fail(error, QString::fromUtf8(archive_error_string(writer.get())));
                return false;
            }
        }
        if (r != ARCHIVE_EOF) {
            fail(error, QString::fromUtf8(archive_error_string(reader.get())));
            return false;
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            fail(error, QString::fromUtf8(archive_error_string(writer.get())));
            return false;
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        fail(error, QString::fromUtf8(archive_error_string(writer.get())));
        return false;
    }
    return true;
}

} // namespace QRV_Framework_UpdateArchive
