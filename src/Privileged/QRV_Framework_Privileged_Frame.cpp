/*
 * Moves property list values over a descriptor as length-prefixed frames. Two loops, readAll and
 * writeAll, turn partial transfers into whole ones or a status; ReadFrame and WriteFrame build on
 * them and add the size, object and format checks. Send and Receive then turn each status into a
 * result or the end of the process. No state is kept between calls, so a reader has to start
 * exactly at a frame's first byte.
 */
#include "Privileged/QRV_Framework_Privileged_Frame.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Status = QRV_Framework_Privileged_FrameStatus;

// Waits without a time limit and reports nothing: after a hang-up or a poll error it returns too,
// and the caller's next read or write finds out what happened.
void waitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

// Ok means that the whole length has arrived. The count in done survives interruptions and waits,
// so each retry goes on behind the bytes already stored.
Status readAll(int fd, char* buffer, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = read(fd, buffer + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                waitFor(fd, POLLIN);
                continue;
            }
            return Status::IOError;
        }
        if (n == 0) return Status::EndOfFile;
        // read() never answers more than it was asked for; if it did, the buffer is already overrun.
        QRV_Assert(std::size_t(n) <= length - done);
        done += std::size_t(n);
    }
    return Status::Ok;
}

// Starts with send and changes to write for good once the descriptor proves to be no socket, such
// as a pipe or a file. That failed send has transferred nothing, so write repeats the same range
// in the same pass.
Status writeAll(int fd, const char* buffer, std::size_t length) {
    std::size_t done = 0;
    bool socket = true;
    while (done < length) {
        // MSG_NOSIGNAL: a peer that has gone must end this process with status 1, not with SIGPIPE.
        ssize_t n = socket ? send(fd, buffer + done, length - done, MSG_NOSIGNAL) : -1;
        if (socket && n < 0 && errno == ENOTSOCK) socket = false;
        if (!socket) n = write(fd, buffer + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                waitFor(fd, POLLOUT);
                continue;
            }
            return Status::IOError;
        }
        QRV_Assert(std::size_t(n) <= length - done);
        done += std::size_t(n);
    }
    return Status::Ok;
}

// The objects of a value as a property list holds them (every container and every leaf), counted
// only up to the limit.
std::uint64_t objectCount(const QVariant& value, std::uint64_t limit) {
    // Walks the value with its own stack, so deep nesting does not use up the call stack. Example:
    // {"a": 1, "b": [2, 3]} counts 7: the dictionary, two keys, the number 1, the array and its
    // two numbers.
    std::uint64_t count = 0;
    std::vector<QVariant> pending{value};
    // The walk stops once the limit is passed, so a result above the limit says only that there
    // are too many objects, not how many.
    while (!pending.empty() && count <= limit) {
        const QVariant v = std::move(pending.back());
        pending.pop_back();
        ++count;
        if (QRV::isArray(v)) {
            for (const QVariant& item : v.toList())
                pending.push_back(item);
        } else if (QRV::isDictionary(v)) {
            const QVariantMap map = v.toMap();
            count += std::uint64_t(map.size()); // the keys
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                pending.push_back(it.value());
        }
    }
    return count;
}

} // namespace

// The switch has no default, which lets a compiler warn when a new status lacks a name. The "?" is
// for a value outside the enumeration.
const char* QRV_Framework_Privileged_FrameStatusName(QRV_Framework_Privileged_FrameStatus status) {
    switch (status) {
    case Status::Ok: return "ok";
    case Status::EndOfFile: return "end of file";
    case Status::IOError: return "I/O error";
    case Status::TooLarge: return "too large";
    case Status::BadPayload: return "bad payload";
    }
    return "?";
}

