// "Switch HuaweiHTTP": starts the vendor's switch program, which turns a web-interface stick from its
// storage mode into a modem. The program lives in the bundle's "Drivers/Huawei HTTP" folder, whose path
// has a blank in it, so it is started through a link in a private folder under /tmp: detached (double
// fork), as root, with an empty environment, its working directory /tmp and only the link's path as
// argv[0]. The reply is an empty dictionary whatever happened.
//
// The private folder is removed at once when the program could not be started; otherwise it stays while
// the program may still be reading its own path through the link, and is removed at the next request.
#pragma once

#include "Privileged/QRV_Framework_Privileged.h"

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_HuaweiHTTP_Switching();

// The work of the command, for tests: the path of the private folder it made (empty when it made none)
// and whether the program was started (its exec succeeded).
struct QRV_Framework_Privileged_HuaweiHTTP_Run {
    QString folder;
    bool started = false;
};
QRV_Framework_Privileged_HuaweiHTTP_Run QRV_Framework_Privileged_HuaweiHTTP_StartProgram();
