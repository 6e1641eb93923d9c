// The windows the builder makes from "Window" objects: an ordinary window that remembers where the user
// left it under its position save name ("<file>: <window name>"), and tells its event handlers before
// and after every input event it dispatches (the date picker watches clicks that way).
//
// The position is a user default "QRV Window Position: <save name>" holding "%g %g": the frame's left
// edge and top edge in the upward screen coordinates of QRV_Geometry. It is loaded once, on the first
// Open, and saved only after that: one second after the last of a burst of moves and resizes, at once
// when the save name changes or the window is destroyed. Main thread only.
#pragma once

#include "GUI_Old/Toolkit/QRV_Window.h"

#include <QtCore/QList>

class QRV_ClockTimer;
class QEvent;

// Told of the events a position-saving window dispatches; removes itself before it goes away.
class QRV_Framework_WindowEventHandler {
public:
    virtual ~QRV_Framework_WindowEventHandler();
    virtual void BeforeSendEvent(QEvent* event) = 0;
    virtual void AfterSendEvent(QEvent* event) = 0;
};

class QRV_Framework_PositionSavingWindow : public QRV_Window {
    Q_OBJECT
public:
    explicit QRV_Framework_PositionSavingWindow(const QSizeF& contentSize = QSizeF(0, 0),
                                                unsigned styleMask = Titled | Closable);
    ~QRV_Framework_PositionSavingWindow() override;

    // The user default under which a window of the save name keeps its position.
    static QString MakeUserDefaultsName(const QString& saveName);

    // Ends the saving under the present name (a pending save is written at once); a null name leaves
    // the position neither loaded nor saved, any other starts saving under it.
    void SetPositionSaveName(const QString& name);
    QString positionSaveName() const { return m_saveName; }

    // A move or resize: the save happens one second after the last of them.
    void ReceivePositionSaveNotification();
    bool isSavePending() const;
    // Writes the position now (nothing before the first Open or without a save name).
    void PerformWindowPositionSave();
    // Puts the window's top-left corner where it was saved, keeping its size; NO (and the window stays)
    // when nothing usable is saved.
    bool PerformWindowPositionLoad();
    void ReleaseSavePositionNotifications();

    // Shows the window and makes it active. The first Open loads the saved position (else centres the
    // window); a titled window whose title would not show on any screen (saved on a screen that is gone)
    // is brought onto the nearest one, and a window without title bar is kept on its screen.
    void Open();
    bool wasOpened() const { return m_wasOpened; }

    // Handlers are kept once each and told in no fixed order.
    void AddEventHandler(QRV_Framework_WindowEventHandler* handler);
    void RemoveEventHandler(QRV_Framework_WindowEventHandler* handler);

protected:
    // The custom window's own way of showing itself; NO: the window is shown the ordinary way.
    virtual bool OpenCustom() { return false; }
    // Centres the window on its screen.
    void center();

    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SaveTimerFire();
    void BringTitleOnScreen();
    void watchWindowEvents();

    QString m_saveName;
    QRV_ClockTimer* m_saveTimer = nullptr;
    bool m_wasOpened = false;
    QList<QRV_Framework_WindowEventHandler*> m_eventHandlers;
    bool m_dispatching = false;
};
