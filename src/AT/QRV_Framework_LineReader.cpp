#include "AT/QRV_Framework_LineReader.h"

#include <cstring>

namespace {
// Taken bytes are dropped from the front once they are this many and at least half of the buffer.
constexpr qsizetype kCompactThreshold = 4096;
} // namespace

void QRV_Framework_LineReader::append(const char* bytes, qsizetype count) {
    if (count <= 0) return;
    compact();
    m_buffer.append(bytes, count);
}

void QRV_Framework_LineReader::advance(qsizetype count) {
    m_position += count;
    m_scanned = m_scanned > count ? m_scanned - count : 0;
}

void QRV_Framework_LineReader::compact() {
    if (m_position == 0) return;
    if (m_position == m_buffer.size()) {
        m_buffer.clear();
        m_position = 0;
    } else if (m_position >= kCompactThreshold && m_position * 2 >= m_buffer.size()) {
        m_buffer.remove(0, m_position);
        m_position = 0;
    }
}

QRV_Framework_LineReader::Result QRV_Framework_LineReader::readLine(const QByteArray* prompt) {
    for (;;) {
        const char* data = m_buffer.constData() + m_position;
        const qsizetype available = m_buffer.size() - m_position;
        if (available <= 0) return {};

        // 1. The prompt, at the very start only (after one line feed left over from the previous line end).
        if (prompt && !prompt->isEmpty()) {
            const qsizetype skip = data[0] == '\n' ? 1 : 0;
            const qsizetype length = prompt->size();
            if (available >= skip + length &&
                std::memcmp(data + skip, prompt->constData(), size_t(length)) == 0) {
                advance(skip + length);
                compact();
                return {Result::Kind::Prompt, *prompt};
            }
        }

        // 2. A complete line needs its carriage return; the bytes searched before are not searched again.
        const void* found = std::memchr(data + m_scanned, '\r', size_t(available - m_scanned));
        if (!found) {
            m_scanned = available;
            return {};
        }
        const qsizetype end = static_cast<const char*>(found) - data;

        // 3. The text before it, without a leading line feed.
        const qsizetype start = data[0] == '\n' ? 1 : 0;
        const qsizetype length = end > start ? end - start : 0;
        QByteArray text(data + start, length);
        advance(end + 1);

        // 4. The framing's empty lines are swallowed, but a second empty line in a row is a line.
        if (length == 0 && !m_previousWasSkippedEmptyLine) {
            m_previousWasSkippedEmptyLine = true;
            continue;
        }
        m_previousWasSkippedEmptyLine = false;
        compact();
        if (text.isNull()) text = QByteArray("");
        return {Result::Kind::Line, text};
    }
}

QByteArray QRV_Framework_LineReader::takeAll() {
    QByteArray all = m_position == 0 ? m_buffer : m_buffer.mid(m_position);
    m_buffer.clear();
    m_position = 0;
    m_scanned = 0;
    return all;
}

void QRV_Framework_LineReader::dropOldest(qsizetype keep) {
    if (keep < 0) keep = 0;
    if (size() <= keep) return;
    advance(size() - keep);
    compact();
    if (m_position > 0) {
        m_buffer.remove(0, m_position);
        m_position = 0;
    }
}

qsizetype QRV_Framework_LineReader::dropIncompleteLine() {
    const qsizetype unread = size();
    if (unread == 0) return 0;
    const QByteArrayView view(m_buffer.constData() + m_position, unread);
    const qsizetype lastReturn = view.lastIndexOf('\r');
    const qsizetype keep = lastReturn + 1; // 0 when no line in the buffer is complete
    const qsizetype dropped = unread - keep;
    if (dropped == 0) return 0;
    m_buffer.truncate(m_position + keep);
    // The kept part ends with a carriage return or is empty: nothing of it is unsearched.
    m_scanned = 0;
    compact();
    return dropped;
}
