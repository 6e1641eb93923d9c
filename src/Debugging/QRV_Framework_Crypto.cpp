#include "Debugging/QRV_Framework_Crypto.h"

#include "Core/QRV_Framework_Assert.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

QByteArray QRV_Framework_Crypto_MD5(const QByteArray& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const int ok = EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_md5(), nullptr);
    QRV_Assert(ok == 1 && length == 16);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

bool QRV_Framework_Crypto_DigestsEqual(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size() || a.isEmpty()) return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}
