// The skinned image button: a button with a normal, pressed, disabled and mouse-over image, or, in
// plain system mode, a button drawn by the style. The composite buttons and the application's own
// buttons derive from it.
//
// What the button shows is chosen from its state (QRV_Framework_Button_UpdateImage): the mouse-over
// images while the mouse is inside an enabled button, the disabled image while disabled, else the normal
// and pressed images. The mouse-over state exists only while the button has a tracking area, which it
// gets only when a mouse-over image is set; the area follows the button's size, never its position.
// Main thread only.
#pragma once

#include "GUI_Old/Toolkit/QRV_Button.h"

#include <QtCore/QSizeF>

#include <optional>

// When on, the cursor becomes the pointing hand over an enabled image button with a tracking area.
inline constexpr bool QRV_Framework_MouseOverButton_ChangeCursor = false;

class QRV_Framework_Button : public QRV_Button {
    Q_OBJECT
public:
    explicit QRV_Framework_Button(QWidget* parent = nullptr);
    ~QRV_Framework_Button() override;

    // Plain system mode: the button is drawn by the style, without image switching or tracking.
    void QRV_Framework_Button_InitNSButton();
    bool isNSButton() const { return m_isNSButton; }

    // The normal and the pressed image; they are shown at once unless the state shows others.
    void setImage(const QPixmap& image) override;
    void setAlternateImage(const QPixmap& image) override;
    QPixmap QRV_Framework_Button_GetImage() const { return m_normalImage; }
    QPixmap normalImage() const { return m_normalImage; }
    QPixmap storedAlternateImage() const { return m_alternateImageStored; }

    // Kept for the next update; nothing is redrawn. Without one a disabled button shows its normal image
    // greyed and faded, so that it does not look as if it could be clicked.
    void QRV_Framework_Button_DisabledImage(const QPixmap& image) { m_disabledImage = image; }
    void QRV_Framework_Button_MouseOverImage(const QPixmap& image);
    void QRV_Framework_Button_AlternateMouseOverImage(const QPixmap& image);
    QPixmap disabledImage() const { return m_disabledImage; }
    QPixmap mouseOverImage() const { return m_mouseOverImage; }
    QPixmap alternateMouseOverImage() const { return m_alternateMouseOverImage; }

    // Chooses the shown images from the enabled and mouse state; redraws only when something changed.
    void QRV_Framework_Button_UpdateImage();

    // The tracking area: added (or replaced when the size changed) once a mouse-over image is set.
    void updateTrackingAreas();
    void AddTracking();
    // The size of the present tracking area, absent without one; the number of areas made so far.
    std::optional<QSizeF> trackingAreaSize() const { return m_trackingSize; }
    int trackingAreasMade() const { return m_trackingAreasMade; }
    bool isMouseEntered() const { return m_mouseEntered; }

    void setRefusesFirstResponder(bool refuses) override;
    // The normal, pressed and mouse-over images take the button's present size.
    void ResizeImages();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Called after the mouse entered or left (with the tracking area) and the image was updated.
    virtual void mouseEntered() {}
    virtual void mouseExited() {}

private:
    bool m_isNSButton = false;
    QPixmap m_normalImage;
    QPixmap m_alternateImageStored;
    QPixmap m_disabledImage;
    QPixmap m_greyedImage; // the normal image greyed, made when first needed
    qint64 m_greyedFrom = 0;
    QPixmap m_mouseOverImage;
    QPixmap m_alternateMouseOverImage;
    bool m_mouseEntered = false;
    std::optional<QSizeF> m_trackingSize;
    int m_trackingAreasMade = 0;
};
