/*
 * Runs popup windows driven by notifications: each registers under its popup ID, and Update turns
 * a notification into new text, opening, closing or a countdown. Opening leads through an optional
 * fade-in to the countdown, whose end leads through an optional fade-out to RealClose, which hides
 * the window and takes back its growth. The window counts as open until RealClose, also during the
 * fade-out. Both fades share the opacity and the step size, so one must give way before the other
 * works. Growth with the text is kept as one offset, which must be undone before a new one is
 * applied.
 */
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Controls/QRV_Framework_Formatter_HTML.h"
#include "GUI_Old/Toolkit/QRV_ImageView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"
#include "GUI_Old/Windows/PopupNotificationManager.h"
#include "GUI_Old/Windows/PopupScreenPosition.h"
#include "GUI_Old/Windows/QRV_Framework_SkinnedWindowSupport.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/UI/QRV_PlatformSound.h"
#include "Project/QRV_Framework_Project.h"
#include "System/QRV_Framework_LaunchBrowser.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <cmath>

const QString EventPopupID = QStringLiteral("PopupTracking");

namespace QRV_Framework_PopupWindow_Detail {

const QLatin1StringView HTMLPrefix("HTML:");
// The fades' tick.
constexpr qint64 FadeTickMs = 100;

// A text of the userInfo, when the key holds one.
std::optional<QString> textOf(const std::optional<QVariantMap>& userInfo, const QString& key) {
    // No value and an empty text differ: an empty text empties the view, no value leaves it as it
    // was.
    if (!userInfo) return std::nullopt;
    const QVariant value = userInfo->value(key);
    if (!QRV::isString(value)) return std::nullopt;
    return value.toString();
}

} // namespace QRV_Framework_PopupWindow_Detail

QRV_Framework_PopupWindow::QRV_Framework_PopupWindow(const QSizeF& contentSize, unsigned styleMask)
    : QRV_Window(contentSize, styleMask) {
    using QRV_Framework_PopupWindow_Detail::FadeTickMs;
    // The fades repeat every tick: each firing arms the next one from its own deadline, so the ticks keep
    // their pace whatever the handling costs.
    m_timerFadeIn = new QRV_ClockTimer(
        [this] {
            // Armed before the tick runs, so that a tick that ends the fade can stop the timer for
            // good. A deadline of 1000 handled at 1030 gives the next one at 1100, not 1130.
            m_timerFadeIn->startAt(m_timerFadeIn->deadline() + FadeTickMs);
            fadeInTick();
        },
        this);
    m_timerFadeOut = new QRV_ClockTimer(
        [this] {
            m_timerFadeOut->startAt(m_timerFadeOut->deadline() + FadeTickMs);
            fadeOutTick();
        },
        this);
    m_timerAutoClose = new QRV_ClockTimer([this] { QRV_Framework_PopupWindow_Close(); }, this);
}

QRV_Framework_PopupWindow::~QRV_Framework_PopupWindow() {
    // The observer's callback holds a plain pointer to this window, so it has to go before the
    // window does.
    QRV_Framework_PopupNotificationManager::GetInstance()->removeObserver(this);
    // The dictionary keeps this window; when this was its last holder it ends with the window, and must
    // not delete the window a second time.
    if (m_objects) m_objects->disown(this);
}

