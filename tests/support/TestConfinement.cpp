// Before any other code of the program runs (from the program's pre-initialisation array, which the
// dynamic loader runs ahead of the initialisers of every shared library and every static object), the run
// gets a fresh folder of its own, made with mkdtemp in $TMPDIR (when that is an absolute, writable folder
// other than "/") or else in /tmp, with HOME, XDG_CONFIG_HOME, QRV_PLATFORM_ROOT and TMPDIR pointing inside
// it. What the environment said before is never used: not a QRV_PLATFORM_ROOT of "/" or "", and not the
// folders tests/run-test (or anyone) made either; an inherited TMPDIR only says where the fresh folder is
// made. QRV_TEST_FOLDER names the folder, and QRV_SystemPath (src/Platform/Foundation/QRV_SystemPaths.cpp)
// aborts the program when, with it set, a system path would resolve outside it (the root unset, empty, "/" or
// elsewhere): a case that changes the environment itself still cannot reach the real /tmp. QRV_PLATFORM is
// always "sim" (a case that tests a real backend sets it itself), QT_QPA_PLATFORM is "offscreen" unless set,
// links are recorded instead of opened (QRV_SIM_OPENED_URLS, a file below the platform root: no test opens
// the user's browser), and both D-Bus buses point at a socket that does not exist (a case that needs a bus
// starts its own). The
// folder is removed when the program ends, by the process that made it only.
#include "support/TestConfinement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace QRV_TestConfinement {

bool Folders::make(const std::string& parent, const char* name) {
    std::string pattern = parent + "/" + name + ".XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    char resolved[PATH_MAX];
    root = realpath(pattern.c_str(), resolved) ? std::string(resolved) : pattern;
    for (const char* sub : {"/home", "/config", "/root", "/root/tmp", "/tmp"}) {
        if (mkdir((root + sub).c_str(), 0700) != 0) return false;
    }
    return true;
}

void Folders::enter() const {
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("QRV_PLATFORM_ROOT", (root + "/root").c_str(), 1);
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
}

void Folders::remove() {
    std::error_code error;
    if (!root.empty()) std::filesystem::remove_all(root, error);
    root.clear();
}

namespace {

// Made ahead of every static object and never destroyed: it is read at exit, after the static objects
// are gone.
Folders* runFolders = nullptr;
pid_t runOwner = 0;

void removeRunFolders() {
    // Only the process that made them: a child forked from it (a case's, which ends with exit) leaves
    // them to it.
    if (getpid() == runOwner) runFolders->remove();
}

// Where the run's folder is made: an inherited TMPDIR only when it is an absolute, writable folder that
// is not the root of the file system, else /tmp.
std::string parentFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && tmpdir[0] == '/') {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::path(tmpdir).lexically_normal();
        if (path != "/" && std::filesystem::is_directory(path, error) && access(tmpdir, W_OK | X_OK) == 0)
            return path.string();
    }
    return "/tmp";
}

// Names the process that made the run's folder: the program started again by confineRun adopts the
// folder only when it is that same process (exec keeps the process ID). A program a case starts inherits
// the variable under another ID and is confined afresh.
constexpr const char* kOwnerVariable = "QRV_TEST_FOLDER_OWNER";

bool adoptsOwnFolder() {
    const char* owner = std::getenv(kOwnerVariable);
    const char* folder = std::getenv("QRV_TEST_FOLDER");
    if (!owner || !folder || *folder != '/' || std::to_string(getpid()) != owner) return false;
    runFolders->root = folder;
    return true;
}

void confineRun(int, char** argv, char** envp) {
    // The C library has not taken the process's environment yet: without it, getenv finds nothing and
    // setenv starts an empty one.
    environ = envp;
    runOwner = getpid();
    runFolders = new Folders;
    if (adoptsOwnFolder()) {
        std::atexit(removeRunFolders);
        return;
    }
    // Short names: a socket's path must fit in 108 bytes, and a case's folders lie two levels below
    // (tests/run-test's folder, "qrv.XXXXXX", "c.XXXXXX", then the case's own temporary folders).
    if (!runFolders->make(parentFolder(), "qrv")) {
        std::fprintf(stderr, "test confinement: no folder of its own for the run (%s); nothing runs\n",
                     std::strerror(errno));
        runFolders->remove();
        _exit(2);
    }
    runFolders->enter();
    setenv("QRV_TEST_FOLDER", runFolders->root.c_str(), 1);
    setenv("QRV_PLATFORM", "sim", 1);
    setenv("QRV_SIM_OPENED_URLS", (runFolders->root + "/root/etc/qrv-sim/Opened URLs.txt").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string noBus = "unix:path=" + runFolders->root + "/no-bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", noBus.c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", noBus.c_str(), 1);
    setenv(kOwnerVariable, std::to_string(getpid()).c_str(), 1);
    // The C library's own initialisation, which runs after this, sets the environment back to what the
    // process was started with. The program starts again with the confined one, so that every shared
    // library sees it as it loads and the program's own code after it.
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "test confinement: the program could not start again confined (%s); nothing runs\n",
                 std::strerror(errno));
    runFolders->remove();
    _exit(2);
}

// Run from the program's pre-initialisation array: a constructor, even one with a priority, would run
// after the framework's shared libraries were initialised, and those read the environment as they load
// (the system paths keep QRV_TEST_FOLDER, the platform layer QRV_PLATFORM).
__attribute__((section(".preinit_array"), used)) void (*confineRunFirst)(int, char**, char**) = confineRun;

} // namespace

const Folders& run() {
    return *runFolders;
}

} // namespace QRV_TestConfinement
