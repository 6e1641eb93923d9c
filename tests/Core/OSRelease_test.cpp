// The operating-system text servers receive: the distribution's name and version as os-release files of
// real systems write them, read from the test's own root.
#include "Core/QRV_Framework_OSRelease.h"
#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace {

// The result is NAME and VERSION_ID with a space between, so Ubuntu gives 24.04 and not the
// 24.04.1 of VERSION. Without a version the name stands alone, and PRETTY_NAME serves only where
// NAME is missing. Quotes of either kind, escaped quotes, blanks around a line and CR line ends
// are taken off.
TEST(OSRelease, NameAndVersionAsDistributionsWriteThem) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
         "VERSION=\"12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12"},
        {"NAME=\"Ubuntu\"\nVERSION=\"24.04.1 LTS (Noble Numbat)\"\nID=ubuntu\nVERSION_ID=\"24.04\"\n",
         "Ubuntu 24.04"},
        {"NAME=\"Arch Linux\"\nPRETTY_NAME=\"Arch Linux\"\nID=arch\nBUILD_ID=rolling\n", "Arch Linux"},
        {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
        {"# comment\n\n  NAME='openSUSE Leap'  \r\nVERSION_ID='15.6'\r\n", "openSUSE Leap 15.6"},
        {"NAME=\"My \\\"Quoted\\\" OS\"\nVERSION_ID=\"1.0\"\n", "My \"Quoted\" OS 1.0"},
        {"PRETTY_NAME=\"Only Pretty 3\"\n", "Only Pretty 3"},
        {"garbage without equals\n=novalue\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_OSRelease_Parse(c.text), QString::fromUtf8(c.expected)) << c.text;
}

TEST(OSRelease, ReadFromTheSystemPathEtcBeforeUsrLib) {
    const QString etc = QRV_SystemPath(QStringLiteral("/etc/os-release"));
    const QString usrLib = QRV_SystemPath(QStringLiteral("/usr/lib/os-release"));
    // Stops the test before it can write to the machine's real /etc.
    ASSERT_NE(etc, QStringLiteral("/etc/os-release")) << "the test's platform root is in front";
    for (const QString& path : {etc, usrLib})
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile lib(usrLib);
    ASSERT_TRUE(lib.open(QIODevice::WriteOnly));
    lib.write("NAME=\"Lib OS\"\nVERSION_ID=2\n");
    // Closing writes out what QFile still buffers, so the reader finds the whole text.
    lib.close();
    QFile file(etc);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("NAME=\"Test Linux\"\nVERSION_ID=\"7.1\"\n");
    file.close();
    // Both files exist and name different systems, so the answer tells which of them was read.
    EXPECT_EQ(QRV_Framework_OperatingSystemText(), QStringLiteral("Test Linux 7.1"));
}

// This test writes no file under etc and relies on a root where none is left over.
TEST(OSRelease, UsrLibServesWhenEtcHasNone) {
    const QString usrLib = QRV_SystemPath(QStringLiteral("/usr/lib/os-release"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(usrLib).path()));
    QFile lib(usrLib);
    ASSERT_TRUE(lib.open(QIODevice::WriteOnly));
    lib.write("NAME=\"Lib OS\"\nVERSION_ID=2\n");
    lib.close();
    EXPECT_EQ(QRV_Framework_OperatingSystemText(), QStringLiteral("Lib OS 2"));
}

} // namespace
