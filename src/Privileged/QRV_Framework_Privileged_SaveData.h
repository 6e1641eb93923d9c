// The service's command class "Save Data": writes a file into the bundle's privileged file folder
// (QRV_Framework_PrivilegedFile_GetPath), atomically, mode 0644. {"Filename": a plain file name, "Data":
// bytes}; the reply is {} on success and {"Failed": YES} when a field is of another kind, the name is no
// plain file name or the file cannot be written. A folder that is a link is not written through.
#pragma once

#include "Privileged/QRV_Framework_Privileged.h"

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_SaveData();
