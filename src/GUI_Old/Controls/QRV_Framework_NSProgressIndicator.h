// The progress indicator of the skinned windows. The fill and animation colours are accepted and have
// no effect: the indicator draws as the style draws it.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QProgressBar>

class QRV_Framework_NSProgressIndicator : public QProgressBar {
    Q_OBJECT
public:
    explicit QRV_Framework_NSProgressIndicator(QWidget* parent = nullptr);
    ~QRV_Framework_NSProgressIndicator() override;

    void QRV_Framework_NSProgressIndicator_SetFillColor(const QColor&) {}
    void QRV_Framework_NSProgressIndicator_SetAnimationColor(const QColor&) {}
};
