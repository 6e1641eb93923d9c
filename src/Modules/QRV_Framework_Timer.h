// A one-shot timer that fires at a wall-clock date (midnight, the first of the month) even when the
// system clock is changed or the computer sleeps through the date. The underlying timer counts elapsed
// time, so whenever the system reports a clock change or a wake-up, every armed timer is set again from
// its stored date, on its own thread. Clock-change and wake monitoring is on exactly while at least one
// timer is armed; it is switched on and off on the main thread.
//
// A timer belongs to the thread that made it, which must run a Qt event loop; it fires, is re-armed and
// must be cancelled there.
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDateTime>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class QRV_ClockTimer;
class QThread;

class QRV_Framework_Timer : public QRV_Object {
public:
    using Ref = std::shared_ptr<QRV_Framework_Timer>;
    // The action, called with the timer; fireDate and userInfo are still there during the call.
    using Action = std::function<void(const Ref& timer)>;

    // InitWithDate:Target:Action:UserInfo: an armed timer for the date on the calling thread. The caller
    // owns it; an armed timer is also held by the timer set until it fires or is cancelled.
    static Ref InitWithDate(const QDateTime& date, Action action, const QVariant& userInfo = QVariant());
    // The same with a member function of a target, which must outlive the timer or cancel it.
    template <class T>
    static Ref InitWithDate(const QDateTime& date, T* target, void (T::*action)(const Ref&),
                            const QVariant& userInfo = QVariant()) {
        return InitWithDate(date, [target, action](const Ref& timer) { (target->*action)(timer); }, userInfo);
    }

    ~QRV_Framework_Timer() override;

    // Cancels: the timer never fires. Must be called on the timer's thread.
    void invalidate();
    // The date, or an invalid date once fired or cancelled.
    QDateTime fireDate() const { return m_fireDate; }
    QVariant userInfo() const { return m_userInfo; }

    QString description() const override;

    // Whether clock-change and wake monitoring is on (as last switched on the main thread).
    static bool IsMonitoring();
    // How many timers are armed.
    static int ArmedCount();

private:
    QRV_Framework_Timer() = default;
    void arm();
    void TimerFire();
    void UpdateTimer();

    static void AddTimer(const Ref& timer);
    static void RemoveTimer(QRV_Framework_Timer* timer);
    static void UpdateActivation();
    static void UpdateTimers();
    static void Notification(const QString& name);

    QRV_ClockTimer* m_timer = nullptr;   // lives on m_thread
    QThread* m_thread = nullptr;
    QDateTime m_fireDate;
    Action m_action;
    QVariant m_userInfo;
};
