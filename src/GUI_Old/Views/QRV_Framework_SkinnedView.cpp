/*
 * Draws a skin image or background colour and settles, per view, where mouse clicks and enabled
 * states go. Replacing the image resizes the view, and painting then places the image by the
 * view's current height. Blocking clicks works by making child widgets transparent to the mouse,
 * both those present and those added later, and remembering them so the change can be undone.
 * Enabling walks down the widget tree through functions that call each other, so containers pass
 * the state on and the controls inside take it.
 */
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Toolkit/QRV_Box.h"
#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "GUI_Old/Toolkit/QRV_TabView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QTextEdit>

QRV_Framework_SkinnedView::QRV_Framework_SkinnedView(QWidget* parent) : QWidget(parent) {}

QRV_Framework_SkinnedView::~QRV_Framework_SkinnedView() = default;

QRV_Framework_SkinnedView*
QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_InitWithSize(const QSizeF& size) {
    auto* view = new QRV_Framework_SkinnedView;
    QRV_Geometry::setFrame(view, QRectF(QPointF(0, 0), size));
    return view;
}

QRV_Framework_SkinnedView*
QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_InitWithImage(const QVariant& image) {
    auto* view = new QRV_Framework_SkinnedView;
    // An empty frame at the origin fixes the position first, since changing the image sets only
    // the size.
    QRV_Geometry::setFrame(view, QRectF());
    if (!view->QRV_Framework_SkinnedView_ChangeImage(image)) {
        delete view;
        return nullptr;
    }
    return view;
}

void QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_Change(const QPixmap& image) {
    m_image = image;
    // The frame follows the logical size, not the pixel count: a 200x100 pixmap with a device
    // pixel ratio of 2 gives a 100x50 frame.
    QRV_Geometry::setFrameSize(this, image.deviceIndependentSize());
    update();
}

bool QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_ChangeImage(const QVariant& image) {
    if (image.metaType() == QMetaType::fromType<QPixmap>()) {
        QRV_Framework_SkinnedView_Change(image.value<QPixmap>());
        return true;
    }
    const QString name = image.toString();
    // An empty name skips the lookup and takes the same failure path as an image that does not
    // load.
    const QPixmap loaded = name.isEmpty() ? QPixmap() : QRV_Framework_GetImage_Internal(name);
    if (loaded.isNull()) {
        QRV_Log(QRV_Log_Error, "Unable to load image: %@", name);
        return false;
    }
    QRV_Framework_SkinnedView_Change(loaded);
    return true;
}

void QRV_Framework_SkinnedView::SetBlockClicks(bool block) {
    if (block == m_blockClicks) return;
    m_blockClicks = block;
    if (block) {
        for (QObject* child : children())
            blockChild(child);
        return;
    }
    // A child deleted in the meantime has left a null pointer in the list and is skipped.
    for (const QPointer<QWidget>& child : std::as_const(m_blockedChildren))
        if (child) child->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_blockedChildren.clear();
}

void QRV_Framework_SkinnedView::blockChild(QObject* child) {
    auto* widget = qobject_cast<QWidget*>(child);
    // A child that already ignores the mouse is not recorded; otherwise unblocking would make it
    // take clicks it let through before. Child windows keep their own input.
    if (!widget || widget->isWindow() || widget->testAttribute(Qt::WA_TransparentForMouseEvents)) return;
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_blockedChildren.append(widget);
}

void QRV_Framework_SkinnedView::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (m_blockClicks && event->type() == QEvent::ChildAdded) blockChild(event->child());
}

// QWidget::setEnabled is not virtual, so this version runs only when called through the skinned
// type. Through a QWidget pointer the view itself would be disabled, and with it its whole
// subtree.
void QRV_Framework_SkinnedView::setEnabled(bool enabled) {
    for (QObject* child : children())
        if (auto* view = qobject_cast<QWidget*>(child); view && !view->isWindow())
            QRV_Framework_SetSubviewEnabled(view, enabled);
}

