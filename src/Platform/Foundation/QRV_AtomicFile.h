// Writing a file so that readers see either the old or the complete new content: a hidden temporary
// file beside the target (created 0600 with O_EXCL, so nobody can read it or plant a link in its place),
// the mode applied, flushed, renamed over the target, and the folder flushed. A link at the target's name
// is replaced, never followed.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

bool QRV_WriteFileAtomically(const QString& path, const QByteArray& data, int mode);
