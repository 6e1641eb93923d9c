/*
 * Builds named stacks of parts from a property list and swaps them in and out of one window.
 * Selecting a name measures its stack, parks the parts now shown on a hidden shelf, resizes the
 * window and places the new parts. The mask and the button targets are renewed last, because both
 * are worked out from the parts in place. Parts and buttons are held by weak pointers, so an
 * object destroyed elsewhere reads as null. Frames count y upwards from the bottom left, while the
 * mask is worked out in Qt's downward widget coordinates.
 */
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtGui/QBitmap>
#include <QtGui/QResizeEvent>

#include <algorithm>

QRV_Framework_MultipartWindow::QRV_Framework_MultipartWindow()
    : QRV_Framework_PositionSavingWindow(QSizeF(1, 1), Borderless), m_shelf(new QWidget(this)) {
    m_shelf->hide();
    new QRV_Framework_WindowMovement(this);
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
        // A bad element is reported and skipped, so the stack keeps its other parts in order;
        // without an object dictionary every name counts as missing.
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
    // Destroyed parts stay in the result as null, unlike in customActions, so callers must check
    // each entry.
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

bool QRV_Framework_MultipartWindow::QRV_Framework_MultipartWindow_IsCurrent(const QString& name) const {
    // A null QString compares equal to an empty one, so without the null check an empty name would
    // count as shown before the first selection.
    return !m_currentConfiguration.isNull() && m_currentConfiguration == name;
}

bool QRV_Framework_MultipartWindow::QRV_Framework_MultipartWindow_SelectConfiguration(const QString& name) {
    if (QRV_Framework_MultipartWindow_IsCurrent(name)) return false;
    if (!m_stacks.contains(name)) {
        // The names come from the program, the stacks from a GUI plist an update may have changed.
        QRV_Log(QRV_Log_Error, "No content stack \"%@\"", name);
        return false;
    }
    m_currentConfiguration = name;
    QList<QWidget*> parts;
    for (const QPointer<QObject>& part : m_stacks.value(name))
        if (auto* view = qobject_cast<QWidget*>(part.data())) parts.append(view);

    QSizeF stack(0, 0);
    for (QWidget* part : parts) {
        const QSizeF size = QRV_Geometry::frame(part).size();
        stack.setWidth(std::max(stack.width(), size.width()));
        stack.setHeight(stack.height() + size.height());
    }
    QWidget* content = contentView();
    const QSizeF contentSize = QRV_Geometry::frame(content).size();
    // The window changes by the difference between its content and the stack; its top edge stays.
    const QRectF old = QRV_Geometry::frame(this);
    // For a stack of 300 x 140 shown in a window still 1 x 1 at y 500, dh is 139: the window goes
    // to y 361 with height 140, and its top stays at 501.
    const double dh = stack.height() - contentSize.height();
    const QRectF frame(old.x(), old.y() - dh, old.width() + stack.width() - contentSize.width(),
                       old.height() + dh);

    // The parts shown before go (a part may belong to several stacks).
    for (QWidget* view : QRV_Geometry::subviews(content))
        view->setParent(m_shelf);
    QRV_Framework_SetWindowFrame(this, frame);
    // Placing runs down from the top: in a stack of 300 x 140 a first part of 300 x 40 gets y 100,
    // and a second of 280 x 100 gets x 10 and y 0.
    double top = stack.height();
    for (QWidget* part : parts) {
        const QSizeF size = QRV_Geometry::frame(part).size();
        top -= size.height();
        QRV_Geometry::addSubview(content, part);
        QRV_Geometry::setFrame(part, QRectF(QPointF((stack.width() - size.width()) / 2, top), size));
    }
    UpdateShape();
    update();
    FixActionTargets();
    return true;
}

void QRV_Framework_MultipartWindow::resizeEvent(QResizeEvent* event) {
    QRV_Framework_PositionSavingWindow::resizeEvent(event);
    UpdateShape();
}

void QRV_Framework_MultipartWindow::UpdateShape() {
    QWidget* content = contentView();
    if (!content) return;
    QRegion shape;
    for (QWidget* part : QRV_Geometry::subviews(content)) {
        // isHidden asks for an explicit hide, so the parts of a window not yet on the screen still
        // count.
        if (part->isHidden()) continue;
        const QRect area(content->mapTo(this, part->pos()), part->size());
        const auto* skinned = qobject_cast<QRV_Framework_SkinnedView*>(part);
        const QPixmap skin = skinned ? skinned->QRV_Framework_SkinnedView_Image() : QPixmap();
        if (skin.isNull() || !skin.hasAlphaChannel()) {
            shape += area;
            continue;
        }
        // The cache key changes with the pixmap's content, so a new skin gets a new region and an
        // unchanged one costs no mask work on each resize.
        auto known = m_skinShapes.constFind(skin.cacheKey());
        if (known == m_skinShapes.constEnd()) {
            // The skin's own pixels may be more than its points (a scaled display): its shape is in points.
            const QSize size = skin.deviceIndependentSize().toSize();
            // The mask comes in device pixels: for a 400 x 200 skin at ratio 2 it is scaled down
            // to 200 x 100 before it becomes a region.
            QBitmap opaque = skin.mask();
            if (opaque.size() != size) opaque = QBitmap::fromPixmap(opaque.scaled(size));
            known = m_skinShapes.insert(skin.cacheKey(),
                                        opaque.isNull() ? QRegion(QRect(QPoint(), size)) : QRegion(opaque));
        }
        // The skin stands at the part's bottom-left corner; what it does not cover is the part's own.
        const QSize skinSize = skin.deviceIndependentSize().toSize();
        // y counts downwards here: a skin 100 high in a part 120 high starts at y 20, and the 20
        // rows above it stay opaque.
        const QRect skinArea(QPoint(0, part->height() - skinSize.height()), skinSize);
        const QRegion partShape =
            (QRegion(part->rect()) - QRegion(skinArea)) + known->translated(skinArea.topLeft());
        shape += partShape.translated(area.topLeft()) & QRegion(area);
    }
    if (shape.isEmpty() || shape == QRegion(rect()))
        clearMask();
    else
        setMask(shape);
}

void QRV_Framework_MultipartWindow::FixActionTargets() {
    for (QObject* button : customActions()) {
        const auto* view = qobject_cast<QWidget*>(button);
        // A target set before is kept, so repeated calls change nothing; buttons that no selection
        // has brought into the window yet are passed over and get their turn later.
        if (!view || view->window() != this || QRV_Framework_GUI_Target(button)) continue;
        QRV_Framework_GUI_SetTarget(button, this);
    }
}
