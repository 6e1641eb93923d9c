#include "Platform/Network/QRV_IPAddress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Family = QRV_IPAddress::Family;

struct AddressCase {
    const char* text;
    Family family;
    const char* canonical; // the text the address is shown as; unused for no address
};

// The forms people and peers write (DNS servers typed into a profile, a router's address from DHCP, a
// proxy host), and the near misses a check must turn away.
TEST(QRV_IPAddress, ReadsTheFormsOfBothFamiliesAndNothingElse) {
    const std::vector<AddressCase> cases = {
        {"192.168.8.1", Family::IPv4, "192.168.8.1"},
        {"255.255.255.255", Family::IPv4, "255.255.255.255"},
        {"0.0.0.0", Family::IPv4, "0.0.0.0"},
        // The short and C-based forms inet_aton reads, as the system's resolver does.
        {"10.1", Family::IPv4, "10.0.0.1"},
        {"127.1", Family::IPv4, "127.0.0.1"},
        {"3232237569", Family::IPv4, "192.168.8.1"},
        {"0x7f.1", Family::IPv4, "127.0.0.1"},
        {"010.0.0.1", Family::IPv4, "8.0.0.1"},
        {"1.0x10000", Family::IPv4, "1.1.0.0"},
        {"256.1.1.1", Family::Invalid, ""},
        {"1.2.3.4.5", Family::Invalid, ""},
        {"1.2.3.", Family::Invalid, ""},
        {"1..2", Family::Invalid, ""},
        {"08.1.1.1", Family::Invalid, ""},
        {"0x100.1", Family::Invalid, ""},
        {"4294967296", Family::Invalid, ""},
        {"+1.2.3.4", Family::Invalid, ""},
        {"-1", Family::Invalid, ""},
        {"1.2.3.4x", Family::Invalid, ""},
        {"0x", Family::Invalid, ""},
        // Blanks stay out: an address goes on into scripts and configuration files as it was given.
        {" 1.2.3.4", Family::Invalid, ""},
        {"1.2.3.4 ", Family::Invalid, ""},
        {"1.2.3.4\n", Family::Invalid, ""},
        {"1.2.3.4 x", Family::Invalid, ""},
        {"", Family::Invalid, ""},
        {"localhost", Family::Invalid, ""},
        {"proxy.example.net", Family::Invalid, ""},
        {"\xd9\xa1.\xd9\xa2.\xd9\xa3.\xd9\xa4", Family::Invalid, ""}, // Arabic-Indic digits
        {"::1", Family::IPv6, "::1"},
        {"::", Family::IPv6, "::"},
        {"2001:db8::1", Family::IPv6, "2001:db8::1"},
        {"2001:0DB8:0000:0000:0000:0000:0000:0001", Family::IPv6, "2001:db8::1"},
        {"1:2:3:4:5:6:7:8", Family::IPv6, "1:2:3:4:5:6:7:8"},
        {"::ffff:192.168.8.1", Family::IPv6, "::ffff:192.168.8.1"},
        {"fe80::1%wlan0", Family::IPv6, "fe80::1%wlan0"},
        {"fe80::1%2", Family::IPv6, "fe80::1%2"},
        {"fe80::1%", Family::IPv6, "fe80::1"},
        {"fe80::1%eth0\";x", Family::Invalid, ""},
        {"fe80::1%eth 0", Family::Invalid, ""},
        {"2001:db8:::1", Family::Invalid, ""},
        {"1::2::3", Family::Invalid, ""},
        {"::1:", Family::Invalid, ""},
        {"1:2:3:4:5:6:7:8:9", Family::Invalid, ""},
        {"::ffff:1.2.3", Family::Invalid, ""},
        {"[::1]", Family::Invalid, ""},
        {"[::1]:8080", Family::Invalid, ""},
    };
    for (const AddressCase& c : cases) {
        const QRV_IPAddress address = QRV_IPAddress::fromString(QString::fromUtf8(c.text));
        EXPECT_EQ(address.family(), c.family) << c.text;
        EXPECT_EQ(address.isValid(), c.family != Family::Invalid) << c.text;
        EXPECT_EQ(address.toString(),
                  c.family == Family::Invalid ? QString() : QString::fromLatin1(c.canonical))
            << c.text;
    }
}

TEST(QRV_IPAddress, GivesTheAddressInTheByteOrdersItsUsersNeed) {
    const QRV_IPAddress v4 = QRV_IPAddress::fromString(u"192.168.8.1");
    EXPECT_EQ(v4.toIPv4(), 0xc0a80801u);
    EXPECT_TRUE(v4.ipv6Bytes().isEmpty());

    const QRV_IPAddress v6 = QRV_IPAddress::fromString(u"2001:db8::ff01%wwan0");
    EXPECT_EQ(v6.toIPv4(), 0u);
    EXPECT_EQ(v6.ipv6Bytes(), QByteArray::fromHex("20010db800000000000000000000ff01"));
    EXPECT_EQ(v6.scopeId(), QStringLiteral("wwan0"));
}

} // namespace
