// The small skinned notices of the system (a new SMS, a delivery report, a change of connection): a
// window whose face is a skin image, opened and closed only through popup notifications named by its
// popup ID (PopupNotificationManager.h says what a notification carries). On "Open" it takes the texts,
// places itself (PopupScreenPosition.h), fades in, plays its sound and starts its auto-close countdown;
// an ordinary close fades it out; "ForceClose" closes it at once. The mouse over a popup that fades out
// brings it back to full opacity until the mouse leaves.
//
// Fades tick every 0.1 s and the countdown runs on QRV_Clock, on the main thread. The final close stops
// every timer, so a fade or countdown that was running cannot close the popup a second time; a popup that
// is not open does not close again.
//
// Texts that begin "HTML:" are the application's own HTML, formatted with their web addresses as links
// (outside text enters them through QRV_Framework_FormatHTML, escaped); a click on a link opens it in the
// user's browser for http and https only.
//
// It holds the objects dictionary of the window set it belongs to by shared ownership, so its named
// objects stay valid as long as the popup lives, whoever else lets the dictionary go. Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Toolkit/QRV_Window.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class PopupScreenPosition;
class QRV_ClockTimer;
class QRV_Framework_GUI_TextView;
struct QRV_Framework_PopupNotification;

// What a popup tells its delegate, every call to any delegate that is set.
class QRV_Framework_PopupWindowDelegate {
public:
    virtual ~QRV_Framework_PopupWindowDelegate() = default;
    virtual void OnStartOpening() {}
    virtual void OnEndOpening() {}
    virtual void FadingIn(float opacity) { (void)opacity; }
    virtual void FadingOut(float opacity) { (void)opacity; }
    virtual void WindowWillClose(unsigned timeToClose) { (void)timeToClose; }
    virtual void OnStartClosing() {}
    virtual void OnEndClosing() {}
};

// An object that lays out the popup's named objects anew (a change of the popup's look).
class QRV_Framework_PopupWindowGUILook {
public:
    virtual ~QRV_Framework_PopupWindowGUILook() = default;
    virtual void ReArrangeGUIObjects(const QRV_Framework_GUIObjectsRef& objects) = 0;
};

// The user data of every popup's mouse tracking.
extern const QString EventPopupID;

class QRV_Framework_PopupWindow : public QRV_Window {
    Q_OBJECT
public:
    enum Position { Left = 0, Right = 1, Center = 2 };

    ~QRV_Framework_PopupWindow() override;

    // A popup registered with the centre under its ID. The skin image (a name, or none: a content of 100
    // by 100) is sized to imageSize; with a title the window has a title bar, else no frame. nullptr
    // without a popup ID (nothing could ever open it) or when the skin image cannot be loaded.
    static QRV_Framework_PopupWindow* QRV_Framework_PopupWindow_InitWithSizedImage(
        const QString& popupID, const QString& imageName, const QSizeF& imageSize, const QString& title,
        const QString& name, const QVariantMap& content, const QRV_Framework_GUIObjectsRef& objects);

    QString popupID() const { return m_popupID; }
    // 0 left, 1 right, 2 centre; any other value leaves the popup without a placement strategy.
    void QRV_Framework_PopupWindow_SetOnScreenPosition(int position);
    int QRV_Framework_PopupWindow_GetOnScreenPosition() const { return m_position; }
    void QRV_Framework_PopupWindow_SetFadeInDuration(unsigned seconds) { m_fadeInDuration = seconds; }
    unsigned QRV_Framework_PopupWindow_GetFadeInDuration() const { return m_fadeInDuration; }
    void QRV_Framework_PopupWindow_SetFadeOutDuration(unsigned seconds) { m_fadeOutDuration = seconds; }
    unsigned QRV_Framework_PopupWindow_GetFadeOutDuration() const { return m_fadeOutDuration; }
    void QRV_Framework_PopupWindow_SetAutoClose(bool autoClose, unsigned seconds);
    bool QRV_Framework_PopupWindow_HasAutoClose() const { return m_autoClose; }
    unsigned QRV_Framework_PopupWindow_GetTimeAutoClose() const { return m_timeToClose; }
    // A sound file among the bundle's resources, played at each opening; a name not found leaves the
    // popup silent.
    void QRV_Framework_PopupWindow_SetSoundFile(const QString& name);
    QString soundFile() const { return m_soundFile; }
    // Set it before the text view.
    void QRV_Framework_PopupWindow_SetAutoResizeWindowText(bool autoResize) { m_autoResizeText = autoResize; }
    bool autoResizesWindowText() const { return m_autoResizeText; }
    // Text views of the popup's own content (other views are not taken).
    void QRV_Framework_PopupWindow_SetTextView(QWidget* view);
    void QRV_Framework_PopupWindow_SetAdditionalTextView(QWidget* view);
    QRV_Framework_GUI_TextView* textView() const { return m_textView.data(); }
    QRV_Framework_GUI_TextView* additionalTextView() const { return m_additionalTextView.data(); }
    // Replaces the main text (no resizing).
    void QRV_Framework_PopupWindow_SetText(const QString& text);
    void QRV_Framework_PopupWindow_SetDelegate(QRV_Framework_PopupWindowDelegate* delegate) {
        m_delegate = delegate;
    }

