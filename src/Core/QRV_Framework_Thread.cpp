#include "Core/QRV_Framework_Thread.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/_QRV_Framework_Thread_Signal.h"

#include <QtCore/QEventLoop>
#include <QtCore/QHash>
#include <QtCore/QThread>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

struct QRV_Framework_CommandPackage_Waiter {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
};

struct QRV_Framework_Thread_LaunchState {
    std::mutex mutex;
    std::condition_variable condition;
    bool reported = false;
    bool ok = false;
};

namespace {

using namespace std::chrono_literals;

// A launched thread gets this long to finish its set-up.
constexpr auto kLaunchTimeout = 30s;
// A synchronous caller re-tests the target's quit flag this often.
constexpr auto kSyncSlice = 1s;
// The most notifications one package carries (the first and those that joined it).
constexpr std::size_t kNotificationsPerPackage = 32;

thread_local QRV_Framework_Thread* t_current = nullptr;
thread_local std::weak_ptr<QRV_Framework_Thread> t_currentRef;

QString threadIDForLog() {
    // Called on the thread itself, whose ID does not change while it runs.
    return t_current ? t_current->QRV_Framework_Thread_ID() : QString();
}

struct Registry {
    std::mutex mutex;
    QHash<QString, QRV_Framework_ThreadRef> ids;
    QHash<QString, QRV_Framework_ThreadRef> names;
    quint32 ThreadIDCount = 0;

    Registry() { QRV_Framework_Log_SetThreadIDProvider(&threadIDForLog); }
};

Registry& threadRegistry() {
    // Never destroyed: threads may still reach it while the process ends.
    static Registry* instance = new Registry();
    return *instance;
}

class QRV_Framework_SystemThread : public QThread {
public:
    explicit QRV_Framework_SystemThread(std::function<void()> body) : m_body(std::move(body)) {}

protected:
    void run() override {
        // The body holds the framework thread; it is let go here, on this thread, when the body ends.
        std::function<void()> body = std::move(m_body);
        body();
    }

private:
    std::function<void()> m_body;
};

// Every launched thread from its launch until its body has ended, and whether threads may still be
// launched: the end of the application refuses new launches, then quits and waits for these. Never
// destroyed, like the registry.
struct LiveThreads {
    std::mutex mutex;
    std::condition_variable ended;
    bool shuttingDown = false;
    std::vector<QRV_Framework_ThreadRef> threads;
};

LiveThreads& liveThreads() {
    static LiveThreads* instance = new LiveThreads();
    return *instance;
}

// A QThread cannot be deleted by its own thread; when the last reference to a framework thread goes away
// on that thread, the system thread is waited for and deleted elsewhere.
void reapSystemThread(QThread* thread) {
    std::thread([thread] {
        thread->wait();
        delete thread;
    }).detach();
}

} // namespace

QRV_Framework_Thread::QRV_Framework_Thread() = default;

QRV_Framework_Thread::~QRV_Framework_Thread() {
    QRV_Log(QRV_Log_Calls, "Thread %@ destroyed", m_id);
    QRV_AssertObject(m_name.isNull(), m_name);
    DiscardQueue();
    if (m_ownsSystem && m_system) {
        if (QThread::currentThread() == m_system) {
            reapSystemThread(m_system);
        } else {
            m_system->wait();
            delete m_system;
        }
    }
    if (m_waker) {
        if (QThread::currentThread() == m_waker->owner())
            delete m_waker;
        else
            m_waker->deleteLater();
    }
}

QRV_Framework_ThreadRef QRV_Framework_Thread::selfRef() {
    return std::static_pointer_cast<QRV_Framework_Thread>(shared_from_this());
}

// --- Life cycle ---------------------------------------------------------------------------------------

