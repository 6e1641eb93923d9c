// An error as the framework reports it to callers: a domain, a code and a text for logs and users.
#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>

// The framework's own domain; code 1 means "cancelled by the owner".
inline const QString QRV_Framework_Error_Domain = QStringLiteral("QRV Framework");
// HTTP answers that are not the resource asked for; the code is the HTTP status.
inline const QString QRV_Framework_HTTP_Error_Domain = QStringLiteral("QRV Framework HTTP");
// Transport failures of the HTTP client; the code is the QRV_HTTPResponse::Outcome.
inline const QString QRV_Framework_Network_Error_Domain = QStringLiteral("QRV Framework Network");

constexpr int QRV_Framework_Error_Cancelled = 1;

struct QRV_Framework_Error {
    QString domain;
    qint64 code = 0;
    QString text;

    bool is(const QString& d, qint64 c) const { return domain == d && code == c; }
    // "<domain> <code>: <text>", for "%@" and log lines.
    QString description() const;
};

Q_DECLARE_METATYPE(QRV_Framework_Error)
