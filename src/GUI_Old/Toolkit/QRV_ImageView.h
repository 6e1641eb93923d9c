// The toolkit's image view: draws its image at the image's own size, centred, without scaling.
#pragma once

#include "GUI_Old/Toolkit/QRV_FitsContent.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QRV_ImageView : public QWidget, public QRV_FitsContent {
    Q_OBJECT
public:
    explicit QRV_ImageView(QWidget* parent = nullptr);
    ~QRV_ImageView() override;

    void setImage(const QPixmap& image);
    QPixmap image() const { return m_image; }
    QSize sizeHint() const override;
    // The image's size (1 x 1 without an image).
    void sizeToFit() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
};
