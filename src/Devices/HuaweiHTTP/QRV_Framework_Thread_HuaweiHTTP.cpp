#include "Devices/HuaweiHTTP/QRV_Framework_Thread_HuaweiHTTP.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Network/QRV_HTTPClient.h"
#include "Platform/Network/QRV_IPAddress.h"
#include "Privileged/QRV_Framework_Privileged_ConfigEthernet.h"
#include "TinyXML/QRV_Framework_XML_Document.h"
#include "TinyXML/QRV_Framework_XML_RecoveringParser.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <vector>

namespace {

const QString kCommandRESTful = QStringLiteral("RESTful Command");
const QString kCommandLock = QStringLiteral("Lock");
const QString kCommandUnlock = QStringLiteral("Unlock");
const QString kResource = QStringLiteral("RESTful Resource");
const QString kContent = QStringLiteral("RESTful Content");
const QString kThreadKey = QStringLiteral("HuaweiHTTP Thread");

qint64 nowMs() {
    return QRV_Clock::current().monotonicMs();
}

// A package's command for the log: the content as masked XML text, never the element's own description
// (which would show a PIN).
QVariantMap loggedCommand(const QVariantMap& command) {
    QVariantMap copy = command;
    const auto it = copy.find(kContent);
    if (it != copy.end()) {
        const auto element = QRV::objectAs<QRV_Framework_XML_Element>(*it);
        const std::optional<QByteArray> text = element ? QRV_Framework_XML_Serialize(element) : std::nullopt;
        *it = text ? QString::fromUtf8(QRV_Framework_Log_MaskXML(*text)) : QStringLiteral("(not XML)");
    }
    return copy;
}

} // namespace

QRV_Framework_Thread_HuaweiHTTP::QRV_Framework_Thread_HuaweiHTTP(DeviceRecordRef record)
    : QRV_Framework_DeviceThread_Base(std::move(record)), m_random(std::random_device{}()) {}

QRV_Framework_Thread_HuaweiHTTP::~QRV_Framework_Thread_HuaweiHTTP() {
    // The clean-up ends the watch on the thread that made it; a thread whose set-up failed undid it there.
    QRV_Assert(!m_watch);
}

QString QRV_Framework_Thread_HuaweiHTTP::description() const {
    return QRV_Format("<QRV_Framework_Thread_HuaweiHTTP %@>", QRV_Framework_Thread_Name());
}

QUrl QRV_Framework_Thread_HuaweiHTTP::ResourceURL(const QString& router, const QString& resource) {
    // The router comes from the interface's DHCP state: an address, with a port where the network names
    // one. Anything else could point the request (and the PIN in it) elsewhere.
    QString host = router;
    int port = -1;
    const qsizetype colon = router.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && router.count(QLatin1Char(':')) == 1) {
        bool ok = false;
        port = router.mid(colon + 1).toInt(&ok);
        if (!ok || port < 1 || port > 65535) return QUrl();
        host = router.left(colon);
    }
    const QRV_IPAddress address = QRV_IPAddress::fromString(host);
    if (!address.isIPv4()) return QUrl();
    if (resource.contains(QLatin1String("..")) || resource.startsWith(QLatin1Char('/')) ||
        resource.contains(QLatin1Char('?')) || resource.contains(QLatin1Char('#')) ||
        resource.contains(QLatin1Char('@')) || resource.contains(QLatin1Char('\\')))
        return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address.toString());
    if (port > 0) url.setPort(port);
    url.setPath(QLatin1Char('/') + resource, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

// --- Life cycle ----------------------------------------------------------------------------------------

bool QRV_Framework_Thread_HuaweiHTTP::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_DeviceThread_Base::QRV_Framework_Thread_Setup()) return false;
    QRV_Framework_SetThreadName(Main()->value(QStringLiteral("Key")).toString());
    Main()->setValue(kThreadKey,
                     QRV::wrap(std::static_pointer_cast<QRV_Framework_Thread>(shared_from_this())));
    if (!FindServiceID() || !StartIPMonitoring()) {
        // The thread ends without clean-up: nothing may keep referring to it.
        m_watch.reset();
        Main()->removeValue(kThreadKey);
        return false;
    }
    m_context = new QObject();
    m_requestTimeout = std::make_unique<QRV_ClockTimer>([this] { RESTful_TimedOut(); });
    m_routerWait = std::make_unique<QRV_ClockTimer>([this] {
        ExpireRouterWaits();
        ProcessQueue();
    });
    return true;
}

