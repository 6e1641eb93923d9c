// The bundle's privileged file folder, "Contents/Resources/QRV": files that only the privileged service
// writes ("Installed.plist" among them) and the application reads. Used by both processes.
#pragma once

#include <QtCore/QString>

// Without a name (a null text): the folder's path. With a name: the path of that file in the folder, or
// a null text when the name is no plain file name (empty, ".", "..", containing "/" or a NUL).
QString QRV_Framework_PrivilegedFile_GetPath(const QString& name = QString());
