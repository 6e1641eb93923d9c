#include "GUI_Old/Windows/QRV_Framework_PositionSavingWindow.h"

#include "GUI_Old/Builder/QRV_Geometry.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QGuiApplication>
#include <QtGui/QMoveEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <algorithm>
#include <cmath>

namespace QRV_PositionSavingWindow_Detail {

constexpr qint64 SaveDelayMs = 1000;

// The events a window dispatches to its views, which its handlers hear of.
bool isDispatchedInput(const QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

// Two numbers, separated and surrounded by white space only.
bool parsePosition(const QString& text, QPointF* position) {
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (parts.size() != 2) return false;
    bool okX = false, okY = false;
    const double x = parts[0].toDouble(&okX);
    const double y = parts[1].toDouble(&okY);
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y)) return false;
    *position = QPointF(x, y);
    return true;
}

// The top of a titled window that must stay on a screen, and how much of its width is enough to grasp.
constexpr double TitleHeight = 22;
constexpr double GraspableWidth = 48;

QRectF titleStrip(const QRectF& frame) {
    const double height = std::min(TitleHeight, frame.height());
    // Frames are y-up: the top edge is the rectangle's bottom().
    return QRectF(frame.x(), frame.y() + frame.height() - height, frame.width(), height);
}

double distance(const QRectF& area, const QPointF& point) {
    const double dx = std::max({area.left() - point.x(), 0.0, point.x() - area.right()});
    const double dy = std::max({area.top() - point.y(), 0.0, point.y() - area.bottom()});
    return std::hypot(dx, dy);
}

} // namespace QRV_PositionSavingWindow_Detail

QRV_Framework_WindowEventHandler::~QRV_Framework_WindowEventHandler() = default;

QRV_Framework_PositionSavingWindow::QRV_Framework_PositionSavingWindow(const QSizeF& contentSize,
                                                                       unsigned styleMask)
    : QRV_Window(contentSize, styleMask) {}

QRV_Framework_PositionSavingWindow::~QRV_Framework_PositionSavingWindow() {
    ReleaseSavePositionNotifications();
    m_eventHandlers.clear();
}

QString QRV_Framework_PositionSavingWindow::MakeUserDefaultsName(const QString& saveName) {
    return QStringLiteral("QRV Window Position: ") + saveName;
}

void QRV_Framework_PositionSavingWindow::SetPositionSaveName(const QString& name) {
    ReleaseSavePositionNotifications();
    if (name.isNull()) return;
    m_saveName = name;
}

void QRV_Framework_PositionSavingWindow::ReceivePositionSaveNotification() {
    if (m_saveName.isNull()) return;
    if (!m_saveTimer) m_saveTimer = new QRV_ClockTimer([this] { SaveTimerFire(); }, this);
    // A burst of moves ends in one save, a second after the last of them.
    m_saveTimer->startIn(QRV_PositionSavingWindow_Detail::SaveDelayMs);
}

bool QRV_Framework_PositionSavingWindow::isSavePending() const {
    return m_saveTimer && m_saveTimer->isActive();
}

void QRV_Framework_PositionSavingWindow::SaveTimerFire() {
    PerformWindowPositionSave();
}

void QRV_Framework_PositionSavingWindow::PerformWindowPositionSave() {
    if (!m_wasOpened || m_saveName.isNull()) return;
    const QRectF frame = QRV_Geometry::frame(this);
    const QString value = QString::asprintf("%g %g", frame.x(), frame.y() + frame.height());
    QRV_UserDefaults::standard().setObject(value, MakeUserDefaultsName(m_saveName));
}

bool QRV_Framework_PositionSavingWindow::PerformWindowPositionLoad() {
    if (m_saveName.isNull()) return false;
    const QVariant stored = QRV_UserDefaults::standard().objectForKey(MakeUserDefaultsName(m_saveName));
    if (stored.metaType().id() != QMetaType::QString) return false;
    QPointF topLeft;
    if (!QRV_PositionSavingWindow_Detail::parsePosition(stored.toString(), &topLeft)) return false;
    const double height = QRV_Geometry::frame(this).height();
    QRV_Geometry::setFrameOrigin(this, QPointF(topLeft.x(), topLeft.y() - height));
    return true;
}

void QRV_Framework_PositionSavingWindow::ReleaseSavePositionNotifications() {
    if (m_saveName.isNull()) return;
    if (isSavePending()) {
        m_saveTimer->stop();
        PerformWindowPositionSave();
    }
    m_saveName = QString();
}

void QRV_Framework_PositionSavingWindow::center() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRectF area = QRV_Geometry::fromQt(screen->availableGeometry(), QRV_Geometry::mainScreenHeight());
    const QSizeF size = QRV_Geometry::frame(this).size();
    QRV_Geometry::setFrameOrigin(this, QPointF(std::floor(area.center().x() - size.width() / 2),
                                               std::floor(area.center().y() - size.height() / 2)));
}

