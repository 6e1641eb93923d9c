// Reading the fields of AT reply lines, apart from talking to the modem. The cursor walks the lines of one
// reply: it moves to the next line that begins with a prefix ("+COPS:"), then reads that line's fields one
// after the other. Fields are separated by commas; a quoted string is one field whatever it holds (commas
// and parentheses included); parenthesised lists are opened and closed like fields, so that
//   +COPS: (2,"Op (B)","OpB","26201",7),,(0-4),(0-2)
// reads as openList, nextInt 2, nextString "Op (B)", ... closeList, skipField, openList, ...
//
//   QRV_Framework_ATCursor cursor(reply.informationLines());
//   if (cursor.nextLine("+CSQ:")) { const auto rssi = cursor.nextInt(); const auto ber = cursor.nextInt(); }
//
// A read that fails answers nothing (or NO) and leaves the position where it was, so a parser can try
// another reading of the same field. Plain value code: no I/O, no state beyond the position.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>

#include <optional>

class QRV_Framework_ATCursor {
public:
    explicit QRV_Framework_ATCursor(QList<QByteArray> lines);

    // Moves to the next line that begins with the prefix (letters compared without regard to case, as
    // modems differ there) and places the reading position after it and the spaces that follow. An empty
    // prefix takes the next line whatever it holds. NO, and nothing moves, when no later line has it.
    bool nextLine(QByteArrayView prefix = {});

    // The next field as a decimal integer with an optional sign (spaces around it allowed); nothing for an
    // empty field, text that is not entirely a number, or a number beyond 64 bits.
    std::optional<qint64> nextInt();
    // The same, but only digits: nothing for a signed number.
    std::optional<qint64> nextUnsigned();
    // The next field as a quoted string, without its quotes; nothing when the field is not quoted or the
    // closing quote is missing.
    std::optional<QByteArray> nextString();
    // The next field as bare text up to the next comma (or, inside a list, the closing parenthesis), with
    // the spaces around it removed; a quoted string comes with its quotes. Nothing at the end of the line.
    std::optional<QByteArray> nextUnquoted();
    // Passes over the next field, whatever it is: empty, bare, quoted or a whole list. NO at the line end.
    bool skipField();

    // "(" opens a list; ")" closes the innermost open list (and passes the comma after it).
    bool openList();
    bool closeList();

    // Whether the current line has been read to its end.
    bool atEnd() const;
    // The current line from the reading position to its end, as it is (empty before the first line).
    QByteArray rest() const;
    // The current line, whole.
    QByteArray line() const;

private:
    void skipSpaces();
    // Passes the spaces after a field and the comma that ends it. NO when the field is followed by
    // something else (the field was not what the reader took it for).
    bool endField();
    qsizetype quotedEnd(qsizetype from) const;
    std::optional<qint64> readNumber(bool allowSign);

    QList<QByteArray> m_lines;
    qsizetype m_line = -1;
    qsizetype m_pos = 0;
    int m_depth = 0;
};
