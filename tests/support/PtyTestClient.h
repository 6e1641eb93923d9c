// The other end of a simulated serial port for tests: plain POSIX I/O on a pty slave, with reads
// bounded by time-outs, so a test sees exactly the bytes a modem sends.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

class PtyTestClient {
public:
    PtyTestClient() = default;
    explicit PtyTestClient(const QString& path) { open(path); }
    ~PtyTestClient() { close(); }
    PtyTestClient(const PtyTestClient&) = delete;
    PtyTestClient& operator=(const PtyTestClient&) = delete;

    bool open(const QString& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool write(const QByteArray& bytes);

    // Reads until the bytes received so far end a final result (OK, ERROR, +CME ERROR: n,
    // +CMS ERROR: n, NO CARRIER, CONNECT..., BUSY, NO ANSWER, NO DIALTONE) or the prompt "> ", or
    // until the time-out. Answers everything read, including bytes after the final result that
    // arrived in the same read.
    QByteArray readUntilFinal(int timeoutMs = 2000);
    // Reads until the bytes contain the marker (or the time-out); answers what was read.
    QByteArray readUntil(const QByteArray& marker, int timeoutMs = 2000);
    // Reads whatever arrives within the time.
    QByteArray readFor(int ms);

    // Sends "AT..." + CR and reads the answer up to its final result.
    QByteArray command(const QByteArray& line, int timeoutMs = 2000);

    // The lines of an answer: split at CR/LF, empty lines dropped.
    static QList<QByteArray> lines(const QByteArray& answer);
    // True when the bytes end with a final result or the prompt.
    static bool endsWithFinalResult(const QByteArray& bytes);

private:
    int m_fd = -1;
};
