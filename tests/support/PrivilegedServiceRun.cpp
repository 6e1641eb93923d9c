/*
 * Runs the body in a child process that has launched the privileged service, and brings its result
 * back as an XML property list on standard output. The parent parses that list only after an exit
 * with code 0; otherwise out stays empty and process tells what happened.
 */
#include "support/PrivilegedServiceRun.h"

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Privileged/QRV_Framework_Privileged_Launch.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"
#include "support/TestPaths.h"

#include <QtCore/QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

PrivilegedServiceRun PrivilegedServiceRun::run(const std::function<QVariantMap()>& body, int timeoutMs) {
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    // Set before the child starts, so that it and whatever it launches inherit the value.
    setenv("QRV_BUNDLE_PATH", TestPaths::bundleDir().toLocal8Bit().constData(), 1);
    PrivilegedServiceRun result;
    result.process = ForkedRun::run(
        [&] {
            // Static because QCoreApplication keeps using argv after its constructor returns.
            static char arg0[] = "Ambrel";
            static char* argv[] = {arg0, nullptr};
            int argc = 1;
            QCoreApplication application(argc, argv);
            QRV_Framework_Thread::QRV_Framework_Init();
            LaunchPrivileged(1, argv, 1);
            QRV_Framework_Class cls;
            cls.name = QStringLiteral("QRV_Framework_Thread_Privileged");
            if (!QRV_Framework_Thread_Privileged::QRV_Framework_Init(cls)) std::_Exit(20);
            const QByteArray xml = QRV_PropertyList::toData(body(), QRV_PropertyList::Format::XML);
            std::fwrite(xml.constData(), 1, size_t(xml.size()), stdout);
            // _Exit flushes no stdio buffers, so without this the list could be lost.
            std::fflush(stdout);
            // -1 before a start would name every process this one may signal.
            if (const pid_t service = QRV_Framework_Privileged_ServicePid(); service > 0)
                kill(service, SIGKILL);
            std::_Exit(0);
        },
        timeoutMs);
    const QByteArray& output = result.process.standardOutput;
    // Anything printed after the list is cut off: with the tag found at 200, left(208) keeps its 8
    // characters and ends there.
    const qsizetype end = output.lastIndexOf("</plist>");
    if (result.process.exited && result.process.exitCode == 0 && end >= 0)
        result.out = QRV_PropertyList::fromData(output.left(end + 8)).toMap();
    return result;
}
