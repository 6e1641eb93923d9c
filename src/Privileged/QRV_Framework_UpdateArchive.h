// Update archives as the privileged service installs them: a bzip2-compressed tar file of paths relative
// to the bundle folder, signed by the operator. The signature travels at the end of the downloaded file:
//
//   | tar.bz2 bytes | signature | signature length (4 bytes, big-endian) | "QRV-SIG1" |
//
// The signature covers the tar.bz2 bytes and is checked with the public key the bundle ships
// ("Contents/Resources/UpdateKey.pem"; Ed25519, or RSA/ECDSA over SHA-256), before anything is unpacked.
// Unpacking reads the checked bytes from memory (the file may change meanwhile), looks at every member
// first and refuses the whole archive for one absolute name, one ".." component, one device file, FIFO
// or socket, or one link (symbolic or hard) that leads out of the tree; only then are members written,
// into a copy of the bundle beside it, which replaces the bundle in one rename once every member is
// there: an archive that fails half-way leaves the bundle as it was. A link is judged by where it leads
// through the links the tree already holds, when it is written and again in the finished tree, so a
// chain of links that each look harmless cannot lead out either. Owners never come from the archive
// (files belong to root) and neither do modes: folders and executables get 0755, other files 0644;
// nothing is written through a link.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace QRV_Framework_UpdateArchive {

inline constexpr char Magic[] = "QRV-SIG1";
inline constexpr qsizetype MaxFileSize = qsizetype(1) << 30; // what the service reads of a downloaded file

QString PublicKeyPath();

// The signed tar.bz2 bytes of a downloaded file whose signature the key accepts; absent with the reason.
std::optional<QByteArray> VerifiedPayload(const QByteArray& file, const QString& publicKeyPath,
                                          QString* error);

// Checks every member of the tar.bz2 bytes (see above) without writing anything.
bool CheckMembers(const QByteArray& archive, QString* error);

// Checks, then writes the members below the folder (the bundle) as described above. NO (with the reason)
// when a check, a write or the swap failed; the folder is then as it was.
bool Unpack(const QByteArray& archive, const QString& folder, QString* error);

// Removes the copies of the bundle that installs killed halfway left beside it (".<bundle>.update-XXXXXX",
// and that with ".old" after it): root's, locked by no install at work and a minute old; none while the
// bundle itself is missing. Answers how many.
int RemoveStaleCopies(const QString& bundle);

} // namespace QRV_Framework_UpdateArchive
