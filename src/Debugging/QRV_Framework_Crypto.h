// The MD5 digest that checks the tester's debug code, and a comparison of digests in constant time.
#pragma once

#include <QtCore/QByteArray>

// The 16-byte MD5 digest of the bytes.
QByteArray QRV_Framework_Crypto_MD5(const QByteArray& data);

// YES when both digests have the same length and bytes. The time taken depends only on the length, not
// on where the bytes differ.
bool QRV_Framework_Crypto_DigestsEqual(const QByteArray& a, const QByteArray& b);