bool QRV_Framework_Thread::QRV_Framework_Thread_Launch() {
    QRV_Assert(!m_launched && !m_isMain);
    m_launched = true;
    const QRV_Framework_ThreadRef self = selfRef();
    m_quit.store(true);
    auto launch = std::make_shared<QRV_Framework_Thread_LaunchState>();
    auto* system = new QRV_Framework_SystemThread([self, launch] { self->body(launch); });
    bool refused = false;
    {
        // The test and the entry are one step, so a shutdown either sees this thread or refuses it.
        LiveThreads& live = liveThreads();
        std::lock_guard lock(live.mutex);
        refused = live.shuttingDown;
        if (!refused) {
            m_system = system;
            m_ownsSystem = true;
            live.threads.push_back(self);
        }
    }
    if (refused) {
        delete system;
        // It will never run: packages sent to it are answered nil, and synchronous callers do not wait.
        m_queue->quitRequested.store(true);
        m_ended.store(true);
        DiscardQueue();
        QRV_Log(QRV_Log_Milestone, "Thread not launched: the application is quitting");
        return false;
    }
    system->start();

    std::unique_lock lock(launch->mutex);
    if (!launch->condition.wait_for(lock, kLaunchTimeout, [&] { return launch->reported; })) {
        // The thread keeps running if its set-up finishes later; its launcher has given up.
        QRV_Log(QRV_Log_Error, "Thread set-up took longer than 30 seconds");
        return false;
    }
    return launch->ok;
}

void QRV_Framework_Thread::body(const std::shared_ptr<QRV_Framework_Thread_LaunchState>& launch) {
    const QRV_Framework_ThreadRef self = selfRef();
    if (!m_isMain) {
        Registry& r = threadRegistry();
        std::lock_guard lock(r.mutex);
        QString id;
        do {
            id = QString::number(r.ThreadIDCount++);
        } while (r.ids.contains(id));
        r.ids.insert(id, self);
        m_id = id;
    }
    t_current = this;
    t_currentRef = self;
    if (!m_isMain) QThread::currentThread()->setObjectName(m_id);

    const bool ok = QRV_Framework_Thread_Setup();
    m_setupOK = ok;
    m_isRunning.store(ok);
    if (ok && !m_queue->quitRequested.load()) m_quit.store(false);
    const bool running = ok && !m_quit.load();
    if (ok && m_isMain) {
        // Packages that reached "Main" before it ran are taken by the first pass below; later ones wake it.
        std::lock_guard lock(m_queue->mutex);
        if (!m_queue->packages.empty() && m_waker) m_waker->Signal();
    }
    if (launch) {
        std::lock_guard lock(launch->mutex);
        launch->reported = true;
        launch->ok = running;
        launch->condition.notify_all();
    }

    if (ok) {
        if (running) {
            QRV_Framework_Thread_PrepareRun();
            QRV_Log(QRV_Log_Trace, "Executing main thread body");
            QRV_Framework_Thread_Process();
            QRV_Framework_Thread_Run();
        }
        QRV_Framework_Thread_Cleanup();
    } else {
        // A failed set-up leaves straight away; whatever it registered or queued is let go.
        releaseName();
        m_quit.store(true);
        m_queue->quitRequested.store(true);
        DiscardQueue();
        _QRV_Framework_Thread_Signal* signal = nullptr;
        {
            std::lock_guard lock(m_queue->mutex);
            std::swap(signal, m_signal);
        }
        delete signal;
    }

    m_isRunning.store(false);
    m_ended.store(true);
    {
        Registry& r = threadRegistry();
        std::lock_guard lock(r.mutex);
        if (r.ids.value(m_id).get() == this) r.ids.remove(m_id);
    }
    QRV_Log(QRV_Log_Calls, "Thread %@ ends", m_id);
    if (!m_isMain) leaveLiveSet();
    t_current = nullptr;
    t_currentRef.reset();
}

void QRV_Framework_Thread::leaveLiveSet() {
    LiveThreads& live = liveThreads();
    std::lock_guard lock(live.mutex);
    std::erase_if(live.threads,
                  [this](const QRV_Framework_ThreadRef& thread) { return thread.get() == this; });
    live.ended.notify_all();
}

