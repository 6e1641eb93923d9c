// The debug code's check: the bundle holds the MD5 digest another tool made of the code, so the digest
// must be MD5 itself (the reference values below), and the comparison must tell digests apart wherever
// they differ.
#include "Debugging/QRV_Framework_Crypto.h"

#include <gtest/gtest.h>

namespace {

TEST(Crypto, MD5IsTheReferenceDigest) {
    const struct {
        QByteArray text;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {QByteArray("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(QRV_Framework_Crypto_MD5(c.text).toHex(), QByteArray(c.hex));
    }
}

TEST(Crypto, DigestsEqualOnlyForTheSameBytes) {
    const QByteArray digest = QByteArray::fromHex("900150983cd24fb0d6963f7d28e17f72");
    QByteArray lastDiffers = digest;
    lastDiffers[15] = char(lastDiffers[15] ^ 0x01);
    QByteArray firstDiffers = digest;
    firstDiffers[0] = char(firstDiffers[0] ^ 0x80);
    const struct {
        const char* what;
        QByteArray a;
        QByteArray b;
        bool equal;
    } cases[] = {
        {"same bytes", digest, QByteArray(digest.constData(), digest.size()), true},
        {"last bit differs", digest, lastDiffers, false},
        {"first bit differs", digest, firstDiffers, false},
        {"a prefix", digest, digest.left(15), false},
        {"both empty", QByteArray(), QByteArray(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QRV_Framework_Crypto_DigestsEqual(c.a, c.b), c.equal);
        EXPECT_EQ(QRV_Framework_Crypto_DigestsEqual(c.b, c.a), c.equal);
    }
}

} // namespace
