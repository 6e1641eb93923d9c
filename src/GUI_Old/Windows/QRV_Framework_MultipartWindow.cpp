#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"

#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "Platform/Foundation/QRV_Value.h"

QRV_Framework_MultipartWindow::QRV_Framework_MultipartWindow()
    : QRV_Framework_PositionSavingWindow(QSizeF(1, 1), Borderless) {
    setAttribute(Qt::WA_TranslucentBackground);
    setBackgroundColor(Qt::transparent);
}

QRV_Framework_MultipartWindow::~QRV_Framework_MultipartWindow() = default;

QRV_Framework_MultipartWindow* QRV_Framework_MultipartWindow::QRV_Framework_MultipartWindow_InitWithPList(
    const QVariantMap& description, const QRV_Framework_GUIObjectsRef& objects) {
    auto* window = new QRV_Framework_MultipartWindow;
    const QVariant stacks = description.value(QStringLiteral("Content Stacks"));
    const auto fail = [](const char* what, const QVariant& value) {
        QRV_Framework_SkinnedGUI_FormatError(QLatin1String(what), value);
    };
    if (stacks.isValid() && !QRV::isDictionary(stacks)) fail("Content Stacks is no dictionary", stacks);
    const QVariantMap map = stacks.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!QRV::isArray(it.value())) {
            fail("Content stack is no list", it.value());
            continue;
        }
        QList<QPointer<QObject>> parts;
        for (const QVariant& name : it.value().toList()) {
            QObject* part = QRV::isString(name) && objects ? objects->object(name.toString()) : nullptr;
            if (part)
                parts.append(part);
            else
                fail("Content stack names no object", name);
        }
        window->m_stacks.insert(it.key(), parts);
    }
    if (objects)
        for (QObject* button : objects->customActions())
            window->m_customActions.append(button);
    return window;
}

QList<QObject*> QRV_Framework_MultipartWindow::stack(const QString& configuration) const {
    QList<QObject*> result;
    for (const QPointer<QObject>& part : m_stacks.value(configuration))
        result.append(part.data());
    return result;
}

QList<QObject*> QRV_Framework_MultipartWindow::customActions() const {
    QList<QObject*> result;
    for (const QPointer<QObject>& button : m_customActions)
        if (button) result.append(button.data());
    return result;
}