bool QRV_Framework_Thread::QRV_Framework_Thread_Setup() {
    QRV_Log(QRV_Log_Calls, "Thread %@ set-up", m_id);
    if (m_isMain) return true;
    auto* signal = new _QRV_Framework_Thread_Signal([this] { onWake(); });
    std::lock_guard lock(m_queue->mutex);
    m_signal = signal;
    // Packages queued before the source existed need a wake-up of their own.
    if (!m_queue->packages.empty()) m_signal->Signal();
    return true;
}

void QRV_Framework_Thread::QRV_Framework_Thread_PrepareRun() {}

void QRV_Framework_Thread::QRV_Framework_Thread_Process() {
    // A nested event loop on a worker thread (a helper waiting for a network answer, say) must not run
    // the thread's packages inside the one being processed; the outer pass wakes the thread again. The
    // main thread processes its packages during modal loops as well.
    if (m_processDepth > 0 && !m_isMain) return;
    ++m_processDepth;
    std::size_t budget;
    {
        std::lock_guard lock(m_queue->mutex);
        budget = m_queue->packages.size();
    }
    // Packages that arrive during the pass wait for the next one, so timers and other events get their turn.
    while (budget-- > 0 && !m_quit.load()) {
        const QRV_Framework_CommandPackageRef package = DequeueCommand();
        if (!package) break;
        if (package->m_hasReply) {
            processAnswer(package);
        } else if (!QRV_Framework_Thread_ExecuteCommandPackage(package)) {
            QRV_Log(QRV_Log_Error, "Command wasn't processed: %@", package);
            if (!package->m_hasReply) QRV_Framework_Thread_SendReply(QVariant(), package);
        }
    }
    --m_processDepth;
    std::lock_guard lock(m_queue->mutex);
    if (m_queue->packages.empty())
        m_queue->wakePending = false;
    else if (!m_quit.load())
        wake();
}

void QRV_Framework_Thread::processAnswer(const QRV_Framework_CommandPackageRef& package) {
    if (package->m_replyTo == QRV_Framework_CommandPackage::ReplyTo::Completion) {
        QRV_Framework_Completion completion = std::move(package->m_completion);
        if (completion) completion(package->m_reply);
    } else {
        QRV_Framework_Thread_Reply(package->m_reply, package->command());
    }
}

void QRV_Framework_Thread::QRV_Framework_Thread_Run() {
    QRV_Log(QRV_Log_Calls, "Thread %@ runs", m_id);
    QEventLoop loop;
    m_loop = &loop;
    // QRV_Framework_Thread_Quit sets the flag before it wakes the thread, and the wake-up ends this loop;
    // a quit that came before this test needs no loop at all.
    if (!m_quit.load()) loop.exec();
    m_loop = nullptr;
}

void QRV_Framework_Thread::onWake() {
    // A thread woken by one that shares its core would otherwise run at once, take the single package it
    // was woken for, find its queue empty and need a wake-up (and two context switches) for every package
    // after it. Letting the sender go on first, its further packages find the wake-up pending and wait for
    // the pass below, which takes them all.
    QThread::yieldCurrentThread();
    QRV_Framework_Thread_Process();
    if (m_quit.load() && m_loop) m_loop->exit();
}

void QRV_Framework_Thread::QRV_Framework_Thread_Cleanup() {
    QRV_Log(QRV_Log_Calls, "Thread %@ cleans up", m_id);
    releaseName();
    m_quit.store(true);
    m_queue->quitRequested.store(true);
    DiscardQueue();
    _QRV_Framework_Thread_Signal* signal = nullptr;
    _QRV_Framework_Thread_Signal* waker = nullptr;
    {
        std::lock_guard lock(m_queue->mutex);
        std::swap(signal, m_signal);
        if (m_isMain) std::swap(waker, m_waker);
    }
    delete signal;
    delete waker;
}

void QRV_Framework_Thread::QRV_Framework_Thread_Quit() {
    QRV_Log(QRV_Log_Calls, "Thread %@ quits", QRV_Framework_Thread_ID());
    m_quit.store(true);
    m_queue->quitRequested.store(true);
    std::lock_guard lock(m_queue->mutex);
    if (m_signal)
        m_signal->Signal();
    else if (m_waker)
        m_waker->Signal();
}

