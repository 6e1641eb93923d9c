// What the reporting tests share: the management server as an HTTPS server on 127.0.0.1 with a
// certificate of a CA the test made, given to the program only through the bundle's
// "ManagementServer.plist"; the bundle's information; the framework started; the root's reachability.
#pragma once

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "HTTP/QRV_Framework_ManagementServer.h"
#include "Modules/Network/QRV_Framework_NetState_Keys.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "support/FrameworkTestThread.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"
#include "support/WebModemRig.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrlQuery>

#include <functional>
#include <mutex>

namespace ReportingTestKit {

inline const QByteArray kMonAsp = "/tracking/mon.asp";
inline const QByteArray kUpdateMon = "/tracking/updateMon2.asp";

// The management server. Answers are scripted per path with a function of the request.
class ManagementServer {
public:
    // Makes the certificates, starts the HTTPS server and writes the bundle's Info.plist, the server
    // configuration and the CA file into the bundle at bundlePath.
    bool start(const QString& bundlePath, QString* error) {
        certificates = TestCertificates::make();
        if (!certificates.isValid()) return fail(error, "no certificates");
        if (!server.setTls(certificates.chainPem(), certificates.leafKeyPem, error)) return false;
        if (!server.start(error)) return false;
        const QString resources = bundlePath + QStringLiteral("/Contents/Resources");
        QDir().mkpath(resources);
        QFile ca(resources + QStringLiteral("/ServerCA.pem"));
        if (!ca.open(QIODevice::WriteOnly) || ca.write(certificates.caPem) != certificates.caPem.size())
            return fail(error, "CA file");
        ca.close();
        const QVariantMap config{
            {QRV_Framework_ManagementServer_ConnectionTracking,
             QVariantList{server.url(QString::fromLatin1(kMonAsp)).toString()}},
            {QRV_Framework_ManagementServer_UsageTracking,
             QVariantList{server.url(QString::fromLatin1(kUpdateMon) + QLatin1Char('?')).toString()}},
            {QRV_Framework_ManagementServer_CertificateAuthorities, QStringLiteral("ServerCA.pem")}};
        if (!QRV_PropertyList::writeFile(
                resources + QLatin1Char('/') + QRV_Framework_ManagementServer_FileName, config))
            return fail(error, "configuration");
        // Keys of a bundle made by another rig stay (its identifier names its user defaults).
        const QString infoPath = bundlePath + QStringLiteral("/Contents/Info.plist");
        QVariantMap info = QRV_PropertyList::readFile(infoPath).toMap();
        const QVariantMap ours{
            {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.ambrel.test")},
            {QStringLiteral("CFBundleName"), QStringLiteral("Ambrel")},
            {QStringLiteral("CFBundleExecutable"), QStringLiteral("Ambrel")},
            {QStringLiteral("QRV Build ID"), QStringLiteral("1.2.3")},
            {QStringLiteral("QRV UQE product"), qint64(17)},
            {QStringLiteral("QRV UQE release"), qint64(42)},
            {QStringLiteral("QRV Build Time"), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC)}};
        for (auto it = ours.cbegin(); it != ours.cend(); ++it)
            if (!info.contains(it.key())) info.insert(it.key(), it.value());
        if (!QRV_PropertyList::writeFile(infoPath, info)) return fail(error, "Info.plist");
        return true;
    }

    // The answer of the path: a function of the request (the latest set wins).
    void answer(const QByteArray& path,
                std::function<TestHttpServer::Response(const TestHttpServer::Request&)> f) {
        server.route("GET", path, std::move(f));
    }
    void answer(const QByteArray& path, const QByteArray& body, int status = 200) {
        server.route("GET", path, TestHttpServer::Response::text(status, body));
    }
    // The queries that reached the path, in order.
    QList<QByteArray> queries(const QByteArray& path) const {
        QList<QByteArray> out;
        for (const auto& request : server.requests())
            if (request.path == path) out.append(request.query);
        return out;
    }

    TestCertificates certificates;
    TestHttpServer server;

private:
    static bool fail(QString* error, const char* what) {
        if (error) *error = QString::fromLatin1(what);
        return false;
    }
};

// The framework as the program starts it for these modules; the bundle must be the main bundle.
inline void startFramework(const QString& bundlePath) {
    QRV_Bundle::setMainBundlePath(bundlePath);
    _QRV_Framework_ApplicationInfo_Init();
    ensureCoreApplication();
    QRV_Framework_Thread::QRV_Framework_Init();
    QRV_Framework_Storage::QRV_Framework_Init();
}

inline void setReachable(bool reachable) {
    QRV_Framework_Root_Storage->setBool(reachable, QRV_Framework_InternetReachable_Key);
}

// A query's parameter names in order.
inline QStringList parameterNames(const QByteArray& query) {
    QStringList names;
    for (const QByteArray& piece : query.split('&'))
        names.append(QString::fromLatin1(piece.left(piece.indexOf('='))));
    return names;
}

// The value of a parameter as sent (still percent-encoded).
inline QByteArray parameter(const QByteArray& query, const QByteArray& name) {
    for (const QByteArray& piece : query.split('&'))
        if (piece.startsWith(name + '=')) return piece.mid(name.size() + 1);
    return QByteArray();
}

inline bool eventually(const std::function<bool()>& predicate, int timeoutMs = 30000) {
    return webEventually(predicate, timeoutMs);
}

} // namespace ReportingTestKit
