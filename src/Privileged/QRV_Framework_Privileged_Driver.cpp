#include "Privileged/QRV_Framework_Privileged_Driver.h"

#include "Core/QRV_Framework_Log.h"
#include "System/QRV_Framework_KernelModules.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDir>

#include <cerrno>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kLoad = QStringLiteral("Load Driver");
const QString kUnload = QStringLiteral("Unload Driver");

// Runs the program with its arguments and waits; YES when it exited with status 0.
bool run(const QByteArrayList& arguments) {
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments) argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        char* const environment[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"), nullptr};
        execve(argv[0], argv.data(), environment);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool simulate(const QString& name, bool load) {
    const QString path = QRV_Framework_KernelModules::LoadedPath(name);
    return load ? QDir().mkpath(path) : (!QDir(path).exists() || QDir(path).removeRecursively());
}

QVariant process(const QVariantMap& request) {
    const QString command = request.value(QStringLiteral("Command")).toString();
    const bool load = command == kLoad;
    if (!load && command != kUnload) return QVariant();
    const QVariant kext = request.value(QStringLiteral("Kext"));
    const QString name = QRV::isString(kext) ? kext.toString() : QString();
    // The name becomes an argument of a root program and a path: anything but a module name is refused
    // here and the service goes on serving.
    if (!QRV_Framework_KernelModules::IsValidName(name)) {
        QRV_Log(QRV_Log_Error, "Invalid filename \"%@\"", QRV::description(kext));
        return QVariantMap();
    }
    bool ok = false;
    if (QRV_PlatformIsSim()) {
        QRV_Log(QRV_Log_Trace, "Running \"modprobe%s %@\" (simulated)", load ? "" : " -r", name);
        ok = simulate(name, load);
    } else {
        QByteArrayList arguments{QByteArrayLiteral("/sbin/modprobe")};
        if (!load) arguments << QByteArrayLiteral("-r");
        arguments << QByteArrayLiteral("--") << name.toLatin1();
        QRV_Log(QRV_Log_Trace, "Running \"%@\"", QString::fromLatin1(arguments.join(' ')));
        ok = run(arguments);
    }
    if (ok) QRV_Log(QRV_Log_Milestone, "%soaded driver \"%@\"", load ? "L" : "Unl", name);
    return QVariantMap();
}

} // namespace

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_Driver() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_Driver");
    c.commands = {kLoad, kUnload};
    c.init = [] { return true; };
    c.process = process;
    return c;
}
