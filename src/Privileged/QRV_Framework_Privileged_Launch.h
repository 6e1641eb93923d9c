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
// It only prepares the start: the child is forked by QRV_Framework_Privileged_StartService, which the
// application calls once its main window is drawn (the service's start, which loads as many libraries as
// the application, would otherwise take the machine's cores from the window the user waits for), and
// which the first request, the client thread's deadline and QRV_Framework_Privileged_WaitRunning call too.
// The client thread waits for "Running" before its first request.
//
// runMode 2 (uninstall-only) first starts a new session, leaving the launcher agent's. A failure to make
// the sockets or to fork ends the process with status 1.
void LaunchPrivileged(int argc, char** argv, int runMode);

// Starts the service prepared by LaunchPrivileged, once (later calls, and calls without a prepared start,
// only mark it as wanted). A failure to fork ends the process with status 1. Answers false when the start
// was forgone (QRV_Framework_Privileged_ForgoStart): no service will come.
bool QRV_Framework_Privileged_StartService();

// At the program's end: a service that was not started yet is not started any more.
void QRV_Framework_Privileged_ForgoStart();

// Waits until QRV_Framework_Privileged_StartService was called or deadlineMs passed, then starts the
// service: the client thread's first work, so a program that never draws a window still gets it.
void QRV_Framework_Privileged_StartServiceWhenAsked(int deadlineMs);

// Starts the service if that has not happened yet (returns at once when its start was forgone), then
// waits for its first message, "Running", once (later
// calls, and calls without a service started, return at once). A service that ends before it says "Running"
// (for example because the administrator refused the starter) ends the process with status 1; a first message
// other than "Running" is a fatal internal error.
void QRV_Framework_Privileged_WaitRunning();

// The process ID of the service started by LaunchPrivileged (-1 before).
pid_t QRV_Framework_Privileged_ServicePid();
