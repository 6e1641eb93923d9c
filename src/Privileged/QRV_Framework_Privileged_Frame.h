// The frames on the socket between the application and its privileged service: a 4-byte length in the
// host's byte order, then that many bytes of a binary property list; length 0 carries nil.
//
// Two layers: ReadFrame/WriteFrame answer what happened (tests and the client thread use them), and the
// protocol forms _QRV_Framework_Privileged_Send/_Receive end the process the way the protocol demands
// (end of file or an I/O error: status 1 at once; a malformed frame: the fatal assertion).
#pragma once

#include <QtCore/QVariant>

#include <cstdint>

// The largest payload a reader accepts (one byte less than 100 MiB).
inline constexpr std::uint32_t QRV_Framework_Privileged_MaxFrameLength = 104857599;
// The most objects a frame may hold once shared references are expanded. Requests and replies carry a
// few dozen; a few kilobytes of shared references must not cost the root service minutes and gigabytes.
inline constexpr std::uint64_t QRV_Framework_Privileged_MaxFrameObjects = 65536;

enum class QRV_Framework_Privileged_FrameStatus {
    Ok,
    EndOfFile,    // the peer closed its end (also in the middle of a frame)
    IOError,      // read or write failed (other than an interrupted or would-block call)
    TooLarge,     // reading: the announced length is above the limit; writing: refused, nothing written
    BadPayload,   // not a property list (reading), or a value that cannot be serialised (writing)
};

const char* QRV_Framework_Privileged_FrameStatusName(QRV_Framework_Privileged_FrameStatus status);

// Reads one frame. An absent QVariant stands for nil; a payload over the object bound is a bad payload. Short
// reads continue where they stopped; EINTR and EAGAIN are repeated (EAGAIN after waiting for the descriptor,
// never spinning).
QRV_Framework_Privileged_FrameStatus QRV_Framework_Privileged_ReadFrame(int fd, QVariant* object);

// Writes one frame; an absent QVariant writes the four zero bytes. A payload over the length or object
// limit is refused before anything is written, so the peer never sees a frame it would have to treat as
// fatal.
QRV_Framework_Privileged_FrameStatus QRV_Framework_Privileged_WriteFrame(int fd, const QVariant& object);

// Protocol forms. Send answers false only when the frame was refused as too large (logged as an error;
// the request or reply fails); end of file or an I/O error ends the process with status 1, a value that
// cannot be serialised is a fatal internal error.
bool _QRV_Framework_Privileged_Send(int fd, const QVariant& object);
// Answers the property list or nil (absent); end of file or an I/O error ends the process with status 1;
// a length over the limit or a payload that is no property list is a fatal internal error.
QVariant _QRV_Framework_Privileged_Receive(int fd);

// The decimal value of _QRV_FRAMEWORK_PRIVILEGED_HANDLE; -1 when it is unset, empty, not wholly made of
// decimal digits, or too large for a descriptor.
int _QRV_Framework_Privileged_GetFd();

// Ends the process at once with the status, as the protocol asks on end of file or an I/O error:
// standard streams are flushed, no exit handlers or static destructors run (another thread may still be
// using the objects they would destroy).
[[noreturn]] void QRV_Framework_Privileged_Exit(int status);
