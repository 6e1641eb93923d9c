// The base of the input formatters: a Qt validator that refuses keystrokes making the text longer than
// MaxLength and tells whether the text is complete (MinLength to MaxLength). The subclasses for phone
// numbers, PINs and PUKs and WLAN keys add their character rules.
//
// As a QValidator: a text that fails isPartialStringValid() is Invalid (the keystroke is refused), a text
// that IsValid() is Acceptable, anything else Intermediate.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QValidator>

#include <QtWidgets/QLineEdit>

class QRV_Framework_Formatter_StringLength : public QValidator {
    Q_OBJECT
public:
    static constexpr quint32 NoLimit = 0xFFFFFFFFu;

    explicit QRV_Framework_Formatter_StringLength(QObject* parent = nullptr);

    quint32 MinLength() const { return m_MinLength; }
    quint32 MaxLength() const { return m_MaxLength; }
    void SetMinLength(quint32 length) { m_MinLength = length; }
    void SetMaxLength(quint32 length) { m_MaxLength = length; }
    // A number of 0 or less (or no number at all) means no limit, else that value.
    void SetMaxLengthFromNumber(const QVariant& number);

    // The text being typed: YES when it is at most MaxLength long (subclasses add their character check).
    virtual bool isPartialStringValid(const QString& text) const;
    // The object when it is a string, else a null string.
    virtual QString stringForObjectValue(const QVariant& object) const;
    virtual QString editingStringForObjectValue(const QVariant& object) const;
    // The base answers the string itself, always YES.
    virtual bool getObjectValue(QVariant* object, const QString& text, QString* error = nullptr) const;
    // YES when MinLength <= length <= MaxLength (subclasses add their conditions).
    virtual bool IsValid(const QString& text) const;

    // Makes a formatter of this kind, installs it on the control (which owns it) and answers it; no
    // control answers nullptr.
    static QRV_Framework_Formatter_StringLength* SetFormatter(QLineEdit* control);

    State validate(QString& input, int& pos) const override;

protected:
    bool lengthFits(const QString& text) const;

private:
    quint32 m_MinLength = 0;
    quint32 m_MaxLength = NoLimit;
};

// The control's text when its formatter finds it valid, else a null string. A control without a
// formatter answers a null string; a validator that is not one of these formatters is a programming error.
QString QRV_Framework_Formatter_GetValidString(QLineEdit* control);
// YES when allowEmpty and the text is empty; otherwise whether the formatter finds the text valid (no
// formatter: NO; another kind of validator: a programming error).
bool QRV_Framework_Formatter_IsValidString(QLineEdit* control, bool allowEmpty);

// Installs a new formatter of class F on the control (which owns it); shared by the subclasses'
// SetFormatter.
template <class F>
F* QRV_Framework_Formatter_Install(QLineEdit* control) {
    if (!control) return nullptr;
    F* formatter = new F(control);
    control->setValidator(formatter);
    return formatter;
}
