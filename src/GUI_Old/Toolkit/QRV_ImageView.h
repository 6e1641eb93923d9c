// The toolkit's image view: draws its image at the image's own size, centred, scaled to the view's size in
// both directions, or scaled as large as the view holds it with its proportions kept, centred. It has no
// border. A view that takes clicks sends its action when the left button is
// pressed and released on it; any other lets presses through to its window (which is dragged by them).
#pragma once

#include "GUI_Old/Toolkit/QRV_FitsContent.h"
#include "GUI_Old/Toolkit/QRV_TargetAction.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QRV_ImageView : public QWidget, public QRV_TargetAction, public QRV_FitsContent {
    Q_OBJECT
public:
    // The system's scalings; the numbers are the system's.
    enum ImageScaling { ScaleAxesIndependently = 1, ScaleNone = 2, ScaleProportionallyUpOrDown = 3 };

    explicit QRV_ImageView(QWidget* parent = nullptr);
    ~QRV_ImageView() override;

    void setImage(const QPixmap& image);
    QPixmap image() const { return m_image; }
    void setImageScaling(ImageScaling scaling);
    ImageScaling imageScaling() const { return m_scaling; }
    void setTakesClicks(bool takes);
    bool takesClicks() const { return m_takesClicks; }
    QSize sizeHint() const override;
    // The image's size (1 x 1 without an image).
    void sizeToFit() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_image;
    ImageScaling m_scaling = ScaleNone;
    bool m_takesClicks = false;
    bool m_pressed = false;
};
