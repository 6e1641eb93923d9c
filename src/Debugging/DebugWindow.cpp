/*
 * Draws a faint text over the whole of a parent widget and keeps it there. An event filter on the
 * parent drives it: a resize recomputes the geometry into m_layout, from which the next paint
 * takes font size, text box and angle, and a child or stacking change raises the badge again. The
 * free function at the end is the guarded way in and gives a window at most one badge.
 */
#include "Debugging/DebugWindow.h"

#include "Core/QRV_Framework_Configuration.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

const QString DebugWindow::Text = QStringLiteral("Do not\nrelease");

namespace {

QFont badgeFont(double pointSize) {
    QFont font(QStringLiteral("Helvetica"));
    font.setBold(true);
    // Qt takes only point sizes above zero, so a tiny window that computes 0.4 is still drawn at 1
    // point.
    font.setPointSizeF(std::max(pointSize, 1.0));
    return font;
}

QSizeF textSize(const QFont& font) {
    // The huge rectangle only gives the text room; its position inside is dropped and just the
    // size is used.
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignCenter, DebugWindow::Text).size();
}

} // namespace

DebugWindow::Layout DebugWindow::ComputeLayout(const QSizeF& content, const QSizeF& textAt10Points) {
    Layout layout;
    // The default layout has an empty text view, which paintEvent takes as nothing to draw. The
    // check also avoids dividing by zero.
    if (content.width() <= 0 || content.height() <= 0 || textAt10Points.width() <= 0 || textAt10Points.height() <= 0)
        return layout;
    // For 400 x 300 content and a 50 x 30 text, the width gives 6.4 and the height 8, so 6.4 wins:
    // font size 64, text view 330 x 192, and an angle of about 16.4 degrees, set by the height.
    const double scale = std::min(0.8 * content.width() / textAt10Points.width(),
                                  0.8 * content.height() / textAt10Points.height());
    layout.fontSize = 10 * scale;
    layout.textView = QSizeF(textAt10Points.width() * scale + 10, textAt10Points.height() * scale);
    // Turned about its centre, the text view's corners sweep a circle of half its diagonal; the angle is
    // the largest at which its corners stay within the free margins.
    const double r = std::hypot(layout.textView.width(), layout.textView.height()) / 2;
    // The extra 10 points can make the text view wider than content narrower than 50, hence the
    // floor at zero.
    const double dx = std::max(0.0, (content.width() - layout.textView.width()) / 2);
    const double dy = std::max(0.0, (content.height() - layout.textView.height()) / 2);
    const double toDegrees = 180.0 / std::numbers::pi;
    const double byHeight = std::asin(std::clamp(dy / r, 0.0, 1.0)) * toDegrees;
    const double byWidth = std::acos(std::clamp(dx / r, 0.0, 1.0)) * toDegrees;
    layout.angle = std::min({byHeight, byWidth, 45.0});
    return layout;
}

DebugWindow::DebugWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DebugWindow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    // The parent must not be null.
    parent->installEventFilter(this);
    relayout();
    show();
    raise();
}

void DebugWindow::relayout() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    setGeometry(parent->rect());
    m_layout = ComputeLayout(QSizeF(parent->size()), textSize(badgeFont(10)));
    update();
}

bool DebugWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
            relayout();
            break;
        case QEvent::ChildAdded:
        case QEvent::ZOrderChange:
            // Content added later (a sheet, a panel) must not cover the badge.
            raise();
            break;
        default:
            break;
        }
    }
    // False passes the event on, so the parent still handles its own resize.
    return false;
}

void DebugWindow::paintEvent(QPaintEvent*) {
    if (m_layout.textView.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(badgeFont(m_layout.fontSize));
    painter.setPen(QColor::fromRgbF(1.0, 0.0, 0.0, 0.18));
    painter.translate(rect().center());
    painter.rotate(-m_layout.angle);   // counterclockwise on screen
    // The box is centred on the translated origin, so the text turns about its middle.
    const QRectF view(-m_layout.textView.width() / 2, -m_layout.textView.height() / 2, m_layout.textView.width(),
                      m_layout.textView.height());
    painter.drawText(view, Qt::AlignCenter, Text);
}

DebugWindow* QRV_Framework_Window_AddDebugIndicator(QWidget* window) {
    if (!window || !QRV_Framework_IsDebugBuild()) return nullptr;
    // Only direct children count: a badge inside a nested widget does not stop a new one.
    if (auto* existing = window->findChild<DebugWindow*>(QStringLiteral("DebugWindow"), Qt::FindDirectChildrenOnly))
        return existing;
    return new DebugWindow(window);
}
