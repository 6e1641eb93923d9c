// The application's side of the privileged service: the framework thread "Privileged", the only user of
// the socket after the handshake, and QRV_Framework_Privileged_Execute, through which every other thread
// sends a request.
//
// The thread sends each request as one frame and reads frames until the reply: every "Logging" record
// that arrives first is written to the log under the thread name "Privileged Process", with the
// service's file, line, function, time and level, in the order sent. Requests are served one at a time,
// in the order their packages arrive. End of file or an error on the socket ends the application with
// status 1 (the service has gone).
#pragma once

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Thread.h"

#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

extern const char* const QRV_Framework_Thread_Name_Privileged;   // "Privileged"

class QRV_Framework_Thread_Privileged : public QRV_Framework_Thread {
public:
    // The class-table set-up: makes and launches the one instance (NO when its set-up fails, for one
    // because _QRV_FRAMEWORK_PRIVILEGED_HANDLE holds no descriptor).
    static bool QRV_Framework_Init(const QRV_Framework_Class& cls);
    // The one instance, or nullptr before its set-up.
    static std::shared_ptr<QRV_Framework_Thread_Privileged> instance();

    bool QRV_Framework_Thread_Setup() override;
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;

    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};

// Sends a request (a dictionary with "Command") to the privileged service and waits for its reply: the
// reply dictionary, or absent when the service answered nil. From any thread except "Privileged" itself
// (a programming error, as is calling it before the thread exists). A request too large for a frame is
// not sent: its reply is {"Failed": YES}.
QVariant QRV_Framework_Privileged_Execute(const QVariantMap& request);

// Registers the class "QRV_Framework_Thread_Privileged" of the class table (start-up calls it from
// QRV_Framework_RegisterClasses).
void QRV_Framework_Privileged_RegisterClasses();
