// The start of the privileged service, early in main() (before the application object exists).
#pragma once

#include <sys/types.h>

// When this process is to be the privileged service (root and a valid handle, see
// QRV_Framework_Privileged.h) it becomes it and never returns. Otherwise it starts the service for this
// process: a connected pair of local stream sockets, a forked child that executes the bundle's starter
// ("%@/Contents/MacOS/%@ Starter") with this process's argument vector and environment plus
// _QRV_FRAMEWORK_PRIVILEGED_HANDLE (the child's socket number). The application's own socket is then in
// _QRV_FRAMEWORK_PRIVILEGED_HANDLE, where the client thread "Privileged" takes it; it is not inherited by
// programs the application starts later.
//
// It does not wait for the service: the service loads and starts on another core while the application
// builds its window, and the client thread waits for "Running" (QRV_Framework_Privileged_WaitRunning)
// before its first request.
//
// runMode 2 (uninstall-only) first starts a new session, leaving the launcher agent's. A failure to make
// the sockets or to fork ends the process with status 1.
void LaunchPrivileged(int argc, char** argv, int runMode);

// Waits for the service's first message, "Running", once (later calls, and calls without a service
// started, return at once). A service that ends before it says "Running" (for example because the
// administrator refused the starter) ends the process with status 1; a first message other than
// "Running" is a fatal internal error.
void QRV_Framework_Privileged_WaitRunning();

// The process ID of the service started by LaunchPrivileged (-1 before).
pid_t QRV_Framework_Privileged_ServicePid();
