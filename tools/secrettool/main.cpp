// secrettool: the desktop's secret store as the application sees it, from a process of its own, so a test
// can show that what one process stored is read back (and deleted) by another.
//
//   secrettool find SERVICE ACCOUNT     prints the secret; status 1 when there is none
//   secrettool remove SERVICE ACCOUNT   status 1 when there was none
//   secrettool lock                     locks the default collection (a store the user has not unlocked)
//
// Always the linux backend, whatever QRV_PLATFORM says. Failures go to standard error.
#include "Platform/Security/QRV_SecretServiceLinux.h"
#include "Platform/Security/QRV_Security.h"
#include "Platform/Security/QRV_SecurityLinux.h"

#include <QtCore/QString>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "lock") == 0) {
        QString error;
        if (QRV_SecretServiceLinux::lockDefaultCollection(&error)) return 0;
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    if (argc != 4 || (std::strcmp(argv[1], "find") != 0 && std::strcmp(argv[1], "remove") != 0)) {
        std::fprintf(stderr, "usage: %s find|remove SERVICE ACCOUNT | lock\n", argv[0]);
        return 2;
    }
    QRV_Security::installBackend(std::make_shared<QRV_SecurityLinux>());
    const QString service = QString::fromUtf8(argv[2]);
    const QString account = QString::fromUtf8(argv[3]);
    QString error;
    if (std::strcmp(argv[1], "find") == 0) {
        const std::optional<QByteArray> secret = QRV_Security::findSecret(service, account, &error);
        if (!secret) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return 1;
        }
        std::fwrite(secret->constData(), 1, size_t(secret->size()), stdout);
        return 0;
    }
    if (!QRV_Security::removeSecret(service, account, &error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}
