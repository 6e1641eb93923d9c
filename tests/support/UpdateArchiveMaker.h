// Update archives for tests, made the way the operator makes them: a bzip2-compressed tar file built with
// libarchive, signed with an Ed25519 key of the test's own and followed by the signature trailer that
// the privileged service reads (QRV_Framework_UpdateArchive.h). Members can be anything a tar file can
// hold, hostile ones included.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

class UpdateArchiveMaker {
public:
    enum class Kind { File, Folder, SymbolicLink, HardLink, CharacterDevice, Fifo };
    struct Member {
        QByteArray name;
        Kind kind = Kind::File;
        QByteArray content; // a file's bytes, a link's target
        int mode = 0644;
    };

    UpdateArchiveMaker(); // a fresh key pair
    ~UpdateArchiveMaker();

    // The public key in PEM, as the bundle ships it.
    QByteArray publicKeyPEM() const;

    static QByteArray tarBz2(const QList<Member>& members);
    // The same without compression.
    static QByteArray tar(const QList<Member>& members);
    // The archive followed by its signature and the trailer.
    QByteArray signedFile(const QByteArray& archive) const;
    QByteArray signedArchive(const QList<Member>& members) const { return signedFile(tarBz2(members)); }

private:
    static QByteArray archive(const QList<Member>& members, bool bzip2);
    struct Key;
    std::unique_ptr<Key> m_key;
};