void QRV_Framework_Thread::wake() {
    // Called with the queue lock held, which keeps the wake-up source from going away meanwhile.
    if (m_signal)
        m_signal->Signal();
    else if (m_waker && m_isRunning.load())
        m_waker->Signal();
}

// --- Dispatch ---------------------------------------------------------------------------------------------

bool QRV_Framework_Thread::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    if (package->isNotification()) {
        const auto& first = package->notification();
        QRV_Framework_Storage_Subscription::_Deliver(first, first, *this);
        // The notifications that joined the package, in their order; a thread told to quit stops between
        // them as it does between packages.
        for (const auto& later : package->m_laterNotifications) {
            if (m_quit.load()) break;
            QRV_Framework_Storage_Subscription::_Deliver(later, first, *this);
        }
        return true;
    }
    if (package->commandName() == QRV_Framework_Command_RunInvocation) {
        const auto invocation =
            QRV::objectAs<QRV_Framework_Invocation>(package->argument(QStringLiteral("Invocation")));
        QRV_AssertObject(invocation, package->command());
        const QVariant result = invocation->Invoke();
        QRV_Framework_Thread_SendReply(result, package);
        return true;
    }
    return QRV_Framework_ExecutePackageOnObject(package, *this);
}

void QRV_Framework_Thread::QRV_Framework_Thread_Reply(const QVariant&, const QVariantMap&) {}

void QRV_Framework_Thread::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                       const QString& element,
                                                                       const QVariant& value) {
    QRV_Log(QRV_Log_Error, "Unable to deliver notification");
    QRV_AssertObject(false, QVariant(QRV_Format("%@ %@ %@", node, element, value)));
}

// --- Sending
// ------------------------------------------------------------------------------------------------

QVariant QRV_Framework_Thread::QRV_Framework_Thread_RunCommand(const QVariantMap& command) {
    QRV_Assert(t_current != this);
    const QRV_Framework_CommandPackageRef package = MakeCommandPackage(command);
    auto waiter = std::make_shared<QRV_Framework_CommandPackage_Waiter>();
    package->m_replyTo = QRV_Framework_CommandPackage::ReplyTo::Waiter;
    package->m_waiter = waiter;
    if (!QueueCommand(package)) return QVariant();

    std::unique_lock lock(waiter->mutex);
    // The caller processes nothing of its own queue meanwhile; it gives up once the target quits or ends.
    while (!waiter->done && !m_queue->quitRequested.load() && !m_ended.load()) {
        waiter->condition.wait_for(lock, kSyncSlice);
    }
    return waiter->done ? package->m_reply : QVariant();
}

void QRV_Framework_Thread::QRV_Framework_Thread_RunCommand_completionInvocation(
    const QVariantMap& command, QRV_Framework_Completion completion) {
    const QRV_Framework_CommandPackageRef package = MakeCommandPackage(command);
    if (completion) {
        QRV_Assert(package->m_sender);
        package->m_replyTo = QRV_Framework_CommandPackage::ReplyTo::Completion;
        package->m_completion = std::move(completion);
    }
    QueueCommand(package);
}

void QRV_Framework_Thread::QRV_Framework_Thread_RunCommandWithoutReply(const QVariantMap& command) {
    const QRV_Framework_CommandPackageRef package = MakeCommandPackage(command);
    package->m_replyTo = QRV_Framework_CommandPackage::ReplyTo::Nobody;
    QueueCommand(package);
}

void QRV_Framework_Thread::QRV_Framework_Thread_Invoke(const QRV_Framework_InvocationRef& invocation) {
    QRV_Assert(invocation);
    QRV_Framework_Thread_RunCommandWithoutReply(
        QRV_Framework_MakeCommand(QRV_Framework_Command_RunInvocation, "Invocation", invocation));
}

namespace {
struct PerformState {
    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
    bool ran = false;
};
// Tells the waiter when the queued call has gone, whether it ran or was discarded with its event loop.
struct PerformGuard {
    std::shared_ptr<PerformState> state;
    ~PerformGuard() {
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->condition.notify_all();
    }
};
} // namespace