QRV_Framework_PopupWindow* QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_InitWithSizedImage(
    const QString& popupID, const QString& imageName, const QSizeF& imageSize, const QString& title,
    const QString& name, const QVariantMap& content, const QRV_Framework_GUIObjectsRef& objects) {
    if (popupID.isEmpty()) {
        QRV_Log(QRV_Log_Error, "A popup window needs a popup ID");
        return nullptr;
    }
    QSizeF contentSize(100, 100);
    QRV_Framework_SkinnedView* skin = nullptr;
    if (!imageName.isEmpty()) {
        const QPixmap image = QRV_Framework_GetImage_Internal(imageName);
        if (image.isNull()) return nullptr;
        skin = new QRV_Framework_SkinnedView;
        // At least 1 x 1, since scaling to an empty size gives a null pixmap.
        skin->QRV_Framework_SkinnedView_Change(image.scaled(imageSize.toSize().expandedTo(QSize(1, 1)),
                                                            Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        contentSize = QRV_Geometry::frame(skin).size();
    }
    auto* window = new QRV_Framework_PopupWindow(
        contentSize, title.isNull() ? Borderless : (Titled | Closable | Miniaturizable));
    window->m_popupID = popupID;
    QRV_Framework_PopupNotificationManager::GetInstance()->addObserver(
        window,
        [window](const QRV_Framework_PopupNotification& notification) { window->Update(notification); },
        popupID);
    if (!title.isNull()) window->setTitle(title);
    window->m_autosaveName = name;
    if (skin) window->setContentView(skin);
    // The mask is read from the content view, so the skin must be installed first.
    window->updateShape();
    window->m_content = content;
    window->m_objects = objects;
    window->QRV_Framework_PopupWindow_SetOnScreenPosition(Right);
    return window;
}

void QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_SetOnScreenPosition(int position) {
    m_position = position;
    switch (position) {
    case Left:
        m_positionCalculator = std::make_unique<PopupPositionScreenLeft>(this);
        break;
    case Right:
        m_positionCalculator = std::make_unique<PopupPositionScreenRight>(this);
        break;
    case Center:
        m_positionCalculator = std::make_unique<PopupPositionScreenCenter>(this);
        break;
    // Any other value means no calculator: opening and growing then leave the window where it is.
    default:
        m_positionCalculator.reset();
        break;
    }
}

void QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_SetAutoClose(bool autoClose, unsigned seconds) {
    // Both values are read when a countdown starts; one that is running keeps its old length.
    m_autoClose = autoClose;
    m_timeToClose = seconds;
}

void QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_SetSoundFile(const QString& name) {
    m_soundFile = name;
    const QString path = QRV_Framework_FilePathString(name);
    // 0 stands for no sound: the popup then opens silently.
    m_sound = path.isNull() ? 0 : QRV_PlatformSound::createSystemSound(path);
    if (!m_sound) QRV_Log(QRV_Log_Error, "Popup %@: no sound file \"%@\"", m_popupID, name);
}

void QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_SetTextView(QWidget* view) {
    m_textView = qobject_cast<QRV_Framework_GUI_TextView*>(view);
    if (!m_textView) return;
    watchLinks(m_textView);
    // The height taken here is the floor for later growth, so automatic resizing has to be
    // switched on before the view is set.
    if (m_autoResizeText) m_textInitialSize = QRV_Geometry::frame(m_textView).height();
}

void QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_SetAdditionalTextView(QWidget* view) {
    m_additionalTextView = qobject_cast<QRV_Framework_GUI_TextView*>(view);
    if (m_additionalTextView) watchLinks(m_additionalTextView);
}

void QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_SetText(const QString& text) {
    // The text is taken as it stands: no HTML prefix is looked for and the window does not grow
    // with it.
    if (m_textView) m_textView->setString(text);
}

// --- Notifications ---------------------------------------------------------------------------------

void QRV_Framework_PopupWindow::Update(const QRV_Framework_PopupNotification& notification) {
    using QRV_Framework_PopupWindow_Detail::textOf;
    if (notification.name != m_popupID) return;
    // A notification without an action opens the popup; an action that is not a text becomes a
    // null string, matches no branch and does nothing.
    QString action = QStringLiteral("Open");
    if (notification.userInfo && notification.userInfo->contains(QStringLiteral("PopupAction"))) {
        const QVariant value = notification.userInfo->value(QStringLiteral("PopupAction"));
        action = QRV::isString(value) ? value.toString() : QString();
    }

    if (action == QLatin1String("Open")) {
        // A popup that is already open skips the search for a place when it gets new text. For a
        // closed one the open popups are rearranged first, so that the search starts from their
        // new places.
        if (!m_isOpen && m_positionCalculator) {
            m_positionCalculator->RearangeAllOpenPopupWindows();
            m_positionCalculator->FindAndMoveToAvailablePosition();
        }
        if (const auto text = textOf(notification.userInfo, QStringLiteral("PopupText"));
            text && m_textView) {
            // The text goes in before the measuring, and both come before opening, so the window
            // appears at its final size.
            takeText(m_textView, *text);
            textAutoResize();
        }
        if (const auto text = textOf(notification.userInfo, QStringLiteral("AdditionalText"));
            text && m_additionalTextView)
            takeText(m_additionalTextView, *text);
        QRV_Framework_PopupWindow_Open();
    } else if (action == QLatin1String("Close")) {
        QRV_Framework_PopupWindow_Close();
    } else if (action == QLatin1String("StartAutoClose")) {
        // Without auto-close there is no countdown to wait for, so the popup closes at once, with
        // its fade-out if it has one.
        if (m_autoClose)
            StartAutoClose();
        else
            QRV_Framework_PopupWindow_Close();
    } else if (action == QLatin1String("ForceClose")) {
        RealClose();
    }
}

void QRV_Framework_PopupWindow::takeText(QRV_Framework_GUI_TextView* view, const QString& text) {
    using QRV_Framework_PopupWindow_Detail::HTMLPrefix;
    if (!text.startsWith(HTMLPrefix)) {
        view->setString(text);
        return;
    }
    // The prefix is cut off: HTML:Hello formats Hello in the view's font. When formatting fails
    // the old text stays, since the view is cleared only afterwards.
    const auto formatted = QRV_Framework_FormatHTMLString(text.mid(HTMLPrefix.size()), view->font());
    if (!formatted) return;
    view->setSelectable(true);
    // Selectable by the mouse only: a notice shows no text cursor.
    view->setTextInteractionFlags(view->textInteractionFlags() & ~Qt::TextSelectableByKeyboard);
    view->clear();
    QTextCursor cursor(view->document());
    cursor.insertFragment(*formatted);
}

// --- Opening and closing -----------------------------------------------------------------------------

void QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_Open() {
    QRV_Log(QRV_Log_Calls, "%@", m_popupID);
    // Opening again in the middle of a fade or countdown starts over, so nothing left from the
    // last round may tick on.
    stopFadeIn();
    stopFadeOut();
    stopAutoClose();
    if (m_positionCalculator) m_positionCalculator->OnOpenWindow();
    if (m_delegate) m_delegate->OnStartOpening();
    // Set before show, or a popup that fades in would flash at full opacity first.
    setOpacity(m_fadeInDuration ? 0.0 : 1.0);
    // While the main window is on the screen the popup belongs to it, and so stays above it whatever its
    // level; a notice to a minimised main window stands alone, or it would be minimised with it.
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    QWidget* main = project ? project->QRV_Framework_Project_Get_MainWindow() : nullptr;
    setOwnerWindow(main && main != this && main->isVisible() && !main->isMinimized() ? main : nullptr);
    show();
    raise();
    activateWindow();
    // With a fade-in, the tick that completes it starts the countdown and reports the end of
    // opening; without one, both happen here.
    if (m_fadeInDuration)
        startFadeIn();
    else
        StartAutoClose();
    if (m_sound) QRV_PlatformSound::playAlertSound(m_sound);
    if (!m_fadeInDuration && m_delegate) m_delegate->OnEndOpening();
    m_isOpen = true;
}

void QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_Close() {
    // Closed already (a forced close came first): closing again would tell the delegate a second time.
    if (!m_isOpen) return;
    // The countdown has done its part once the popup closes; left running it would start the fade-out
    // again from full opacity.
    stopAutoClose();
    if (m_delegate) m_delegate->OnStartClosing();
    if (m_fadeOutDuration)
        startFadeOut();
    else
        RealClose();
}

void QRV_Framework_PopupWindow::RealClose() {
    // Whatever was running ends here, so no late tick or countdown closes the popup again.
    stopFadeIn();
    stopFadeOut();
    stopAutoClose();
    if (!m_isOpen) return;
    // The hover record and m_isOpen are cleared before hiding, so a leave event caused by it
    // starts no fade-out. With m_isOpen false, taking back the growth also lets the calculator
    // place the window anew, and being hidden it shrinks unseen.
    m_hoverWasFadingOut.reset();
    m_isOpen = false;
    hide();
    restoreBaseSize();
    if (m_delegate) m_delegate->OnEndClosing();
}

void QRV_Framework_PopupWindow::resizeEvent(QResizeEvent* event) {
    QRV_Window::resizeEvent(event);
    updateShape();
}

void QRV_Framework_PopupWindow::updateShape() {
    const auto* skin = qobject_cast<QRV_Framework_SkinnedView*>(contentView());
    QRV_Framework_ApplySkinMask(this, skin ? skin->QRV_Framework_SkinnedView_Image() : QPixmap());
}

void QRV_Framework_PopupWindow::closeEvent(QCloseEvent* event) {
    // The close box of a titled popup closes it finally, as "ForceClose" would.
    RealClose();
    QRV_Window::closeEvent(event);
}

void QRV_Framework_PopupWindow::StartAutoClose() {
    if (!m_autoClose) return;
    if (m_delegate) m_delegate->WindowWillClose(m_timeToClose);
    // Widened before multiplying: in 32-bit unsigned arithmetic more than 4294967 seconds would
    // overflow.
    m_timerAutoClose->startIn(qint64(m_timeToClose) * 1000);
}

// --- Fades -------------------------------------------------------------------------------------------

void QRV_Framework_PopupWindow::setOpacity(double opacity) {
    // The last step of a fade-out can fall below 0, so the value is brought back into range before
    // it is stored.
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    setWindowOpacity(m_opacity);
}

void QRV_Framework_PopupWindow::stopFadeIn() {
    m_timerFadeIn->stop();
}

void QRV_Framework_PopupWindow::stopFadeOut() {
    m_timerFadeOut->stop();
    m_isFadingOut = false;
}

void QRV_Framework_PopupWindow::stopAutoClose() {
    m_timerAutoClose->stop();
}

void QRV_Framework_PopupWindow::startFadeIn() {
    setOpacity(0.0);
    // A tick is 0.1 s, so a duration of 2 gives 20 ticks of 0.05 each. The duration must not be
    // zero here; Open calls this only when it is set.
    m_fadingStepSize = 1.0 / (m_fadeInDuration / 0.1);
    m_timerFadeIn->startIn(QRV_Framework_PopupWindow_Detail::FadeTickMs);
}

void QRV_Framework_PopupWindow::fadeInTick() {
    double opacity = m_opacity + m_fadingStepSize;
    // An ordinary close during the fade-in: the fade-out has taken over.
    if (m_isFadingOut) {
        stopFadeIn();
        return;
    }
    // The tick that reaches 1 ends the opening: the delegate hears OnEndOpening and the countdown
    // starts before the last FadingIn, which carries exactly 1.
    if (opacity >= 1.0) {
        opacity = 1.0;
        stopFadeIn();
        if (m_delegate) m_delegate->OnEndOpening();
        StartAutoClose();
    }
    if (m_delegate) m_delegate->FadingIn(float(opacity));
    setOpacity(opacity);
}

void QRV_Framework_PopupWindow::startFadeOut() {
    m_isFadingOut = true;
    // The fade starts from full opacity even when the popup was still fading in; the flag set
    // above makes the next fade-in tick stop itself.
    setOpacity(1.0);
    m_fadingStepSize = 1.0 / (m_fadeOutDuration / 0.1);
    m_timerFadeOut->startIn(QRV_Framework_PopupWindow_Detail::FadeTickMs);
}

void QRV_Framework_PopupWindow::fadeOutTick() {
    const double opacity = m_opacity - m_fadingStepSize;
    if (m_delegate) m_delegate->FadingOut(float(opacity));
    if (opacity <= 0) {
        // RealClose hides the window before the opacity is set below, and the next opening sets
        // the opacity anew.
        m_isFadingOut = false;
        RealClose();
    }
    setOpacity(opacity);
}

// --- The mouse ---------------------------------------------------------------------------------------

void QRV_Framework_PopupWindow::enterEvent(QEnterEvent* event) {
    QRV_Window::enterEvent(event);
    // Remembered for leaveEvent: true when the mouse broke off a fade-out, false when it came in
    // at another time, and empty when no visit is recorded.
    m_hoverWasFadingOut = m_isFadingOut;
    // A popup that fades out comes back while the mouse is over it; the countdown runs on.
    if (m_isFadingOut) {
        stopFadeOut();
        setOpacity(1.0);
    }
}

void QRV_Framework_PopupWindow::leaveEvent(QEvent* event) {
    QRV_Window::leaveEvent(event);
    if (!m_hoverWasFadingOut) return;
    const bool wasFadingOut = *m_hoverWasFadingOut;
    m_hoverWasFadingOut.reset();
    // The broken-off fade-out starts again from full opacity, without telling the delegate a
    // second time that closing starts. A popup closed meanwhile, or already fading out, is left
    // alone.
    if (wasFadingOut && !m_isFadingOut && m_isOpen) startFadeOut();
}

void QRV_Framework_PopupWindow::watchLinks(QRV_Framework_GUI_TextView* view) {
    // Links need the text's editor, which finds the anchor under the mouse.
    view->editor()->viewport()->installEventFilter(this);
}

bool QRV_Framework_PopupWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonRelease) return QRV_Window::eventFilter(watched, event);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    for (QRV_Framework_GUI_TextView* view : {m_textView.data(), m_additionalTextView.data()}) {
        if (!view || !view->hasEditor() || watched != view->viewport() || mouse->button() != Qt::LeftButton)
            continue;
        // The event was sent to the viewport, so the mouse position is already in the coordinates
        // anchorAt expects. The result is empty when no link lies there.
        const QString anchor = view->editor()->anchorAt(mouse->position().toPoint());
        // Only http and https reach the browser; anything else is refused there and logged.
        if (!anchor.isEmpty()) QRV_Framework_Launch_Browser(QUrl(anchor));
    }
    return QRV_Window::eventFilter(watched, event);
}

