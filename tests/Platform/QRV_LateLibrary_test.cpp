// A library loaded on first use: the table is filled from the real system library and calls through it
// answer as the library does; a library or function that is not there leaves the whole table empty and
// names what is missing.
#include "Platform/Foundation/QRV_LateLibrary.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

#define ZLIB_TEST_FUNCTIONS(X) X(zlibVersion) X(crc32)

struct ZLib {
    ZLIB_TEST_FUNCTIONS(QRV_LATE_FUNCTION)
};

TEST(QRV_LateLibrary, CallsGoToTheLoadedLibrary) {
    ZLib table;
    const QString failure = QRV_LateLibrary_Open("libz.so.1", {ZLIB_TEST_FUNCTIONS(QRV_LATE_SYMBOL)});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_NE(table.zlibVersion, nullptr);
    EXPECT_TRUE(QByteArray(table.zlibVersion()).startsWith(QByteArray::number(ZLIB_VER_MAJOR) + '.'));
    // The check value of CRC-32.
    const char text[] = "123456789";
    EXPECT_EQ(table.crc32(0, reinterpret_cast<const Bytef*>(text), 9), 0xCBF43926u);
}

TEST(QRV_LateLibrary, WhatIsMissingLeavesTheTableEmpty) {
    struct Case {
        const char* library;
        const char* second; // the function looked up after zlibVersion
        const char* named;  // what the failure names
    };
    const Case cases[] = {
        {"libqrv-no-such-library.so.7", "crc32", "libqrv-no-such-library.so.7"},
        {"libz.so.1", "qrv_no_such_function", "qrv_no_such_function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        void* first = reinterpret_cast<void*>(0x1);
        void* second = reinterpret_cast<void*>(0x1);
        const QString failure =
            QRV_LateLibrary_Open(c.library, {{"zlibVersion", &first}, {c.second, &second}});
        EXPECT_TRUE(failure.contains(QLatin1String(c.named))) << failure.toStdString();
        // The function found before the missing one is not kept either.
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(second, nullptr);
    }
}

} // namespace
