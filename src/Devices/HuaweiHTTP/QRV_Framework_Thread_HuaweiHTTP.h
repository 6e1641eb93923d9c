// The modem thread of a modem with a built-in web interface: the modem shows up as an Ethernet interface
// with a small router behind it and is driven by XML documents sent over HTTP to that router. The thread
// has the privileged service configure an Ethernet service for the interface ("Config Ethernet"), learns
// the router's address from the service's IPv4 state (and every change of it), and serves these packages
// of the modem's module threads, one HTTP request at a time:
//   "RESTful Command"  {"RESTful Resource": "api/pin/status", "RESTful Content": an XML element (the
//                      request's root) for a POST, absent for a GET}; answered with the root element of
//                      the parsed answer, whatever its name, or nil
//   "Lock" / "Unlock"  exclusive use of the modem for several requests in a row (nesting counted)
//
// Scheduling is the AT modem thread's: one queue per sending thread; without locks a waiting sender drawn
// at random gets one package served; a lock owner is served alone until its last "Unlock". While no
// router is known, a sender whose next package is a request is left out of the draw, so the others' locks
// are still granted.
//
// Every request ends within kRequestTimeoutMs, counted from its start however its answer trickles in, and
// an answer is given up at the byte past kMaxAnswerBytes of body or kMaxHeaderBytes of headers, whatever
// its framing: the exchange runs in the bounded HTTP client of the platform layer on a thread of its own,
// so a router that never ends its answer costs a failed request, memory within the bounds and a closed
// connection, and the thread keeps serving its queue meanwhile. A request that arrives while no router is
// known waits for one at most kRouterWaitMs and is then answered nil. Both are counted on QRV_Clock, so
// tests drive them with QRV_ManualClock. Request and answer bodies reach the log with PINs, PUKs and
// passwords masked.
#pragma once

#include "AT/QRV_Framework_DeviceThread_Base.h"
#include "Core/QRV_Framework_CommandPackage.h"
#include "Platform/Network/QRV_PlatformNetwork.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <deque>
#include <map>
#include <memory>
#include <random>

class QObject;
class QRV_ClockTimer;
class QRV_HTTPTransfer;
struct QRV_HTTPResponse;

class QRV_Framework_Thread_HuaweiHTTP : public QRV_Framework_DeviceThread_Base {
public:
    // A router that accepts the connection and never answers would otherwise hold the caller for ever.
    // The web interfaces answer within a second or two.
    static constexpr qint64 kRequestTimeoutMs = 30000;
    // DHCP on the modem's interface normally gives a router within seconds of the service's set-up.
    static constexpr qint64 kRouterWaitMs = 60000;
    // An answer larger than this is no answer of the web interface (its largest, the profile list, is a
    // few kilobytes).
    static constexpr qsizetype kMaxAnswerBytes = 1 << 20;
    // The header lines of an answer together; the routers send a few hundred bytes.
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

    // QRV_Framework_Thread_Modem_Init: the record names the interface ("HuaweiHTTP BSDName"), the log name
    // ("Key") and the modem node ("Modem ID", "Modem Storage").
    explicit QRV_Framework_Thread_HuaweiHTTP(DeviceRecordRef record);
    ~QRV_Framework_Thread_HuaweiHTTP() override;

    // The record gets "HuaweiHTTP Thread"; then the Ethernet service and the watch of its router. NO when
    // either fails (the modem is not launched).
    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;

    // The URL of a resource below the router ("http://%@/%@"); invalid for a router text that is no host
    // (with an optional port) or a resource that would leave the router's path.
    static QUrl ResourceURL(const QString& router, const QString& resource);

    QString description() const override;

private:
    struct Queued {
        QRV_Framework_CommandPackageRef package;
        qint64 queuedMs = 0; // monotonic milliseconds of QRV_Clock
    };

    bool FindServiceID();
    bool StartIPMonitoring();
    void ChangedIPv4();

    void ProcessQueue();
    bool ServeOwnerPackage();
    void ReleaseEndedOwner();
    void DropSender(const QString& senderID);
    void ExpireRouterWaits();
    void ArmRouterWait();

    void RESTful_Send(const QRV_Framework_XML_ElementRef& content, const QString& resource);
    void RESTful_Finished(const QRV_HTTPResponse& response);
    void RESTful_TimedOut();
    void AnswerInFlight(const QVariant& answer);

    QString m_serviceID;
    QString m_router; // empty while none is known
    std::unique_ptr<QRV_PlatformNetwork::Watch> m_watch;

    // Lives on this thread: the exchanges' ends are delivered through it.
    QObject* m_context = nullptr;
    std::unique_ptr<QRV_HTTPTransfer> m_transfer;
    QRV_Framework_CommandPackageRef m_currentPackage;
    QString m_currentResource;
    std::unique_ptr<QRV_ClockTimer> m_requestTimeout;
    std::unique_ptr<QRV_ClockTimer> m_routerWait;

    std::map<QString, std::deque<Queued>> m_packageQueue; // sender registry ID -> its packages
    QRV_Framework_ThreadRef m_owner;
    unsigned m_ownerCount = 0;
    std::mt19937 m_random;
};
