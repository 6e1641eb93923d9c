// Runs a piece of a test in a forked child process and reports how it ended and what it wrote. For
// behaviour that is fixed once per process (the log mask, for one), each case gets a fresh process.
// The child inherits the parent's memory: the parent must not have fixed that state itself.
#pragma once

#include <QtCore/QByteArray>

#include <functional>

struct ForkedRun {
    bool exited = false;     // ended through exit/_exit (else by a signal)
    int exitCode = -1;
    int signal = 0;
    QByteArray standardOutput;
    QByteArray standardError;

    // Runs body in a child; the child ends with status 0 when body returns. Waits at most timeoutMs
    // (the child is killed after that and signal is SIGKILL).
    static ForkedRun run(const std::function<void()>& body, int timeoutMs = 120000);
};
