#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadDisplay.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationHost.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationIndex.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_MessageDisplay.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadTable.h"
#include "Text/QRV_Framework_Calendar.h"

#include <QtGui/QResizeEvent>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <optional>
#include <vector>

namespace ZQRSMS_ThreadDisplayLocal {
constexpr double kThreadGap = 5.0;
// Bubbles are made a screen full at a time (at once, and per step while scrolling towards older
// messages): making one costs milliseconds. The lowest bubble is this high; two more than fit keep the
// stack taller than the view, so that there is always something to scroll to.
constexpr int kThreadLowestBubble = 46;
constexpr int kThreadBubblesBeyondScreen = 2;
} // namespace ZQRSMS_ThreadDisplayLocal
using namespace ZQRSMS_ThreadDisplayLocal;

ZQRSMS_ThreadDisplay* ZQRSMS_ThreadDisplay::InitWithScrollview(QScrollArea* scrollView) {
    auto* view = new ZQRSMS_ThreadDisplay;
    QRV_Geometry::setFrame(view, QRectF(0, 0, 1, 1));
    view->m_parent = scrollView;
    if (scrollView) {
        if (auto* skinned = qobject_cast<QRV_ScrollView*>(scrollView)) {
            skinned->setHasHorizontalScroller(false);
            skinned->setHasVerticalScroller(true);
            skinned->setAutohidesScrollers(false);
            skinned->setDocumentView(view);
        } else {
            scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            scrollView->setWidget(view);
        }
        // The bubbles take the width the scroll view shows: a new width lays them out again.
        scrollView->viewport()->installEventFilter(view);
        // Scrolling drops a pending deletion: the box would point at a bubble that moved away.
        connect(scrollView->verticalScrollBar(), &QScrollBar::valueChanged, view,
                [view](int value) { view->ScrollChanged(value); });
    }
    view->SetMidnightTimer();
    return view;
}

ZQRSMS_ThreadDisplay::~ZQRSMS_ThreadDisplay() {
    if (m_midnightTimer) m_midnightTimer->invalidate();
    m_midnightTimer.reset();
    Clear();
}

QList<ZQRSMS_MessageDisplayUI*> ZQRSMS_ThreadDisplay::Bubbles() const {
    QList<ZQRSMS_MessageDisplayUI*> bubbles;
    for (const QPointer<ZQRSMS_MessageDisplayUI>& bubble : m_bubbles)
        if (bubble && bubble->parentWidget() == this) bubbles.append(bubble.data());
    return bubbles;
}

void ZQRSMS_ThreadDisplay::ScrollChanged(int value) {
    ZQRSMS_ConversationHost::Current().ClearDelete();
    // The older messages lie at the bottom: make their bubbles once the user comes near them.
    if (!m_pending.isEmpty() && m_parent && value >= m_parent->verticalScrollBar()->maximum() - height() / 4)
        ShowOlderMessages();
}

int ZQRSMS_ThreadDisplay::BubblesPerScreen() const {
    const int height = m_parent ? m_parent->height() : 0;
    return height / int(kThreadLowestBubble + kThreadGap) + 1 + kThreadBubblesBeyondScreen;
}

bool ZQRSMS_ThreadDisplay::ShowOlderMessages() {
    if (m_pending.isEmpty()) return false;
    const qsizetype count = std::min<qsizetype>(BubblesPerScreen(), m_pending.size());
    const QList<QRV_Framework_StorageRef> older = m_pending.mid(m_pending.size() - count);
    m_pending.resize(m_pending.size() - count);
    QList<QPointer<ZQRSMS_MessageDisplayUI>> made;
    for (const QRV_Framework_StorageRef& message : older) {
        ZQRSMS_MessageDisplayUI* bubble = ZQRSMS_MessageDisplayUI::InitWithSMS(message);
        QRV_Geometry::addSubview(this, bubble);
        made.append(bubble);
    }
    m_bubbles = made + m_bubbles;
    UpdateLayout();
    return true;
}

QRV_Framework_StorageRef ZQRSMS_ThreadDisplay::DisplayThread(const QString& threadKey) {
    Clear();
    const QList<QRV_Framework_StorageRef> found = FindMessagesForThread(threadKey);
    // In the order of their IDs (QRV_framework_SMS_CompareIDs), each ID read once rather than at every
    // comparison: a text that is no ID comes first, two such by their text.
    struct Sorted {
        std::optional<QRV_Framework_SMS_IDParts> id;
        QString name;
        QRV_Framework_StorageRef node;
    };
    std::vector<Sorted> sorted;
    sorted.reserve(std::size_t(found.size()));
    for (const QRV_Framework_StorageRef& node : found) {
        QString name = node->GetNodeName();
        sorted.push_back({QRV_Framework_SMS_ParseID(name), std::move(name), node});
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
        if (a.id && b.id) return *a.id < *b.id;
        if (a.id || b.id) return bool(b.id);
        return a.name < b.name;
    });
    QList<QRV_Framework_StorageRef> messages;
    messages.reserve(found.size());
    for (const Sorted& entry : sorted)
        messages.append(entry.node);
    DisplayMessages(messages);
    ScrollToTop();
    return LoadDraft(messages);
}

