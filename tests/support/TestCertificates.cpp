/*
 * Builds a two-level certificate chain in memory with OpenSSL and returns it as PEM text. make
 * generates a key pair for each level, has makeCertificate self-sign the authority, then passes
 * that authority and its key back in to sign the leaf. The authority has to be finished first,
 * because the leaf copies its issuer name and key identifier from it. The PEM fields are filled
 * only when both certificates exist, so a failure leaves all three empty.
 */
#include "support/TestCertificates.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// BIO_get_mem_data only lends a pointer into the BIO's own memory, so the bytes are copied into
// the QByteArray before BIO_free.
template <class Write> QByteArray pemOf(Write write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(size));
    BIO_free(bio);
    return out;
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context supplies the certificates that derived values come from: "hash" is computed from
    // the subject's public key, so the key must already be set, and "keyid:always" needs an issuer
    // that has a subject key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

X509* makeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey) {
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    bool ok = true;
    if (!issuer) {
        ok = addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             addExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        ok = addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert, signer, NID_key_usage, "critical,digitalSignature") &&
             addExtension(cert, signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1") &&
             addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers every field and extension set above.
    if (!ok || X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) <= 0) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

} // namespace

TestCertificates TestCertificates::make(const QString& commonName) {
    TestCertificates out;
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* leafKey = EVP_EC_gen("P-256");
    const QByteArray caName = commonName.toUtf8();
    X509* ca = caKey ? makeCertificate(caKey, caName.constData(), 1, nullptr, nullptr) : nullptr;
    X509* leaf = (ca && leafKey) ? makeCertificate(leafKey, "127.0.0.1", 2, ca, caKey) : nullptr;
    if (ca && leaf) {
        out.caPem = pemOf([&](BIO* b) { PEM_write_bio_X509(b, ca); });
        out.leafPem = pemOf([&](BIO* b) { PEM_write_bio_X509(b, leaf); });
        out.leafKeyPem = pemOf(
            [&](BIO* b) { PEM_write_bio_PrivateKey(b, leafKey, nullptr, nullptr, 0, nullptr, nullptr); });
    }
    X509_free(leaf);
    X509_free(ca);
    EVP_PKEY_free(leafKey);
    EVP_PKEY_free(caKey);
    return out;
}
