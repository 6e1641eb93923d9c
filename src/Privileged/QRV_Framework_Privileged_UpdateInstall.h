// The service's command class "Install Update": {"Update File": the archive's name in the updates folder
// (only its last path component is used)}. The archive's signature is checked with the bundle's update
// key, then it is unpacked into the bundle folder (QRV_Framework_UpdateArchive), the starter made root's
// and set-uid again (the archive may have replaced it) and the archive deleted: {} . An archive that is
// unsigned, signed by another key, damaged or holds a member that would leave the bundle answers
// {"Failed": YES}; the bundle, the starter and the archive stay as they were. So does a name that is no
// text.
#pragma once

#include "Privileged/QRV_Framework_Privileged.h"

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_UpdateInstall();

// The work of the command: YES when the archive of that name was installed.
bool QRV_Framework_Privileged_UpdateInstall_InstallUpdate(const QString& name);
