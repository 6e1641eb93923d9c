/*
 * Opens a shared library at run time and fills the caller's table of function pointers, all of
 * them or none.
 */
#include "Platform/Foundation/QRV_LateLibrary.h"

#include <dlfcn.h>

QString QRV_LateLibrary_Open(const char* soname, std::initializer_list<QRV_LateSymbol> symbols) {
    for (const QRV_LateSymbol& symbol : symbols)
        *symbol.slot = nullptr;
    // Never closed: the tables of the callers live as long as the process.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror() may answer null, hence the fallback text.
        const char* why = ::dlerror();
        return QStringLiteral("%1 cannot be loaded: %2")
            .arg(QString::fromLatin1(soname), QString::fromLocal8Bit(why ? why : "unknown failure"));
    }
    for (const QRV_LateSymbol& symbol : symbols) {
        ::dlerror();
        void* address = ::dlsym(handle, symbol.name);
        if (!address) {
            // Slots filled before the missing function are emptied again, so no caller sees a
            // half-filled table.
            for (const QRV_LateSymbol& filled : symbols)
                *filled.slot = nullptr;
            return QStringLiteral("%1 has no %2")
                .arg(QString::fromLatin1(soname), QString::fromLatin1(symbol.name));
        }
        *symbol.slot = address;
    }
    return QString();
}
