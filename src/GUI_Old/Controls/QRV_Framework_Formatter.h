// Text formatters whose validity rule is one function of the class, so that a subclass only says which
// texts it accepts; a text the rule rejects cannot be typed. The base class accepts every text.
#pragma once

#include <QtGui/QValidator>
#include <QtWidgets/QLineEdit>

class QRV_Framework_Formatter : public QValidator {
    Q_OBJECT
public:
    explicit QRV_Framework_Formatter(QObject* parent = nullptr);
    ~QRV_Framework_Formatter() override;

    virtual bool QRV_Framework_Formatter_IsValid(const QString& text, bool partial) const;
    // The rule for a text being typed (partial).
    bool QRV_Framework_Formatter_IsValid(const QString& text) const {
        return QRV_Framework_Formatter_IsValid(text, true);
    }
    State validate(QString& input, int& position) const override;

    // Gives the field a new formatter of the class (owned by the field); nothing for no field.
    template <class Formatter = QRV_Framework_Formatter>
    static void QRV_Framework_Formatter_AddToObject(QLineEdit* field) {
        if (field) field->setValidator(new Formatter(field));
    }
};

// Accepts the empty text and texts of the digits 0 to 9, the first of which may also be "+".
class QRV_Framework_PhoneNumber_Formatter : public QRV_Framework_Formatter {
    Q_OBJECT
public:
    explicit QRV_Framework_PhoneNumber_Formatter(QObject* parent = nullptr);
    ~QRV_Framework_PhoneNumber_Formatter() override;

    using QRV_Framework_Formatter::QRV_Framework_Formatter_IsValid;
    bool QRV_Framework_Formatter_IsValid(const QString& text, bool partial) const override;
};
