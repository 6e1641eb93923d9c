/*
 * Setters store the style, level, owner and limits, then have applyFlags() and applyLimits() turn
 * them into Qt window flags and size limits. A size change, by the program or by the user, ends in
 * contentDidResize(), which re-places the children and reports each new size once. The link to the
 * owner needs a native window, so attachToOwner() is tried when the owner is set and again at each
 * show. The window also paints its own background, answers tool tips for click-through views and
 * leads Tab round the key-view loop.
 */
#include "GUI_Old/Toolkit/QRV_Window.h"

#include "GUI_Old/Builder/QRV_Geometry.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>

namespace {
// Qt widgets cannot be larger than this.
constexpr int LargestSize = QWIDGETSIZE_MAX;

// Rounds to whole pixels and keeps the result in Qt's range: 99.5 becomes 100, -3 becomes 0.
int clampedLength(double value) {
    return int(std::clamp<double>(std::lround(value), 0, LargestSize));
}
} // namespace

QRV_Window::QRV_Window(const QSizeF& contentSize, unsigned styleMask) : QWidget(nullptr, Qt::Window) {
    m_styleMask = styleMask;
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* content = new QWidget;
    QRV_Geometry::setFillsContainer(content);
    QRV_Geometry::addSubview(this, content);
    m_contentView = content;
    applyFlags();
    setContentSize(contentSize);
    // The limits come after the size because a fixed window is frozen at the size it has now. A
    // resizable window made with 0 x 0 grows here to the minimum of 100 x 60.
    applyLimits();
}

QRV_Window::~QRV_Window() = default;

void QRV_Window::setStyleMask(unsigned styleMask) {
    m_styleMask = styleMask;
    applyFlags();
    applyLimits();
}

// Reads the flag as it is at this moment; a later change of the owner's level is seen only when
// applyFlags() runs again.
bool QRV_Window::ownerKeptInFront() const {
    return m_owner && m_owner->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void QRV_Window::applyFlags() {
    const bool wasVisible = isVisible();
    // Qt names a transient parent to the X server only for dialogs and their kin, not for plain windows.
    Qt::WindowFlags flags = m_owner ? Qt::Dialog : Qt::Window;
    if (!(m_styleMask & Titled)) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // CustomizeWindowHint switches off Qt's default title bar buttons, so only those named by
        // the style are asked for.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (m_styleMask & Closable) flags |= Qt::WindowCloseButtonHint;
        if (m_styleMask & Miniaturizable) flags |= Qt::WindowMinimizeButtonHint;
    }
    if (m_level == Level::Floating || ownerKeptInFront()) flags |= Qt::WindowStaysOnTopHint;
    // Changing the flags hides a visible window, so equal flags are left alone, and after a real
    // change the window is shown again.
    if (flags == windowFlags()) return;
    setWindowFlags(flags);
    if (wasVisible) show();
}

void QRV_Window::applyLimits() {
    if (isResizable()) {
        // Setting both limits also lifts the fixed size left over from a style that was not
        // resizable.
        setMinimumSize(clampedLength(m_minSize.width()), clampedLength(m_minSize.height()));
        setMaximumSize(clampedLength(m_maxSize.width()), clampedLength(m_maxSize.height()));
    } else {
        setFixedSize(size());
    }
}

void QRV_Window::setContentView(QWidget* view) {
    if (!view || view == m_contentView) return;
    if (m_contentView) m_contentView->hide();
    QRV_Geometry::setFillsContainer(view);
    QRV_Geometry::addSubview(this, view);
    view->show();
    m_contentView = view;
}

void QRV_Window::setContentSize(const QSizeF& newSize) {
    // Taken before the resize, because re-placing y-up frames starts from the former height.
    const int oldHeight = height();
    const QSize wanted(clampedLength(newSize.width()), clampedLength(newSize.height()));
    // A fixed window has equal minimum and maximum sizes, which would hold resize() back;
    // setFixedSize() moves both along with the size.
    if (!isResizable())
        setFixedSize(wanted);
    else
        resize(wanted);
    // A hidden widget gets its resize event only when shown: the content is re-placed here already.
    contentDidResize(oldHeight);
}

void QRV_Window::setContentMinSize(const QSizeF& minSize) {
    m_minSize = minSize;
    applyLimits();
}

void QRV_Window::setContentMaxSize(const QSizeF& maxSize) {
    m_maxSize = maxSize;
    applyLimits();
}

void QRV_Window::setLevel(Level level) {
    m_level = level;
    applyFlags();
}