// --- Growing with the text ---------------------------------------------------------------------------

void QRV_Framework_PopupWindow::textAutoResize() {
    if (!m_autoResizeText || !m_textView) return;
    const QRectF before = QRV_Geometry::frame(m_textView);
    // Growth from the last text is taken back first, or it would add up. The window hides
    // meanwhile; Update opens it again right after.
    if (m_textHeightOffset > 0) {
        hide();
        ResizeWindow(-m_textHeightOffset);
        m_textHeightOffset = 0;
    }
    QRV_Log(QRV_Log_Trace, "frameBeforeResize: x:%f, y:%f, w:%f, h:%f", before.x(), before.y(),
            before.width(), before.height());

    // The view grows upwards with its text at its width, never below its first height.
    QTextDocument* document = m_textView->document();
    // The width is set first because the height depends on where the lines wrap. A text 95.2 high
    // in a view that was first 40 high gives 96, so the window has to grow by 56.
    document->setTextWidth(before.width());
    const double textHeight = std::max(std::ceil(document->size().height()), m_textInitialSize);
    QRV_Geometry::setFrame(m_textView, QRectF(before.topLeft(), QSizeF(before.width(), textHeight)));
    QRectF frame = QRV_Geometry::frame(m_textView);
    QRV_Log(QRV_Log_Trace, "Frame: x:%f, y:%f, w:%f, h:%f", frame.x(), frame.y(), frame.width(),
            frame.height());

    if (frame.height() <= m_textInitialSize) return;
    m_textHeightOffset = long(frame.height() - m_textInitialSize);
    const QVariant most = m_content.value(QStringLiteral("MaxHeightWhenResize"));
    // The limit holds for the growth, not for the whole height: with a limit of 50 a growth of 56
    // becomes 50, and a view first 40 high ends at 90.
    if (most.isValid() && m_textHeightOffset > QRV_Framework_GUI_IntValue(most)) {
        m_textHeightOffset = QRV_Framework_GUI_IntValue(most);
        QRV_Geometry::setFrameSize(m_textView, QSizeF(frame.width(), m_textInitialSize + m_textHeightOffset));
    }
    frame = QRV_Geometry::frame(m_textView);
    QRV_Log(QRV_Log_Trace, "frameAfterResize: x:%f, y:%f, w:%f, h:%f", frame.x(), frame.y(), frame.width(),
            frame.height());
    ResizeWindow(m_textHeightOffset);
}