bool QRV_Framework_AnswersSetEnabled(const QWidget* view) {
    if (qobject_cast<const QRV_Framework_SkinnedView*>(view)) return true;
    // Containers without a state of their own, and texts (which have none either).
    return view->metaObject() != &QWidget::staticMetaObject && !qobject_cast<const QRV_ScrollView*>(view) &&
           !qobject_cast<const QRV_Box*>(view) && !qobject_cast<const QRV_TabView*>(view) &&
           !qobject_cast<const QTextEdit*>(view) && !qobject_cast<const QRV_Framework_GUI_TextView*>(view);
}

// The casts come first because each of these types must be called through its own setEnabled; the
// remaining views that answer get the plain QWidget one.
void QRV_Framework_SetEnabled(QWidget* view, bool enabled) {
    if (auto* pages = qobject_cast<QRV_Framework_SwitchView*>(view))
        pages->setEnabled(enabled);
    else if (auto* skinned = qobject_cast<QRV_Framework_SkinnedView*>(view))
        skinned->setEnabled(enabled);
    else if (QRV_Framework_AnswersSetEnabled(view))
        view->QWidget::setEnabled(enabled);
}

// Calls itself until it reaches something other than a scroll view; a scroll view without a
// document view ends the walk with nothing changed.
void QRV_Framework_SetSubviewEnabled(QWidget* view, bool enabled) {
    if (auto* scrollView = qobject_cast<QRV_ScrollView*>(view)) {
        if (QWidget* document = scrollView->documentView())
            QRV_Framework_SetSubviewEnabled(document, enabled);
        return;
    }
    QRV_Framework_SetEnabled(view, enabled);
}

void QRV_Framework_SkinnedView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (m_background.isValid()) {
        // Only where something has been drawn already: a background never widens the window's shape.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(event->rect(), m_background);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (m_image.isNull()) return;
    if (!m_background.isValid() && window()->testAttribute(Qt::WA_TranslucentBackground)) {
        // The image's transparent parts are the window's holes; an opaque window has none to show.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Source mode overwrites the pixels, alpha included; with SourceOver a transparent fill
        // would change nothing. A valid background skips this step, which would erase the colour
        // just filled in.
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // The image stands at the view's origin, the bottom-left corner.
    const QSize imageSize = m_image.deviceIndependentSize().toSize();
    // Qt's y runs downwards, so a 100 high image in a 120 high view is drawn at y = 20; in an 80
    // high view it starts at -20 and loses its top.
    painter.drawPixmap(QPoint(0, height() - imageSize.height()), m_image);
}

// A click on a view that does not swallow it goes on to its container (which may move the window);
// Qt hands an ignored mouse event to the parent.
void QRV_Framework_SkinnedView::mousePressEvent(QMouseEvent* event) {
    event->setAccepted(m_blockClickthrough);
}

void QRV_Framework_SkinnedView::mouseReleaseEvent(QMouseEvent* event) {
    event->setAccepted(m_blockClickthrough);
}

void QRV_Framework_SkinnedView::mouseMoveEvent(QMouseEvent* event) {
    event->setAccepted(m_blockClickthrough);
}

void QRV_Framework_SkinnedView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A swallowed double-click ends here, so the delegate is not told of it.
    if (m_blockClickthrough) {
        event->accept();
        return;
    }
    event->ignore();
    // An image-less view is no target of its own: its uncovered parts belong to what lies behind.
    const bool target = m_blockClicks || !m_image.isNull();
    // Blocking clicks makes even a view without an image a target. The event stays ignored, so the
    // container receives the double-click as well as the delegate.
    if (!target || event->button() != Qt::LeftButton) return;
    // The cast goes from QObject across to an unrelated interface, hence dynamic_cast; a delegate
    // that is unset, destroyed or lacks the interface gives null and is passed over.
    if (auto* delegate =
            dynamic_cast<QRV_Framework_SkinnedView_DoubleClickDelegate*>(m_doubleClickDelegate.data()))
        delegate->QRV_Framework_SkinnedView_DoubleClick(this);
}
