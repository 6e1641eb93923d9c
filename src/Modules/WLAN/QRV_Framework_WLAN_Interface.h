// The WLAN thread's backend: one object that talks to the system's WLAN service (QRV_PlatformWLAN) and
// turns its answers into the module's vocabulary: network records (`WLANNetwork`: "SSID", "SSID Data",
// "BSSID", "RSSI" {"Raw", "Percent"}, "Handle", "Security"), "QRV State" values and security types.
//
// The creators are tried in order by the thread's set-up. The 10.5 road (the private framework of that
// one system version) never applies here; the 10.6 road serves every later system, and with it Linux.
// Operations run on the WLAN thread.
#pragma once

#include "Platform/Foundation/QRV_Value.h"
#include "Platform/WLAN/QRV_PlatformWLAN.h"

#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

// Signal ranges in dBm: the current network and 10.5 scan results, and 10.6 scan results.
inline constexpr int QRV_Framework_WLAN_SignalMinimum = -154;
inline constexpr int QRV_Framework_WLAN_SignalMaximumCurrent = -27;
inline constexpr int QRV_Framework_WLAN_SignalMaximumScan = -10;

// {"Raw": raw, "Percent": (clamped - minimum) / (maximum - minimum)}; a raw value outside the range is
// clamped and logged at level Error.
QVariantMap QRV_Framework_WLAN_SignalStrength(int raw, int minimum, int maximum);

class QRV_Framework_WLAN_Interface {
public:
    virtual ~QRV_Framework_WLAN_Interface();

    // {"SSID", "SSID Data", "RSSI", "BSSID"} as available; absent when not associated.
    virtual std::optional<QVariantMap> GetCurrentNetwork() = 0;
    virtual int GetState() = 0;
    // The visible networks; absent when the scan failed.
    virtual std::optional<QVariantList> PerformNetworkScan() = 0;
    // 1 joined, 2 the password was refused, any other value another failure.
    virtual int Associate_withPassword(const QVariantMap& network,
                                       const std::optional<QString>& password) = 0;
    virtual void Disconnect() = 0;
    // The name of the WLAN interface as the service knows it (empty when it has none).
    virtual QString InterfaceName() = 0;
    virtual std::shared_ptr<QRV_PlatformWLAN> Service() const = 0;
};

// nullptr unless the system version is exactly 10.5 (never here).
std::unique_ptr<QRV_Framework_WLAN_Interface> QRV_Framework_WLAN_Interface_Create_10_5();
// The backend over the platform's WLAN service; nullptr when the service has no WLAN interface.
std::unique_ptr<QRV_Framework_WLAN_Interface> QRV_Framework_WLAN_Interface_Create_10_6();

class QRV_Framework_WLAN_Interface_10_6 : public QRV_Framework_WLAN_Interface {
public:
    explicit QRV_Framework_WLAN_Interface_10_6(std::shared_ptr<QRV_PlatformWLAN> service);

    std::optional<QVariantMap> GetCurrentNetwork() override;
    int GetState() override;
    std::optional<QVariantList> PerformNetworkScan() override;
    int Associate_withPassword(const QVariantMap& network, const std::optional<QString>& password) override;
    void Disconnect() override;
    QString InterfaceName() override;
    std::shared_ptr<QRV_PlatformWLAN> Service() const override { return m_service; }

    // The record of a network the service reported, with the signal normalised to the range given.
    static QVariantMap RecordOf(const QRV_PlatformWLAN::Network& network, int signalMaximum);
    // The service's network of a record (what association needs); absent without SSID or handle.
    static std::optional<QRV_PlatformWLAN::Network> NetworkOf(const QVariantMap& record);

private:
    std::shared_ptr<QRV_PlatformWLAN> m_service;
};
