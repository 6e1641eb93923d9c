// Writing a file so that readers see either the old or the complete new content: a hidden temporary
// file beside the target (".<name>.XXXXXX", created 0600 with O_EXCL, so nobody can read it or plant a
// link in its place, and locked while it is written), the mode applied, flushed, renamed over the
// target, and the folder flushed. A link at the target's name is replaced, never followed.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

bool QRV_WriteFileAtomically(const QString& path, const QByteArray& data, int mode);
// The same, and the written copy must pass the check (given its path, before the rename) or the target
// stays as it was. The check runs on the calling thread while another one flushes the copy to the disk.
bool QRV_WriteFileAtomically(const QString& path, const QByteArray& data, int mode,
                             const std::function<bool(const QString& written)>& check);

// Clean-up of what writers killed halfway (between making their temporary copy and the rename) left
// behind, for each writer to run when it starts. Only names the writer itself makes, in the writer's own
// folder, are looked at; of those only this user's regular files (folders for the last one), opened
// without following a link, at least minimumAgeSeconds old and locked by no writer are removed. Each
// answers how many were removed.
//
// QRV_WriteFileAtomically's copies of this path: ".<name>.XXXXXX" beside it.
int QRV_RemoveStaleTemporaries(const QString& path, int minimumAgeSeconds = 60);
// QRV_WriteFileAtomically's copies of any file in the folder (a writer of files of many names there):
// every ".<name>.XXXXXX".
int QRV_RemoveStaleTemporariesInFolder(const QString& folder, int minimumAgeSeconds = 60);
// QSaveFile's copies of this path, "<name>.XXXXXX" beside it: where the file system makes no unnamed
// file, and for a moment at the commit. QSaveFile locks nothing; the age alone tells a writer at work.
int QRV_RemoveStaleSaveFileTemporaries(const QString& path, int minimumAgeSeconds = 60);
// Folders made with mkdtemp in the folder, "<prefix>XXXXXX" or that followed by one of the suffixes,
// removed with everything in them; a writer at work holds a lock on its folder.
int QRV_RemoveStaleTemporaryFolders(const QString& folder, const QByteArray& prefix,
                                    const QList<QByteArray>& suffixes = {}, int minimumAgeSeconds = 60);

// Writes all of data to the descriptor, going on after a signal's interruption and a short write; false
// with errno set on the first failure.
bool QRV_WriteAll(int fd, const char* data, qsizetype size);
