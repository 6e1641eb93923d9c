/*
 * Load() does its work under a lock and keeps the outcome in the handle and two flags, so later
 * calls repeat only an open that failed.
 */
#include "NDIS/QRV_Framework_NDIS_LibraryLoader.h"

#include "Debugging/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Bundle.h"

#include <QtCore/QFile>

#include <dlfcn.h>

QRV_Framework_NDIS_LibraryLoader::QRV_Framework_NDIS_LibraryLoader(QString bundleRelativePath,
                                                                   std::vector<Symbol> symbols)
    : m_path(std::move(bundleRelativePath)), m_symbols(std::move(symbols)) {}

bool QRV_Framework_NDIS_LibraryLoader::Load() {
    std::lock_guard lock(m_lock);
    if (m_resolved) return true;
    if (m_givenUp) return false;
    if (!m_handle) {
        const QString path = QRV_Bundle::mainBundlePath() + QLatin1Char('/') + m_path;
        // RTLD_NOW makes functions the library cannot resolve fail here and not at a later call;
        // RTLD_LOCAL keeps its symbols out of the lookups of other libraries.
        m_handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            const char* error = ::dlerror();
            QRV_Log(QRV_Log_Error, "%@: %s", path, error ? error : "");
            return false;
        }
    }
    for (const Symbol& symbol : m_symbols) {
        ::dlerror();
        void* address = ::dlsym(m_handle, symbol.name);
        if (!address) {
            const char* error = ::dlerror();
            QRV_Log(QRV_Log_Error, "%s: %s", symbol.name, error ? error : "not found");
            m_givenUp = true;
            return false;
        }
        *symbol.slot = address;
    }
    // Set only after the last symbol. A missing symbol leaves earlier slots filled, so the table
    // counts only when Load() answers true.
    m_resolved = true;
    return true;
}