    void QRV_Framework_PopupWindow_Open();
    // Ordinary close: fades out when a fade-out is set, else closes at once.
    void QRV_Framework_PopupWindow_Close();
    // Final close at once.
    void RealClose();
    // Starts the auto-close countdown (nothing without auto-close).
    void StartAutoClose();
    bool QRV_Framework_PopupWindow_IsOpen() const { return m_isOpen; }
    bool QRV_Framework_PopupWindow_IsFadingOut() const { return m_isFadingOut; }
    // The opacity the popup is at (the window's own keeps only 8 bits).
    double opacity() const { return m_opacity; }
    // How much the window is grown for its main text at present.
    long textHeightOffset() const { return m_textHeightOffset; }

    // Back to the base size, then the look lays out the named objects.
    void QRV_Framework_PopupWindow_ChangeGUILook(QRV_Framework_PopupWindowGUILook* look);

    // The notification handler.
    void Update(const QRV_Framework_PopupNotification& notification);

    QString frameAutosaveName() const { return m_autosaveName; }
    QVariantMap contents() const { return m_content; }
    const QRV_Framework_GUIObjectsRef& objects() const { return m_objects; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The shape of the skin (the content view when it is one): its clear corners cut out.
    void updateShape();
    explicit QRV_Framework_PopupWindow(const QSizeF& contentSize, unsigned styleMask);

    void setOpacity(double opacity);
    void stopFadeIn();
    void stopFadeOut();
    void stopAutoClose();
    void startFadeIn();
    void startFadeOut();
    void fadeInTick();
    void fadeOutTick();
    void takeText(QRV_Framework_GUI_TextView* view, const QString& text);
    void textAutoResize();
    void ResizeWindow(long amount);
    void restoreBaseSize();
    void watchLinks(QRV_Framework_GUI_TextView* view);

    QString m_popupID;
    unsigned m_fadeInDuration = 0;
    unsigned m_fadeOutDuration = 0;
    bool m_autoClose = false;
    unsigned m_timeToClose = 0;
    bool m_isOpen = false;
    bool m_isFadingOut = false;
    // While the mouse is inside: whether a fade-out was running when it came in.
    std::optional<bool> m_hoverWasFadingOut;
    QString m_soundFile;
    int m_sound = 0;
    QPointer<QRV_Framework_GUI_TextView> m_textView;
    QPointer<QRV_Framework_GUI_TextView> m_additionalTextView;
    bool m_autoResizeText = false;
    double m_textInitialSize = 0;
    long m_textHeightOffset = 0;
    QRV_Framework_PopupWindowDelegate* m_delegate = nullptr;
    QString m_autosaveName;
    QVariantMap m_content;
    QRV_Framework_GUIObjectsRef m_objects;
    double m_opacity = 1.0;
    double m_fadingStepSize = 0;
    QRV_ClockTimer* m_timerFadeIn = nullptr;
    QRV_ClockTimer* m_timerFadeOut = nullptr;
    QRV_ClockTimer* m_timerAutoClose = nullptr;
    int m_position = Right;
    std::unique_ptr<PopupScreenPosition> m_positionCalculator;
};
