// Framework threads: every long-lived worker owns one system thread (a QThread running its own event loop)
// and a first-in-first-out queue of command packages. Threads ask each other for work only through
// packages (synchronously, with a completion, or without reply) or by having the target run a prepared
// call ("Run Invocation"); storage notifications ("Notify") travel the same queues. A process-wide
// registry finds threads by unique name or registry ID ("0", "1", ...; the main thread is "Main").
//
// Framework threads need a QCoreApplication (or QApplication) instance in the process.
//
// Life cycle of a launched thread: QRV_Framework_Thread_Launch starts the system thread and waits up to
// 30 seconds for QRV_Framework_Thread_Setup on it. When set-up answers YES the thread runs PrepareRun, one
// pass over its queue, Run (its event loop until quit) and Cleanup, and then leaves the registry. A
// subclass calls the inherited operation first in Setup, PrepareRun and Run, last in Cleanup.
//
// The main thread takes part as framework thread "Main": the project object calls
// _QRV_Framework_Thread_Wrap("Main") on the QApplication thread and later _QRV_Framework_Thread_Run(),
// which runs the same body there (its Run override hands control to the application event loop). While it
// runs, packages queued to "Main" are processed through posted events of the Qt event loop, also during
// modal loops.
#pragma once

#include "Core/QRV_Framework_CommandPackage.h"
#include "Core/QRV_Framework_CommandTarget.h"
#include "Core/QRV_Framework_Invocation.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

class QThread;
class QEventLoop;
class _QRV_Framework_Thread_Signal;
struct QRV_Framework_Thread_LaunchState;

// A framework thread's queue with its lock and flags. The thread's subscriptions share it, so that a storage
// notification reaches the queue without taking a reference to the thread (a shared count raised for
// every subscriber of every set); when the thread goes it stays behind, closed.
struct QRV_Framework_Thread_PackageQueue {
    std::mutex mutex;
    std::deque<QRV_Framework_CommandPackageRef> packages;
    bool open = true;
    // Set when a package asks for a wake-up, cleared when a pass leaves the queue empty. While it is
    // set, further packages wake nobody: they are taken by the pass under way or by the one the
    // wake-up brings.
    bool wakePending = false;
    bool isMain = false;
    // Set only by QRV_Framework_Thread_Quit (and at the end): from then on packages are dropped.
    std::atomic<bool> quitRequested{false};

    // Queues a storage notification like QueueCommandDeferringWake (wake-up left to the caller). A
    // notification that finds a notification package waiting at the end of the queue joins it instead
    // of making a package of its own, so a burst of notifications costs the thread one package and one
    // pass. On "Main" every notification has a package of its own: a modal loop run by a notification
    // handler processes the queue, and there later notifications would overtake the rest of a joined
    // package. The notification's own subscription is left empty by the caller: it is set from
    // subscription unless the package it joins is of that subscription already.
    bool
    QueueNotificationDeferringWake(const std::shared_ptr<QRV_Framework_Storage_Subscription>& subscription,
                                   QRV_Framework_CommandPackage::Notification&& notification, bool& wake);
    // Called with the lock held.
    bool enqueueLocked(const QRV_Framework_CommandPackageRef& package, bool& wake);
};

class QRV_Framework_Thread : public QRV_Object, public QRV_Framework_CommandTarget {
public:
    QRV_Framework_Thread();
    // Writes a Calls-level entry with the ID and discards any queue left. Destroying a thread that holds a
    // unique name is a programming error.
    ~QRV_Framework_Thread() override;

    // --- Life cycle (the virtual operations are the ones a subclass overrides) ------------------------

    // Starts the system thread and waits up to 30 seconds for its set-up; YES only when set-up succeeded
    // in time. Must be called on an object held by a std::shared_ptr, once.
    bool QRV_Framework_Thread_Launch();
    // Runs first on the new thread. The default writes a Calls-level entry and makes the wake-up source
    // (the main thread has none) and answers YES. Subclasses make their ports, timers, subscriptions and
    // storage here. Packages queued during set-up (such as initial notifications of subscriptions made
    // here) wait for the first queue pass.
    virtual bool QRV_Framework_Thread_Setup();
    // Runs after the launcher has been released and before the first queue pass; the default does nothing.
    virtual void QRV_Framework_Thread_PrepareRun();
    // One pass over the queue (override only to add to it).
    virtual void QRV_Framework_Thread_Process();
    // The event loop until quit; the project's version hands control to the application event loop.
    virtual void QRV_Framework_Thread_Run();
    // Runs last on the thread: clears the unique name, answers every unanswered package with nil,
    // discards the queue and releases the wake-up source.
    virtual void QRV_Framework_Thread_Cleanup();
    // Sets Quit and wakes the thread: the current package finishes, then the loop ends. From any thread.
    // On "Main" it only stops the queue processing.
    void QRV_Framework_Thread_Quit();
    bool QRV_Framework_Thread_IsQuitting() const { return m_quit.load(); }
    bool QRV_Framework_Thread_IsRunning() const { return m_isRunning.load(); }