void QRV_Framework_PopupWindow::ResizeWindow(long amount) {
    const QRectF frame = QRV_Geometry::frame(this);
    setContentSize(QSizeF(frame.width(), frame.height() + amount));
    // The window keeps its origin, its bottom-left corner.
    QRV_Geometry::setFrameOrigin(this, frame.topLeft());
    // A popup that is not open looks for a place again since its size has changed; an open one
    // grows in place.
    if (!m_isOpen && m_positionCalculator) m_positionCalculator->FindAndMoveToAvailablePosition();

    const QVariant contents = m_content.value(QStringLiteral("Contents"));
    if (!QRV::isArray(contents) || !m_objects) return;
    for (const QVariant& entry : contents.toList()) {
        if (!QRV::isDictionary(entry)) continue;
        const QVariantMap description = entry.toMap();
        auto* view =
            qobject_cast<QWidget*>(m_objects->object(description.value(QStringLiteral("Name")).toString()));
        if (!view) continue;
        // These keys count by their presence, whatever their value. With amount 50 a view 200 high
        // with ReScaleOn becomes 250 high, and one at y 180 with RelocateOn moves to y 230; a
        // negative amount reverses both.
        if (description.contains(QStringLiteral("ReScaleOn"))) {
            const QSizeF size = QRV_Geometry::frame(view).size() + QSizeF(0, amount);
            QRV_Geometry::setFrameSize(view, size);
            if (auto* image = qobject_cast<QRV_ImageView*>(view); image && !image->image().isNull())
                image->setImage(
                    image->image().scaled(size.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        if (description.contains(QStringLiteral("RelocateOn")))
            QRV_Geometry::setFrameOrigin(view, QRV_Geometry::frame(view).topLeft() + QPointF(0, amount));
    }
}

void QRV_Framework_PopupWindow::restoreBaseSize() {
    if (!m_autoResizeText || m_textHeightOffset < 1) return;
    ResizeWindow(-m_textHeightOffset);
    // Cleared after use, so a second call finds nothing to take back.
    m_textHeightOffset = 0;
}

void QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_ChangeGUILook(
    QRV_Framework_PopupWindowGUILook* look) {
    // The look gets to arrange the objects in the window's ungrown size; without a look, only the
    // growth is taken back.
    restoreBaseSize();
    if (look) look->ReArrangeGUIObjects(m_objects);
}
