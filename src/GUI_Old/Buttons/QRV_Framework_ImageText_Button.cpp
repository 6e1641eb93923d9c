#include "GUI_Old/Buttons/QRV_Framework_ImageText_Button.h"

#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Value.h"

QRV_Framework_ImageText_Button::QRV_Framework_ImageText_Button(QWidget* parent)
    : QRV_Framework_Button(parent) {}

QRV_Framework_ImageText_Button::~QRV_Framework_ImageText_Button() = default;

QRV_Framework_ImageText_Button*
QRV_Framework_ImageText_Button::QRV_Framework_ImageText_Button_InitWithPList(const QVariantMap& element) {
    auto* button = new QRV_Framework_ImageText_Button;
    button->setBordered(false);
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
    button->setImage(image("UpImage"));
    button->setAlternateImage(image("DownImage"));
    button->QRV_Framework_Button_MouseOverImage(image("MouseOver UpImage"));
    button->setTitle(button->m_string);
    return button;
}
