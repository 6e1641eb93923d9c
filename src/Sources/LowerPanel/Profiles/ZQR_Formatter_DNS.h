// The formatter of the profile form's DNS entries: only digits and dots can be typed.
#pragma once

#include "GUI_Old/Controls/QRV_Framework_Formatter.h"

class ZQR_Formatter_DNS : public QRV_Framework_Formatter {
    Q_OBJECT
public:
    explicit ZQR_Formatter_DNS(QObject* parent = nullptr);
    ~ZQR_Formatter_DNS() override;

    // Every character is "." or a decimal digit (the empty text passes).
    static bool CheckString(const QString& text);
    using QRV_Framework_Formatter::QRV_Framework_Formatter_IsValid;
    bool QRV_Framework_Formatter_IsValid(const QString& text, bool partial) const override;
    // Gives the field a formatter of its own; nothing for no field.
    static void AddToObject(QLineEdit* field) { QRV_Framework_Formatter_AddToObject<ZQR_Formatter_DNS>(field); }
};
