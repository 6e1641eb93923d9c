/*
 * InitFromPList() reads the element's values, sizes the bubble and then builds the contents into a
 * content view that already has its place. placeSubviews() gives that view the full height and the
 * width left beside the tip, and runs again when the bubble is resized, the tip changes sides or a
 * content view is set. The outline is not stored: each paint has bubblePath() work it out from the
 * current size, line width, radius and tip.
 */
#include "GUI_Old/Views/QRV_Framework_BubbleBox.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Values.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtGui/QPainter>

#include <cmath>
#include <numbers>

namespace QRV_Framework_BubbleBox_Detail {

// A number of the element; a value of another kind is a fault of the description, logged and passed over
// (descriptions arrive with updates and must not end the program).
double number(const QVariantMap& element, const char* key, double fallback) {
    const QVariant value = element.value(QLatin1String(key));
    if (!value.isValid()) return fallback;
    // A boolean counts as 1 or 0, which lets "Right Tip" be read as a number too.
    if (QRV::isNumber(value) || QRV::isBool(value)) return value.toDouble();
    QRV_Log(QRV_Log_Error, "BubbleBox: \"%s\" is not a number: %@", key, value);
    return fallback;
}

// A quarter circle of radius r from the path's current point, turning at the corner, to the end point;
// the corner's two sides are the axis-parallel lines through the current point and the end point.
void arcThroughCorner(QPainterPath& path, const QPointF& corner, const QPointF& end, double r) {
    const QPointF start = path.currentPosition();
    // Without a radius there is no circle to follow; two straight lines make a square corner.
    if (r <= 0) {
        path.lineTo(corner);
        path.lineTo(end);
        return;
    }
    // The centre lies diagonally opposite the corner: start (5, 0), corner (0, 0) and end (0, 5)
    // give (5, 5).
    const QPointF centre = start + end - corner;
    // Qt measures angles counter-clockwise with y growing downwards: a point at angle a lies at
    // (cx + r cos a, cy - r sin a).
    auto angle = [&](const QPointF& p) {
        return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180 / std::numbers::pi;
    };
    const double from = angle(start);
    double sweep = angle(end) - from;
    // Brings the sweep to the short way round. In the example above the start is at 90 degrees,
    // and the end comes out as -180 because its y difference is a negative zero; the raw sweep of
    // -270 becomes 90, a quarter turn.
    while (sweep > 180)
        sweep -= 360;
    while (sweep <= -180)
        sweep += 360;
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), from, sweep);
}

} // namespace QRV_Framework_BubbleBox_Detail

QRV_Framework_BubbleBox::QRV_Framework_BubbleBox(QWidget* parent) : QWidget(parent) {}

QRV_Framework_BubbleBox::~QRV_Framework_BubbleBox() = default;

QRV_Framework_BubbleBox* QRV_Framework_BubbleBox::InitWithPList(const QVariantMap& element,
                                                                const QRV_Framework_GUIObjectsRef& objects) {
    auto* bubble = new QRV_Framework_BubbleBox;
    bubble->InitFromPList(element, objects);
    return bubble;
}

void QRV_Framework_BubbleBox::InitFromPList(const QVariantMap& element,
                                            const QRV_Framework_GUIObjectsRef& objects) {
    using namespace QRV_Framework_BubbleBox_Detail;
    QRV_Geometry::setFrame(this, QRectF(0, 0, 1, 1));
    // A missing key keeps the member's present value, while a colour that cannot be read gives
    // black. "Tip Size" falls back to 10 by 10 in the same way, and an unreadable background
    // colour means no filling.
    if (const QVariant color = element.value(QStringLiteral("Color")); color.isValid())
        m_color = QRV_Framework_GetColorFromString(color).value_or(QColor(Qt::black));
    m_cornerRadius = number(element, "Corner Radius", 5.0);
    m_lineWidth = number(element, "Line Width", 1.0);
    if (const QVariant tip = element.value(QStringLiteral("Tip Size")); tip.isValid())
        m_tipSize = QRV_Framework_GetSize(tip).value_or(QSizeF(10, 10));
    m_lowerFillHeight = number(element, "Lower Fill Height", 0);
    m_rightTip = number(element, "Right Tip", 0) != 0;
    if (const QVariant background = element.value(QStringLiteral("Background Color")); background.isValid())
        m_backgroundColor = QRV_Framework_GetColorFromString(background).value_or(QColor());
    QRV_Framework_SizeMyObject(this, element.value(QStringLiteral("Size")));
    // Does nothing while there is no content view; contentView() below places the one it makes.
    placeSubviews();
    const QVariant contents = element.value(QStringLiteral("Contents"));
    // Built after the sizing, so that the content view has its width beside the tip before it gets
    // children.
    if (QRV::isArray(contents)) QRV_Framework_CreateMyObjects(objects, contents.toList(), contentView());
}

