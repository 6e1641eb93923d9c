// A skin-image button whose text is painted into its images, so that one skin serves many buttons. Made
// from its GUI plist element ("UpImage", "DownImage", "MouseOver UpImage", "Text", "Text Color",
// "Offset", "On/Off"), keys read without the platform prefix.
#pragma once

#include "GUI_Old/Buttons/QRV_Framework_Button.h"

#include <QtCore/QPointF>
#include <QtCore/QVariantMap>

class QRV_Framework_ImageText_Button : public QRV_Framework_Button {
    Q_OBJECT
public:
    explicit QRV_Framework_ImageText_Button(QWidget* parent = nullptr);
    ~QRV_Framework_ImageText_Button() override;

    static QRV_Framework_ImageText_Button*
    QRV_Framework_ImageText_Button_InitWithPList(const QVariantMap& element);

    QString imageText() const { return m_string; }
    QColor textColor() const { return m_color; }
    QPointF textOffset() const { return m_offset; }

private:
    QString m_string;
    QColor m_color;
    QPointF m_offset;
};
