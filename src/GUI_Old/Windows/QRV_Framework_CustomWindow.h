// A window without a system frame (unless it has a title) whose whole face is a skin image; its content
// is a skinned view of exactly the image's size, a frameless window takes the shape of the image's
// opaque parts, and the user moves it by dragging anywhere on it.
#pragma once

#include "GUI_Old/Windows/QRV_Framework_PositionSavingWindow.h"
#include "GUI_Old/Windows/QRV_Framework_SkinnedWindowSupport.h"

#include <QtCore/QVariant>

class QRV_Framework_SkinnedView;

class QRV_Framework_CustomWindow : public QRV_Framework_PositionSavingWindow {
    Q_OBJECT
public:
    ~QRV_Framework_CustomWindow() override;

    // The image is a QPixmap or an image name (none: an empty face of 10 x 10); nullptr when a named
    // image cannot be loaded. With a title the window has a title bar, close and minimise boxes. The
    // window starts centred.
    static QRV_Framework_CustomWindow* QRV_Framework_CustomWindow_InitWithImage(const QVariant& image,
                                                                                const QString& title);
    QRV_Framework_SkinnedView* skinnedView() const;

    // Shows another image; the window follows its height, keeping its top edge (the width stays).
    // Answers whether the image changed.
    bool QRV_Framework_CustomWindow_ChangeImage(const QVariant& image);

protected:
    bool OpenCustom() override;

private:
    QRV_Framework_CustomWindow(const QSizeF& contentSize, unsigned styleMask);
    void updateShape();
};