bool QRV_Framework_Thread_HuaweiHTTP::FindServiceID() {
    const QVariant interface = Main()->value(QStringLiteral("HuaweiHTTP BSDName"));
    QRV_AssertObject(QRV::isString(interface), QRV::wrap(Main()));
    m_serviceID = QRV_Framework_ConfigEthernet(interface.toString());
    QRV_Log(QRV_Log_Trace, "Service ID: %@", m_serviceID);
    if (m_serviceID.isEmpty()) {
        QRV_Log(QRV_Log_Error, "No Ethernet service for the web-interface modem on %@", interface);
        return false;
    }
    return true;
}

bool QRV_Framework_Thread_HuaweiHTTP::StartIPMonitoring() {
    QRV_Assert(!m_watch);
    m_watch =
        QRV_PlatformNetwork::instance().watchService(m_serviceID, [this](const QString&) { ChangedIPv4(); });
    if (!m_watch) {
        QRV_Log(QRV_Log_Error, "Cannot watch the state of service %@", m_serviceID);
        return false;
    }
    ChangedIPv4();
    return true;
}

void QRV_Framework_Thread_HuaweiHTTP::ChangedIPv4() {
    m_router.clear();
    const QRV_PlatformNetwork::ServiceState state = QRV_PlatformNetwork::instance().serviceState(m_serviceID);
    if (state.ipv4) {
        const QVariant router = state.ipv4->value(QStringLiteral("Router"));
        if (QRV::isString(router) && !router.toString().isEmpty()) {
            if (ResourceURL(router.toString(), QString()).isValid()) {
                m_router = router.toString();
                QRV_Log(QRV_Log_Milestone, "Router: %@", m_router);
            } else {
                QRV_Log(QRV_Log_Error, "Ignoring router \"%@\" of service %@: not an IPv4 address", router,
                        m_serviceID);
            }
        }
    }
    // The clean-up may come before the first pass, and the set-up reads the router before the queue exists.
    if (m_routerWait) ProcessQueue();
}

void QRV_Framework_Thread_HuaweiHTTP::QRV_Framework_Thread_Cleanup() {
    _KillThreads();
    m_watch.reset();
    for (auto& [id, list] : m_packageQueue) {
        for (Queued& entry : list)
            if (!entry.package->hasReply()) QRV_Framework_Thread_SendReply(QVariant(), entry.package);
    }
    m_packageQueue.clear();
    // The caller of the request in flight is waiting for it: it gets nil now rather than a late answer.
    m_transfer.reset();
    if (m_currentPackage && !m_currentPackage->hasReply())
        QRV_Framework_Thread_SendReply(QVariant(), m_currentPackage);
    m_currentPackage.reset();
    m_requestTimeout.reset();
    m_routerWait.reset();
    delete m_context;
    m_context = nullptr;
    m_owner.reset();
    m_ownerCount = 0;
    Main()->removeValue(kThreadKey);
    const QString modemID = Main()->value(QStringLiteral("Modem ID")).toString();
    if (!modemID.isEmpty() && QRV_Framework_Root_Storage) QRV_Framework_Storage::Class_RemoveNode(modemID);
    if (const auto node =
            QRV::objectAs<QRV_Framework_Storage>(Main()->value(QStringLiteral("Modem Storage"))))
        node->removeObjectForKey(QStringLiteral("Modem Device"));
    QRV_Framework_DeviceThread_Base::QRV_Framework_Thread_Cleanup();
}