QWidget* QRV_Framework_BubbleBox::contentView() {
    // The pointer is guarded, so a content view destroyed elsewhere is also replaced by a new one
    // here.
    if (!m_contentView) {
        auto* content = new QWidget;
        QRV_Geometry::setFrame(content, QRectF(0, 0, 1, 1));
        setContentView(content);
    }
    return m_contentView.data();
}

void QRV_Framework_BubbleBox::setContentView(QWidget* view) {
    if (view == m_contentView) return;
    if (m_contentView) {
        // Hidden before it loses its parent, since a widget without a parent is a window of its
        // own.
        m_contentView->hide();
        m_contentView->setParent(nullptr);
    }
    m_contentView = view;
    if (!view) return;
    QRV_Geometry::addSubview(this, view);
    placeSubviews();
}

void QRV_Framework_BubbleBox::placeSubviews() {
    if (!m_contentView) return;
    const QRectF bounds = QRV_Geometry::bounds(this);
    const double tip = m_tipSize.width();
    // A bubble 200 wide with a tip of 10 gives the content a width of 190, from x = 0 with a right
    // tip and from x = 10 with a left one. Corners and line width are not taken off.
    QRV_Geometry::setFrame(m_contentView, QRectF(m_rightTip ? bounds.x() : bounds.x() + tip, bounds.y(),
                                                 bounds.width() - tip, bounds.height()));
}

void QRV_Framework_BubbleBox::setColor(const QColor& color) {
    m_color = color;
    update();
}

void QRV_Framework_BubbleBox::setBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    update();
}

void QRV_Framework_BubbleBox::setRightTip(bool rightTip) {
    if (rightTip == m_rightTip) return;
    m_rightTip = rightTip;
    placeSubviews();
    update();
}

QPainterPath QRV_Framework_BubbleBox::bubblePath() const {
    using QRV_Framework_BubbleBox_Detail::arcThroughCorner;
    const QRectF b = QRV_Geometry::bounds(this);
    const double half = m_lineWidth / 2;
    // A stroke lies half on each side of its path, so the outline is drawn in by half the line
    // width to stay within the widget. A bubble of 100 by 60 with a line of 1 gives a rectangle of
    // 99 by 59 at (0.5, 0.5).
    const QRectF r = b.adjusted(half, half, -half, -half);
    const double R = m_cornerRadius;
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // The tip's lower edge sits a third of the way up the straight part of the side: 0.5 + 5 + (59
    // - 10) / 3, about 21.8 in the example with radius 5.
    const double t = y + R + (h - 2 * R) / 3;
    const double body = w - m_tipSize.width();

    // Built with the tip on the right, in upward coordinates.
    QPainterPath path;
    // The path runs up the left side, along the top and down the right side with the tip;
    // closeSubpath() adds the bottom edge.
    path.moveTo(x + R, y);
    arcThroughCorner(path, {x, y}, {x, y + R}, R);
    path.lineTo(x, y + h - R);
    arcThroughCorner(path, {x, y + h}, {x + R, y + h}, R);
    path.lineTo(x + body - R, y + h);
    arcThroughCorner(path, {x + body, y + h}, {x + body, y + h - R}, R);
    path.lineTo(x + body, t + m_tipSize.height());
    // The tip's upper edge slopes down to the point, its lower edge is level. In the example the
    // point is at x = 0.5 + 89 + 10 - 0.5 = 99.
    path.lineTo(x + body + m_tipSize.width() - half, t);
    path.lineTo(x + body, t);
    path.lineTo(x + body, y + R);
    arcThroughCorner(path, {x + body, y}, {x + body - R, y}, R);
    path.closeSubpath();
    if (m_rightTip) return path;
    QTransform mirror;
    // The scaling acts on a point first and the shift second, so x becomes width - x: the point at
    // 99 moves to 1 in a bubble 100 wide. The full width is used, not the inset one, to keep the
    // margins equal on both sides.
    mirror.translate(b.width(), 0);
    mirror.scale(-1, 1);
    return mirror.map(path);
}

void QRV_Framework_BubbleBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is described from the bottom-left corner upwards.
    painter.translate(0, height());
    painter.scale(1, -1);
    const QPainterPath path = bubblePath();
    if (m_backgroundColor.isValid()) painter.fillPath(path, m_backgroundColor);
    QPen pen(m_color, m_lineWidth);
    painter.strokePath(path, pen);
    if (m_lowerFillHeight > 0) {
        // The painter is already flipped, so y = 0 is the bottom edge and the clip leaves only the
        // lowest strip. The path keeps the filling inside the bubble's shape; it covers the
        // background there because it is painted last.
        painter.setClipRect(QRectF(0, 0, width(), m_lowerFillHeight));
        painter.fillPath(path, m_color);
    }
}

void QRV_Framework_BubbleBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSubviews();
}
