// A library that announces itself as a Qt platform plugin ("ambrelprobe") and leaves a marker beside
// itself the moment it is loaded, before Qt asks it for anything: "loaded-uid-<real>-<effective>". A test
// plants its folder with -platformpluginpath; a marker from a root process means a user chose code
// that root ran.
#include <QtCore/QObject>
#include <QtCore/QtPlugin>

#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void leaveMarker() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&leaveMarker), &info) || !info.dli_fname) return;
    std::string folder = info.dli_fname;
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    char name[64];
    std::snprintf(name, sizeof name, "/loaded-uid-%u-%u", unsigned(getuid()), unsigned(geteuid()));
    const int fd = open((folder + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

} // namespace

class ProbePlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "probe.json")
};

#include "ProbePlatformPlugin.moc"
