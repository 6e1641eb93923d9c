// The line reader of the serial ports: it frames the bytes a modem sends into lines. It does no I/O and
// takes no lock (the serial port holds its own lock around it), so it can be tested with plain buffers.
//
// Rules: a line ends with a carriage return; a line feed directly at the start of the buffer belongs to
// the previous line end and is skipped. An empty line is swallowed unless the line before it was an
// empty line that was swallowed, so the usual framing (CR LF text CR LF) gives the text alone and two
// empty lines in a row give one empty line. A prompt (the "> " of SMS sending, say) is recognised only
// at the start of the buffer, after at most one skipped line feed.
//
// Taking lines from the front keeps a read position instead of moving the rest of the buffer each time,
// so reading n lines of a large buffer stays linear. The reader also remembers how far the unfinished
// line has been searched for its carriage return, so a long line arriving in small reads is searched
// once, not again after every read.
#pragma once

#include <QtCore/QByteArray>

class QRV_Framework_LineReader {
public:
    struct Result {
        enum class Kind { None, Line, Prompt };
        Kind kind = Kind::None;
        // The line's text without its carriage return (an empty line is an empty, non-null array); for a
        // prompt, the prompt's bytes.
        QByteArray text;

        explicit operator bool() const { return kind != Kind::None; }
        bool isPrompt() const { return kind == Kind::Prompt; }
    };

    // Appends received bytes.
    void append(const char* bytes, qsizetype count);
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }

    // The next line, or the prompt when the buffer begins with it (prompt may be null or empty for none),
    // or nothing when no complete line is buffered (the bytes stay).
    Result readLine(const QByteArray* prompt = nullptr);

    // Every unread byte; the reader is empty afterwards.
    QByteArray takeAll();
    // Drops the oldest unread bytes so that at most keep bytes remain (a receive buffer that overflows).
    void dropOldest(qsizetype keep);
    // Drops the unread bytes after the last carriage return (a line the modem never ended, such as the
    // echo of text typed at a prompt); complete lines stay. Answers how many bytes went.
    qsizetype dropIncompleteLine();

    qsizetype size() const { return m_buffer.size() - m_position; }
    bool isEmpty() const { return size() == 0; }

    bool previousWasSkippedEmptyLine() const { return m_previousWasSkippedEmptyLine; }

private:
    void compact();
    // Takes count bytes from the front.
    void advance(qsizetype count);

    QByteArray m_buffer;
    qsizetype m_position = 0; // bytes before it have been taken
    qsizetype m_scanned = 0;  // unread bytes known to hold no carriage return
    bool m_previousWasSkippedEmptyLine = false;
};
