// The small skinned notices of the system (a new SMS, a change of connection): a window whose face is a
// skin image, opened and closed through popup notifications named by its popup ID. It holds the objects
// dictionary of the window set it belongs to by shared ownership, so its named objects stay valid as long
// as the popup lives, whoever else lets the dictionary go.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Toolkit/QRV_Window.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

class QRV_Framework_PopupWindow : public QRV_Window {
    Q_OBJECT
public:
    enum Position { Left = 0, Right = 1, Center = 2 };

    ~QRV_Framework_PopupWindow() override;

    // The skin image (a name, or none) is sized to imageSize; with a title the window has a title bar,
    // else no frame. nullptr when the skin image cannot be loaded.
    static QRV_Framework_PopupWindow* QRV_Framework_PopupWindow_InitWithSizedImage(
        const QString& popupID, const QString& imageName, const QSizeF& imageSize, const QString& title,
        const QString& name, const QVariantMap& content, const QRV_Framework_GUIObjectsRef& objects);

    QString popupID() const { return m_popupID; }
    // 0 left, 1 right, 2 centre; any other value leaves the position as it is.
    void QRV_Framework_PopupWindow_SetOnScreenPosition(int position);
    int QRV_Framework_PopupWindow_GetOnScreenPosition() const { return m_position; }
    void QRV_Framework_PopupWindow_SetFadeInDuration(unsigned seconds) { m_fadeIn = seconds; }
    unsigned QRV_Framework_PopupWindow_GetFadeInDuration() const { return m_fadeIn; }
    void QRV_Framework_PopupWindow_SetFadeOutDuration(unsigned seconds) { m_fadeOut = seconds; }
    unsigned QRV_Framework_PopupWindow_GetFadeOutDuration() const { return m_fadeOut; }
    void QRV_Framework_PopupWindow_SetAutoClose(bool autoClose, unsigned seconds);
    bool QRV_Framework_PopupWindow_HasAutoClose() const { return m_autoClose; }
    unsigned QRV_Framework_PopupWindow_GetTimeAutoClose() const { return m_timeToClose; }
    void QRV_Framework_PopupWindow_SetSoundFile(const QString& name) { m_soundFile = name; }
    QString soundFile() const { return m_soundFile; }
    void QRV_Framework_PopupWindow_SetAutoResizeWindowText(bool autoResize) { m_autoResizeText = autoResize; }
    bool autoResizesWindowText() const { return m_autoResizeText; }
    void QRV_Framework_PopupWindow_SetTextView(QWidget* view) { m_textView = view; }
    void QRV_Framework_PopupWindow_SetAdditionalTextView(QWidget* view) { m_additionalTextView = view; }
    QWidget* textView() const { return m_textView.data(); }
    QWidget* additionalTextView() const { return m_additionalTextView.data(); }

    QString frameAutosaveName() const { return m_autosaveName; }
    QVariantMap contents() const { return m_content; }
    const QRV_Framework_GUIObjectsRef& objects() const { return m_objects; }

private:
    explicit QRV_Framework_PopupWindow(const QSizeF& contentSize, unsigned styleMask);

    QString m_popupID;
    int m_position = Right;
    unsigned m_fadeIn = 0;
    unsigned m_fadeOut = 0;
    bool m_autoClose = false;
    unsigned m_timeToClose = 0;
    QString m_soundFile;
    bool m_autoResizeText = false;
    QPointer<QWidget> m_textView;
    QPointer<QWidget> m_additionalTextView;
    QString m_autosaveName;
    QVariantMap m_content;
    QRV_Framework_GUIObjectsRef m_objects;
};