bool QRV_Framework_Thread::PerformSelector(std::function<void()> function, bool waitUntilDone) {
    QRV_Assert(function);
    if (QThread::currentThread() == m_system) {
        function();
        return true;
    }
    auto state = std::make_shared<PerformState>();
    std::shared_ptr<PerformGuard> guard(new PerformGuard{state});
    auto task = [function = std::move(function), guard, state]() {
        function();
        std::lock_guard lock(state->mutex);
        state->ran = true;
    };
    {
        std::lock_guard lock(m_queue->mutex);
        QObject* context = m_signal ? static_cast<QObject*>(m_signal) : static_cast<QObject*>(m_waker);
        if (!context) return false;
        QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
    }
    guard.reset();
    if (!waitUntilDone) return true;
    std::unique_lock lock(state->mutex);
    state->condition.wait(lock, [&] { return state->done; });
    return state->ran;
}

// --- Packages ---------------------------------------------------------------------------------------------

QRV_Framework_CommandPackageRef QRV_Framework_Thread::MakeCommandPackage(const QVariantMap& command) {
    auto package = std::make_shared<QRV_Framework_CommandPackage>(command);
    package->m_sender = currentThread();
    return package;
}

bool QRV_Framework_Thread_PackageQueue::enqueueLocked(const QRV_Framework_CommandPackageRef& package,
                                                      bool& wakeNeeded) {
    QRV_Assert(package);
    wakeNeeded = false;
    if (!open || quitRequested.load()) return false;
    // Only the first package after the thread found its queue empty needs a wake-up: until then the thread
    // is woken already or in a pass that takes the package or wakes it again. Under load this folds many
    // packages into one wake-up.
    packages.push_back(package);
    wakeNeeded = !wakePending;
    wakePending = true;
    return true;
}

bool QRV_Framework_Thread::QueueCommand(const QRV_Framework_CommandPackageRef& package) {
    std::lock_guard lock(m_queue->mutex);
    bool wakeNeeded;
    if (!m_queue->enqueueLocked(package, wakeNeeded)) return false;
    if (wakeNeeded) wake();
    return true;
}

bool QRV_Framework_Thread::QueueCommandDeferringWake(const QRV_Framework_CommandPackageRef& package,
                                                     bool& wakeNeeded) {
    std::lock_guard lock(m_queue->mutex);
    return m_queue->enqueueLocked(package, wakeNeeded);
}

bool QRV_Framework_Thread_PackageQueue::QueueNotificationDeferringWake(
    const std::shared_ptr<QRV_Framework_Storage_Subscription>& subscription,
    QRV_Framework_CommandPackage::Notification&& notification, bool& wakeNeeded) {
    std::lock_guard lock(mutex);
    wakeNeeded = false;
    if (!open || quitRequested.load()) return false;
    // A package at the end of the queue has not been taken yet (taking it removes it under this lock), so
    // what joins it is delivered after everything queued before. A package takes a bounded number: one
    // block of that size is reused by the allocator, while a list as long as the burst would be given back
    // to the system and faulted in again for every burst.
    if (!isMain && !packages.empty() && packages.back()->isNotification()) {
        auto& later = packages.back()->m_laterNotifications;
        if (later.size() + 1 < kNotificationsPerPackage) {
            if (later.empty()) later.reserve(kNotificationsPerPackage - 1);
            // The package keeps its first notification's subscription alive for all of them.
            if (packages.back()->notification().subscription != subscription)
                notification.subscription = subscription;
            later.push_back(std::move(notification));
            wakeNeeded = !wakePending;
            wakePending = true;
            return true;
        }
    }
    notification.subscription = subscription;
    return enqueueLocked(std::make_shared<QRV_Framework_CommandPackage>(std::move(notification)), wakeNeeded);
}

void QRV_Framework_Thread::WakeForQueue() {
    std::lock_guard lock(m_queue->mutex);
    wake();
}

