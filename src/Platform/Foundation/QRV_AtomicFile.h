// Writing a file so that readers see either the old or the complete new content: a hidden temporary
// file beside the target (".<name>.XXXXXX", created 0600 with O_EXCL, so nobody can read it or plant a
// link in its place, and locked while it is written), the mode applied, flushed, renamed over the
// target, and the folder flushed. A link at the target's name is replaced, never followed.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

bool QRV_WriteFileAtomically(const QString& path, const QByteArray& data, int mode);

// Removes the temporary files that writes of this path left behind when they were interrupted (the
// process killed between making the file and the rename): this user's, at least minimumAgeSeconds old
// and locked by no writer. Answers how many were removed.
int QRV_RemoveStaleTemporaries(const QString& path, int minimumAgeSeconds = 60);
