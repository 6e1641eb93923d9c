// The PIN and PUK formatter: digits only; a PIN has 4 to 8 digits (the initial setting), a PUK exactly 8.
#pragma once

#include "Widgets/QRV_Framework_Formatter_StringLength.h"

class QRV_Framework_Formatter_PIN : public QRV_Framework_Formatter_StringLength {
    Q_OBJECT
public:
    explicit QRV_Framework_Formatter_PIN(QObject* parent = nullptr);

    void SetPIN();   // 4 to 8 digits
    void SetPUK();   // exactly 8 digits

    static bool CheckString(const QString& text);   // digits only

    bool isPartialStringValid(const QString& text) const override;
    bool IsValid(const QString& text) const override;

    static QRV_Framework_Formatter_PIN* SetFormatter(QLineEdit* control);
};
