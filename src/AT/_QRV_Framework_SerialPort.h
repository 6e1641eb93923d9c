// The one port object for a modem's serial ports and for the pseudo-terminal that carries a PPP link.
//
// Ports never block their owner: all reading and writing of every open port happens on one plain
// system thread, "Serial Ports", which waits in one poll over all ports and a wake-up pipe. The owner (a
// modem thread) queues bytes to write and takes complete lines from the receive buffer; the I/O thread
// fires the owner's wake-up signal whenever it moved data for the port.
//
// For PPP the modem port is coupled with a pseudo-terminal port: from then on the I/O thread copies every
// byte between the two and the owner is no longer woken by the modem port; the PPP daemon opens the
// pseudo-terminal's slave device. Uncoupling ends the pseudo-terminal and returns the port to AT use.
//
// Descriptors are never closed on the thread that used them: Close waits until the I/O thread has begun
// a new pass (so it no longer watches the descriptor) and hands it to the closer thread.
//
// Locks: the I/O thread takes the ports-set lock before any port lock while it builds its wait set; each
// port's recursive lock guards that port. No caller may hold a port's lock while it calls Close or
// invalidate (they wait for the I/O thread, which may need that lock).
#pragma once

#include "AT/QRV_Framework_LineReader.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>
#include <mutex>
#include <optional>

class _QRV_Framework_Thread_Signal;

class _QRV_Framework_SerialPort : public QRV_Object {
public:
    using Ref = std::shared_ptr<_QRV_Framework_SerialPort>;
    using Line = QRV_Framework_LineReader::Result;

    // Bytes the receive buffer keeps at most; a device that sends more without the owner taking it loses
    // the oldest bytes (logged).
    static constexpr qsizetype kMaxReadBuffer = 1 << 20;
    // A coupled port is not read while its peer has this many bytes waiting to be written (the PPP side
    // does not keep up); reading resumes once the peer has drained.
    static constexpr qsizetype kMaxPeerBacklog = 256 * 1024;

    // The process-wide state (ports set, wake-up pipe, close handshake) and the I/O thread, made once.
    // Answers YES when they exist; NO when the pipe cannot be made (then no port can be made).
    static bool QRV_Framework_Init();

    // Makes a port for the device path and opens it. The signal is the owner's wake-up source (nullptr:
    // the port makes one of its own on the calling thread). The port is answered also when the open
    // failed; it then reports not open and is not served. nullptr only when the process-wide state
    // cannot be made.
    static Ref QRV_Framework_SerialPort_Init(const QString& path, _QRV_Framework_Thread_Signal* signal);
    // Makes a pseudo-terminal port: the master side, with the slave held open as long as the port exists;
    // its path is the slave's device name. nullptr when no pseudo-terminal can be allocated.
    static Ref QRV_Framework_SerialPort_InitVirtual();

    ~_QRV_Framework_SerialPort() override;

    // Ends the port for good: uncouples it (a device port also ends its pseudo-terminal), drops its
    // signal, removes it from the I/O thread's set and closes it. The owner calls it before it gives up
    // its last reference; destroying a port that still has a signal or a peer is a programming error.
    void invalidate();

    // Opens a port that is not open (NO when it already is, or when opening fails). A pseudo-terminal
    // port is never opened by its path: that path names the slave side.
    bool QRV_Framework_SerialPort_Open();
    // Marks the port not open and hands its descriptor to the closer once the I/O thread no longer
    // watches it; answers whether a descriptor was handed over. Not on the I/O thread.
    bool QRV_Framework_SerialPort_Close();
    bool QRV_Framework_SerialPort_IsOpen() const;
    QString QRV_Framework_SerialPort_Path() const;
    bool isPseudoTerminal() const { return m_isPseudoTerminal; }

    // Queues bytes for writing and wakes the I/O thread; a count of 0 does nothing.
    void QRV_Framework_SerialPort_WriteBytes(const char* bytes, qsizetype count);
    void QRV_Framework_SerialPort_WriteData(const QByteArray& data);
    void QRV_Framework_SerialPort_WriteCString(const char* string);

    // The next complete line, or the prompt when the buffer begins with it (prompt null or empty: none),
    // or nothing (see QRV_Framework_LineReader for the rules).
    Line QRV_Framework_SerialPort_ReadLine(const QByteArray* prompt = nullptr);
    // Everything received and not yet taken; nothing when the buffer is empty.
    std::optional<QByteArray> QRV_Framework_SerialPort_ReadData();
    // Appends everything received and not yet taken to the buffer.
    void QRV_Framework_SerialPort_ReadData(QByteArray& buffer);
    // Drops received bytes that do not end in a carriage return yet (see QRV_Framework_LineReader);
    // answers how many went.
    qsizetype QRV_Framework_SerialPort_DropIncompleteLine();
    // Reads and discards what the device delivers until 100 ms pass without data. NO after a poll or
    // read failure, when the port is not open, or when the device is still sending after two seconds.
    bool QRV_Framework_SerialPort_Flush();

    // Couples this device port with a pseudo-terminal port (sent to the device port). Bytes received and
    // not yet taken are forwarded to the pseudo-terminal. A port without signal, or either port already
    // coupled, is a programming error.
    void QRV_Framework_SerialPort_SetVirtual(const Ref& pseudoTerminal);
    // Uncouples and ends the pseudo-terminal (sent to the device port); nothing on a port without signal.
    void QRV_Framework_SerialPort_ReleaseVirtual();
    // The coupled pseudo-terminal of a device port, or nullptr.
    Ref QRV_Framework_SerialPort_Virtual() const;

    QString description() const override;

    // The process-wide state and the I/O thread (an implementation detail of the .cpp).
    struct IOThread;

private:
    _QRV_Framework_SerialPort(const QString& path, bool pseudoTerminal);
    Ref self();
    bool PerformOpen();
    bool reopenAfterFailure(const char* what);
    void releaseSignal();
    // The I/O thread's work on one ready descriptor (port lock held by the caller).
    bool handleWrite();
    bool handleRead(QByteArray& forPeer);
    bool isServedLocked() const;

    const QString m_path;
    int m_fd = -1;
    mutable std::recursive_mutex m_mutex;
    QRV_Framework_LineReader m_read;
    QByteArray m_write;
    qsizetype m_writePosition = 0; // bytes before it are written
    bool m_error = false;
    _QRV_Framework_Thread_Signal* m_signal = nullptr;
    bool m_ownsSignal = false;
    // The coupled peer: the device port holds its pseudo-terminal, which refers back without a reference.
    Ref m_virtual;
    std::weak_ptr<_QRV_Framework_SerialPort> m_virtualOwner;
    int m_virtualSlaveFd = -1;
    const bool m_isPseudoTerminal;
    bool m_invalidated = false;
    qint64 m_lastReopenMs = -1;
    QString m_description;
};
