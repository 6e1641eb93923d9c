// The toolkit's level indicator: a row of cells, as many lit as the value reaches between the minimum
// and the maximum (the discrete-capacity look).
#pragma once

#include "GUI_Old/Toolkit/QRV_TargetAction.h"

#include <QtWidgets/QWidget>

class QRV_LevelIndicator : public QWidget, public QRV_TargetAction {
    Q_OBJECT
public:
    explicit QRV_LevelIndicator(QWidget* parent = nullptr);
    ~QRV_LevelIndicator() override;

    void setMinValue(double value);
    void setMaxValue(double value);
    void setValue(double value);
    double minValue() const { return m_min; }
    double maxValue() const { return m_max; }
    double value() const { return m_value; }
    QSize sizeHint() const override { return QSize(100, 16); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_min = 0;
    double m_max = 5;
    double m_value = 0;
};
