// A skin-image button whose text is painted into its images, so that one skin serves many buttons. Made
// from its GUI plist element ("UpImage", "DownImage", "MouseOver UpImage", "Text", "Text Color",
// "Offset", "On/Off"), keys read without the platform prefix. The normal, pressed and mouse-over images
// are each composed from a base image and the text, centred and shifted by the offset (upward), and
// composed again whenever a base image, the text, its colour, the font or the custom drawer changes.
// Main thread only.
#pragma once

#include "GUI_Old/Buttons/QRV_Framework_Button.h"
#include "Widgets/QRV_AttributedString.h"

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

#include <optional>

class QPainter;

// Draws a state's image in place of the button's own composition. type: 0 normal, 1 alternate
// (pressed), 2 mouse-over; the painter draws into the new image, of the base image's size.
class QRV_Framework_ImageText_Button_Drawer {
public:
    virtual ~QRV_Framework_ImageText_Button_Drawer() = default;
    virtual void QRV_Framework_ImageText_Button_Draw(QPainter& painter, const QPixmap& base, int type,
                                                     const std::optional<QRV_AttributedString>& text,
                                                     QObject* data) = 0;
};

class QRV_Framework_ImageText_Button : public QRV_Framework_Button {
    Q_OBJECT
public:
    enum ImageType { NormalType = 0, AlternateType = 1, MouseOverType = 2 };

    explicit QRV_Framework_ImageText_Button(QWidget* parent = nullptr);
    ~QRV_Framework_ImageText_Button() override;

    static QRV_Framework_ImageText_Button*
    QRV_Framework_ImageText_Button_InitWithPList(const QVariantMap& element);

    // The base images, without text; each composes its state's image again.
    void setImage(const QPixmap& base) override;
    void setAlternateImage(const QPixmap& base) override;
    void QRV_Framework_Button_MouseOverImage(const QPixmap& base);
    // Changes what is given (a null text or an invalid colour leaves that part) and recomposes.
    void QRV_Framework_ImageText_Button_SetText(const std::optional<QString>& text,
                                                const std::optional<QColor>& color = std::nullopt);
    // The drawer (not owned) and its data; recomposes.
    void setCustomDrawer(QRV_Framework_ImageText_Button_Drawer* drawer, QObject* data);

    QString imageText() const { return m_string; }
    QColor textColor() const { return m_color; }
    QPointF textOffset() const { return m_offset; }
    QPixmap baseImage(ImageType type) const { return m_base[type]; }

protected:
    // A new font (setFont) recomposes the images.
    void changeEvent(QEvent* event) override;

private:
    void Compose(ImageType type);
    void ComposeAll();
    std::optional<QRV_AttributedString> attributedText() const;

    QPixmap m_base[3];
    QColor m_color;
    QString m_string;
    QPointF m_offset;
    QRV_Framework_ImageText_Button_Drawer* m_drawer = nullptr;
    QPointer<QObject> m_drawerData;
};
