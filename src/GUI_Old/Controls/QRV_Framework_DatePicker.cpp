#include "GUI_Old/Controls/QRV_Framework_DatePicker.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Geometry.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace QRV_DatePicker_Detail {

constexpr int FieldHeight = 24;
constexpr int FieldWidth = 100;
constexpr int ButtonWidth = 23;
constexpr int ButtonSpace = 25; // the button and the gap before it
constexpr int ButtonGap = 2;
constexpr int CalendarWidth = 140;
constexpr int CalendarHeight = 150;
constexpr int CalendarGap = 2;
constexpr int CalendarFontPixels = 10;

} // namespace QRV_DatePicker_Detail

MyDatePicker::MyDatePicker(QWidget* parent) : QCalendarWidget(parent) {
    // Clicks on the calendar's parts (the day table, the month arrows, the year field) count as its own.
    for (QWidget* part : findChildren<QWidget*>())
        part->installEventFilter(this);
    installEventFilter(this);
}

MyDatePicker::~MyDatePicker() = default;

// Only watches: the calendar's own filters on its parts run as well.
bool MyDatePicker::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) m_markedMouseDown = false;
    return false;
}

QRV_Framework_DatePicker::QRV_Framework_DatePicker(QWidget* parent)
    : QWidget(parent), m_textual(new QDateEdit(QDate::currentDate(), this)),
      m_disclosure(new QToolButton(this)) {
    using namespace QRV_DatePicker_Detail;
    m_textual->setGeometry(0, 0, FieldWidth, FieldHeight);
    m_textual->setCalendarPopup(false);
    m_textual->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    connect(m_textual, &QDateEdit::dateChanged, this, [this] { GUIAction(m_textual); });

    m_disclosure->setGeometry(0, 0, ButtonWidth, FieldHeight);
    m_disclosure->setCheckable(true);
    m_disclosure->setArrowType(Qt::DownArrow);
    m_disclosure->setFocusPolicy(Qt::NoFocus);
    connect(m_disclosure, &QToolButton::clicked, this, [this] { GUIAction(m_disclosure); });

    QRV_Geometry::setFrame(this, QRectF(0, 0, 1, 1));
    UpdateLayout();
}

QRV_Framework_DatePicker::~QRV_Framework_DatePicker() {
    CloseGraphical();
}

QDate QRV_Framework_DatePicker::dateValue() const {
    return m_textual->date();
}

// A limit that moves the date is no choice of the user's: nothing is sent.
void QRV_Framework_DatePicker::setMinDate(const QDate& date) {
    const QSignalBlocker quiet(m_textual);
    m_minDate = date;
    m_textual->setMinimumDate(date);
    if (m_graphical) m_graphical->setMinimumDate(date);
}

void QRV_Framework_DatePicker::setMaxDate(const QDate& date) {
    const QSignalBlocker quiet(m_textual);
    m_maxDate = date;
    m_textual->setMaximumDate(date);
    if (m_graphical) m_graphical->setMaximumDate(date);
}

void QRV_Framework_DatePicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateLayout();
}

void QRV_Framework_DatePicker::UpdateLayout() {
    using namespace QRV_DatePicker_Detail;
    const int w = width();
    const int h = height();
    m_textual->setGeometry(0, 0, std::max(0, w - ButtonSpace), h);
    m_disclosure->setGeometry(w - ButtonSpace + ButtonGap, 0, ButtonWidth, h);
    update();
}

void QRV_Framework_DatePicker::SendAction() {
    sendAction(this);
}

void QRV_Framework_DatePicker::GUIAction(QObject* sender) {
    if (sender == m_graphical.data()) {
        // A day was chosen: the field takes it, and the control reports it as if the field had changed.
        const QSignalBlocker quiet(m_textual);
        m_textual->setDate(m_graphical->selectedDate());
        sender = m_textual;
    }
    if (sender == m_textual) {
        SendAction();
        CloseGraphical();
    } else if (sender == m_disclosure) {
        if (m_graphical)
            CloseGraphical();
        else
            OpenGraphical();
    }
}