QList<QRV_Framework_StorageRef> ZQRSMS_ThreadDisplay::FindMessagesForThread(const QString& threadKey) const {
    QList<QRV_Framework_StorageRef> nodes;
    if (threadKey.isEmpty()) return nodes;
    ZQRSMS_ConversationHost& host = ZQRSMS_ConversationHost::Current();
    // The index reads only this conversation's messages, not the whole store.
    for (const ZQRSMS_StoredMessage& message : ZQRSMS_ConversationIndex::Shared().MessagesOfThread(threadKey))
        if (host.CheckShowMessage(message.record, message.node)) nodes.append(message.node);
    return nodes;
}

void ZQRSMS_ThreadDisplay::DisplayMessages(const QList<QRV_Framework_StorageRef>& messages) {
    const qsizetype later = std::max<qsizetype>(0, messages.size() - BubblesPerScreen());
    m_pending += messages.mid(0, later);
    for (const QRV_Framework_StorageRef& message : messages.mid(later)) {
        ZQRSMS_MessageDisplayUI* bubble = ZQRSMS_MessageDisplayUI::InitWithSMS(message);
        QRV_Geometry::addSubview(this, bubble);
        m_bubbles.append(bubble);
    }
    UpdateLayout();
}

QRV_Framework_StorageRef ZQRSMS_ThreadDisplay::LoadDraft(const QList<QRV_Framework_StorageRef>& messages) {
    for (const QRV_Framework_StorageRef& message : messages)
        if (QRV::toInt64(message->objectForKey(QRV_Framework_SMS_Type_Key), -1) ==
            QRV_Framework_SMS_Type_Draft)
            return message;
    return nullptr;
}

bool ZQRSMS_ThreadDisplay::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && m_parent && watched == m_parent->viewport() &&
        static_cast<QResizeEvent*>(event)->oldSize().width() !=
            static_cast<QResizeEvent*>(event)->size().width())
        UpdateLayout();
    return QWidget::eventFilter(watched, event);
}

double ZQRSMS_ThreadDisplay::ColumnWidth() const {
    if (!m_parent) return QRV_Geometry::frame(this).width();
    if (m_parent->viewport()->isVisible()) return m_parent->viewport()->width();
    // Not laid out yet: what the viewport will be beside the scroller that is always shown.
    return m_parent->maximumViewportSize().width() - m_parent->verticalScrollBar()->sizeHint().width();
}

void ZQRSMS_ThreadDisplay::UpdateLayout() {
    double y = 0.0;
    double width = 0.0;
    const QList<ZQRSMS_MessageDisplayUI*> bubbles = Bubbles();
    // No bubble runs past the visible column: there is no horizontal scroller to reach it.
    const double column = ColumnWidth();
    for (ZQRSMS_MessageDisplayUI* bubble : bubbles)
        bubble->FitWidth(column);
    // Sized first, so that placing the bubbles from the bottom uses the final height.
    double total = 0.0;
    for (ZQRSMS_MessageDisplayUI* bubble : bubbles)
        total += QRV_Geometry::frame(bubble).height();
    if (bubbles.size() > 1) total += kThreadGap * double(bubbles.size() - 1);
    for (ZQRSMS_MessageDisplayUI* bubble : bubbles) {
        const QRectF f = QRV_Geometry::frame(bubble);
        width = std::max(width, f.x() + f.width());
    }
    const QRectF own = QRV_Geometry::frame(this);
    QRV_Geometry::setFrame(this, QRectF(own.x(), own.y(), width, total));
    for (ZQRSMS_MessageDisplayUI* bubble : bubbles) {
        if (y > 0) y += kThreadGap;
        const QRectF f = QRV_Geometry::frame(bubble);
        QRV_Geometry::setFrame(bubble, QRectF(f.x(), y, f.width(), f.height()));
        y += f.height();
    }
}

void ZQRSMS_ThreadDisplay::ScrollToTop() {
    // The newest message is at the top of the stack, which is where Qt's scrolling starts.
    if (m_parent) m_parent->verticalScrollBar()->setValue(m_parent->verticalScrollBar()->minimum());
}

void ZQRSMS_ThreadDisplay::Clear() {
    m_pending.clear();
    for (ZQRSMS_MessageDisplayUI* bubble : Bubbles()) {
        bubble->Remove();
        bubble->deleteLater();
    }
    m_bubbles.clear();
    for (QObject* child : children())
        QRV_AssertObject(!qobject_cast<ZQRSMS_MessageDisplayUI*>(child), QVariant());
}

void ZQRSMS_ThreadDisplay::SetMidnightTimer() {
    if (m_midnightTimer) m_midnightTimer->invalidate();
    m_midnightTimer =
        QRV_Framework_Timer::InitWithDate(QRV_Framework_BeginningOfNextDay(QRV_Clock::current().now()), this,
                                          &ZQRSMS_ThreadDisplay::MidnightTimerFire);
}

void ZQRSMS_ThreadDisplay::MidnightTimerFire(const QRV_Framework_Timer::Ref& timer) {
    QRV_Assert(timer == m_midnightTimer);
    for (ZQRSMS_MessageDisplayUI* bubble : Bubbles())
        bubble->RefreshDate();
    SetMidnightTimer();
}