void QRV_Framework_Thread::QRV_Framework_Thread_SendReply(const QVariant& reply,
                                                          const QRV_Framework_CommandPackageRef& package) {
    QRV_Assert(package);
    QRV_AssertObject(!package->m_hasReply, QVariant(package->description()));
    package->m_reply = reply;
    package->m_hasReply = true;
    switch (package->m_replyTo) {
    case QRV_Framework_CommandPackage::ReplyTo::Nobody:
        return;
    case QRV_Framework_CommandPackage::ReplyTo::Waiter: {
        const auto waiter = package->m_waiter;
        std::lock_guard lock(waiter->mutex);
        waiter->done = true;
        waiter->condition.notify_all();
        return;
    }
    case QRV_Framework_CommandPackage::ReplyTo::Sender:
    case QRV_Framework_CommandPackage::ReplyTo::Completion:
        // A sender that has quit drops the answer; its completion never runs.
        if (package->m_sender) package->m_sender->QueueCommand(package);
        return;
    }
}

QRV_Framework_CommandPackageRef QRV_Framework_Thread::DequeueCommand() {
    std::lock_guard lock(m_queue->mutex);
    if (m_queue->packages.empty()) return nullptr;
    QRV_Framework_CommandPackageRef package = std::move(m_queue->packages.front());
    m_queue->packages.pop_front();
    return package;
}

std::size_t QRV_Framework_Thread::QueuedCommandCount() {
    std::lock_guard lock(m_queue->mutex);
    std::size_t count = 0;
    for (const auto& package : m_queue->packages)
        count += package->isNotification() ? package->notificationCount() : 1;
    return count;
}

void QRV_Framework_Thread::DiscardQueue() {
    for (;;) {
        std::deque<QRV_Framework_CommandPackageRef> batch;
        {
            std::lock_guard lock(m_queue->mutex);
            if (m_queue->packages.empty()) {
                m_queue->open = false;
                return;
            }
            batch.swap(m_queue->packages);
        }
        // Unanswered packages are answered with nil (a synchronous sender wakes, a completion runs on its
        // sender's thread); answers on their way here are dropped.
        for (const auto& package : batch) {
            if (!package->m_hasReply) QRV_Framework_Thread_SendReply(QVariant(), package);
        }
    }
}

QVariantMap
QRV_Framework_Thread::QRV_Framework_Thread_PackageCommand(const QRV_Framework_CommandPackageRef& package) {
    return package ? package->command() : QVariantMap();
}

QRV_Framework_ThreadRef
QRV_Framework_Thread::QRV_Framework_Thread_PackageSender(const QRV_Framework_CommandPackageRef& package) {
    return package ? package->sender() : nullptr;
}

// --- Registry ---------------------------------------------------------------------------------------------

bool QRV_Framework_Thread::QRV_Framework_Init() {
    threadRegistry();
    return true;
}

void QRV_Framework_Thread::BeginShutdown() {
    LiveThreads& live = liveThreads();
    std::lock_guard lock(live.mutex);
    live.shuttingDown = true;
}

bool QRV_Framework_Thread::IsShuttingDown() {
    LiveThreads& live = liveThreads();
    std::lock_guard lock(live.mutex);
    return live.shuttingDown;
}

void QRV_Framework_Thread::_AllowLaunching() {
    LiveThreads& live = liveThreads();
    std::lock_guard lock(live.mutex);
    live.shuttingDown = false;
}

