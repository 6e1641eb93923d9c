// The AT side of the project's stand-in vendor libraries: a small client of the modem's AT port (a pty
// of the modem simulator in tests and scripts/run), named by QRV_NDIS_SIM_PORT. Commands wait for their
// final result; unsolicited lines with the given prefixes go to a handler on the reader thread, as a
// vendor library reports on threads of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// The reader thread cuts the port's bytes into lines and queues them in m_lines; command() writes
// a line and takes the queue until a final result. m_mutex guards the queue and m_arrived wakes
// the waiting command. Run one command at a time: the wait releases the mutex, and a second
// command would clear the first one's lines.
class StandInModem {
public:
    enum class Status { Ok, Error, Timeout, Gone };
    struct Reply {
        // Gone is the default, so a command that could not be written answers it without further
        // steps.
        Status status = Status::Gone;
        std::vector<std::string> lines;
        std::string final;
    };

    ~StandInModem() { close(); }

    bool open(std::function<void(const std::string&)> unsolicited, std::vector<std::string> prefixes) {
        close();
        const char* path = std::getenv("QRV_NDIS_SIM_PORT");
        if (!path || !*path) return false;
        // O_NOCTTY keeps the port from becoming the process's controlling terminal, and O_CLOEXEC
        // keeps it out of programs started later.
        m_fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (m_fd < 0) return false;
        termios mode{};
        if (::tcgetattr(m_fd, &mode) == 0) {
            ::cfmakeraw(&mode);
            ::tcsetattr(m_fd, TCSANOW, &mode);
        }
        // The handler and prefixes are set before the reader starts, because it uses them without
        // a lock.
        m_unsolicited = std::move(unsolicited);
        m_prefixes = std::move(prefixes);
        m_stop = false;
        m_gone = false;
        m_reader = std::thread([this] { read(); });
        // Turns the echo off and shows that a modem answers. The reader must already run, since it
        // delivers the reply.
        if (command("ATE0").status != Status::Ok) {
            close();
            return false;
        }
        return true;
    }

    void close() {
        if (m_reader.joinable()) {
            m_stop = true;
            // Joined before the descriptor is closed, so the reader never polls a closed or reused
            // one; it notices m_stop within about 100 ms. Not to be called from the unsolicited
            // handler, which runs on the thread being joined.
            m_reader.join();
        }
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    // Stays true after the modem has gone, until close(); commands then answer Gone.
    bool isOpen() const { return m_fd >= 0; }

    Reply command(const std::string& line, int timeoutMs = 10000) {
        std::unique_lock lock(m_mutex);
        Reply reply;
        if (m_fd < 0 || m_gone) return reply;
        // Drops what came late for an earlier command that timed out, so it is not taken for this
        // reply.
        m_lines.clear();
        const std::string bytes = line + "\r";
        if (::write(m_fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return reply;
        // One deadline for the whole reply; arriving lines do not extend it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (!m_lines.empty()) {
                std::string next = std::move(m_lines.front());
                m_lines.pop_front();
                if (next == line) continue; // echo
                if (next == "OK") {
                    reply.status = Status::Ok;
                    reply.final = next;
                    return reply;
                }
                if (next == "ERROR" || next.rfind("+CME ERROR:", 0) == 0 || next == "NO CARRIER") {
                    reply.status = Status::Error;
                    reply.final = next;
                    return reply;
                }
                reply.lines.push_back(std::move(next));
            }
            // Tested only once the queue is empty, so a final result that came just before the
            // modem went still counts.
            if (m_gone) {
                reply.status = Status::Gone;
                return reply;
            }
            // A line that arrives right at the deadline is still handled before a timeout is
            // reported.
            if (m_arrived.wait_until(lock, deadline) == std::cv_status::timeout && m_lines.empty() &&
                !m_gone) {
                reply.status = Status::Timeout;
                return reply;
            }
        }
    }

    // The first line of the reply that starts with the prefix, without it.
    static bool field(const Reply& reply, const std::string& prefix, std::string* rest) {
        // The rest keeps its leading blank: "^NDISSTATQRY: 1" gives " 1". Without a match it is
        // left as it was.
        for (const std::string& line : reply.lines)
            if (line.rfind(prefix, 0) == 0) {
                *rest = line.substr(prefix.size());
                return true;
            }
        return false;
    }

    // Text that can stand between double quotes of an AT command.
    static bool quotable(const char* text) {
        // Read as unsigned bytes, since bytes from 0x80 up, as in UTF-8 text, could otherwise be
        // negative and fail the test against 0x20. An empty text passes.
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
            if (*c == '"' || *c == '\\' || *c < 0x20 || *c == 0x7f) return false;
        return true;
    }

private:
    void read() {
        std::string pending;
        char buffer[512];
        while (!m_stop) {
            pollfd watched{m_fd, POLLIN, 0};
            const int ready = ::poll(&watched, 1, 100);
            if (ready <= 0) continue;
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                // End of file or a lasting read error ends the reader, and the waiting command is
                // woken at once instead of running to its deadline.
                std::lock_guard lock(m_mutex);
                m_gone = true;
                m_arrived.notify_all();
                return;
            }
            if (watched.revents & (POLLHUP | POLLERR)) {
                // The modem went away.
            }
            // A read may end in the middle of a line; the remainder waits here for the next one.
            pending.append(buffer, size_t(got));
            std::size_t end;
            // Both characters end a line and empty lines are dropped, so "\r\nOK\r\n" yields only
            // "OK".
            while ((end = pending.find_first_of("\r\n")) != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.empty()) continue;
                bool isUnsolicited = false;
                for (const std::string& prefix : m_prefixes)
                    if (line.rfind(prefix, 0) == 0) isUnsolicited = true;
                if (isUnsolicited) {
                    // Called without the mutex but on the reader thread, which queues nothing
                    // until it returns. A handler that called command() would therefore wait in
                    // vain for its reply.
                    if (m_unsolicited) m_unsolicited(line);
                    continue;
                }
                std::lock_guard lock(m_mutex);
                m_lines.push_back(std::move(line));
                m_arrived.notify_all();
            }
        }
    }

    int m_fd = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::string> m_lines;
    std::function<void(const std::string&)> m_unsolicited;
    std::vector<std::string> m_prefixes;
    volatile bool m_stop = false;
    bool m_gone = false;
};
