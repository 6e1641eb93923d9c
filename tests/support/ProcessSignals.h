// Signals to processes a test started, sent only while the process has an ID.
#pragma once

#include <QtCore/QProcess>

#include <signal.h>

// Sends a signal to a process this test started. One that has ended (or never started) has no ID, and
// kill(0) would reach the whole process group this test runs in (ctest with every test beside it, or the
// shell that started it by hand): then nothing is sent and the answer is NO.
inline bool signalProcess(const QProcess& process, int signal) {
    const qint64 pid = process.processId();
    return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}

// The same to the process group of a process started in a group of its own (as a terminal's job is).
inline bool signalProcessGroup(const QProcess& process, int signal) {
    const qint64 pid = process.processId();
    return pid > 0 && ::kill(-pid_t(pid), signal) == 0;
}
