#include "Widgets/QRV_Framework_Formatter_PIN.h"

QRV_Framework_Formatter_PIN::QRV_Framework_Formatter_PIN(QObject* parent) : QRV_Framework_Formatter_StringLength(parent) {
    SetPIN();
}

void QRV_Framework_Formatter_PIN::SetPIN() {
    SetMinLength(4);
    SetMaxLength(8);
}

void QRV_Framework_Formatter_PIN::SetPUK() {
    SetMinLength(8);
    SetMaxLength(8);
}

bool QRV_Framework_Formatter_PIN::CheckString(const QString& text) {
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

bool QRV_Framework_Formatter_PIN::isPartialStringValid(const QString& text) const {
    return QRV_Framework_Formatter_StringLength::isPartialStringValid(text) && CheckString(text);
}

// The characters are checked here too: a text set by program bypasses the keystroke check, and a PIN with
// a letter in it must never count as complete.
bool QRV_Framework_Formatter_PIN::IsValid(const QString& text) const {
    return QRV_Framework_Formatter_StringLength::IsValid(text) && CheckString(text);
}

QRV_Framework_Formatter_PIN* QRV_Framework_Formatter_PIN::SetFormatter(QLineEdit* control) {
    return QRV_Framework_Formatter_Install<QRV_Framework_Formatter_PIN>(control);
}