void QRV_Window::setOwnerWindow(QWidget* owner) {
    // Any widget may be passed; its top-level window becomes the owner. A window that would own
    // itself gets no owner.
    if (owner) owner = owner->window();
    if (owner == this) owner = nullptr;
    m_owner = owner;
    // The flags go first, since changing them can replace the native window on which the transient
    // parent is set.
    applyFlags();
    attachToOwner();
}

void QRV_Window::attachToOwner() {
    QWindow* handle = windowHandle();
    // There is no handle before the native window is created; showEvent() calls this again once
    // there is one.
    if (!handle) return;
    QWindow* parent = m_owner ? m_owner->windowHandle() : nullptr;
    if (handle->transientParent() != parent) handle->setTransientParent(parent);
}

void QRV_Window::setBackgroundColor(const QColor& color) {
    m_background = color;
    update();
}

void QRV_Window::setKeyViewLoop(const QList<QWidget*>& views) {
    m_keyViewLoop.clear();
    for (QWidget* view : views)
        m_keyViewLoop.append(view);
}

QList<QWidget*> QRV_Window::keyViewLoop() const {
    QList<QWidget*> result;
    for (const QPointer<QWidget>& view : m_keyViewLoop)
        if (view) result.append(view.data());
    return result;
}

void QRV_Window::contentDidResize(int oldHeight) {
    QRV_Geometry::containerDidResize(this, oldHeight);
    // The same change can arrive twice, from setContentSize() and from the resize event. Going
    // from 300 x 200 to 400 x 200 while hidden emits didResize at once; the event sent on showing
    // re-places the children but finds 400 x 200 already reported.
    if (size() == m_reportedSize) return;
    m_reportedSize = size();
    emit didResize(this);
}

bool QRV_Window::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    // Texts that let clicks pass through them are passed over by Qt's own tool-tip search as well; the
    // window, which hears of every tool-tip request nobody under the mouse answered, shows theirs.
    const auto* help = static_cast<QHelpEvent*>(event);
    QWidget* found = nullptr;
    for (QWidget* view : findChildren<QWidget*>()) {
        if (!view->testAttribute(Qt::WA_TransparentForMouseEvents) || view->toolTip().isEmpty() ||
            !view->isVisible())
            continue;
        // The search goes on after a match. findChildren() lists a parent before its children, so
        // a nested view wins over the one around it.
        if (view->rect().contains(view->mapFrom(this, help->pos()))) found = view;
    }
    if (!found) return QWidget::event(event);
    QToolTip::showText(help->globalPos(), found->toolTip(), found);
    return true;
}

void QRV_Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The first resize event carries no valid old size; -1 is passed on in its place.
    contentDidResize(event->oldSize().isValid() ? event->oldSize().height() : -1);
}

void QRV_Window::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends this before the window reaches the screen, which then reads the transient parent.
    attachToOwner();
    // A spontaneous show comes from the window system, for instance when a minimized window is
    // restored; the focus then stays where the user left it.
    if (m_initialFirstResponder && !event->spontaneous())
        m_initialFirstResponder->setFocus(Qt::OtherFocusReason);
}

void QRV_Window::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A valid background colour outweighs the textured style, which outweighs the palette's window
    // colour.
    if (m_background.isValid()) {
        painter.fillRect(rect(), m_background);
    } else if (m_styleMask & TexturedBackground) {
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor(0xd8, 0xd8, 0xd8));
        gradient.setColorAt(1, QColor(0xa8, 0xa8, 0xa8));
        painter.fillRect(rect(), gradient);
    } else {
        painter.fillRect(rect(), palette().window());
    }
}

bool QRV_Window::focusNextPrevChild(bool next) {
    const QList<QWidget*> loop = keyViewLoop();
    QWidget* focus = focusWidget();
    for (qsizetype i = 0; focus && i < loop.size(); ++i) {
        // The focus may sit in a part inside a view of the loop; that view then counts as the
        // current one.
        if (loop[i] != focus && !loop[i]->isAncestorOf(focus)) continue;
        // The next view of the loop that can take the focus now.
        for (qsizetype step = 1; step <= loop.size(); ++step) {
            const qsizetype n = loop.size();
            // Adding n before the second remainder keeps the index from going negative: with three
            // views, Shift-Tab from index 0 gives -1 % 3 = -1, then (-1 + 3) % 3 = 2, the last
            // view.
            QWidget* candidate = loop[((next ? i + step : i - step) % n + n) % n];
            if (candidate->isEnabled() && candidate->isVisible() && candidate->focusPolicy() != Qt::NoFocus) {
                candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        // The last step came back to the current view itself. If not even that one can take the
        // focus, the key is still used up, so the focus does not leave the loop.
        return true;
    }
    // Reached without a loop, or when the focus is outside it: Qt's own tab order applies.
    return QWidget::focusNextPrevChild(next);
}