// --- Packages ----------------------------------------------------------------------------------------------

bool QRV_Framework_Thread_HuaweiHTTP::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    if (QRV_Framework_DeviceThread_Base::QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
    if (!package || package->isNotification()) return false;
    const QString name = package->commandName();
    if (name != kCommandRESTful && name != kCommandLock && name != kCommandUnlock) return false;
    const QRV_Framework_ThreadRef sender = package->sender();
    if (!sender) {
        // Only framework threads have a queue here. Answered here so that the log line is masked.
        QRV_Log(QRV_Log_Error, "Command wasn't processed: %@", loggedCommand(package->command()));
        QRV_Framework_Thread_SendReply(QVariant(), package);
        return true;
    }
    const QString id = sender->QRV_Framework_Thread_ID();
    QRV_AssertObject(!id.isEmpty(), QRV::wrap(sender));
    const qint64 now = nowMs();
    m_packageQueue[id].push_back(Queued{package, now});
    // The wait is counted from here; the line tells when a request stalls for want of a router.
    if (m_router.isEmpty() && name == kCommandRESTful)
        QRV_Log(QRV_Log_Trace, "No router yet: %@ waits for one at most %lld seconds",
                package->argument(kResource), kRouterWaitMs / 1000);
    ProcessQueue();
    return true;
}

// --- Scheduling
// -----------------------------------------------------------------------------------------------

void QRV_Framework_Thread_HuaweiHTTP::DropSender(const QString& senderID) {
    const auto it = m_packageQueue.find(senderID);
    if (it == m_packageQueue.end()) return;
    std::deque<Queued> list = std::move(it->second);
    m_packageQueue.erase(it);
    for (Queued& entry : list)
        if (!entry.package->hasReply()) QRV_Framework_Thread_SendReply(QVariant(), entry.package);
}

void QRV_Framework_Thread_HuaweiHTTP::ReleaseEndedOwner() {
    if (!m_owner) return;
    const QString id = m_owner->QRV_Framework_Thread_ID();
    if (QRV_Framework_Thread::QRV_Framework_Thread_FindID(id)) return;
    // A thread that ended while it held the lock would otherwise block every other sender.
    QRV_Log(QRV_Log_Error, "Releasing the modem lock of ended thread %@", m_owner);
    DropSender(id);
    m_owner.reset();
    m_ownerCount = 0;
}

void QRV_Framework_Thread_HuaweiHTTP::ExpireRouterWaits() {
    if (!m_router.isEmpty()) return;
    const qint64 now = nowMs();
    for (auto it = m_packageQueue.begin(); it != m_packageQueue.end();) {
        std::deque<Queued>& list = it->second;
        for (auto entry = list.begin(); entry != list.end();) {
            if (entry->package->commandName() == kCommandRESTful && now - entry->queuedMs >= kRouterWaitMs) {
                QRV_Log(QRV_Log_Error, "No router for %@ after %lld seconds: the request fails",
                        entry->package->argument(kResource), kRouterWaitMs / 1000);
                QRV_Framework_Thread_SendReply(QVariant(), entry->package);
                entry = list.erase(entry);
            } else {
                ++entry;
            }
        }
        it = list.empty() ? m_packageQueue.erase(it) : std::next(it);
    }
}

void QRV_Framework_Thread_HuaweiHTTP::ArmRouterWait() {
    if (!m_routerWait) return;
    qint64 oldest = -1;
    if (m_router.isEmpty()) {
        for (const auto& [id, list] : m_packageQueue)
            for (const Queued& entry : list)
                if (entry.package->commandName() == kCommandRESTful &&
                    (oldest < 0 || entry.queuedMs < oldest))
                    oldest = entry.queuedMs;
    }
    if (oldest < 0) {
        m_routerWait->stop();
    } else if (!m_routerWait->isActive() || m_routerWait->deadline() != oldest + kRouterWaitMs) {
        m_routerWait->startAt(oldest + kRouterWaitMs);
    }
}