void QRV_Framework_Thread::QuitAllAndWait(const QStringList& spared) {
    LiveThreads& live = liveThreads();
    std::vector<QRV_Framework_ThreadRef> running;
    {
        std::lock_guard lock(live.mutex);
        live.shuttingDown = true;
        running = live.threads;
    }
    // Names are read without the set's lock (they take the registry's).
    std::vector<QRV_Framework_ThreadRef> batch;
    for (const QRV_Framework_ThreadRef& thread : running) {
        if (thread->m_system == QThread::currentThread()) continue;
        if (spared.contains(thread->QRV_Framework_Thread_Name())) continue;
        batch.push_back(thread);
    }
    if (batch.empty()) return;
    QRV_Log(QRV_Log_Trace, "Quitting %d threads", int(batch.size()));
    for (const QRV_Framework_ThreadRef& thread : batch)
        thread->QRV_Framework_Thread_Quit();
    {
        // A thread told to quit during its set-up may not have reached its body yet, and waiting for a
        // system thread that has not started answers at once: wait until each body has ended.
        std::unique_lock lock(live.mutex);
        live.ended.wait(lock, [&] {
            for (const QRV_Framework_ThreadRef& thread : batch) {
                for (const QRV_Framework_ThreadRef& other : live.threads)
                    if (other == thread) return false;
            }
            return true;
        });
    }
    for (const QRV_Framework_ThreadRef& thread : batch)
        thread->m_system->wait();
}

QRV_Framework_ThreadRef QRV_Framework_Thread::currentThread() {
    return t_currentRef.lock();
}

QRV_Framework_ThreadRef QRV_Framework_Thread::QRV_Framework_Thread_Find(const QString& nameOrID) {
    Registry& r = threadRegistry();
    std::lock_guard lock(r.mutex);
    if (QRV_Framework_ThreadRef thread = r.names.value(nameOrID)) return thread;
    return r.ids.value(nameOrID);
}

QRV_Framework_ThreadRef QRV_Framework_Thread::QRV_Framework_Thread_FindID(const QString& id) {
    Registry& r = threadRegistry();
    std::lock_guard lock(r.mutex);
    return r.ids.value(id);
}

QString QRV_Framework_Thread::QRV_Framework_Thread_ID() const {
    if (t_current == this) return m_id;
    Registry& r = threadRegistry();
    std::lock_guard lock(r.mutex);
    return m_id;
}

QString QRV_Framework_Thread::QRV_Framework_Thread_Name() const {
    Registry& r = threadRegistry();
    std::lock_guard lock(r.mutex);
    return m_name.isNull() ? m_id : m_name;
}

void QRV_Framework_Thread::QRV_Framework_Thread_SetName(const QString& name) {
    QRV_Log(QRV_Log_Trace, "Thread name %@", name);
    const QRV_Framework_ThreadRef self = selfRef();
    Registry& r = threadRegistry();
    std::lock_guard lock(r.mutex);
    if (!m_name.isNull()) r.names.remove(m_name);
    m_name = QString();
    if (name.isNull()) return;
    const QRV_Framework_ThreadRef holder = r.names.value(name);
    QRV_AssertObject(!holder, name);
    r.names.insert(name, self);
    m_name = name;
}

void QRV_Framework_Thread::releaseName() {
    Registry& r = threadRegistry();
    std::lock_guard lock(r.mutex);
    if (m_name.isNull()) return;
    if (r.names.value(m_name).get() == this) r.names.remove(m_name);
    m_name = QString();
}

void QRV_Framework_Thread::_QRV_Framework_Thread_Wrap(const QString& id) {
    QRV_Assert(!id.isEmpty());
    const QRV_Framework_ThreadRef self = selfRef();
    {
        Registry& r = threadRegistry();
        std::lock_guard lock(r.mutex);
        QRV_AssertObject(m_id.isNull() && !m_launched, m_id);
        QRV_AssertObject(!r.ids.contains(id), id);
        r.ids.insert(id, self);
        m_id = id;
    }
    m_system = QThread::currentThread();
    m_isMain = true;
    t_current = this;
    t_currentRef = self;
    auto* waker = new _QRV_Framework_Thread_Signal([this] { onWake(); });
    std::lock_guard lock(m_queue->mutex);
    m_queue->isMain = true;
    m_waker = waker;
}

bool QRV_Framework_Thread::_QRV_Framework_Thread_Run() {
    QRV_Assert(m_isMain && QThread::currentThread() == m_system);
    body(nullptr);
    return m_setupOK;
}

QString QRV_Framework_Thread::description() const {
    return QRV_Format("<%s %@>", "QRV_Framework_Thread", QRV_Framework_Thread_Name());
}