void QRV_Framework_DatePicker::OpenGraphical() {
    using namespace QRV_DatePicker_Detail;
    if (m_graphical) return;
    // Below the button, right edges aligned, in the control's upward coordinates; then in the window's.
    const QRectF button = QRV_Geometry::frame(m_disclosure);
    const QRectF below(button.x() + button.width() - CalendarWidth, button.y() - CalendarGap - CalendarHeight,
                       CalendarWidth, CalendarHeight);
    const QRect inControl = QRV_Geometry::toQt(below, height());

    auto* calendar = new MyDatePicker;
    calendar->setAutoFillBackground(true);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    calendar->setSelectionMode(QCalendarWidget::SingleSelection);
    if (m_minDate.isValid()) calendar->setMinimumDate(m_minDate);
    if (m_maxDate.isValid()) calendar->setMaximumDate(m_maxDate);
    calendar->setSelectedDate(m_textual->date());
    // A month of days, the month's name and its arrows fit into the small calendar in a smaller type
    // and with columns narrower than the table's default.
    calendar->setStyleSheet(QStringLiteral("MyDatePicker { border: 1px solid palette(mid); }"
                                           "MyDatePicker * { font-size: %1px; }"
                                           "MyDatePicker QToolButton { padding: 0px; margin: 0px; }")
                                .arg(CalendarFontPixels));
    if (auto* table = calendar->findChild<QTableView*>()) {
        table->horizontalHeader()->setMinimumSectionSize(0);
        table->verticalHeader()->setMinimumSectionSize(0);
    }
    for (QToolButton* arrow : calendar->findChildren<QToolButton*>())
        arrow->setIconSize(QSize(CalendarFontPixels, CalendarFontPixels));
    connect(calendar, &QCalendarWidget::clicked, this, [this, calendar] {
        if (calendar == m_graphical) GUIAction(calendar);
    });
    connect(calendar, &QCalendarWidget::activated, this, [this, calendar] {
        if (calendar == m_graphical) GUIAction(calendar);
    });
    m_graphical = calendar;
    m_disclosure->setChecked(true);

    QWidget* outermost = window();
    if (outermost == this) {
        // Not in a window: the calendar is a small window of its own and no clicks are watched.
        calendar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        calendar->setGeometry(QRect(mapToGlobal(inControl.topLeft()), inControl.size()));
        calendar->show();
        return;
    }
    // Added to the window's outermost view, it lies above all of the window's content.
    const QRect inWindow(mapTo(outermost, inControl.topLeft()), inControl.size());
    QRV_Geometry::setFrame(calendar, QRV_Geometry::fromQt(inWindow, outermost->height()));
    QRV_Geometry::addSubview(outermost, calendar);
    calendar->raise();
    calendar->show();

    auto* saving = qobject_cast<QRV_Framework_PositionSavingWindow*>(outermost);
    if (!saving) {
        QRV_Log(QRV_Log_Error, "Date picker outside a position-saving window: clicks beside its calendar "
                               "do not close it");
        return;
    }
    m_watchedWindow = saving;
    saving->AddEventHandler(this);
}

void QRV_Framework_DatePicker::CloseGraphical() {
    // A window being destroyed (and destroying this control with it) is no position-saving window any
    // more and has forgotten its handlers already.
    if (auto* window = qobject_cast<QRV_Framework_PositionSavingWindow*>(m_watchedWindow.data()))
        window->RemoveEventHandler(this);
    m_watchedWindow = nullptr;
    if (m_disclosure) m_disclosure->setChecked(false);
    if (!m_graphical) return;
    MyDatePicker* calendar = m_graphical.data();
    m_graphical = nullptr;
    calendar->hide();
    // The calendar may be the one sending the event that closes it.
    calendar->deleteLater();
}

void QRV_Framework_DatePicker::BeforeSendEvent(QEvent* event) {
    if (m_graphical && event->type() == QEvent::MouseButtonPress) m_graphical->markMouseDown();
}

void QRV_Framework_DatePicker::AfterSendEvent(QEvent* event) {
    if (!m_graphical || event->type() != QEvent::MouseButtonPress || !m_graphical->hasMarkedMouseDown())
        return;
    // A press on the disclosure button is left to the button, which closes the calendar when released:
    // closing here would have the release open it again.
    const QPointF global = static_cast<QMouseEvent*>(event)->globalPosition();
    if (m_disclosure->rect().contains(m_disclosure->mapFromGlobal(global).toPoint())) return;
    CloseGraphical();
}
