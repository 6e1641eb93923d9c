/*
 * Turns a yes-or-no rule into a Qt validator: validate asks the virtual rule and answers
 * Acceptable or Invalid, never Intermediate, so a subclass overrides the rule alone.
 */
#include "GUI_Old/Controls/QRV_Framework_Formatter.h"

#include "Core/QRV_Framework_Log.h"

QRV_Framework_Formatter::QRV_Framework_Formatter(QObject* parent) : QValidator(parent) {}

QRV_Framework_Formatter::~QRV_Framework_Formatter() = default;

bool QRV_Framework_Formatter::QRV_Framework_Formatter_IsValid(const QString&, bool) const {
    return true;
}

QValidator::State QRV_Framework_Formatter::validate(QString& input, int&) const {
    return QRV_Framework_Formatter_IsValid(input, true) ? Acceptable : Invalid;
}

QRV_Framework_PhoneNumber_Formatter::QRV_Framework_PhoneNumber_Formatter(QObject* parent)
    : QRV_Framework_Formatter(parent) {}

QRV_Framework_PhoneNumber_Formatter::~QRV_Framework_PhoneNumber_Formatter() = default;

bool QRV_Framework_PhoneNumber_Formatter::QRV_Framework_Formatter_IsValid(const QString& text, bool) const {
    QRV_Log(QRV_Log_Trace, "%@", text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The explicit range keeps out the other Unicode digits that QChar::isDigit would accept.
        if (c >= u'0' && c <= u'9') continue;
        // "+49" passes, "4+9" fails at index 1, and a lone "+" passes.
        if (i == 0 && c == u'+') continue;
        return false;
    }
    return true;
}