void QRV_Framework_Thread_HuaweiHTTP::ProcessQueue() {
    ExpireRouterWaits();
    bool served;
    do {
        served = false;
        ReleaseEndedOwner();
        if (!m_owner && !m_currentPackage) {
            QRV_Assert(m_ownerCount == 0);
            // The draw is among senders whose next package can be served now: one whose request waits
            // for a router must not keep the others' locks waiting with it.
            std::vector<QRV_Framework_ThreadRef> ready;
            QStringList ended;
            for (const auto& [id, list] : m_packageQueue) {
                QRV_Framework_ThreadRef thread = QRV_Framework_Thread::QRV_Framework_Thread_FindID(id);
                if (!thread)
                    ended.append(id);
                else if (!list.empty() &&
                         (!m_router.isEmpty() || list.front().package->commandName() != kCommandRESTful))
                    ready.push_back(std::move(thread));
            }
            // An ended sender: nobody waits for its packages any more.
            for (const QString& id : ended)
                DropSender(id);
            if (!ready.empty()) {
                std::uniform_int_distribution<std::size_t> pick(0, ready.size() - 1);
                m_owner = std::move(ready[pick(m_random)]);
            }
        }
        if (m_owner) served = ServeOwnerPackage();
        if (m_ownerCount == 0) m_owner.reset();
    } while (served);
    ArmRouterWait();
}

bool QRV_Framework_Thread_HuaweiHTTP::ServeOwnerPackage() {
    const auto it = m_packageQueue.find(m_owner->QRV_Framework_Thread_ID());
    if (it == m_packageQueue.end() || it->second.empty()) return false;
    std::deque<Queued>& list = it->second;
    const QRV_Framework_CommandPackageRef package = list.front().package;
    const QString name = package->commandName();
    bool served = true;
    if (name == kCommandLock) {
        ++m_ownerCount;
        QRV_Framework_Thread_SendReply(QVariantMap(), package);
        list.pop_front();
    } else if (name == kCommandUnlock) {
        QRV_AssertObject(m_ownerCount > 0, QRV::wrap(m_owner));
        --m_ownerCount;
        QRV_Framework_Thread_SendReply(QVariantMap(), package);
        list.pop_front();
    } else if (name == kCommandRESTful) {
        if (m_currentPackage || m_router.isEmpty()) {
            served = false;
        } else {
            const QVariantMap command = package->command();
            QRV_Framework_XML_ElementRef content;
            if (command.contains(kContent)) {
                content = QRV::objectAs<QRV_Framework_XML_Element>(command.value(kContent));
                QRV_AssertObject(content, loggedCommand(command));
            }
            const QVariant resource = command.value(kResource);
            QRV_AssertObject(!resource.isValid() || QRV::isString(resource), loggedCommand(command));
            m_currentPackage = package;
            list.pop_front();
            RESTful_Send(content, resource.toString());
        }
    } else {
        QRV_AssertObject(false, loggedCommand(package->command()));
    }
    if (list.empty()) m_packageQueue.erase(it);
    return served;
}

// --- HTTP
// ----------------------------------------------------------------------------------------------------

