/*
 * Sends the child's output into two temporary files, polls until the child is gone and then reads
 * them back. With files instead of pipes, a child that writes a lot cannot block on a full pipe
 * while the parent merely waits.
 */
#include "support/ForkedRun.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

ForkedRun ForkedRun::run(const std::function<void()>& body, int timeoutMs) {
    QTemporaryDir dir;
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("stdout")));
    const QByteArray err = QFile::encodeName(dir.filePath(QStringLiteral("stderr")));
    // Text still buffered at the fork would be copied into the child and written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0) ::_exit(125);
        ::dup2(o, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        body();
        // _exit flushes no stdio buffers and runs no exit handlers inherited from the parent, so
        // the flush is done by hand.
        std::fflush(nullptr);
        ::_exit(0);
    }
    ForkedRun result;
    if (pid < 0) {
        result.standardError = "fork failed";
        return result;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // The blocking waitpid reaps the killed child and fills in status.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Exit status 3 gives true, 3, 0; a child killed on timeout gives false, -1, SIGKILL.
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.standardOutput = readAll(QFile::decodeName(out));
    result.standardError = readAll(QFile::decodeName(err));
    return result;
}
