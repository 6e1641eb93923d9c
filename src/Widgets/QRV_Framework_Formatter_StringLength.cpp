/*
 * Implements the length rule, the default conversions between text and object, and the mapping of
 * both checks to the three validator states. The checks are virtual, so validate() and the two
 * free functions at the end apply a subclass's rules without knowing its class. Those functions
 * find the formatter through the control's validator, so it must have been installed there first.
 */
#include "Widgets/QRV_Framework_Formatter_StringLength.h"

#include "Core/QRV_Framework_Assert.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtWidgets/QLineEdit>

QRV_Framework_Formatter_StringLength::QRV_Framework_Formatter_StringLength(QObject* parent) : QValidator(parent) {}

void QRV_Framework_Formatter_StringLength::SetMaxLengthFromNumber(const QVariant& number) {
    const qint64 value = QRV::toInt64(number, 0);
    // The clamp comes before the narrowing: 4294967297 cast straight to quint32 would become a
    // limit of 1, whereas here it becomes NoLimit.
    m_MaxLength = value <= 0 ? NoLimit : quint32(std::min<qint64>(value, NoLimit));
}

bool QRV_Framework_Formatter_StringLength::lengthFits(const QString& text) const {
    // size() counts UTF-16 units, so a character outside the basic plane, such as an emoji, uses
    // up two.
    return quint64(text.size()) <= m_MaxLength;
}

bool QRV_Framework_Formatter_StringLength::isPartialStringValid(const QString& text) const { return lengthFits(text); }

QString QRV_Framework_Formatter_StringLength::stringForObjectValue(const QVariant& object) const {
    return QRV::isString(object) ? object.toString() : QString();
}

QString QRV_Framework_Formatter_StringLength::editingStringForObjectValue(const QVariant& object) const {
    return stringForObjectValue(object);
}

bool QRV_Framework_Formatter_StringLength::getObjectValue(QVariant* object, const QString& text, QString*) const {
    if (object) *object = text;
    return true;
}

bool QRV_Framework_Formatter_StringLength::IsValid(const QString& text) const {
    return quint64(text.size()) >= m_MinLength && lengthFits(text);
}

QValidator::State QRV_Framework_Formatter_StringLength::validate(QString& input, int&) const {
    // The partial check must come first, because a text that is merely incomplete has to stay
    // typeable. With limits 4 and 8, "123" is Intermediate, "1234" Acceptable and nine characters
    // Invalid.
    if (!isPartialStringValid(input)) return Invalid;
    return IsValid(input) ? Acceptable : Intermediate;
}

QRV_Framework_Formatter_StringLength* QRV_Framework_Formatter_StringLength::SetFormatter(QLineEdit* control) {
    return QRV_Framework_Formatter_Install<QRV_Framework_Formatter_StringLength>(control);
}

namespace {

// The control's formatter, nullptr when it has no validator; a validator of another kind is a fault of
// the window's code.
const QRV_Framework_Formatter_StringLength* formatterOf(QLineEdit* control) {
    const QValidator* validator = control ? control->validator() : nullptr;
    if (!validator) return nullptr;
    const auto* formatter = qobject_cast<const QRV_Framework_Formatter_StringLength*>(validator);
    QRV_AssertObject(formatter != nullptr, QString::fromLatin1(validator->metaObject()->className()));
    return formatter;
}

} // namespace

QString QRV_Framework_Formatter_GetValidString(QLineEdit* control) {
    const QRV_Framework_Formatter_StringLength* formatter = formatterOf(control);
    if (!formatter) return QString();
    const QString text = control->text();
    // With a MinLength of 0 an empty text can be valid too, so isEmpty() on the result does not
    // tell valid from invalid.
    return formatter->IsValid(text) ? text : QString();
}

bool QRV_Framework_Formatter_IsValidString(QLineEdit* control, bool allowEmpty) {
    // Tested before the formatter is looked up, so an optional field may stay empty even where its
    // formatter, like the one for phone numbers, refuses an empty text.
    if (allowEmpty && control && control->text().isEmpty()) return true;
    const QRV_Framework_Formatter_StringLength* formatter = formatterOf(control);
    if (!formatter) return false;
    return formatter->IsValid(control->text());
}
