// Certificates made by a test for its own HTTPS servers: a certificate authority of the test's own and a
// leaf for 127.0.0.1 signed by it, fresh for every call, so a client is tested with its certificate
// checks on and trusts the server only through what the test configures.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

struct TestCertificates {
    QByteArray caPem;      // the authority's certificate
    QByteArray leafPem;    // the server's certificate (subject alternative name IP:127.0.0.1)
    QByteArray leafKeyPem; // the server's private key
    QByteArray chainPem() const { return leafPem + caPem; }

    // A new authority and leaf (ECDSA P-256, valid from an hour ago for a day). Empty on failure.
    static TestCertificates make(const QString& commonName = QStringLiteral("Ambrel Test CA"));
    bool isValid() const { return !caPem.isEmpty() && !leafPem.isEmpty() && !leafKeyPem.isEmpty(); }
};
