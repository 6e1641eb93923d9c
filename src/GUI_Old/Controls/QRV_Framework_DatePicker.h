// A control for choosing a day: a date field with stepper and, to its right, a disclosure button that
// opens a calendar below it. The calendar floats above everything else in the window and closes on a
// choice, on a second press of the button, or on any click in the window outside it (the control watches
// the clicks as an event handler of its position-saving window). A date changed in the field or chosen
// in the calendar is sent to the control's target with the control as sender; the inner parts keep
// their own wiring. Main thread only.
#pragma once

#include "GUI_Old/Toolkit/QRV_TargetAction.h"
#include "GUI_Old/Windows/QRV_Framework_PositionSavingWindow.h"

#include <QtCore/QDate>
#include <QtCore/QPointer>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QWidget>

class QDateEdit;
class QToolButton;

// The open calendar. It notes whether the window's last mouse-down reached it (or one of its parts).
class MyDatePicker : public QCalendarWidget {
    Q_OBJECT
public:
    explicit MyDatePicker(QWidget* parent = nullptr);
    ~MyDatePicker() override;

    // Marks a mouse-down the window is about to dispatch; the mark is cleared when the calendar gets it.
    void markMouseDown() { m_markedMouseDown = true; }
    bool hasMarkedMouseDown() const { return m_markedMouseDown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_markedMouseDown = false;
};

class QRV_Framework_DatePicker : public QWidget,
                                 public QRV_TargetAction,
                                 public QRV_Framework_WindowEventHandler {
    Q_OBJECT
public:
    explicit QRV_Framework_DatePicker(QWidget* parent = nullptr);
    ~QRV_Framework_DatePicker() override;

    // The control's date: today's until the user changes it in the field or the calendar.
    QDate dateValue() const;
    // Limits on the field and, while it is open, on the calendar.
    void setMinDate(const QDate& date);
    void setMaxDate(const QDate& date);

    QDateEdit* textual() const { return m_textual; }
    QToolButton* disclosure() const { return m_disclosure; }
    // The open calendar; nullptr when closed.
    MyDatePicker* graphical() const { return m_graphical.data(); }

    // The one action of all inner parts.
    void GUIAction(QObject* sender);
    void OpenGraphical();
    void CloseGraphical();

    void BeforeSendEvent(QEvent* event) override;
    void AfterSendEvent(QEvent* event) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateLayout();
    void SendAction();

    QDateEdit* m_textual;
    QToolButton* m_disclosure;
    QPointer<MyDatePicker> m_graphical;
    QPointer<QRV_Framework_PositionSavingWindow> m_watchedWindow;
    QDate m_minDate;
    QDate m_maxDate;
};
