/*
 * Shows two levels on a horizontal bar and lets mouse and keyboard move them: the handle of tick 1
 * stands above the bar, that of tick 2 below it. Geometry is kept with y growing upward from the
 * bottom edge; upward converts mouse positions into it and QRV_Geometry::toQt converts frames back
 * for painting. layoutBar derives m_barRect and m_labelFont, on which drawing, hit testing and
 * value conversion depend, so ensureLayout comes before they are used. User input and the
 * single-level setters end in changed, which repaints and queues the action, while SetMin and
 * SetFirst only repaint.
 */
#include "GUI_Old/Controls/QRV_Framework_GUI_WarningLevelControl.h"

#include "Core/KelvaroExtensions.h"
#include "Core/QRV_Framework_Assert.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "Localization/QRV_Framework_Localization.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>

namespace {

// A missing key gives a null pixmap, which counts as size 0 in the layout and is skipped in
// painting.
QPixmap imageOf(const QVariantMap& element, const char* key) {
    const QString name = QRV_Framework_StringForKey(element, QLatin1String(key));
    return name.isNull() ? QPixmap() : QRV_Framework_GetImage(name);
}

QString labelOf(const QVariantMap& element, const char* key) {
    const QString text = QRV_Framework_StringForKey(element, QLatin1String(key));
    return text.isNull() ? QString() : QRV_Framework_LocalizedString(text);
}

// The size is in device-independent pixels: an image 40 pixels wide with a device pixel ratio of 2
// counts as 20.
QSizeF sizeOf(const QPixmap& image) {
    return image.isNull() ? QSizeF(0, 0) : image.deviceIndependentSize();
}

} // namespace

QRV_Framework_GUI_WarningLevelControl::QRV_Framework_GUI_WarningLevelControl(QWidget* parent)
    : QWidget(parent) {
    // The keyboard reaches the control by tabbing; a click never gives it the focus.
    setFocusPolicy(Qt::TabFocus);
    layoutBar();
}

QRV_Framework_GUI_WarningLevelControl::~QRV_Framework_GUI_WarningLevelControl() = default;

QRV_Framework_GUI_WarningLevelControl*
QRV_Framework_GUI_WarningLevelControl::InitWithPList(const QVariantMap& element) {
    auto* control = new QRV_Framework_GUI_WarningLevelControl;
    control->m_tickStringDistance =
        QRV_Framework_GetDouble(element, QStringLiteral("Tick String Distance"), 5.0);
    control->m_labelStringDistance =
        QRV_Framework_GetDouble(element, QStringLiteral("Label String Distance"), 5.0);
    control->m_barLeft = imageOf(element, "Left Image");
    control->m_barMiddle = imageOf(element, "Middle Image");
    control->m_barRight = imageOf(element, "Right Image");
    control->m_tick1Image = imageOf(element, "Above Tick Image");
    control->m_tick2Image = imageOf(element, "Below Tick Image");
    control->m_minLabel = labelOf(element, "Min Label");
    control->m_maxLabel = labelOf(element, "Max Label");
    control->m_deltaNormal = QRV_Framework_GetDouble(element, QStringLiteral("Keyboard Delta Normal"), 0.01);
    control->m_deltaShift = QRV_Framework_GetDouble(element, QStringLiteral("Keyboard Delta Shift"), 0.1);
    QRV_Geometry::setFrame(control, QRectF(0, 0, 100, 100));
    // Images, labels and distances have changed since the constructor's layout, and ensureLayout
    // would not notice that, since it compares only sizes.
    control->layoutBar();
    return control;
}

void QRV_Framework_GUI_WarningLevelControl::SetMin(double min, double max) {
    // Equal ends are refused as well, because the conversions between values and positions divide
    // by max - min.
    QRV_Assert(max > min);
    m_min = min;
    m_max = max;
    update();
}

// Equal levels are accepted and neither is clamped to the scale. No action is sent, so an owner
// can load values without being called back.
void QRV_Framework_GUI_WarningLevelControl::SetFirst(double first, double second) {
    QRV_Assert(second >= first);
    m_tick1 = first;
    m_tick2 = second;
    update();
}

