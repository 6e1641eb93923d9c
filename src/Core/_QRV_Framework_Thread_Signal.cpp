#include "Core/_QRV_Framework_Thread_Signal.h"

#include "Core/QRV_Framework_Assert.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QThread>

namespace {
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

_QRV_Framework_Thread_Signal::_QRV_Framework_Thread_Signal(std::function<void()> wakeHandler)
    : m_owner(QThread::currentThread()), m_wakeHandler(std::move(wakeHandler)) {}

_QRV_Framework_Thread_Signal::~_QRV_Framework_Thread_Signal() {
    // Qt removes the wake-up events still posted to this object.
    QRV_Assert(QThread::currentThread() == m_owner);
}

void _QRV_Framework_Thread_Signal::Signal() {
    // One posted event stands for any number of signals until the owner has taken it; the flag is cleared
    // before the handler runs, so a signal during the handler posts again and nothing is missed.
    if (m_posted.exchange(true)) return;
    QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

void _QRV_Framework_Thread_Signal::SetDelegate(std::function<void(void*)> delegate, void* userData) {
    m_delegate = std::move(delegate);
    m_userData = userData;
}

bool _QRV_Framework_Thread_Signal::event(QEvent* event) {
    if (event->type() != kWakeEvent) return QObject::event(event);
    m_posted.store(false);
    if (m_delegate) m_delegate(m_userData);
    if (m_wakeHandler) m_wakeHandler();
    return true;
}
