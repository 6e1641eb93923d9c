// Makes root the owner of everything in the bundle's driver folder ("Contents/Resources/Drivers"):
// owner 0 and group 0; folders 0755; regular files 0755 when their owner may execute them, else 0644;
// other kinds only change owner; symbolic links are left alone. Entries that cannot be examined are
// skipped and nothing is reported.
#pragma once

#include <QtCore/QString>

// The service calls this once at its start, for the main bundle's driver folder.
void QRV_Framework_FixDriverPermissions();

// The same walk over any folder (tests). Every step works on descriptors opened without following
// links, so an entry swapped for a link while the walk runs cannot send root's chown or chmod elsewhere.
void QRV_Framework_FixDriverPermissions_Folder(const QString& folder);
