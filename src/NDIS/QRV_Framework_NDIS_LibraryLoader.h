// Loads a vendor library of the bundle with dlopen and resolves its symbols into a function table.
#pragma once

#include <QtCore/QString>

#include <mutex>
#include <vector>

class QRV_Framework_NDIS_LibraryLoader {
public:
    // path: relative to the bundle; symbols: in resolution order, each with the table slot it fills.
    struct Symbol {
        const char* name;
        void** slot;
    };
    QRV_Framework_NDIS_LibraryLoader(QString bundleRelativePath, std::vector<Symbol> symbols);

    // Opens and resolves on the first successful call. A failed open is logged and tried again at the next
    // call; a missing symbol is logged and leaves the library without table for the rest of the process.
    bool Load();

private:
    std::mutex m_lock;
    QString m_path;
    std::vector<Symbol> m_symbols;
    void* m_handle = nullptr;
    bool m_resolved = false;
    bool m_givenUp = false;
};
