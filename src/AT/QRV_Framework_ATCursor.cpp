/*
 * Parses modem reply text by moving one index through the current line. The readers answer nothing
 * until nextLine has succeeded, because before that there is no current line. Each reader examines
 * the characters first, then moves the index behind its field and lets endField pass the
 * separator, so the next reader starts on the first character of its own field. The count of open
 * lists is shared by the readers: it decides whether a closing parenthesis ends a field or is
 * ordinary text.
 */
#include "AT/QRV_Framework_ATCursor.h"

#include <limits>

namespace {

bool startsWithNoCase(const QByteArray& line, QByteArrayView prefix) {
    return line.size() >= prefix.size() &&
           QByteArrayView(line).first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

} // namespace

QRV_Framework_ATCursor::QRV_Framework_ATCursor(QList<QByteArray> lines) : m_lines(std::move(lines)) {}

bool QRV_Framework_ATCursor::nextLine(QByteArrayView prefix) {
    // The search only goes forward, so lines passed over by a match can be read again only with a
    // new cursor.
    for (qsizetype i = m_line + 1; i < m_lines.size(); ++i) {
        if (!startsWithNoCase(m_lines.at(i), prefix)) continue;
        m_line = i;
        m_pos = prefix.size();
        m_depth = 0;
        skipSpaces();
        return true;
    }
    return false;
}

QByteArray QRV_Framework_ATCursor::line() const {
    return m_line < 0 ? QByteArray() : m_lines.at(m_line);
}

bool QRV_Framework_ATCursor::atEnd() const {
    return m_line < 0 || m_pos >= m_lines.at(m_line).size();
}

QByteArray QRV_Framework_ATCursor::rest() const {
    return atEnd() ? QByteArray() : m_lines.at(m_line).mid(m_pos);
}

void QRV_Framework_ATCursor::skipSpaces() {
    if (m_line < 0) return;
    const QByteArray& text = m_lines.at(m_line);
    while (m_pos < text.size() && text.at(m_pos) == ' ')
        ++m_pos;
}

// After the 2 in "2 , 7" this stops on the 7. A closing parenthesis inside a list is accepted but
// not passed, so that closeList still finds it.
bool QRV_Framework_ATCursor::endField() {
    skipSpaces();
    if (atEnd()) return true;
    const char c = m_lines.at(m_line).at(m_pos);
    if (c == ',') {
        ++m_pos;
        skipSpaces();
        return true;
    }
    return c == ')' && m_depth > 0;
}

// Takes the index of the opening quote and answers the index behind the closing one: for "OpB",7
// read from 0 the closing quote is at 4 and the answer is 5.
qsizetype QRV_Framework_ATCursor::quotedEnd(qsizetype from) const {
    const QByteArray& text = m_lines.at(m_line);
    const qsizetype close = text.indexOf('"', from + 1);
    return close < 0 ? -1 : close + 1;
}

std::optional<qint64> QRV_Framework_ATCursor::readNumber(bool allowSign) {
    if (atEnd()) return std::nullopt;
    const qsizetype start = m_pos;
    const QByteArray& text = m_lines.at(m_line);
    qsizetype at = m_pos;
    bool negative = false;
    if (allowSign && (text.at(at) == '-' || text.at(at) == '+')) negative = text.at(at++) == '-';
    const qsizetype digits = at;
    quint64 value = 0;
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    for (; at < text.size() && text.at(at) >= '0' && text.at(at) <= '9'; ++at) {
        const unsigned digit = unsigned(text.at(at) - '0');
        // Tested before multiplying, so value cannot wrap. With the positive limit
        // 9223372036854775807 and digit 8 the bound is 922337203685477579, which refuses
        // 9223372036854775808; the negative limit is one higher and admits it.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (at == digits) return std::nullopt;
    m_pos = at;
    if (!endField()) {
        m_pos = start;
        return std::nullopt;
    }
    // Negating in unsigned arithmetic lets the magnitude 2^63 become the smallest qint64 without
    // signed overflow.
    return negative ? qint64(0 - value) : qint64(value);
}

std::optional<qint64> QRV_Framework_ATCursor::nextInt() {
    return readNumber(true);
}

std::optional<qint64> QRV_Framework_ATCursor::nextUnsigned() {
    return readNumber(false);
}

std::optional<QByteArray> QRV_Framework_ATCursor::nextString() {
    if (atEnd() || m_lines.at(m_line).at(m_pos) != '"') return std::nullopt;
    const qsizetype start = m_pos;
    const qsizetype end = quotedEnd(m_pos);
    if (end < 0) return std::nullopt;
    const QByteArray value = m_lines.at(m_line).mid(start + 1, end - start - 2);
    m_pos = end;
    if (!endField()) {
        m_pos = start;
        return std::nullopt;
    }
    return value;
}

std::optional<QByteArray> QRV_Framework_ATCursor::nextUnquoted() {
    if (atEnd()) return std::nullopt;
    const QByteArray& text = m_lines.at(m_line);
    const qsizetype start = m_pos;
    qsizetype at = m_pos;
    while (at < text.size() && text.at(at) != ',' && !(text.at(at) == ')' && m_depth > 0)) {
        if (text.at(at) == '"') {
            const qsizetype end = quotedEnd(at);
            if (end < 0) return std::nullopt;
            at = end;
        } else {
            ++at;
        }
    }
    QByteArray value = text.mid(start, at - start);
    while (value.endsWith(' '))
        value.chop(1);
    m_pos = at;
    // The result needs no check: the loop stops at the line end, a comma or a list's closing
    // parenthesis, and endField accepts all three.
    endField();
    return value;
}

bool QRV_Framework_ATCursor::skipField() {
    if (m_line < 0) return false;
    const QByteArray& text = m_lines.at(m_line);
    if (m_pos >= text.size()) return false;
    if (text.at(m_pos) != '(') return nextUnquoted().has_value();
    const qsizetype start = m_pos;
    const int depth = m_depth;
    qsizetype at = m_pos;
    int open = 0;
    do {
        const char c = text.at(at);
        if (c == '"') {
            at = quotedEnd(at);
            if (at < 0) return false;
            // A quoted string is jumped whole, so parentheses inside it do not change the count;
            // continue still evaluates the loop condition.
            continue;
        }
        if (c == '(')
            ++open;
        else if (c == ')')
            --open;
        ++at;
    } while (open > 0 && at < text.size());
    if (open > 0) return false;
    m_pos = at;
    if (!endField()) {
        m_pos = start;
        m_depth = depth;
        return false;
    }
    return true;
}

bool QRV_Framework_ATCursor::openList() {
    if (atEnd() || m_lines.at(m_line).at(m_pos) != '(') return false;
    ++m_pos;
    ++m_depth;
    skipSpaces();
    return true;
}

bool QRV_Framework_ATCursor::closeList() {
    if (m_depth == 0 || atEnd() || m_lines.at(m_line).at(m_pos) != ')') return false;
    const qsizetype start = m_pos;
    ++m_pos;
    --m_depth;
    // The depth is lowered first, so a second closing parenthesis directly after this one is
    // accepted only if an outer list is still open.
    if (!endField()) {
        m_pos = start;
        ++m_depth;
        return false;
    }
    return true;
}
