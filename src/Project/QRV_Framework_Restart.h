// Restarting the program after an update: the running process quits as the user's quit would (pending
// saves of messages, statistics and profiles are written, threads end), and only then a new process of
// the bundle's own executable starts. The new process is forked at the very end of the old one and waits
// until the old one has ended (a pipe whose writing end only the old process holds), so the two never
// run side by side and the new one is the only running copy.
#pragma once

// Asks for a restart and starts the normal quit (through the application's termination request). A quit
// the user cancels leaves the restart pending for the next quit.
void QRV_Framework_Restart_AfterQuit();
bool QRV_Framework_Restart_IsPending();
void _QRV_Framework_Restart_Clear(); // tests

// At the end of the program's main: when a restart is pending, forks the process that executes
// "<bundle>/Contents/MacOS/<executable>" (with the environment as it is) once this process has ended.
// Answers whether that process was started.
bool QRV_Framework_Restart_ExecuteIfPending();
