/*
 * Brings up the client side in a fixed order: the application object, the thread registry, the
 * launched service, then the client thread that talks to it. The caller owns the returned
 * application.
 */
#include "support/RealPrivilegedService.h"

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Thread.h"
#include "Privileged/QRV_Framework_Privileged_Launch.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"

#include <cstdlib>
#include <cstring>

std::unique_ptr<QCoreApplication> StartRealPrivilegedService(const std::vector<const char*>& arguments) {
    // The application keeps the count and the vector for its whole life, as main() would.
    static int argc = 0;
    static std::vector<char*> argv;
    for (const char* argument : arguments)
        argv.push_back(strdup(argument));
    // Counted before the terminating null is added: one argument gives argc 1 and a vector of two.
    argc = int(argv.size());
    argv.push_back(nullptr);
    auto application = std::make_unique<QCoreApplication>(argc, argv.data());
    QRV_Framework_Thread::QRV_Framework_Init();
    LaunchPrivileged(argc, argv.data(), 1);
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Thread_Privileged");
    if (!QRV_Framework_Thread_Privileged::QRV_Framework_Init(cls)) std::_Exit(20);
    return application;
}
