// The service's command class "Save Update Data": writes an update file (an archive, or "Updates.xml")
// into the bundle's updates folder "Contents/Updates", atomically, mode 0644. {"Data": bytes, "Fule": the
// file name (the key is spelled so on the wire); only its last path component is used}; {} on success,
// {"Failed": YES} otherwise (also for a last component "." or ".." and for fields of another kind).
#pragma once

#include "Privileged/QRV_Framework_Privileged.h"

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_UpdateSave();

// The work of the command: YES when the data was written under the name's last component.
bool QRV_Framework_Privileged_UpdateSave_SaveUpdateData(const QByteArray& data, const QString& name);