void QRV_Framework_PositionSavingWindow::Open() {
    if (!m_wasOpened) {
        if (!PerformWindowPositionLoad())
            center();
        else if (styleMask() & Titled)
            BringTitleOnScreen();
        m_wasOpened = true;
    }
    if (!OpenCustom()) {
        show();
        raise();
        activateWindow();
    }
    // No view holds the keyboard focus; the window itself does.
    setFocus(Qt::ActiveWindowFocusReason);
    if (styleMask() & Titled) return;
    // A window without title bar cannot be dragged back by its frame: keep it on its screen.
    const QRectF frame = QRV_Geometry::frame(this);
    const QRectF constrained = QRV_Geometry::constrainFrameToScreen(frame, screen());
    if (std::trunc(constrained.x()) != std::trunc(frame.x()) ||
        std::trunc(constrained.y()) != std::trunc(frame.y()))
        QRV_Geometry::setFrameOrigin(this, constrained.topLeft());
}

void QRV_Framework_PositionSavingWindow::BringTitleOnScreen() {
    const QRectF frame = QRV_Geometry::frame(this);
    const QRectF title = QRV_PositionSavingWindow_Detail::titleStrip(frame);
    const double mainHeight = QRV_Geometry::mainScreenHeight();
    const QScreen* nearest = nullptr;
    double nearestDistance = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRectF area = QRV_Geometry::fromQt(screen->availableGeometry(), mainHeight);
        const QRectF visible = area.intersected(title);
        // Enough of the title on one screen to take it with the mouse: the window stays where it was.
        if (visible.height() >= title.height() &&
            visible.width() >= std::min(title.width(), QRV_PositionSavingWindow_Detail::GraspableWidth))
            return;
        const double distance = QRV_PositionSavingWindow_Detail::distance(area, title.center());
        if (!nearest || distance < nearestDistance) {
            nearest = screen;
            nearestDistance = distance;
        }
    }
    if (!nearest) return;
    // Saved on a screen that is gone (or moved off by hand): onto the nearest screen, whole.
    QRV_Geometry::setFrameOrigin(this, QRV_Geometry::constrainFrameToScreen(frame, nearest).topLeft());
}

void QRV_Framework_PositionSavingWindow::AddEventHandler(QRV_Framework_WindowEventHandler* handler) {
    if (!handler || m_eventHandlers.contains(handler)) return;
    m_eventHandlers.append(handler);
    watchWindowEvents();
}

void QRV_Framework_PositionSavingWindow::RemoveEventHandler(QRV_Framework_WindowEventHandler* handler) {
    m_eventHandlers.removeAll(handler);
}

void QRV_Framework_PositionSavingWindow::watchWindowEvents() {
    // Qt hands input to the window's platform window, which passes it on to the view under the mouse or
    // with the focus: watching there sees every event the window dispatches. Installing again only moves
    // the filter to the front.
    if (QWindow* handle = windowHandle()) handle->installEventFilter(this);
}

bool QRV_Framework_PositionSavingWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != windowHandle() || m_dispatching || m_eventHandlers.isEmpty() ||
        !QRV_PositionSavingWindow_Detail::isDispatchedInput(event))
        return QRV_Window::eventFilter(watched, event);
    // The handlers are told around the dispatch, which runs here, inside; a handler may remove itself
    // (or another) while being told, so each round works on a copy.
    const QPointer<QRV_Framework_PositionSavingWindow> self(this);
    for (QRV_Framework_WindowEventHandler* handler : QList(m_eventHandlers))
        if (m_eventHandlers.contains(handler)) handler->BeforeSendEvent(event);
    m_dispatching = true;
    QCoreApplication::sendEvent(watched, event);
    if (!self) return true;
    m_dispatching = false;
    for (QRV_Framework_WindowEventHandler* handler : QList(m_eventHandlers))
        if (m_eventHandlers.contains(handler)) handler->AfterSendEvent(event);
    return true;
}

// The platform confirms a move or resize Qt has already reported with an event of its own: only a real
// change counts.
void QRV_Framework_PositionSavingWindow::moveEvent(QMoveEvent* event) {
    QRV_Window::moveEvent(event);
    if (event->pos() != event->oldPos()) ReceivePositionSaveNotification();
}

void QRV_Framework_PositionSavingWindow::resizeEvent(QResizeEvent* event) {
    QRV_Window::resizeEvent(event);
    if (event->size() != event->oldSize()) ReceivePositionSaveNotification();
}

void QRV_Framework_PositionSavingWindow::showEvent(QShowEvent* event) {
    QRV_Window::showEvent(event);
    if (!m_eventHandlers.isEmpty()) watchWindowEvents();
}
