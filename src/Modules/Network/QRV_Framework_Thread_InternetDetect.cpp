/*
 * Judges whether the internet is reachable, and whether it is so without a roaming modem
 * connection, and publishes both answers as root keys. Change notices, a poll that stands in when
 * there is no watch, and "Check" commands all run Check, which reads the flags and hands them to
 * ReachabilityCallback for the first key. The thread subscribes to that key and to the modems'
 * progress, and each such notification recomputes the second key. The set-up subscribes before it
 * queues the first check. The thread instance is shared under the global mutex.
 */
#include "Modules/Network/QRV_Framework_Thread_InternetDetect.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Modules/Network/QRV_Framework_NetState_Keys.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Roaming.h"
#include "NDIS/QRV_Framework_IPMonitor.h"
#include "Platform/Foundation/QRV_ClockTimer.h"

#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtWidgets/QComboBox>

namespace {

const QString kInternetModemsPath = QStringLiteral("/Modems");
const QString kInternetCheck = QStringLiteral("Check");
const char* const kInternetTitleUnavailable = "As detected (unavailable)";
const char* const kInternetTitleAvailable = "As detected (available)";

// Every use of this reference holds QRV_Framework_GlobalMutex; callers outside go through
// Instance, which takes it for them.
std::shared_ptr<QRV_Framework_Thread_InternetDetect>& detectThread() {
    static std::shared_ptr<QRV_Framework_Thread_InternetDetect> thread;
    return thread;
}

// The debugger's choice (main thread only).
QPointer<QComboBox>& internetChoice() {
    static QPointer<QComboBox> choice;
    return choice;
}

// Entry 0's title follows the detected value; the window is the main thread's.
void setDetectedTitle(bool detected) {
    QComboBox* choice = internetChoice().data();
    if (!choice) return;
    const QString title = QString::fromLatin1(detected ? kInternetTitleAvailable : kInternetTitleUnavailable);
    // The dropdown is also the context object: the call runs on its thread, and Qt drops it if the
    // widget is destroyed first, so the captured pointer is not used afterwards.
    QMetaObject::invokeMethod(
        choice,
        [choice, title] {
            if (choice->count() > 0) choice->setItemText(0, title);
        },
        Qt::QueuedConnection);
}

// Progress values of a modem that carries (or sets up, or takes down) a data connection: PPP being set
// up (7 to 10), NDIS connecting (11), connected (12, 13), PPP disconnecting (14), NDIS disconnecting
// (16). "Disconnecting (Link)" (15) does not count.
bool carriesData(qint64 progress) {
    // Both ends of the range count: 7 and 14 give true, 6 and 15 give false.
    return (progress >= 7 && progress <= 14) || progress == 16;
}

} // namespace

bool QRV_Framework_Thread_InternetDetect::QRV_Framework_Init() {
    // A second set-up needs a _Reset first, or it would replace a thread that is still running.
    QRV_Assert(!Instance());
    if (const auto debugger = QRV_Framework_Debugger::Debugger()) {
        QComboBox* choice =
            debugger->AddDropdown(QStringLiteral("Internet available"), QRV_Framework_InternetDetect_DebugKey,
                                  225, [](QObject* control) { GUIAction(control); });
        internetChoice() = choice;
        if (choice) {
            choice->addItems({QString::fromLatin1(kInternetTitleUnavailable),
                              QStringLiteral("ToDo: Modem only"), QStringLiteral("Force available"),
                              QStringLiteral("Force not available")});
            const QVariant saved =
                debugger->QRV_Framework_Debugger_Get(QRV_Framework_InternetDetect_DebugKey);
            // Text or a missing value fails the test below, as does a number such as 4; the
            // selection then stays as it is. A saved 3 selects "Force not available".
            const qint64 index = QRV::toInt64(saved, -1);
            if (QRV::isNumber(saved) && index >= 0 && index <= 3) choice->setCurrentIndex(int(index));
        }
    }
    auto thread = std::make_shared<QRV_Framework_Thread_InternetDetect>();
    {
        // The instance is set before the launch, so code that runs on the new thread can already
        // find it through Instance.
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        detectThread() = thread;
    }
    // Launched without the global mutex: the new thread's set-up may need it.
    if (thread->QRV_Framework_Thread_Launch()) return true;
    // The launch failed, so the instance is withdrawn and a later set-up passes the assertion
    // above. The local pointer outlives this guard, which keeps the object from being destroyed
    // here under the mutex.
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    detectThread().reset();
    return false;
}

