// A view that draws a skin image (and follows its size) or a background colour, and can take the clicks
// on its surface. The content of custom and multiskin windows, and the "View" of GUI plists.
#pragma once

#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QRV_Framework_SkinnedView : public QWidget {
    Q_OBJECT
public:
    explicit QRV_Framework_SkinnedView(QWidget* parent = nullptr);
    ~QRV_Framework_SkinnedView() override;

    // A view of the size.
    static QRV_Framework_SkinnedView* QRV_Framework_SkinnedView_InitWithSize(const QSizeF& size);
    // A view showing the image (a QPixmap or the name of an image resource); nullptr when a named image
    // cannot be loaded.
    static QRV_Framework_SkinnedView* QRV_Framework_SkinnedView_InitWithImage(const QVariant& image);

    // Keeps the image and takes its size (the frame's origin stays).
    void QRV_Framework_SkinnedView_Change(const QPixmap& image);
    // An image or an image name; a name that does not load logs "Unable to load image: %@" (Error) and
    // answers NO, the view keeping its image.
    bool QRV_Framework_SkinnedView_ChangeImage(const QVariant& image);
    QPixmap QRV_Framework_SkinnedView_Image() const { return m_image; }
    void QRV_Framework_SkinnedView_SetBackgroundColor(const QColor& color) { m_background = color; }
    QColor backgroundColor() const { return m_background; }

    void SetBlockClicks(bool block) { m_blockClicks = block; }
    void SetBlockClickthrough(bool block) { m_blockClickthrough = block; }
    bool blocksClicks() const { return m_blockClicks; }
    bool blocksClickthrough() const { return m_blockClickthrough; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
    QColor m_background;
    bool m_blockClicks = false;
    bool m_blockClickthrough = false;
};
