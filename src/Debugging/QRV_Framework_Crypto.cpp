#include "Debugging/QRV_Framework_Crypto.h"

#include <QtCore/QCryptographicHash>

// Qt's own digest: the program's start does not load libcrypto for the debugger's code check.
QByteArray QRV_Framework_Crypto_MD5(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

bool QRV_Framework_Crypto_DigestsEqual(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size() || a.isEmpty()) return false;
    // Every byte is compared whatever the earlier ones were; volatile keeps the compiler from ending early.
    volatile unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference = difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return difference == 0;
}