void QRV_Framework_Thread_HuaweiHTTP::RESTful_Send(const QRV_Framework_XML_ElementRef& content,
                                                   const QString& resource) {
    QRV_Assert(!m_transfer && !m_router.isEmpty() && m_currentPackage);
    m_currentResource = resource;
    const QUrl url = ResourceURL(m_router, resource);
    std::optional<QByteArray> body;
    if (content) body = QRV_Framework_XML_Serialize(content);
    if (!url.isValid() || (content && !body)) {
        QRV_Log(QRV_Log_Error, "Request for \"%@\" not sent: %s", resource,
                url.isValid() ? "the content cannot be written as XML" : "not a resource of the router");
        // Delivered from the loop, like every other answer, never within the sender's own pass.
        QMetaObject::invokeMethod(
            m_context, [this] { AnswerInFlight(QVariant()); }, Qt::QueuedConnection);
        return;
    }
    QRV_HTTPRequest request;
    request.url = url;
    request.headers = {
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/xml; charset=utf-8")},
        {QByteArrayLiteral("Accept-Charset"), QByteArrayLiteral("utf-8")}};
    request.body = body;
    request.maxBodyBytes = kMaxAnswerBytes;
    request.maxHeaderBytes = kMaxHeaderBytes;
    // An answer elsewhere is no answer of the modem: a redirect is not followed. The time limit is the
    // thread's own, on QRV_Clock.
    request.followRedirects = false;
    QRV_Log(QRV_Log_Trace, "Request: %@ %@ %@", body ? QStringLiteral("POST") : QStringLiteral("GET"),
            url.toString(), body ? QString::fromUtf8(QRV_Framework_Log_MaskXML(*body)) : QString());
    // The limit runs from before the request can go out: the transfer sends on a thread of its own, so
    // the device may have the request before the next line here has run.
    m_requestTimeout->startIn(kRequestTimeoutMs);
    m_transfer = std::make_unique<QRV_HTTPTransfer>(
        std::move(request), m_context,
        [this](const QRV_HTTPResponse& response) { RESTful_Finished(response); });
}

void QRV_Framework_Thread_HuaweiHTTP::RESTful_TimedOut() {
    if (!m_transfer) return;
    QRV_Log(QRV_Log_Error, "Request %@: no answer within %lld seconds", m_currentResource,
            kRequestTimeoutMs / 1000);
    // Cancelling closes the connection at once; nothing of it is delivered any more.
    m_transfer.reset();
    AnswerInFlight(QVariant());
}

void QRV_Framework_Thread_HuaweiHTTP::RESTful_Finished(const QRV_HTTPResponse& response) {
    if (!m_transfer) return;
    m_requestTimeout->stop();
    m_transfer.reset();
    if (response.status) {
        QVariantMap headers;
        for (const auto& [name, value] : response.headers)
            headers.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        QRV_Log(QRV_Log_Trace, "%@ -> %d %@", m_currentResource, response.status, headers);
    }
    // An HTTP status with a body is an answer: the device's document decides. No complete answer (refused,
    // reset, cut at a bound), or an error status without a body, is a failed request: what arrived of a
    // cut answer may well parse, but it is not what the device said.
    if (!response.answered()) {
        QRV_Log(QRV_Log_Error, "Request %@: %@", m_currentResource, response.error);
        AnswerInFlight(QVariant());
        return;
    }
    if (response.status >= 400 && response.body.isEmpty()) {
        QRV_Log(QRV_Log_Error, "Request %@: HTTP status %d", m_currentResource, response.status);
        AnswerInFlight(QVariant());
        return;
    }
    QVariant answer;
    if (!response.body.isEmpty()) {
        // Devices answer with broken markup now and then (an unclosed root, a stray Latin-1 byte): what
        // can be recovered is the answer.
        QRV_Framework_XML_ElementRef root = QRV_Framework_XML_Document_LoadRecovering(response.body);
        if (!root)
            QRV_Log(QRV_Log_Error, "Request %@: the answer is no XML document", m_currentResource);
        else
            answer = QRV::wrap(root);
    }
    AnswerInFlight(answer);
}

void QRV_Framework_Thread_HuaweiHTTP::AnswerInFlight(const QVariant& answer) {
    const QRV_Framework_CommandPackageRef package = std::move(m_currentPackage);
    m_currentPackage.reset();
    m_currentResource.clear();
    if (package && !package->hasReply()) QRV_Framework_Thread_SendReply(answer, package);
    ProcessQueue();
}