void QRV_Framework_GUI_WarningLevelControl::SetTick1(double value) {
    // The other level is the upper limit: on a scale of 0 to 1 with tick 2 at 0.6, a value of 0.9
    // becomes 0.6. The inner max keeps the limits in order, as std::clamp requires, when SetFirst
    // has put tick 2 below the scale.
    m_tick1 = std::clamp(value, m_min, std::max(m_min, m_tick2));
    changed();
}

void QRV_Framework_GUI_WarningLevelControl::SetTick2(double value) {
    // Mirror of SetTick1: with tick 1 at 1.5 on a scale of 0 to 1 the inner min makes both limits
    // 1, where the limits would otherwise be reversed.
    m_tick2 = std::clamp(value, std::min(m_tick1, m_max), m_max);
    changed();
}

void QRV_Framework_GUI_WarningLevelControl::setDelegate(QRV_Framework_GUI_WarningLevelDelegate* delegate) {
    m_delegate = delegate;
    // The delegate's labels decide how much margin the bar leaves at its sides, so a new delegate
    // needs a new layout even at the same size.
    layoutBar();
    update();
}

// The result is a position in the control, while valueForX takes one measured from the bar's left
// end. With the bar at 20 and 200 wide, 0.25 on a scale of 0 to 1 gives 70 here, and valueForX(50)
// gives 0.25 back. Values beyond the scale are not clamped here; callers that draw pass them
// through drawnValue first.
double QRV_Framework_GUI_WarningLevelControl::xForValue(double value) const {
    ensureLayout();
    return m_barRect.x() + m_barRect.width() * (value - m_min) / (m_max - m_min);
}

double QRV_Framework_GUI_WarningLevelControl::valueForX(double x) const {
    ensureLayout();
    // A control too narrow for its margins has a bar of zero or negative width, by which the
    // position cannot be divided.
    if (m_barRect.width() <= 0) return m_min;
    return std::clamp((m_max - m_min) * (x / m_barRect.width()) + m_min, m_min, m_max);
}

double QRV_Framework_GUI_WarningLevelControl::textWidth(const QString& text) const {
    return QFontMetricsF(m_labelFont).horizontalAdvance(text);
}

// The delegate is used without a check, so callers must test it first, as layoutBar does. The cast
// is there because the delegate takes a non-const control.
double QRV_Framework_GUI_WarningLevelControl::labelWidthForValue(double value) const {
    double width = 0;
    auto* self = const_cast<QRV_Framework_GUI_WarningLevelControl*>(this);
    for (int tick = 1; tick <= 2; ++tick) {
        const auto label = m_delegate->shortLabelForValue(self, tick, value);
        if (!label) continue;
        const double s = textWidth(*label);
        if (s > width) width = m_tickStringDistance + s;
    }
    return width;
}

// Only a change of size is noticed here; whatever else alters the margins or the font must call
// layoutBar itself.
void QRV_Framework_GUI_WarningLevelControl::ensureLayout() const {
    if (size() != m_laidOutSize) layoutBar();
}