void QRV_Framework_Thread_InternetDetect::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Thread_InternetDetect");
    cls.init = [](const QRV_Framework_Class&) {
        return QRV_Framework_Thread_InternetDetect::QRV_Framework_Init();
    };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

std::shared_ptr<QRV_Framework_Thread_InternetDetect> QRV_Framework_Thread_InternetDetect::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    // Returns a counted copy, so the object stays alive for the caller even if _Reset runs
    // meanwhile.
    return detectThread();
}

void QRV_Framework_Thread_InternetDetect::_Reset() {
    std::shared_ptr<QRV_Framework_Thread_InternetDetect> thread;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        // Moving empties the shared slot, so from here on Instance answers null. Quitting and
        // waiting happen after the mutex is released, because the ending thread may need it;
        // waiting with it held could deadlock.
        thread = std::move(detectThread());
    }
    internetChoice() = nullptr;
    if (!thread) return;
    thread->QRV_Framework_Thread_Quit();
    // Blocks until the system thread has ended, so its clean-up is over before the last reference
    // here is dropped.
    if (QThread* system = thread->GetSystemThread()) system->wait();
}

void QRV_Framework_Thread_InternetDetect::GUIAction(QObject* sender) {
    QComboBox* choice = internetChoice().data();
    if (!sender || sender != choice) return;
    if (const auto debugger = QRV_Framework_Debugger::Debugger()) {
        const int index = choice->currentIndex();
        // Stored before the command is sent, since the check reads the choice back from the
        // debugger.
        debugger->QRV_Framework_Debugger_Set(index >= 0 ? QRV::number(index) : QVariant(),
                                             QRV_Framework_InternetDetect_DebugKey);
    }
    // Sent without a reply, so the window does not wait for the reading.
    if (const auto thread = Instance())
        thread->QRV_Framework_Thread_RunCommandWithoutReply(
            QVariantMap{{QStringLiteral("Command"), kInternetCheck}});
}

QString QRV_Framework_Thread_InternetDetect::ProbeHost() {
    // Looked up anew for each reading, so a changed option counts from the next check. A value
    // that is not a string, or holds only spaces, gives the default host.
    const QVariant host = QRV_Framework_Option_Get(QRV_Framework_ReachabilityHost_Option);
    if (QRV::isString(host) && !host.toString().trimmed().isEmpty()) return host.toString().trimmed();
    return QRV_Framework_ReachabilityHost_Default;
}

QString QRV_Framework_Thread_InternetDetect::DescribeFlags(quint32 flags) {
    static const std::pair<quint32, const char*> names[] = {
        {QRV_PlatformNetState::TransientConnection, "TransientConnection"},
        {QRV_PlatformNetState::Reachable, "Reachable"},
        {QRV_PlatformNetState::ConnectionRequired, "ConnectionRequired"},
        {QRV_PlatformNetState::ConnectionAutomatic, "ConnectionAutomatic"},
        {QRV_PlatformNetState::IsLocalAddress, "IsLocalAddress"},
        {QRV_PlatformNetState::IsDirect, "IsDirect"},
    };
    QStringList set;
    for (const auto& [bit, name] : names)
        if (flags & bit) set << QString::fromLatin1(name);
    // Pads the number to eight hexadecimal digits: flags 0 gives "0x00000000 ()". A bit without a
    // name in the table shows only in the number.
    return QStringLiteral("0x%1 (%2)")
        .arg(flags, 8, 16, QLatin1Char('0'))
        .arg(set.join(QStringLiteral(", ")));
}

