// The formatter of the SMS recipients field: turns typed text, one or more phone numbers separated by
// commas, into a recipient list and back.
//
// A recipient list is an ordered QVariantList of
//  - recipients: a phonebook entry found for the typed number, or the minimal entry
//    {"Number": {"Number": typed text}};
//  - separators: the one-character string "," between two recipients, and one more at the end when the
//    text ends with a comma.
// In a well-formed list recipients stand at even positions and separators at odd ones.
//
// Nothing here changes a list it is given: every function that normalises a list answers a new one.
#pragma once

#include "Widgets/QRV_Framework_Formatter_StringLength.h"

#include <QtCore/QVariantList>

#include <optional>

class ZQR_Formatter_PhoneNumber : public QRV_Framework_Formatter_StringLength {
    Q_OBJECT
public:
    explicit ZQR_Formatter_PhoneNumber(QObject* parent = nullptr);

    // Typed numbers are no longer looked up in the phonebook: every recipient is a minimal entry.
    void DisablePhonebook() { m_DisablePhonebook = true; }
    // A recipient with a name shows the name alone (only when numbers are not displayed).
    void SetCompact() { m_CompactDisplay = true; }
    // NO: a recipient with a name shows as "Name (Number)". Every formatter of the application keeps YES.
    void SetDisplayNumbers(bool display) { m_DisplayNumbers = display; }
    bool isPhonebookDisabled() const { return m_DisablePhonebook; }

    // YES when every character is a digit, "+", "," or a blank (blanks inside a number are ignored).
    static bool CheckString(const QString& text);
    // The parts between commas that are no phone number (a part with anything but digits, "+" and
    // blanks), trimmed, in the order typed.
    static QStringList NotNumbers(const QString& text);
    // What the user reads about those parts: each quoted, a long one shortened, so that the sentence fits
    // the panel's status line. Null for none.
    static QString NotNumbersMessage(const QStringList& parts);

    // The length limit only: whatever is typed stays in the field, so that a part that is no number can be
    // shown to the user (NotNumbers) instead of vanishing under their fingers.
    bool isPartialStringValid(const QString& text) const override;
    // Allowed characters and long enough: more than 3 characters with a leading "+", else more than 2.
    bool IsValid(const QString& text) const override;
    // NO when the character rule fails (error, when given, names the parts that are no number). Otherwise,
    // when object is given, the recipient list of the text (a QVariantList).
    bool getObjectValue(QVariant* object, const QString& text, QString* error = nullptr) const override;
    // The display text (GetNumber with forDisplay YES).
    QString stringForObjectValue(const QVariant& object) const override;
    QString editingStringForObjectValue(const QVariant& object) const override;

    // A string answers itself; a recipient its number (or name, see SetDisplayNumbers); a list the
    // concatenation of its elements' texts; anything else a null string.
    QString GetNumber(const QVariant& value, bool forDisplay) const;

    // The recipient list of the text; blanks inside a number are dropped.
    QVariantList ParseRecipients(const QString& text) const;

    // The list with a "," separator appended.
    static QVariantList AddCommaToArray(const QVariantList& list);
    // The list with its separators put right: a list of only one separator becomes empty; a recipient at
    // an odd position gets a separator before it (so adjacent recipients are separated); a trailing
    // separator stays.
    static QVariantList UpdateComma(const QVariantList& list);

    // The recipient list of the text as read by a formatter with default settings (so with phonebook
    // lookup); nothing when the text has a character that is not allowed.
    static std::optional<QVariantList> NumbersForString(const QString& text);
    // The display text of UpdateComma(list) from a formatter with default settings. The list itself is
    // left as it is.
    static QString StringForNumbers(const QVariantList& list);

    // The separator element of a recipient list.
    static QString Separator() { return QStringLiteral(","); }
    // YES for an element that is a recipient (an entry), NO for a separator.
    static bool IsRecipient(const QVariant& element);

    static ZQR_Formatter_PhoneNumber* SetFormatter(QLineEdit* control);

private:
    QString recipientText(const QVariantMap& recipient) const;

    bool m_DisablePhonebook = false;
    bool m_CompactDisplay = false;
    bool m_DisplayNumbers = true;
};
