// A control for choosing a day: a date field that reports the chosen date to the control's target. Its
// inner parts keep their own wiring; the target routing gives the control itself target and action.
#pragma once

#include "GUI_Old/Toolkit/QRV_TargetAction.h"

#include <QtCore/QDate>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QDateEdit;

class QRV_Framework_DatePicker : public QWidget, public QRV_TargetAction {
    Q_OBJECT
public:
    explicit QRV_Framework_DatePicker(QWidget* parent = nullptr);
    ~QRV_Framework_DatePicker() override;

    QDate dateValue() const;
    void setMinDate(const QDate& date);
    void setMaxDate(const QDate& date);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QDateEdit* m_textual;
};
