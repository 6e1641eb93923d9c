// The desktop's address book on Linux: the Evolution Data Server backend is a module of its own
// (src/ContactsEDS), loaded from the bundle when the book is first asked for, so that libebook and the many
// libraries below it stay out of every start. Without the module (a build without libebook) the book
// reports that it is missing.
#include "Platform/Contacts/QRV_Contacts.h"

#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PlatformLog.h"

#include <QtCore/QFile>

#include <dlfcn.h>

namespace QRV_ContactsLinuxBackend {
namespace {

class MissingContacts : public QRV_Contacts {
public:
    explicit MissingContacts(QString why) : m_why(std::move(why)) {}
    std::optional<QList<QRV_ContactPerson>> people() override {
        QRV_PlatformLog(QRV_Log_Error, "The address book cannot be read: %@", m_why);
        return std::nullopt;
    }
    bool watch(std::function<void()>) override { return false; }

private:
    QString m_why;
};

using Create = QRV_Contacts* (*)(void (*logError)(const char* text));

void logError(const char* text) {
    QRV_PlatformLog(QRV_Log_Error, "%s", text);
}

} // namespace
} // namespace QRV_ContactsLinuxBackend

std::unique_ptr<QRV_Contacts> QRV_Contacts_CreateLinux() {
    using namespace QRV_ContactsLinuxBackend;
    const QString path = QRV_Bundle::contentsPath() + QStringLiteral("/PlugIns/QRV_Contacts.so");
    // Kept loaded: the books it makes live on.
    void* module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return std::make_unique<MissingContacts>(QStringLiteral("this build has no address book support (%1)")
                                                     .arg(QString::fromLocal8Bit(dlerror())));
    auto* create = reinterpret_cast<Create>(dlsym(module, "QRV_ContactsEDS_Create"));
    if (!create)
        return std::make_unique<MissingContacts>(QStringLiteral("%1 makes no address book").arg(path));
    return std::unique_ptr<QRV_Contacts>(create(&logError));
}
