// Where the updater's files live: the bundle's "Contents/Updates" folder ("Updates.xml" and the
// downloaded update archives), written only by the privileged service.
#pragma once

#include <QtCore/QString>

// The bundle path followed by "/Contents/Updates/" and the name; with an empty name the folder's path,
// ending in "/".
QString QRV_Framework_Update_GetPath(const QString& name);
