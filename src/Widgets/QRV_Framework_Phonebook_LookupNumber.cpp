/*
 * Keeps one process-wide lookup function behind a mutex and forwards number lookups to it. Both
 * live in function-local statics, created on first use, so registration does not depend on the
 * initialization order of other files.
 */
#include "Widgets/QRV_Framework_Phonebook_LookupNumber.h"

#include <mutex>

namespace {

std::mutex& lookupMutex() {
    static std::mutex m;
    return m;
}

QRV_Framework_Phonebook_LookupFunction& installedLookup() {
    static QRV_Framework_Phonebook_LookupFunction lookup;
    return lookup;
}

} // namespace

void QRV_Framework_Phonebook_SetLookupFunction(QRV_Framework_Phonebook_LookupFunction lookup) {
    std::lock_guard<std::mutex> guard(lookupMutex());
    installedLookup() = std::move(lookup);
}

QVariant QRV_Framework_Phonebook_LookupNumber(const QString& number, const QRV_Framework_StorageRef& modem) {
    QRV_Framework_Phonebook_LookupFunction lookup;
    {
        std::lock_guard<std::mutex> guard(lookupMutex());
        // Calling a copy after unlocking lets the lookup call back into these functions without
        // deadlock.
        lookup = installedLookup();
    }
    if (!lookup) return QVariant();
    const QVariant entry = lookup(number, modem);
    // Only a dictionary is an entry; anything else counts as not found.
    return QRV::isDictionary(entry) ? entry : QVariant();
}
