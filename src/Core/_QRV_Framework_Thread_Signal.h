// The wake-up source of a framework thread. Signal() may be called from any thread: it posts one wake-up
// event to the owner thread's event loop (several signals before the owner wakes are folded into one).
// When the event arrives on the owner thread, the delegate (if any) runs, then the owner's wake-up handler
// (a framework thread processes its queue there). Created and destroyed on the owner thread.
#pragma once

#include <QtCore/QObject>

#include <atomic>
#include <functional>

class QThread;

class _QRV_Framework_Thread_Signal : public QObject {
public:
    // Made on the calling thread, which becomes the owner.
    explicit _QRV_Framework_Thread_Signal(std::function<void()> wakeHandler = {});
    // Destroying it on another thread than the owner is a programming error.
    ~_QRV_Framework_Thread_Signal() override;

    // Marks the source as fired and wakes the owner's event loop. Thread-safe.
    void Signal();

    // An optional callback, called with the user data each time the source fires (on the owner thread).
    void SetDelegate(std::function<void(void* userData)> delegate, void* userData);

    QThread* owner() const { return m_owner; }

protected:
    bool event(QEvent* event) override;

private:
    QThread* m_owner;
    std::function<void()> m_wakeHandler;
    std::function<void(void*)> m_delegate;
    void* m_userData = nullptr;
    std::atomic<bool> m_posted{false};
};
