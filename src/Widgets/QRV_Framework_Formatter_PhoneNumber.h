// The phone-number formatter: digits, "*" and "#", with "+" only as the first character; a complete
// number has at least 3 characters (4 with the "+"). It also turns a typed number into a phonebook entry
// (looked up in the phonebook unless that is switched off) and an entry into display text.
#pragma once

#include "Widgets/QRV_Framework_Formatter_StringLength.h"

class QRV_Framework_Formatter_PhoneNumber : public QRV_Framework_Formatter_StringLength {
    Q_OBJECT
public:
    explicit QRV_Framework_Formatter_PhoneNumber(QObject* parent = nullptr);

    // The character rule: digits, "*", "#", and "+" only at the start.
    static bool CheckString(const QString& text);

    bool isPartialStringValid(const QString& text) const override;
    bool IsValid(const QString& text) const override;
    // NO when the character rule fails. Otherwise, when object is given: the phonebook's entry for the
    // number (unless the phonebook is switched off), else a new entry {"Number": {"Number": text}}.
    bool getObjectValue(QVariant* object, const QString& text, QString* error = nullptr) const override;
    // For display (an entry with a name): "Name (Number)", or the name alone in compact display.
    QString stringForObjectValue(const QVariant& object) const override;
    // The bare number, for editing.
    QString editingStringForObjectValue(const QVariant& object) const override;

    // A string answers itself; an entry its number text, and for display with a name "%@ (%@)" (the
    // name alone in compact display); anything else a null string.
    QString GetNumber(const QVariant& object, bool forDisplay) const;

    void DisablePhonebook() { m_DisablePhonebook = true; }
    void SetCompact() { m_CompactDisplay = true; }
    bool isPhonebookDisabled() const { return m_DisablePhonebook; }
    bool isCompact() const { return m_CompactDisplay; }

    // The display text of an SMS address record's "Number": the phonebook entry's name and number (or
    // the name alone when compact), or the number itself when it is not in the phonebook or is no
    // phone number.
    static QString StringForNumber(const QVariantMap& address, bool compact);

    static QRV_Framework_Formatter_PhoneNumber* SetFormatter(QLineEdit* control);

private:
    bool m_DisablePhonebook = false;
    bool m_CompactDisplay = false;
};
