// The formatter of the profile form's DNS entries: only digits and dots can be typed.
#pragma once

#include "Widgets/QRV_Framework_Formatter_StringLength.h"

class ZQR_Formatter_DNS : public QRV_Framework_Formatter_StringLength {
    Q_OBJECT
public:
    explicit ZQR_Formatter_DNS(QObject* parent = nullptr);
    ~ZQR_Formatter_DNS() override;

    // Every character is "." or a decimal digit (the empty text passes).
    static bool CheckString(const QString& text);
    bool isPartialStringValid(const QString& text) const override;
    // The object when it is a string, else a null string.
    static QString GetNumber(const QVariant& object);
    QString stringForObjectValue(const QVariant& object) const override { return GetNumber(object); }
    QString editingStringForObjectValue(const QVariant& object) const override { return GetNumber(object); }

    // Gives the field a formatter of its own; nothing for no field.
    static void AddToObject(QLineEdit* field) {
        if (field) field->setValidator(new ZQR_Formatter_DNS(field));
    }
};
