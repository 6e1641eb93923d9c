// What an NDIS driver needs of the modem's connect thread: it is a framework thread (a class deriving
// from QRV_Framework_Thread as well as from this one), the one that binds the driver (ConnectThreadSetup)
// and drives it, and it takes the progress of the connection the driver carries. The connect module's
// thread class implements it.
#pragma once

#include "Core/QRV_Framework_Thread.h"

class QRV_Framework_NDIS_ConnectThread {
public:
    virtual ~QRV_Framework_NDIS_ConnectThread() = default;
    // Runs on this thread: the connection progress (-1 error, 0 none, 11 connecting, 13 connected, 16
    // disconnecting for an NDIS connection).
    virtual void SetProgress(int progress) = 0;
};

// The name of a connection progress value ("Connecting (NDIS)"); "Invalid" for any other value.
const char* QRV_Framework_ConnectionProgressString(int progress);