void QRV_Framework_GUI_WarningLevelControl::layoutBar() const {
    // Recorded before the delegate is asked for labels, so that a delegate calling back into the
    // control does not start the layout again through ensureLayout.
    m_laidOutSize = size();
    const QSizeF bounds = QRV_Geometry::bounds(this).size();
    const QSizeF tick1 = sizeOf(m_tick1Image);
    const QSizeF tick2 = sizeOf(m_tick2Image);
    // A pressed handle is drawn at 1.2 times its size, with one pixel between it and the bar.
    // Handles 10 high take 13 above and 13 below, which leaves a bar of 24 in a control 50 high.
    const double above = 1 + 1.2 * tick1.height();
    const double below = 1 + 1.2 * tick2.height();
    const double barHeight = bounds.height() - above - below;

    // One point is one device-independent pixel here, so the labels are as high as the smallest of the
    // handles and the bar; below a pixel the standard label size is taken.
    const double fontHeight = std::min({tick1.height(), tick2.height(), barHeight});
    // The font has to be settled before the margins below, since textWidth measures with it.
    m_labelFont = QApplication::font();
    if (fontHeight >= 1) m_labelFont.setPixelSize(int(fontHeight));

    // Half of the wider enlarged handle must fit beyond each end of the bar: a width of 20 needs
    // 12. A delegate label of 35 at the minimum makes the left margin 47, and a minimum label
    // needing 65 with its distance raises it to 65, because the two share the space and do not add
    // up.
    double left = std::max(1.2 * tick1.width(), 1.2 * tick2.width()) / 2;
    double right = left;
    if (m_delegate) {
        left += labelWidthForValue(m_min);
        right += labelWidthForValue(m_max);
    }
    if (!m_minLabel.isEmpty()) left = std::max(left, m_labelStringDistance + textWidth(m_minLabel));
    if (!m_maxLabel.isEmpty()) right = std::max(right, m_labelStringDistance + textWidth(m_maxLabel));
    m_barRect = QRectF(left, below, bounds.width() - left - right, barHeight);
}

double QRV_Framework_GUI_WarningLevelControl::drawnValue(double value) const {
    // Levels set beyond the scale keep their values; their handles stand at the bar's end.
    return std::clamp(value, m_min, m_max);
}

void QRV_Framework_GUI_WarningLevelControl::changed() {
    update();
    // Each change queues its own action, so two changes in one pass send two, and both receivers
    // read the latest levels. With the control as context the call is dropped if the control is
    // destroyed first.
    if (!action()) return;
    // Sent after the event that made the change has been handled, never from within it.
    QTimer::singleShot(0, this, [this] { sendAction(this); });
}

// Here x is measured from the bar's left end, and offset is the distance from the handle's centre
// at which it was grabbed. A handle stops at the other one and does not push it: tick 1 dragged to
// 0.8 with tick 2 at 0.5 stays at 0.5.
void QRV_Framework_GUI_WarningLevelControl::moveTick(int tick, double x, double offset) {
    const double value = valueForX(x - offset);
    if (tick == 1)
        m_tick1 = std::min(value, m_tick2);
    else
        m_tick2 = std::max(value, m_tick1);
    changed();
}

QPointF QRV_Framework_GUI_WarningLevelControl::upward(const QPointF& qtPoint) const {
    // A point is an empty rectangle at it.
    return QRV_Geometry::fromQt(QRect(qtPoint.toPoint(), QSize(0, 0)), height()).topLeft();
}

void QRV_Framework_GUI_WarningLevelControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_clickTick = 0;
    m_clickOffset = 0;
    ensureLayout();
    const QPointF point = upward(event->position()) - m_barRect.topLeft();
    int tick = 0;
    // With y growing upward, a negative y lies below the bar, where the handle of tick 2 is. A
    // press on the bar itself picks no handle and changes no level.
    if (point.y() < 0)
        tick = 2;
    else if (point.y() >= m_barRect.height())
        tick = 1;
    if (tick == 0) {
        update();
        return;
    }
    // The arrow keys will move the handle last picked here, although the click itself gives the
    // control no focus.
    m_responderTick = tick;
    const double value = tick == 1 ? m_tick1 : m_tick2;
    const double imageWidth = sizeOf(tick == 1 ? m_tick1Image : m_tick2Image).width();
    const double d = point.x() - m_barRect.width() * (value - m_min) / (m_max - m_min);
    // A press on the handle keeps its distance from the centre, so the handle does not jump. With
    // a bar 200 wide, a level at 100 and a handle 16 wide, a press at 104 gives an offset of 4,
    // and dragging to 124 sets the value at 120.
    if (std::abs(d) <= imageWidth / 2) {
        m_clickTick = tick;
        m_clickOffset = d;
        update();
    } else {
        // A press beside the handle brings its centre to the pointer at once; m_clickTick stays 0,
        // so no drag follows.
        moveTick(tick, point.x(), 0);
    }
}

