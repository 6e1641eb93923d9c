// The conversation view: every message exchanged with one correspondent as a stack of bubbles in the SMS
// panel's scroll view, the oldest at the bottom and the newest at the top, 5 points apart. Showing a
// conversation answers its draft (the oldest one), which the send row takes. A wall-clock timer makes
// every bubble write its date again at each local midnight, so that "Today" becomes "Yesterday".
//
// The view's own coordinates run upwards (the toolkit's frames): a bubble's y is its distance from the
// view's bottom edge.
//
// A long conversation shows its newest messages at once and makes the bubbles of older ones as the user
// scrolls down towards them, so that opening it does not wait for a thousand bubbles nobody sees yet.
//
// Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Modules/QRV_Framework_Timer.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

class ZQRSMS_MessageDisplayUI;

class ZQRSMS_ThreadDisplay : public QWidget {
    Q_OBJECT
public:
    // A view of 1 x 1 as the scroll view's document, with a vertical scroller always shown and no
    // horizontal one; the midnight timer is armed.
    static ZQRSMS_ThreadDisplay* InitWithScrollview(QScrollArea* scrollView);
    ~ZQRSMS_ThreadDisplay() override;

    // Empties the view, shows the conversation's messages oldest first from the bottom, scrolls to the
    // newest and answers the conversation's first draft (nullptr without one). A null key only empties.
    QRV_Framework_StorageRef DisplayThread(const QString& threadKey);
    // The message nodes of the conversation that the SMS views show.
    QList<QRV_Framework_StorageRef> FindMessagesForThread(const QString& threadKey) const;
    void DisplayMessages(const QList<QRV_Framework_StorageRef>& messages);
    static QRV_Framework_StorageRef LoadDraft(const QList<QRV_Framework_StorageRef>& messages);
    // Fits the bubbles into the visible width, stacks them and sizes the view.
    void UpdateLayout();
    // The width the bubbles may take: the scroll view's visible width beside its scroller.
    double ColumnWidth() const;
    void ScrollToTop();
    void Clear();

    // The bubbles made so far, oldest first.
    QList<ZQRSMS_MessageDisplayUI*> Bubbles() const;
    // The older messages whose bubbles are not made yet, oldest first.
    int PendingCount() const { return int(m_pending.size()); }
    // Makes the bubbles of the next older messages (below the stack); NO when there were none.
    bool ShowOlderMessages();
    QScrollArea* Parent() const { return m_parent.data(); }
    QRV_Framework_Timer::Ref MidnightTimer() const { return m_midnightTimer; }

    void SetMidnightTimer();
    void MidnightTimerFire(const QRV_Framework_Timer::Ref& timer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZQRSMS_ThreadDisplay() = default;

    void ScrollChanged(int value);
    // The bubbles that fill the scroll view, and a few more.
    int BubblesPerScreen() const;

    QPointer<QScrollArea> m_parent;
    QList<QPointer<ZQRSMS_MessageDisplayUI>> m_bubbles;
    QList<QRV_Framework_StorageRef> m_pending;
    QRV_Framework_Timer::Ref m_midnightTimer;
};
