/*
 * Loads the management server's property list on first use and answers from that copy: https base
 * URLs by key, and the configured certificates. The lookups go through configuration(), whose
 * content does not change after loading, so several threads may read it. A missing or unreadable
 * file leaves it empty, which callers see as empty lists.
 */
#include "HTTP/QRV_Framework_ManagementServer.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_HTTPClient.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>

#include <mutex>

namespace {

// A bundle of authorities is a few hundred kilobytes at most (the whole system store is about 200 KB).
constexpr qint64 kMaxAuthoritiesFile = 4 << 20;

struct Configuration {
    QVariantMap entries;
    QList<QByteArray> authorities;
};

const Configuration& configuration() {
    static Configuration config;
    static std::once_flag once;
    // Threads that arrive during the load wait for it to finish. A failed load returns normally
    // and so counts as done: it is not tried again in this process.
    std::call_once(once, [] {
        const QString path = QRV_Framework_Application_Resources() + QLatin1Char('/') +
                             QRV_Framework_ManagementServer_FileName;
        if (!QFile::exists(path)) {
            QRV_Log(QRV_Log_Milestone, "No management server configuration at \"%@\"", path);
            return;
        }
        QString error;
        const QVariant value = QRV_PropertyList::readFile(path, &error);
        if (!QRV::isDictionary(value)) {
            QRV_Log(QRV_Log_Error, "Unable to read \"%@\": %@", path, error);
            return;
        }
        config.entries = value.toMap();
        const QVariant authorities =
            config.entries.value(QRV_Framework_ManagementServer_CertificateAuthorities);
        if (QRV::isString(authorities) && !authorities.toString().isEmpty()) {
            const QString name = authorities.toString();
            // A bare "ca.pem" is looked up in the resources folder, while an absolute path is used
            // as it stands.
            const QString file = QDir::isAbsolutePath(name)
                                     ? name
                                     : QRV_Framework_Application_Resources() + QLatin1Char('/') + name;
            QFile pem(file);
            // At most 4194304 bytes are read. A file that does not open leaves the list empty and
            // ends in the same log line as one without certificates.
            if (pem.open(QIODevice::ReadOnly))
                config.authorities = QRV_HTTPClient_CertificatesFromPEM(pem.read(kMaxAuthoritiesFile));
            if (config.authorities.isEmpty()) QRV_Log(QRV_Log_Error, "No certificates in \"%@\"", file);
        }
    });
    return config;
}

} // namespace

QStringList QRV_Framework_ManagementServer_URLs(const QString& key) {
    QStringList urls;
    const QVariant list = configuration().entries.value(key);
    if (!QRV::isArray(list)) return urls;
    for (const QVariant& entry : list.toList()) {
        // An entry that is not a string is tested as an empty text and so is refused with the
        // others.
        const QUrl url(QRV::isString(entry) ? entry.toString() : QString(), QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
            QRV_Log(QRV_Log_Error, "Management server: %@ of \"%@\" is not an https URL",
                    QRV::description(entry), key);
            continue;
        }
        // The text is kept as configured, not as QUrl would write it, and in the file's order.
        urls.append(entry.toString());
    }
    return urls;
}

QStringList QRV_Framework_ConnectionTracking_MonAsp_URLs() {
    return QRV_Framework_ManagementServer_URLs(QRV_Framework_ManagementServer_ConnectionTracking);
}

QList<QByteArray> QRV_Framework_ManagementServer_CACertificates() {
    return configuration().authorities;
}
