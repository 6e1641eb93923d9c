/*
 * Builds tar archives in memory with libarchive, plain or bzip2-compressed, and appends an Ed25519
 * signature made with OpenSSL. Each maker generates its own key pair, so a signed file verifies
 * only against the public key of the same object. Archiving and signing are separate steps:
 * signedFile takes the bytes as they are, without looking inside.
 */
#include "support/UpdateArchiveMaker.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

struct UpdateArchiveMaker::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

UpdateArchiveMaker::UpdateArchiveMaker() : m_key(std::make_unique<Key>()) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    // Keygen allocates the key because pkey starts null, and Key's destructor frees it. Failure
    // ends the process, so the other methods can rely on having a key.
    if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &m_key->pkey) != 1)
        std::abort();
    EVP_PKEY_CTX_free(context);
}

UpdateArchiveMaker::~UpdateArchiveMaker() = default;

QByteArray UpdateArchiveMaker::publicKeyPEM() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, m_key->pkey);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own memory, so the bytes are copied before BIO_free releases it.
    QByteArray pem(data, int(size));
    BIO_free(bio);
    return pem;
}

QByteArray UpdateArchiveMaker::tarBz2(const QList<Member>& members) {
    return archive(members, true);
}

QByteArray UpdateArchiveMaker::tar(const QList<Member>& members) {
    return archive(members, false);
}

QByteArray UpdateArchiveMaker::archive(const QList<Member>& members, bool bzip2) {
    // Room for 64 MiB of finished output, after compression if there is any; libarchive's memory
    // writer does not grow it.
    std::vector<char> buffer(size_t(64) << 20);
    size_t used = 0;
    ::archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    if (bzip2) archive_write_add_filter_bzip2(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (const Member& m : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, m.name.constData());
        archive_entry_set_perm(entry, mode_t(m.mode));
        archive_entry_set_uid(entry, 4242);
        archive_entry_set_gid(entry, 4242);
        // Zero stays for every kind but File: links carry their target in the header, and the rest
        // have no data.
        archive_entry_set_size(entry, 0);
        switch (m.kind) {
        case Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, m.content.size());
            break;
        case Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Kind::SymbolicLink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, m.content.constData());
            break;
        case Kind::HardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, m.content.constData());
            break;
        case Kind::CharacterDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        case Kind::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        archive_write_header(writer, entry);
        if (m.kind == Kind::File) archive_write_data(writer, m.content.constData(), size_t(m.content.size()));
        archive_entry_free(entry);
    }
    // Closing flushes the compressor and writes the end of the archive, so used is final only
    // after it.
    archive_write_close(writer);
    archive_write_free(writer);
    return QByteArray(buffer.data(), qsizetype(used));
}

QByteArray UpdateArchiveMaker::signedFile(const QByteArray& archive) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    // No digest is named because Ed25519 does its own hashing.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->pkey);
    // Without an output buffer this call only reports the signature's size; the second one signs.
    EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(archive.constData()),
                   size_t(archive.size()));
    QByteArray signature(qsizetype(length), '\0');
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(archive.constData()), size_t(archive.size()));
    EVP_MD_CTX_free(context);
    signature.truncate(qsizetype(length));
    QByteArray file = archive + signature;
    const quint32 n = quint32(signature.size());
    // The length goes in big-endian: a 64-byte signature gives 00 00 00 40. With the 8-byte marker
    // last, a reader can find the signature from the end of the file.
    file.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return file + QByteArrayLiteral("QRV-SIG1");
}