bool QRV_Framework_Thread_InternetDetect::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    // Must come before the "Check" command queued at the end of the set-up, which is dispatched by
    // this name.
    registerCommand(kInternetCheck, &QRV_Framework_Thread_InternetDetect::CheckCommand);
    QString why;
    // The callback holds a bare this, so the watch must not outlive the object; the clean-up
    // resets it.
    Reachability = QRV_PlatformNetState::instance().watchNetwork([this] { Check(); }, &why);
    if (!Reachability) {
        // Without notices of changes the program still starts: the internet reads as not reachable
        // until a poll reads the flags.
        QRV_Log(QRV_Log_Error, "Unable to watch the reachability of %@: %@", ProbeHost(), why);
        StartPolling();
    }
    // Undone by QRV_Framework_IPMonitor_ThreadEnds in the clean-up.
    QRV_Framework_IPMonitor_SetHostThread(std::static_pointer_cast<QRV_Framework_Thread>(shared_from_this()));
    // Made here rather than when the loop starts: their first reports and the first reading are then
    // queued ahead of every command that other threads send once the launch has answered.
    InitNoRoaming();
    QueueCommand(MakeCommandPackage(QVariantMap{{QStringLiteral("Command"), kInternetCheck}}));
    return true;
}

// Takes down what the set-up built before the base class cleans up: first the tie to the IP
// monitor, then the watch and the timer, whose callbacks use this object, then the subscriptions.
void QRV_Framework_Thread_InternetDetect::QRV_Framework_Thread_Cleanup() {
    QRV_Framework_IPMonitor_ThreadEnds(this);
    Reachability.reset();
    m_poll.reset();
    NoRoamingSubscriptions.clear();
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_Thread_InternetDetect::StartPolling() {
    // A working watch makes polling needless, so the call then does nothing.
    if (Reachability) return;
    if (!m_poll)
        m_poll = std::make_unique<QRV_ClockTimer>([this] {
            // The timer is started again only after the reading, so the interval counts from the
            // end of one check and a slow reading cannot overlap the next.
            Check();
            m_poll->startIn(PollIntervalMs);
        });
    // The timer is made once; a further call only starts its interval again.
    m_poll->startIn(PollIntervalMs);
}

QVariant QRV_Framework_Thread_InternetDetect::CheckCommand(const QVariantMap&) {
    Check();
    // The empty map is the reply whether or not the flags could be read.
    return QVariantMap();
}

bool QRV_Framework_Thread_InternetDetect::Check() {
    QString why;
    // An empty result means the reading failed, which differs from flags of 0: those go on to
    // ReachabilityCallback and count as not reachable.
    const std::optional<quint32> flags =
        QRV_PlatformNetState::instance().reachabilityFlags(ProbeHost(), &why);
    if (!flags) {
        QRV_Log(QRV_Log_Trace, "No reachability flags for %@: %@", ProbeHost(), why);
        // A reading that fails reads as not reachable when nothing else will tell of a change, and
        // at the first reading.
        if (!Reachability ||
            !QRV_Framework_Root_Storage->objectForKey(QRV_Framework_InternetReachable_Key).isValid())
            QRV_Framework_NetState_Publish(QRV_Framework_InternetReachable_Key, false);
        // With a watch in place and the key already set, a failed reading leaves the last
        // published value standing.
        return false;
    }
    ReachabilityCallback(*flags);
    return true;
}

void QRV_Framework_Thread_InternetDetect::ReachabilityCallback(quint32 flags) {
    QRV_Log(QRV_Log_Calls, "%@", DescribeFlags(flags));
    // Both bits are masked and compared at once: Reachable alone gives true, while Reachable
    // together with ConnectionRequired gives false, as does neither. The other flags have no
    // influence.
    const bool detected =
        (flags & (QRV_PlatformNetState::Reachable | QRV_PlatformNetState::ConnectionRequired)) ==
        QRV_PlatformNetState::Reachable;
    // Uses the value before the override, so a tester can compare the forced state with the
    // detected one.
    setDetectedTitle(detected);
    bool result = detected;
    // Only 2 and 3 replace the detected value; a missing choice reads as 0 and keeps it.
    switch (QRV::toInt64(QRV_Framework_Debugger_Get(QRV_Framework_InternetDetect_DebugKey), 0)) {
    case 2:
        result = true;
        break;
    case 3:
        result = false;
        break;
    default:
        break;
    }
    // A change of this key comes back through the subscription made in InitNoRoaming and so
    // updates the second key; nothing here needs to call UpdateValue.
    QRV_Framework_NetState_Publish(QRV_Framework_InternetReachable_Key, result);
}

// --- No roaming ----------------------------------------------------------------------------------------

void QRV_Framework_Thread_InternetDetect::InitNoRoaming() {
    // The subscriptions are kept in a member so that they last until the clean-up clears them.
    NoRoamingSubscriptions.push_back(
        QRV_Framework_Root_Storage->Subscribe(QRV_Framework_InternetReachable_Key));
    // Creates the node rather than looking it up, so there is something to subscribe to even
    // before any modem is listed.
    const QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_CreateNode(kInternetModemsPath);
    NoRoamingSubscriptions.push_back(modems->SubscribeForChildren(QRV_Framework_Connect_Progress_Key));
}

void QRV_Framework_Thread_InternetDetect::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    // A notification without an element name or without a node says nothing about a single value
    // and is dropped.
    if (element.isNull() || !node) return;
    if (node == QRV_Framework_Root_Storage) {
        if (element == QRV_Framework_InternetReachable_Key) UpdateValue();
        return;
    }
    const QRV_Framework_StorageRef parent = node->GetParent();
    // Only direct children of "/Modems" count: a progress value on "/Modems/A" passes, one on
    // "/Modems/A/B" does not.
    if (parent && parent->GetPath() == kInternetModemsPath && element == QRV_Framework_Connect_Progress_Key)
        UpdateValue();
}

