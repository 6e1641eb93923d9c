#include "WebEngine/QRV_WebEngineLoader.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"
#include "Platform/Foundation/QRV_AddressSanitizer.h"
#include "Platform/Foundation/QRV_Bundle.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <dlfcn.h>
#include <unistd.h>

#if QRV_ADDRESS_SANITIZER
// The engine's library (not built with the sanitizers) frees some of its objects through a base of another
// size and with another allocator than the one it made them with; in a sanitized build only that would end
// the program. Every other check stays on. Read when the program starts, so it lives here and not in the
// module loaded later.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0:alloc_dealloc_mismatch=0";
}
#endif

namespace {

using CreatePageView = QRV_Framework_PageView* (*)(QWidget* parent);

bool g_runsAsRoot = false;
QString g_modulePath;

// The engine's libraries are many and large: loading them is most of what a start would spend before its
// first paint, and most starts never show a server page. Loaded once; a module that cannot be loaded leaves
// server pages on the rich text.
CreatePageView engineModule() {
    static const CreatePageView create = []() -> CreatePageView {
        const QByteArray path = QFile::encodeName(g_modulePath);
        void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            QRV_Log(QRV_Log_Error, "The browser engine could not be loaded: %s", dlerror());
            return nullptr;
        }
        auto* entry = reinterpret_cast<CreatePageView>(dlsym(handle, "QRV_WebEngine_CreatePageView"));
        if (!entry) {
            QRV_Log(QRV_Log_Error, "The browser engine \"%@\" has no page views", g_modulePath);
            return nullptr;
        }
        QRV_Log(QRV_Log_Trace, "Browser engine loaded from \"%@\"", g_modulePath);
        return entry;
    }();
    return create;
}

} // namespace

void QRV_WebEngine_Install(const QString& modulePath) {
    // Must be set before the application object exists when the engine is to be used.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        g_runsAsRoot = true;
    }
    g_modulePath = modulePath.isEmpty()
                       ? QRV_Bundle::contentsPath() + QStringLiteral("/PlugIns/QRV_WebEngine.so")
                       : modulePath;
    QRV_Framework_SetPageViewFactory([](QWidget* parent) -> QRV_Framework_PageView* {
        const CreatePageView create = engineModule();
        if (!create) return nullptr;
        static bool logged = false;
        if (g_runsAsRoot && !logged) {
            logged = true;
            QRV_Log(QRV_Log_Milestone,
                    "The browser engine runs without its sandbox: the program runs as root");
        }
        return create(parent);
    });
}