    // The dispatch of one package: "Run Invocation", then "Notify", then the handlers registered under the
    // command name (QRV_Framework_ExecutePackageOnObject on the thread). Answers whether it was handled.
    // A subclass handles its own packages first and passes the rest on, or passes first and then offers
    // the package to its modules.
    virtual bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package);
    // Answers that come back without completion (sent with
    // QRV_Framework_Thread_RunCommand_completionInvocation and a null completion). The default ignores them.
    virtual void QRV_Framework_Thread_Reply(const QVariant& reply, const QVariantMap& command);
    // Storage notifications of subscriptions made on this thread without diversion. The element is null
    // for node events, whose value is {"Added Nodes" or "Removed Nodes": {name: node}}; the value is absent
    // when the element was removed. The default is a programming error ("Unable to deliver notification").
    virtual void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                             const QString& element, const QVariant& value);

    // --- Sending (on the target thread object, from any thread) ---------------------------------------

    // Synchronous: waits (in one-second slices, processing nothing of the caller's queue) until the answer
    // arrives or this thread quits; absent for nil, for a dropped package and for a thread that quit. A
    // call to the calling thread itself is a programming error.
    QVariant QRV_Framework_Thread_RunCommand(const QVariantMap& command);
    // Queues and returns at once. The completion runs on the sender's thread with the answer; with a null
    // completion the answer goes to the sender's QRV_Framework_Thread_Reply. With a completion the caller
    // must be a framework thread.
    void QRV_Framework_Thread_RunCommand_completionInvocation(const QVariantMap& command,
                                                              QRV_Framework_Completion completion);
    // No answer wanted.
    void QRV_Framework_Thread_RunCommandWithoutReply(const QVariantMap& command);
    // Sends "Run Invocation" with the invocation, without reply.
    void QRV_Framework_Thread_Invoke(const QRV_Framework_InvocationRef& invocation);
    template <class F>
    requires std::is_invocable_v<F&>
    void QRV_Framework_Thread_Invoke(F&& function) {
        QRV_Framework_Thread_Invoke(QRV_Framework_MakeInvocation(std::forward<F>(function)));
    }
    // Has the system run the function on this thread's system thread (through its Qt event loop), waiting
    // for it or not. Called on the thread itself, it runs at once. Answers NO when the thread has no event
    // loop to run it (not started, or ended).
    bool PerformSelector(std::function<void()> function, bool waitUntilDone);
    QThread* GetSystemThread() const { return m_system; }

    // --- Packages --------------------------------------------------------------------------------------

    // A new package with "Command" and, when the caller is a framework thread, "Sender".
    static QRV_Framework_CommandPackageRef MakeCommandPackage(const QVariantMap& command);
    // Appends the package and wakes the thread unless a wake-up is pending already (one was sent and the
    // thread has not yet found its queue empty). A package for a thread that is quitting or has ended is
    // dropped without answer (answers NO).
    bool QueueCommand(const QRV_Framework_CommandPackageRef& package);
    // The same, but the wake-up is left to the caller: wake tells whether this package needs one, to be
    // given with WakeForQueue as soon as the caller has let go of its locks (the storage queues
    // notifications under its locks and wakes the subscribers after). The caller must not wait for
    // anything between the two.
    bool QueueCommandDeferringWake(const QRV_Framework_CommandPackageRef& package, bool& wake);
    void WakeForQueue();

    const std::shared_ptr<QRV_Framework_Thread_PackageQueue>& GetPackageQueue() const { return m_queue; }
    // Answers a package: stores the reply ("Reply"; absent for nil) and lets it travel as its "Reply To"
    // says. Answering a package twice is a programming error.
    static void QRV_Framework_Thread_SendReply(const QVariant& reply,
                                               const QRV_Framework_CommandPackageRef& package);
    // The first queued package, removed from the queue; nullptr when empty.
    QRV_Framework_CommandPackageRef DequeueCommand();
    // Answers every queued unanswered package with nil, drops answers on their way here, then discards the
    // queue: nothing can be queued any more.
    void DiscardQueue();
    // How many packages wait in the queue, the notifications that joined a package counted each
    // (diagnostics and tests).
    std::size_t QueuedCommandCount();
    static QVariantMap QRV_Framework_Thread_PackageCommand(const QRV_Framework_CommandPackageRef& package);
    static QRV_Framework_ThreadRef
    QRV_Framework_Thread_PackageSender(const QRV_Framework_CommandPackageRef& package);

    // --- Registry ----------------------------------------------------------------------------------------

    // The class-table set-up of the registry (makes it, and names threads in log lines by registry ID).
    // Answers YES; a second call does nothing.
    static bool QRV_Framework_Init();

    // --- Application end ---------------------------------------------------------------------------------

    // From this call on QRV_Framework_Thread_Launch starts no thread (it answers NO), so nothing starts
    // while the application ends. From any thread.
    static void BeginShutdown();
    static bool IsShuttingDown();
    // Begins the shutdown, then tells every launched thread that has not ended to quit and waits until its
    // system thread has ended, passing over the threads whose unique name is in spared (they can be
    // ended by a later call). Called from a thread that is not one of them (the main thread at the end).
    static void QuitAllAndWait(const QStringList& spared = {});
    // Threads may be launched again: the application object's making calls it, and tests that begin a
    // shutdown without one.
    static void _AllowLaunching();
    // The calling thread's framework thread, or nullptr.
    static QRV_Framework_ThreadRef currentThread();
    // The thread registered under that unique name, else under that registry ID; nullptr when neither.
    static QRV_Framework_ThreadRef QRV_Framework_Thread_Find(const QString& nameOrID);
    static QRV_Framework_ThreadRef QRV_Framework_Thread_FindID(const QString& id);
    QString QRV_Framework_Thread_ID() const;
    // The unique name, else the registry ID.
    QString QRV_Framework_Thread_Name() const;
    // Registers a unique name (a null name only removes the old one). A name that another thread holds is
    // a programming error.
    void QRV_Framework_Thread_SetName(const QString& name);
    // Turns the calling thread's object into a registered framework thread with the given ID (used once,
    // with "Main", by the project object on the QApplication thread). An object that has an ID, or an ID
    // already registered, is a programming error.
    void _QRV_Framework_Thread_Wrap(const QString& id);
    // Runs the thread body (set-up, PrepareRun, a queue pass, Run, Cleanup) on the wrapped calling thread,
    // without launcher; returns at once when set-up answers NO. Answers the set-up's result.
    bool _QRV_Framework_Thread_Run();
    // The wake-up source (nullptr for "Main", before set-up and after clean-up); the serial-port layer fires
    // it to wake a modem thread.
    _QRV_Framework_Thread_Signal* _QRV_Framework_Thread_MySignal() const { return m_signal; }

    QString description() const override;