void QRV_Framework_Thread_InternetDetect::UpdateValue() {
    // Nothing is told before the internet itself was judged.
    const QVariant internet = QRV_Framework_Root_Storage->objectForKey(QRV_Framework_InternetReachable_Key);
    if (!internet.isValid()) return;
    const bool reachable = QRV_Framework_Root_Storage->boolForKey(QRV_Framework_InternetReachable_Key);
    // The modems are examined only when the internet is reachable. Any roaming modem that carries
    // data makes this key false, even if the internet is reached by another way.
    QRV_Framework_NetState_Publish(QRV_Framework_InternetReachableNoRoaming_Key,
                                   reachable && !HasRoamingConnection());
}

bool QRV_Framework_Thread_InternetDetect::HasRoamingConnection() {
    bool found = false;
    // Only looks the node up; without it there are no modems and the answer is false.
    if (const QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_GetNode(kInternetModemsPath)) {
        // Held over the whole loop so that the list of children does not change while it is
        // walked.
        std::lock_guard<std::recursive_mutex> lock(modems->NodeLock());
        for (const auto& [name, modem] : modems->GetChildren()) {
            if (!modem) continue;
            const QVariant progress = modem->objectForKey(QRV_Framework_Connect_Progress_Key);
            // Roaming is asked only of a modem with a data connection: one at progress 12 that
            // roams ends the search with true, while one at 15 is passed over whatever its roaming
            // state.
            if (QRV::isNumber(progress) && carriesData(QRV::toInt64(progress)) &&
                QRV_Framework_Modem_IsRoaming(modem)) {
                found = true;
                break;
            }
        }
    }
    QRV_Log(QRV_Log_Trace, "%s", found ? "YES" : "NO");
    return found;
}
