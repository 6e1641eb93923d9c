#include "GUI_Old/Views/QRV_Framework_BubbleBox.h"

#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "Platform/Foundation/QRV_Value.h"

QRV_Framework_BubbleBox::QRV_Framework_BubbleBox(QWidget* parent) : QWidget(parent) {}

QRV_Framework_BubbleBox::~QRV_Framework_BubbleBox() = default;

QWidget* QRV_Framework_BubbleBox::contentView() {
    if (!m_contentView) {
        auto* content = new QWidget;
        QRV_Geometry::setFrame(content, QRectF(0, 0, 1, 1));
        QRV_Geometry::setFillsContainer(content);
        QRV_Geometry::addSubview(this, content);
        m_contentView = content;
    }
    return m_contentView.data();
}

QRV_Framework_BubbleBox* QRV_Framework_BubbleBox::InitWithPList(const QVariantMap& element,
                                                                const QRV_Framework_GUIObjectsRef& objects) {
    auto* bubble = new QRV_Framework_BubbleBox;
    QRV_Geometry::setFrame(bubble, QRectF(0, 0, 1, 1));
    QRV_Framework_SizeMyObject(bubble, element.value(QStringLiteral("Size")));
    const QVariant contents = element.value(QStringLiteral("Contents"));
    if (QRV::isArray(contents))
        QRV_Framework_CreateMyObjects(objects, contents.toList(), bubble->contentView());
    return bubble;
}