void QRV_Framework_GUI_WarningLevelControl::mouseMoveEvent(QMouseEvent* event) {
    if (m_clickTick == 0) return;
    ensureLayout();
    // Only the horizontal position counts, so the drag goes on when the pointer leaves the
    // handle's row.
    moveTick(m_clickTick, upward(event->position()).x() - m_barRect.x(), m_clickOffset);
}

// The moves have already sent their actions; the release ends the drag and repaints the handle at
// its normal size.
void QRV_Framework_GUI_WarningLevelControl::mouseReleaseEvent(QMouseEvent* event) {
    m_clickTick = 0;
    update();
}

void QRV_Framework_GUI_WarningLevelControl::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // The deltas are fractions of the scale: 0.01 on a scale of 0 to 50 moves the level by
        // 0.5. The setters then stop it at the other level or at the end of the scale.
        const double fraction = (event->modifiers() & Qt::ShiftModifier) ? m_deltaShift : m_deltaNormal;
        const double delta = (event->key() == Qt::Key_Left ? -fraction : fraction) * (m_max - m_min);
        if (m_responderTick == 1)
            SetTick1(m_tick1 + delta);
        else
            SetTick2(m_tick2 + delta);
        return;
    }
    case Qt::Key_Down:
        if (m_responderTick == 1) m_responderTick = 2;
        update();
        return;
    case Qt::Key_Up:
        if (m_responderTick == 2) m_responderTick = 1;
        update();
        return;
    default:
        // The base class ignores keys it does not use, so they go on to the parent widget.
        QWidget::keyPressEvent(event);
    }
}

void QRV_Framework_GUI_WarningLevelControl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Gaining the focus selects the upper handle again, whichever was used before.
    m_responderTick = 1;
    update();
}

void QRV_Framework_GUI_WarningLevelControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void QRV_Framework_GUI_WarningLevelControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange || isEnabled()) return;
    // A drag in progress ends here, so later mouse moves cannot change a disabled control.
    m_clickTick = 0;
    if (hasFocus()) clearFocus();
    update();
}

void QRV_Framework_GUI_WarningLevelControl::drawTickLabels(QPainter& painter, int tick) const {
    QRV_Assert(tick == 1 || tick == 2);
    if (!m_delegate) return;
    auto* self = const_cast<QRV_Framework_GUI_WarningLevelControl*>(this);
    const double value = tick == 1 ? m_tick1 : m_tick2;
    const double baseY = tick == 1 ? m_barRect.y() + m_barRect.height() : 0;
    const double c = xForValue(drawnValue(value));
    const double i = sizeOf(tick == 1 ? m_tick1Image : m_tick2Image).width();
    std::optional<QString> rightLabel = m_delegate->shortLabelForValue(self, tick, value);
    std::optional<QString> leftLabel = m_delegate->longLabelForValue(self, tick, value);
    const auto widthWithDistance = [this](const std::optional<QString>& label) {
        return label ? m_tickStringDistance + textWidth(*label) : 0.0;
    };
    const double wL = widthWithDistance(leftLabel);
    // The long label goes where it overflows less. In a control 200 wide with a handle 10 wide at
    // 40, a long label needing 60 overflows by 25 on the left and by -95 on the right, so the
    // labels are swapped; at 160 the figures are reversed and it stays left.
    const double leftOverflow = wL - (c - i / 2);
    const double rightOverflow = (c + i / 2) + wL - width();
    if (leftOverflow > rightOverflow) std::swap(leftLabel, rightLabel);
    const double lineHeight = QFontMetricsF(m_labelFont).height();
    const auto draw = [&](const QString& text, double x) {
        const QRectF frame(x, baseY, textWidth(text) + 1, lineHeight);
        painter.drawText(QRV_Geometry::toQt(frame, height()), Qt::AlignLeft | Qt::AlignBottom, text);
    };
    if (rightLabel) draw(*rightLabel, c + i / 2 + m_tickStringDistance);
    // The width is measured again, because after a swap the left label is the short one and wL no
    // longer fits it.
    if (leftLabel) draw(*leftLabel, c - i / 2 - widthWithDistance(leftLabel));
}

