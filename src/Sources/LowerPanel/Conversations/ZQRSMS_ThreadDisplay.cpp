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
#include "Sources/LowerPanel/Conversations/ZQRSMS_MessageDisplay.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadTable.h"
#include "Text/QRV_Framework_Calendar.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace ZQRSMS_ThreadDisplayLocal {
constexpr double kGap = 5.0;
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
        // Scrolling drops a pending deletion: the box would point at a bubble that moved away.
        connect(scrollView->verticalScrollBar(), &QScrollBar::valueChanged, view,
                [] { ZQRSMS_ConversationHost::Current().ClearDelete(); });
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
    for (QObject* child : children())
        if (auto* bubble = qobject_cast<ZQRSMS_MessageDisplayUI*>(child)) bubbles.append(bubble);
    return bubbles;
}

QRV_Framework_StorageRef ZQRSMS_ThreadDisplay::DisplayThread(const QString& threadKey) {
    Clear();
    QList<QRV_Framework_StorageRef> messages = FindMessagesForThread(threadKey);
    std::stable_sort(messages.begin(), messages.end(),
                     [](const QRV_Framework_StorageRef& a, const QRV_Framework_StorageRef& b) {
                         return QRV_framework_SMS_CompareIDs(a->GetNodeName(), b->GetNodeName()) < 0;
                     });
    DisplayMessages(messages);
    ScrollToTop();
    return LoadDraft(messages);
}

QList<QRV_Framework_StorageRef> ZQRSMS_ThreadDisplay::FindMessagesForThread(const QString& threadKey) const {
    QList<QRV_Framework_StorageRef> nodes;
    if (threadKey.isEmpty()) return nodes;
    ZQRSMS_ConversationHost& host = ZQRSMS_ConversationHost::Current();
    const auto found = ZQRSMS_ThreadTable::MessagesOfThread(
        ZQRSMS_ThreadTable::ReadStore(), threadKey,
        [&host](const QVariantMap& record) { return host.CheckShowMessage(record); });
    for (const ZQRSMS_StoredMessage& message : found)
        nodes.append(message.node);
    return nodes;
}

void ZQRSMS_ThreadDisplay::DisplayMessages(const QList<QRV_Framework_StorageRef>& messages) {
    for (const QRV_Framework_StorageRef& message : messages) {
        ZQRSMS_MessageDisplayUI* bubble = ZQRSMS_MessageDisplayUI::InitWithSMS(message);
        QRV_Geometry::addSubview(this, bubble);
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

void ZQRSMS_ThreadDisplay::UpdateLayout() {
    double y = 0.0;
    double width = 0.0;
    const QList<ZQRSMS_MessageDisplayUI*> bubbles = Bubbles();
    // Sized first, so that placing the bubbles from the bottom uses the final height.
    double total = 0.0;
    for (ZQRSMS_MessageDisplayUI* bubble : bubbles)
        total += QRV_Geometry::frame(bubble).height();
    if (bubbles.size() > 1) total += kGap * double(bubbles.size() - 1);
    for (ZQRSMS_MessageDisplayUI* bubble : bubbles) {
        const QRectF f = QRV_Geometry::frame(bubble);
        width = std::max(width, f.x() + f.width());
    }
    const QRectF own = QRV_Geometry::frame(this);
    QRV_Geometry::setFrame(this, QRectF(own.x(), own.y(), width, total));
    for (ZQRSMS_MessageDisplayUI* bubble : bubbles) {
        if (y > 0) y += kGap;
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
    for (ZQRSMS_MessageDisplayUI* bubble : Bubbles()) {
        bubble->Remove();
        bubble->deleteLater();
    }
    QRV_Assert(Bubbles().isEmpty());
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
