// The skinned image button: a button with a normal, pressed, disabled and mouse-over image, or, in
// plain system mode, a button drawn by the style. The composite buttons and the application's own
// buttons derive from it.
#pragma once

#include "GUI_Old/Toolkit/QRV_Button.h"

class QRV_Framework_Button : public QRV_Button {
    Q_OBJECT
public:
    explicit QRV_Framework_Button(QWidget* parent = nullptr);
    ~QRV_Framework_Button() override;

    // Plain system mode: the button is drawn by the style, without image switching.
    void QRV_Framework_Button_InitNSButton();
    bool isNSButton() const { return m_isNSButton; }

    void QRV_Framework_Button_DisabledImage(const QPixmap& image) { m_disabledImage = image; }
    void QRV_Framework_Button_MouseOverImage(const QPixmap& image) { m_mouseOverImage = image; }
    void QRV_Framework_Button_AlternateMouseOverImage(const QPixmap& image) {
        m_alternateMouseOverImage = image;
    }
    QPixmap QRV_Framework_Button_GetImage() const { return image(); }
    QPixmap disabledImage() const { return m_disabledImage; }
    QPixmap mouseOverImage() const { return m_mouseOverImage; }
    QPixmap alternateMouseOverImage() const { return m_alternateMouseOverImage; }

private:
    bool m_isNSButton = false;
    QPixmap m_disabledImage;
    QPixmap m_mouseOverImage;
    QPixmap m_alternateMouseOverImage;
};
