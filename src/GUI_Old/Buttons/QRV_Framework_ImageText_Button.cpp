/*
 * Bakes the text into the button's images. The plain images stay in m_base, one for each image
 * type, and Compose draws image and text into a new pixmap that it hands to the base class as an
 * ordinary button image. A change of text, colour, font or drawer has to end in ComposeAll, as a
 * finished pixmap does not follow later changes. Each composition starts again from m_base, so an
 * old text is not left under a new one.
 */
#include "GUI_Old/Buttons/QRV_Framework_ImageText_Button.h"

#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

QRV_Framework_ImageText_Button::QRV_Framework_ImageText_Button(QWidget* parent)
    : QRV_Framework_Button(parent) {
    setBordered(false);
    // There is no disabled image: the composed image dims instead, as the system's image buttons do.
    setImageDimsWhenDisabled(true);
}

QRV_Framework_ImageText_Button::~QRV_Framework_ImageText_Button() = default;

QRV_Framework_ImageText_Button*
QRV_Framework_ImageText_Button::QRV_Framework_ImageText_Button_InitWithPList(const QVariantMap& element) {
    // The fields are filled directly and composed once at the end, where the setters would compose
    // at each step. The button has no parent, so the caller has to give it one or delete it.
    auto* button = new QRV_Framework_ImageText_Button;
    button->setBordered(false);
    // On/Off: a toggle that shows its pressed image while on; otherwise the pressed image shows only
    // while pressed.
    button->setButtonType(
        QRV_Framework_GUI_BoolValue(element.value(QStringLiteral("On/Off"))) ? Toggle : MomentaryChange);
    const QVariant text = element.value(QStringLiteral("Text"));
    if (QRV::isString(text)) button->m_string = QRV_Framework_LocalizedString(text.toString());
    button->m_color =
        QRV_Framework_GetColorFromString(element.value(QStringLiteral("Text Color"))).value_or(QColor());
    button->m_offset = ParseLocation(element.value(QStringLiteral("Offset"))).value_or(QPointF(0, 0));
    const auto image = [&element](const char* key) {
        const QVariant name = element.value(QLatin1String(key));
        return QRV::isString(name) ? QRV_Framework_GetImage_Internal(name.toString()) : QPixmap();
    };
    button->m_base[NormalType] = image("UpImage");
    button->m_base[AlternateType] = image("DownImage");
    button->m_base[MouseOverType] = image("MouseOver UpImage");
    button->ComposeAll();
    return button;
}

void QRV_Framework_ImageText_Button::setImage(const QPixmap& base) {
    m_base[NormalType] = base;
    Compose(NormalType);
}

void QRV_Framework_ImageText_Button::setAlternateImage(const QPixmap& base) {
    m_base[AlternateType] = base;
    Compose(AlternateType);
}

void QRV_Framework_ImageText_Button::QRV_Framework_Button_MouseOverImage(const QPixmap& base) {
    m_base[MouseOverType] = base;
    Compose(MouseOverType);
}

void QRV_Framework_ImageText_Button::QRV_Framework_ImageText_Button_SetText(
    const std::optional<QString>& text, const std::optional<QColor>& color) {
    // An absent value keeps the current one. A null string that is present removes the text, and
    // an invalid colour removes the colour.
    if (text) m_string = *text;
    if (color) m_color = *color;
    ComposeAll();
}

void QRV_Framework_ImageText_Button::changeEvent(QEvent* event) {
    QRV_Framework_Button::changeEvent(event);
    if (event->type() == QEvent::FontChange) ComposeAll();
}

void QRV_Framework_ImageText_Button::setCustomDrawer(QRV_Framework_ImageText_Button_Drawer* drawer,
                                                     QObject* data) {
    m_drawer = drawer;
    m_drawerData = data;
    // The drawer is called before this returns, once for each type with a base image, so its data
    // has to be ready. A null drawer brings back the built-in drawing.
    ComposeAll();
}

void QRV_Framework_ImageText_Button::ComposeAll() {
    Compose(NormalType);
    Compose(AlternateType);
    Compose(MouseOverType);
}

std::optional<QRV_AttributedString> QRV_Framework_ImageText_Button::attributedText() const {
    if (m_string.isNull()) return std::nullopt;
    QRV_AttributedString text(m_string);
    QTextCharFormat format;
    if (m_color.isValid()) format.setForeground(m_color);
    format.setFont(font(), QTextCharFormat::FontPropertiesSpecifiedOnly);
    text.addAttributes(format, 0, text.length());
    return text;
}

void QRV_Framework_ImageText_Button::Compose(ImageType type) {
    const QPixmap& base = m_base[type];
    QPixmap composed;
    // Without a base image the composed one stays null, even if there is a text, and replaces the
    // button's image of that type.
    if (!base.isNull()) {
        composed = QPixmap(base.size());
        // Set before painting starts, so that the painter counts in device-independent units: 200
        // by 80 pixels with ratio 2 are painted as 100 by 40.
        composed.setDevicePixelRatio(base.devicePixelRatio());
        composed.fill(Qt::transparent);
        const std::optional<QRV_AttributedString> text = attributedText();
        QPainter painter(&composed);
        if (m_drawer) {
            m_drawer->QRV_Framework_ImageText_Button_Draw(painter, base, type, text, m_drawerData.data());
        } else {
            // Source copies the image together with its transparency; SourceOver then blends the
            // text's soft edges onto it.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawPixmap(0, 0, base);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            if (text) {
                QTextDocument document;
                document.setDocumentMargin(0);
                document.setDefaultFont(font());
                QTextCursor cursor(&document);
                text->insertInto(cursor);
                const QSizeF size(document.idealWidth(), document.size().height());
                const QSizeF image = base.deviceIndependentSize();
                // Centred and shifted by the offset, which is upward like every position of the skin.
                const double x = (image.width() - size.width()) / 2 + m_offset.x();
                // For a 100 by 40 image, a 60 by 14 text and an offset of (0, 3), x is 20 and yUp
                // is 16. The painter counts downward, so the text starts at 40 - 16 - 14 = 10,
                // which is 3 above the centred 13.
                const double yUp = (image.height() - size.height()) / 2 + m_offset.y();
                painter.translate(x, image.height() - yUp - size.height());
                QAbstractTextDocumentLayout::PaintContext context;
                if (m_color.isValid()) context.palette.setColor(QPalette::Text, m_color);
                document.documentLayout()->draw(&painter, context);
            }
        }
    }
    // The calls have to name the base class: this class's own setters would store the composed
    // image as the plain one and call Compose again without end.
    switch (type) {
    case NormalType:
        QRV_Framework_Button::setImage(composed);
        break;
    case AlternateType:
        QRV_Framework_Button::setAlternateImage(composed);
        break;
    case MouseOverType:
        QRV_Framework_Button::QRV_Framework_Button_MouseOverImage(composed);
        break;
    }
}
