// Text with attributes over ranges (a font weight, a colour, a link), as panels show it in labels and
// text views. Attributes are Qt's character formats; a link is the anchor reference of a format.
//
// toHtml() writes the text as HTML with every character of the text and of the attribute values escaped,
// so text that came from outside (a message, a contact name) can never add markup of its own.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QTextCharFormat>

class QTextCursor;

class QRV_AttributedString {
public:
    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        QTextCharFormat format;
    };

    QRV_AttributedString() = default;
    explicit QRV_AttributedString(const QString& text);

    const QString& string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }

    // Merges the attributes into the range (clipped to the text).
    void addAttributes(const QTextCharFormat& attributes, qsizetype start, qsizetype length);
    void addAttribute(int property, const QVariant& value, qsizetype start, qsizetype length);
    // Marks the range as a link to the URL (the link attribute).
    void addLink(const QUrl& url, qsizetype start, qsizetype length);
    // Removes the characters of the range (clipped) together with their attributes.
    void deleteCharacters(qsizetype start, qsizetype length);

    // The attributes of the character at index (an empty format outside the text).
    QTextCharFormat attributesAt(qsizetype index) const;
    // The link at index, or an empty URL.
    QUrl linkAt(qsizetype index) const;
    // Stretches of equal attributes, in order, covering the text.
    QList<Run> runs() const;

    // HTML of the text: bold, italic, underline, colour and links (http and https only; other link
    // targets are shown as plain text); everything else is escaped.
    QString toHtml() const;
    // Inserts the text with its attributes at the cursor.
    void insertInto(QTextCursor& cursor) const;

private:
    // The index of the run that begins at pos, splitting a run when pos falls inside it.
    qsizetype splitAt(qsizetype pos);

    QString m_text;
    // Lengths and formats of consecutive stretches covering m_text.
    QList<Run> m_runs;
};

// Removes the first "[" and the first "]" of the text and puts the attributes on the text that stood
// between them. Nothing happens when either is missing or "]" comes first.
void QRV_Framework_AddSubstringAttributes(QRV_AttributedString& text, const QTextCharFormat& attributes);
void QRV_Framework_AddSubstringAttribute(QRV_AttributedString& text, int property, const QVariant& value);