private:
    struct QueueEntry;
    void body(const std::shared_ptr<QRV_Framework_Thread_LaunchState>& launch);
    void wake();
    void onWake();
    void processAnswer(const QRV_Framework_CommandPackageRef& package);
    bool deliverNotification(const QRV_Framework_CommandPackageRef& package);
    QRV_Framework_ThreadRef selfRef();
    void releaseName();
    void leaveLiveSet();

    QThread* m_system = nullptr;
    bool m_ownsSystem = false;
    bool m_isMain = false;
    QString m_id;
    QString m_name;
    _QRV_Framework_Thread_Signal* m_signal = nullptr;
    // Receives the wake-ups of "Main" (which has no wake-up source of its own) and carries PerformSelector.
    _QRV_Framework_Thread_Signal* m_waker = nullptr;
    const std::shared_ptr<QRV_Framework_Thread_PackageQueue> m_queue =
        std::make_shared<QRV_Framework_Thread_PackageQueue>();
    // Quit as the loops see it: set from launch until set-up succeeded, and by QRV_Framework_Thread_Quit.
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_isRunning{false};
    std::atomic<bool> m_ended{false};
    int m_processDepth = 0;
    QEventLoop* m_loop = nullptr;
    bool m_launched = false;
    bool m_setupOK = false;
};

// Spec-shaped free forms of the registry look-ups.
inline QRV_Framework_ThreadRef QRV_Framework_Thread_Find(const QString& nameOrID) {
    return QRV_Framework_Thread::QRV_Framework_Thread_Find(nameOrID);
}