// The object is cleared first, so it stays absent on each failure, and only the status tells that
// from a nil frame. After TooLarge the payload is still unread: the stream no longer stands at the
// start of a frame, and another call would take payload bytes for a length.
QRV_Framework_Privileged_FrameStatus QRV_Framework_Privileged_ReadFrame(int fd, QVariant* object) {
    *object = QVariant();
    // The four bytes land directly in the integer. On a little-endian host a payload of 42 bytes
    // is announced as 2a 00 00 00.
    std::uint32_t length = 0;
    Status status = readAll(fd, reinterpret_cast<char*>(&length), sizeof length);
    if (status != Status::Ok) return status;
    if (length == 0) return Status::Ok;
    // The limit is tested before the buffer is allocated.
    if (length > QRV_Framework_Privileged_MaxFrameLength) return Status::TooLarge;
    // The buffer can stay uninitialised because readAll either fills it completely or gives a
    // status that returns before it is looked at.
    QByteArray payload(qsizetype(length), Qt::Uninitialized);
    status = readAll(fd, payload.data(), length);
    if (status != Status::Ok) return status;
    // Only the binary form travels on this socket.
    if (!payload.startsWith("bplist00")) return Status::BadPayload;
    QVariant value = QRV_PropertyList::fromData(payload, QRV_Framework_Privileged_MaxFrameObjects);
    if (!value.isValid()) return Status::BadPayload;
    *object = std::move(value);
    return Status::Ok;
}

QRV_Framework_Privileged_FrameStatus QRV_Framework_Privileged_WriteFrame(int fd, const QVariant& object) {
    QByteArray payload;
    // An absent object skips this block and leaves the payload empty, which makes the length 0. A
    // valid object may not serialise to nothing, since the reader would take that for nil.
    if (object.isValid()) {
        // What the reader would refuse is not sent: the request or reply fails, both ends live on.
        if (objectCount(object, QRV_Framework_Privileged_MaxFrameObjects) >
            QRV_Framework_Privileged_MaxFrameObjects)
            return Status::TooLarge;
        bool ok = false;
        payload = QRV_PropertyList::toData(object, QRV_PropertyList::Format::Binary, &ok);
        if (!ok || payload.isEmpty()) return Status::BadPayload;
        if (quint64(payload.size()) > QRV_Framework_Privileged_MaxFrameLength) return Status::TooLarge;
    }
    // The cast loses nothing, as the payload is either empty or was found to be within the frame
    // limit, far below 2^32.
    const std::uint32_t length = std::uint32_t(payload.size());
    // Length and payload go out in separate writes, so threads that share a descriptor must take
    // turns for a whole frame.
    Status status = writeAll(fd, reinterpret_cast<const char*>(&length), sizeof length);
    if (status != Status::Ok || length == 0) return status;
    return writeAll(fd, payload.constData(), std::size_t(payload.size()));
}

void QRV_Framework_Privileged_Exit(int status) {
    std::fflush(nullptr);
    _exit(status);
}

// TooLarge is the one failure that returns to the caller: WriteFrame finds it before the first
// byte goes out, so the stream is still in step and later frames can follow.
bool _QRV_Framework_Privileged_Send(int fd, const QVariant& object) {
    switch (QRV_Framework_Privileged_WriteFrame(fd, object)) {
    case Status::Ok:
        return true;
    case Status::TooLarge:
        QRV_Log(QRV_Log_Error, "Privileged frame over %u bytes or %llu objects refused",
                unsigned(QRV_Framework_Privileged_MaxFrameLength),
                (unsigned long long)QRV_Framework_Privileged_MaxFrameObjects);
        return false;
    case Status::BadPayload:
        QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, __FILE__, __LINE__);
    case Status::EndOfFile:
    case Status::IOError:
        break;
    }
    QRV_Framework_Privileged_Exit(1);
}

// Here TooLarge is as fatal as a bad payload, unlike in Send, because the peer's bytes are already
// on the stream.
QVariant _QRV_Framework_Privileged_Receive(int fd) {
    QVariant object;
    switch (QRV_Framework_Privileged_ReadFrame(fd, &object)) {
    case Status::Ok:
        return object;
    case Status::TooLarge:
    case Status::BadPayload:
        QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, __FILE__, __LINE__);
    case Status::EndOfFile:
    case Status::IOError:
        break;
    }
    // This call does not return, which is why the function needs no value at its end.
    QRV_Framework_Privileged_Exit(1);
}

int _QRV_Framework_Privileged_GetFd() {
    const char* text = std::getenv("_QRV_FRAMEWORK_PRIVILEGED_HANDLE");
    if (!text || !*text) return -1;
    long long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        // Testing after each digit keeps the value far inside long long, however long the text is.
        // "2147483647" is accepted where int has 32 bits, while "2147483648" gives -1.
        if (value > INT_MAX) return -1;
    }
    return int(value);
}