void QRV_Framework_GUI_WarningLevelControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    ensureLayout();
    const double h = height();
    const auto drawImage = [&](const QPixmap& image, const QRectF& frame) {
        if (!image.isNull() && frame.width() > 0 && frame.height() > 0)
            painter.drawPixmap(QRV_Geometry::toQt(frame, h), image);
    };
    const QRectF bar = m_barRect;
    const double x1 = xForValue(drawnValue(m_tick1));
    const double x2 = xForValue(drawnValue(m_tick2));
    // The three images are stretched to adjoining parts: a bar from 20 to 220 with levels at 70
    // and 120 is split into 50, 50 and 100. Equal levels give an empty middle part, which
    // drawImage skips.
    drawImage(m_barLeft, QRectF(bar.x(), bar.y(), x1 - bar.x(), bar.height()));
    drawImage(m_barMiddle, QRectF(x1, bar.y(), x2 - x1, bar.height()));
    drawImage(m_barRight, QRectF(x2, bar.y(), bar.x() + bar.width() - x2, bar.height()));

    const QSizeF tick1 = sizeOf(m_tick1Image);
    const QSizeF tick2 = sizeOf(m_tick2Image);
    const bool focused = hasFocus();
    if (focused) {
        // Marks the row of the handle that the arrow keys move, painted before the handles so that
        // they stay visible on it.
        const QRectF band = m_responderTick == 1
                                ? QRectF(0, bar.y() + bar.height() + 1, width(), tick1.height())
                                : QRectF(0, 0, width(), tick2.height());
        painter.fillRect(QRV_Geometry::toQt(band, h), palette().color(QPalette::Active, QPalette::Highlight));
    }

    const double scale1 = m_clickTick == 1 ? 1.2 : 1.0;
    drawImage(m_tick1Image, QRectF(x1 - tick1.width() * scale1 / 2, bar.y() + bar.height() + 1,
                                   tick1.width() * scale1, tick1.height() * scale1));
    // The lower handle grows downward, its top staying one pixel below the bar: at a height of 10
    // it covers 2 to 12 normally and 0 to 12 when pressed, with the bar starting at 13.
    if (m_clickTick == 2)
        drawImage(m_tick2Image,
                  QRectF(x2 - tick2.width() * 0.6, 0, tick2.width() * 1.2, tick2.height() * 1.2));
    else
        drawImage(m_tick2Image,
                  QRectF(x2 - tick2.width() / 2, 0.2 * tick2.height(), tick2.width(), tick2.height()));

    painter.setFont(m_labelFont);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    drawTickLabels(painter, 1);
    drawTickLabels(painter, 2);

    const double lineHeight = QFontMetricsF(m_labelFont).height();
    const double middle = bar.y() + bar.height() / 2;
    if (!m_minLabel.isEmpty()) {
        const double w = textWidth(m_minLabel) + 1;
        const QRectF frame(bar.x() - m_labelStringDistance - w, middle - lineHeight / 2, w, lineHeight);
        painter.drawText(QRV_Geometry::toQt(frame, h), Qt::AlignRight | Qt::AlignVCenter, m_minLabel);
    }
    if (!m_maxLabel.isEmpty()) {
        const QRectF frame(bar.x() + bar.width() + m_labelStringDistance, middle - lineHeight / 2,
                           textWidth(m_maxLabel) + 1, lineHeight);
        painter.drawText(QRV_Geometry::toQt(frame, h), Qt::AlignLeft | Qt::AlignVCenter, m_maxLabel);
    }
    if (focused) {
        painter.setOpacity(1.0);
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide reaches one pixel to either side of its line, so the inset of 1 keeps the
        // frame inside the control. It is drawn last, over everything else.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}
