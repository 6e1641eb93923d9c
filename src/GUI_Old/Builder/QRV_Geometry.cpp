#include "GUI_Old/Builder/QRV_Geometry.h"

#include "GUI_Old/Toolkit/QRV_PlacesSubviews.h"
#include "GUI_Old/Toolkit/QRV_Window.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Kept on the widgets themselves, so they go with them.
const char* const OriginProperty = "QRV Frame Origin";       // the frame origin of a view without parent
const char* const ContainerProperty = "QRV Frame Container"; // its children are placed by frame
const char* const FillsProperty = "QRV Fills Container";     // takes its container's bounds

int edge(double value) {
    return int(std::lround(value));
}

// Windows are the toolkit's windows; any other widget without a parent is a view not yet placed (Qt
// counts those as windows too).
bool isWindow(const QWidget* view) {
    return qobject_cast<const QRV_Window*>(view) != nullptr;
}

void replaceChildren(QWidget* container, int oldHeight) {
    if (auto* placer = dynamic_cast<QRV_PlacesSubviews*>(container)) {
        placer->placeSubviews();
        return;
    }
    const int dh = oldHeight < 0 ? 0 : container->height() - oldHeight;
    const bool shifts = dh != 0 && container->property(ContainerProperty).toBool();
    for (QObject* object : container->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow()) continue;
        if (child->property(FillsProperty).toBool())
            QRV_Geometry::setFrame(child, QRV_Geometry::bounds(container));
        else if (shifts)
            child->move(child->x(), child->y() + dh);
    }
}

} // namespace

namespace QRV_Geometry {

QRect toQt(const QRectF& frame, double containerHeight) {
    const int left = edge(frame.x());
    const int right = edge(frame.x() + frame.width());
    const int top = edge(containerHeight - frame.y() - frame.height());
    const int bottom = edge(containerHeight - frame.y());
    return QRect(left, top, right - left, bottom - top);
}

QRectF fromQt(const QRect& geometry, double containerHeight) {
    return QRectF(geometry.x(), containerHeight - geometry.y() - geometry.height(), geometry.width(),
                  geometry.height());
}

double mainScreenHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1;
    const QRect geometry = screen->geometry();
    return geometry.y() + geometry.height();
}

QPointF screenPoint(const QPointF& global) {
    return QPointF(global.x(), mainScreenHeight() - global.y());
}

QRectF constrainFrameToScreen(const QRectF& frame, const QScreen* screen) {
    if (!screen) return frame;
    const QRectF area = fromQt(screen->availableGeometry(), mainScreenHeight());
    QRectF result(frame);
    // (Frames are y-up: a QRectF's top() is the frame's origin, its bottom() the top edge.) A frame larger
    // than the screen keeps its left and top edges on it: that is where its header is, and where it is
    // grasped; what does not fit hangs off the right and the bottom.
    result.moveLeft(std::max(area.left(), std::min(result.left(), area.right() - result.width())));
    result.moveTop(result.height() > area.height()
                       ? area.bottom() - result.height()
                       : std::max(area.top(), std::min(result.top(), area.bottom() - result.height())));
    return result;
}

QRectF frame(const QWidget* view) {
    if (isWindow(view)) return fromQt(view->geometry(), mainScreenHeight());
    if (const QWidget* parent = view->parentWidget()) return fromQt(view->geometry(), parent->height());
    // A view never sized has no size yet (Qt gives such a widget the default size of a window).
    const QSizeF size = view->testAttribute(Qt::WA_Resized) ? QSizeF(view->size()) : QSizeF(0, 0);
    return QRectF(view->property(OriginProperty).toPointF(), size);
}

QRectF bounds(const QWidget* view) {
    return QRectF(QPointF(0, 0), QSizeF(view->size()));
}

void setFrame(QWidget* view, const QRectF& newFrame) {
    const QSize oldSize = view->size();
    if (isWindow(view)) {
        view->setGeometry(toQt(newFrame, mainScreenHeight()));
    } else if (const QWidget* parent = view->parentWidget()) {
        view->setGeometry(toQt(newFrame, parent->height()));
    } else {
        view->setProperty(OriginProperty, newFrame.topLeft());
        view->resize(toQt(newFrame, 0).size());
    }
    if (view->size() != oldSize) replaceChildren(view, oldSize.height());
}

void setFrameOrigin(QWidget* view, const QPointF& origin) {
    setFrame(view, QRectF(origin, frame(view).size()));
}

void setFrameSize(QWidget* view, const QSizeF& size) {
    setFrame(view, QRectF(frame(view).topLeft(), size));
}

void addSubview(QWidget* container, QWidget* child) {
    const QRectF childFrame = frame(child);
    const bool explicitlyHidden = child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
    child->setParent(container);
    child->setProperty(OriginProperty, QVariant());
    container->setProperty(ContainerProperty, true);
    setFrame(child, child->property(FillsProperty).toBool() ? bounds(container) : childFrame);
    if (!explicitlyHidden) child->show();
}

void setFillsContainer(QWidget* child) {
    child->setProperty(FillsProperty, true);
    if (const QWidget* parent = child->parentWidget(); parent && !isWindow(child))
        setFrame(child, bounds(parent));
}

void containerDidResize(QWidget* container, int oldHeight) {
    replaceChildren(container, oldHeight);
}

QList<QWidget*> subviews(const QWidget* view) {
    QList<QWidget*> result;
    if (!view) return result;
    if (auto* tabs = qobject_cast<const QTabWidget*>(view)) {
        for (int i = 0; i < tabs->count(); ++i)
            result.append(tabs->widget(i));
        return result;
    }
    // Controls whose children are their own parts (a text's editor among them).
    if (qobject_cast<const QAbstractScrollArea*>(view) ||
        qobject_cast<const QRV_Framework_GUI_TextView*>(view) || qobject_cast<const QLineEdit*>(view) ||
        qobject_cast<const QComboBox*>(view) || qobject_cast<const QAbstractSpinBox*>(view) ||
        qobject_cast<const QProgressBar*>(view))
        return result;
    for (QObject* object : view->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow()) result.append(child);
    }
    return result;
}

} // namespace QRV_Geometry
