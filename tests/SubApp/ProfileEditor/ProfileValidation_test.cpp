// The profile entry checks as tables of what users type: APNs, DNS addresses, host names with ports and
// proxies in both modes, with and without a port entry.
#include "SubApp/ProfileEditor/QRV_Framework_ProfileValidation.h"

#include <gtest/gtest.h>

namespace profile_validation_test {

using namespace QRV_Framework_ProfileValidation;

TEST(ProfileValidation, APN) {
    const struct {
        const char* apn;
        bool valid;
    } cases[] = {
        {"internet", true},   {"web.vodafone.de", true}, {"mms_gprs-1.example", true}, {"", false},
        {".internet", false}, {"internet.", false},      {"inter..net", false},        {"internet:80", false},
        {"inter net", false}, {"intérnet", false},       {"internet\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValidateAPN(QString::fromUtf8(c.apn)), c.valid) << c.apn;
}

TEST(ProfileValidation, DNS) {
    const struct {
        const char* dns;
        bool valid;
    } cases[] = {
        {"", true},          {"8.8.8.8", true},  {"255.255.255.255", true}, {"0.0.0.1", true},
        {"010.1.1.1", true}, {"0.0.0.0", false}, {"1.2.3.256", false},      {"1.2.3.4 ", false},
        {" 1.2.3.4", false}, {"1.2.3", false},   {"1.2.3.4.5", false},      {"1..3.4", false},
        {"1.2.3.4.", false}, {"a.b.c.d", false}, {"-1.2.3.4", false},       {"99999999999.1.1.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValidateDNS(QString::fromUtf8(c.dns)), c.valid) << c.dns;
}

TEST(ProfileValidation, HostnameWithAndWithoutPort) {
    const struct {
        const char* text;
        bool allowPort;
        const char* host; // null: invalid
        int port;         // 0: none
    } cases[] = {
        {"proxy", false, "proxy", 0},
        {"proxy.example.com", true, "proxy.example.com", 0},
        {"proxy.example.com:3128", true, "proxy.example.com", 3128},
        {"proxy:1", true, "proxy", 1},
        {"proxy:65535", true, "proxy", 65535},
        {"proxy:080", true, "proxy", 80},
        {"proxy:3128", false, nullptr, 0},
        {"proxy:", true, nullptr, 0},
        {"proxy:0", true, nullptr, 0},
        {"proxy:65536", true, nullptr, 0},
        {"proxy:31a", true, nullptr, 0},
        {":3128", true, nullptr, 0},
        {"proxy.:3128", true, nullptr, 0},
        {"", true, nullptr, 0},
        {"pro xy", true, nullptr, 0},
        {"proxy:80:81", true, nullptr, 0},
    };
    for (const auto& c : cases) {
        const auto answer = ParseHostname(QString::fromUtf8(c.text), c.allowPort);
        if (!c.host) {
            EXPECT_FALSE(answer) << c.text;
            continue;
        }
        ASSERT_TRUE(answer) << c.text;
        EXPECT_EQ(answer->value("Host").toString(), QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(answer->contains("Port"), c.port != 0) << c.text;
        if (c.port) {
            EXPECT_EQ(answer->value("Port").toInt(), c.port) << c.text;
        }
    }
}

TEST(ProfileValidation, ProxyInBothModes) {
    const char* const noField = "<none>";
    const struct {
        const char* proxy;
        const char* port; // noField: the panel has no port entry
        ProxyMode mode;
        const char* answer; // null: invalid
    } cases[] = {
        {"", noField, ProxyModeHTTP, ""},
        {"", "", ProxyModeHTTP, ""},
        {"", "0", ProxyModeHTTP, ""},
        {"", "3128", ProxyModeHTTP, nullptr},
        {"proxy.example.com", "3128", ProxyModeHTTP, "proxy.example.com:3128"},
        {"proxy.example.com", "", ProxyModeHTTP, "proxy.example.com"},
        {"proxy.example.com:3128", "", ProxyModeHTTP, nullptr},
        {"proxy.example.com:3128", noField, ProxyModeHTTP, "proxy.example.com:3128"},
        {"proxy.example.com", noField, ProxyModeHTTP, "proxy.example.com"},
        {"proxy.example.com", "70000", ProxyModeHTTP, nullptr},
        {"proxy.example.com", "31x", ProxyModeHTTP, nullptr},
        {"http://proxy.example.com:8080/", "3128", ProxyModeHTTP, "http://proxy.example.com:3128/"},
        {"http://proxy.example.com:8080/", "", ProxyModeHTTP, "http://proxy.example.com/"},
        {"http://proxy.example.com:8080/", noField, ProxyModeHTTP, "http://proxy.example.com:8080/"},
        {"https://pac.example.com/proxy.pac", "", ProxyModePAC, "https://pac.example.com/proxy.pac"},
        {"https://pac.example.com/proxy.pac", "8443", ProxyModePAC, "https://pac.example.com:8443/proxy.pac"},
        {"https://pac.example.com/proxy.pac", "70000", ProxyModePAC, nullptr},
        {"pac.example.com/proxy.pac", "", ProxyModePAC, nullptr},
        {"pac.example.com", "", ProxyModePAC, nullptr},
        {"ftp://pac.example.com/proxy.pac", "", ProxyModePAC, nullptr},
        {"file:///etc/proxy.pac", noField, ProxyModePAC, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> field =
            qstrcmp(c.port, noField) == 0 ? std::nullopt : std::optional<QString>(QString::fromUtf8(c.port));
        const auto answer = GetProxy(QString::fromUtf8(c.proxy), field, c.mode);
        const QString row = QStringLiteral("%1 port %2 mode %3").arg(c.proxy, c.port).arg(int(c.mode));
        if (!c.answer) {
            EXPECT_FALSE(answer) << qPrintable(row) << " -> " << qPrintable(answer.value_or("?"));
            continue;
        }
        ASSERT_TRUE(answer) << qPrintable(row);
        EXPECT_EQ(*answer, QString::fromUtf8(c.answer)) << qPrintable(row);
    }
}

TEST(ProfileValidation, StoredProxySplitsIntoTheEntriesAndBack) {
    const struct {
        const char* stored;
        const char* proxy;
        const char* port;
    } cases[] = {
        {"proxy.example.com:3128", "proxy.example.com", "3128"},
        {"proxy.example.com", "proxy.example.com", ""},
        {"http://proxy.example.com:8080/", "http://proxy.example.com/", "8080"},
        {"https://pac.example.com/proxy.pac", "https://pac.example.com/proxy.pac", ""},
    };
    for (const auto& c : cases) {
        const auto entry = SplitProxy(QString::fromUtf8(c.stored), true);
        EXPECT_EQ(entry.proxy, QString::fromUtf8(c.proxy)) << c.stored;
        EXPECT_EQ(entry.port, QString::fromUtf8(c.port)) << c.stored;
        EXPECT_EQ(GetProxy(entry.proxy, entry.port, ProxyModeHTTP).value_or("?"), QString::fromUtf8(c.stored))
            << c.stored;
    }
    EXPECT_EQ(SplitProxy("proxy:3128", false).proxy, "proxy:3128");
}

} // namespace profile_validation_test
