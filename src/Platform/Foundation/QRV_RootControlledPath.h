// Whether only root can change what a path names. Root runs programs and walks folders of the bundle;
// when a user could replace one of them (or a folder on the way to it), that user chooses what root does.
#pragma once

#include <QtCore/QString>

// YES when the path, with its links resolved, and every folder from "/" down to it belong to root and
// are writable by nobody else. A folder that is writable by others but sticky (as /tmp) is accepted: in it
// no one but root can rename or remove root's entries, and the next entry is checked in its turn. The
// path that was checked (links resolved) goes to *resolved; the reason for a NO to *why.
bool QRV_IsRootControlled(const QString& path, QString* why = nullptr, QString* resolved = nullptr);
