#include "Privileged/QRV_Framework_Thread_Privileged.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetworkLinux.h"
#include "Privileged/QRV_Framework_Privileged_Frame.h"
#include "Privileged/QRV_Framework_Privileged_Launch.h"
#include "Privileged/QRV_Framework_Privileged_Log.h"

#include <mutex>

const char* const QRV_Framework_Thread_Name_Privileged = "Privileged";

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<QRV_Framework_Thread_Privileged> g_instance;

} // namespace

bool QRV_Framework_Thread_Privileged::QRV_Framework_Init(const QRV_Framework_Class& cls) {
    if (cls.name != QLatin1String("QRV_Framework_Thread_Privileged")) return true;
    auto thread = std::make_shared<QRV_Framework_Thread_Privileged>();
    if (!thread->QRV_Framework_Thread_Launch()) return false;
    // The service starts once the window is drawn or a request comes, whichever is first: the thread's
    // first work is to wait for that and then for the service's "Running", so every request goes to a
    // running service while the application does not wait.
    thread->QRV_Framework_Thread_Invoke([] {
        QRV_Framework_Privileged_StartServiceWhenAsked(3000);
        QRV_Framework_Privileged_WaitRunning();
    });
    // pppd runs as root: the linux PPP connections start and stop it through this thread.
    QRV_PlatformNetworkLinux::setPrivilegedRequester(
        [](const QVariantMap& request) { return QRV_Framework_Privileged_Execute(request); });
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_instance = thread;
    return true;
}

std::shared_ptr<QRV_Framework_Thread_Privileged> QRV_Framework_Thread_Privileged::instance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    return g_instance;
}

bool QRV_Framework_Thread_Privileged::QRV_Framework_Thread_Setup() {
    QRV_Log(QRV_Log_Calls, "Setting up the privileged client thread");
    m_fd = _QRV_Framework_Privileged_GetFd();
    if (m_fd < 0) {
        QRV_Log(QRV_Log_Error, "No privileged service socket");
        return false;
    }
    QRV_Framework_Thread_SetName(QString::fromLatin1(QRV_Framework_Thread_Name_Privileged));
    return QRV_Framework_Thread::QRV_Framework_Thread_Setup();
}

bool QRV_Framework_Thread_Privileged::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    if (QRV_Framework_Thread::QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
    if (package->isNotification()) return false;
    const QVariantMap request = package->command();
    if (request.isEmpty()) return false;

    // The masked copy is made only for a log that keeps it.
    if (QRV_Framework_Log_Wanted(QRV_Log_Trace))
        QRV_Log(QRV_Log_Trace, "%@", QRV_Framework_Privileged_LogValue(request));
    if (!_QRV_Framework_Privileged_Send(m_fd, request)) {
        // Refused before a byte was written: the request fails, the service and the socket are unharmed.
        QRV_Framework_Thread_SendReply(QVariantMap{{QStringLiteral("Failed"), QRV::boolean(true)}}, package);
        return true;
    }
    for (;;) {
        const QVariant frame = _QRV_Framework_Privileged_Receive(m_fd);
        if (QRV_Framework_Privileged_IsLogFrame(frame)) {
            QRV_Framework_Privileged_LogRecord(frame.toMap().value(QStringLiteral("Logging")).toMap());
            continue;
        }
        QRV_AssertObject(!frame.isValid() || QRV::isDictionary(frame), frame);
        QRV_Framework_Thread_SendReply(frame, package);
        return true;
    }
}

QVariant QRV_Framework_Privileged_Execute(const QVariantMap& request) {
    const QRV_Framework_ThreadRef thread =
        QRV_Framework_Thread_Find(QString::fromLatin1(QRV_Framework_Thread_Name_Privileged));
    QRV_AssertObject(thread != nullptr, QRV_Framework_Privileged_LogValue(request));
    QRV_Framework_Privileged_StartService();
    return thread->QRV_Framework_Thread_RunCommand(request);
}

void QRV_Framework_Privileged_RegisterClasses() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Thread_Privileged");
    cls.init = &QRV_Framework_Thread_Privileged::QRV_Framework_Init;
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}
