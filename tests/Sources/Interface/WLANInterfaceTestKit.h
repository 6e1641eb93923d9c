// What the WLAN interface tests share: a WLAN interface whose calls into the WLAN module are recorded (the
// module's answers are published by the test in "/WLAN" the way the WLAN thread publishes them), and the
// scanned networks written as the WLAN thread writes them.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Modules/WLAN/QRV_Framework_WLAN_SSID.h"
#include "Sources/Interface/InterfaceTestKit.h"
#include "Sources/Interface/ZQRWLANClass.h"
#include "support/StorageElements.h"

#include <QtCore/QSet>
#include <QtTest/QTest>

#include <vector>

class RecordingWLAN : public ZQRWLANClass {
public:
    std::vector<QVariant> connects;
    std::vector<int> disconnects;
    int queries = 0;

protected:
    void QueryKnownNetworks() override { ++queries; }
    void ModuleConnect(const QVariant& ssid) override { connects.push_back(ssid); }
    void ModuleDisconnect(int reason) override { disconnects.push_back(reason); }
};

inline QRV_Framework_StorageRef wlanNode() {
    return QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node, true, std::nullopt, false);
}

inline QRV_Framework_StorageRef scannedNode() {
    return QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_ScannedNetworks_Node, true, std::nullopt,
                                                false);
}

// One scanned network as the WLAN thread writes it: the child named by the SSID's storage name with
// "SSID" (its text), "SSID Data" (its octets), "RSSI" and "Security" (absent: unknown).
inline void publishNetwork(const QByteArray& ssid, double percent, std::optional<int> security) {
    const QRV_Framework_StorageRef child =
        scannedNode()->GetNode(QRV_Framework_WLAN_SSIDName(ssid), true, std::nullopt, false);
    child->setObject(QRV_Framework_WLAN_SSIDText(ssid), QRV_Framework_WLAN_SSID_Key);
    child->setObject(ssid, QRV_Framework_WLAN_SSIDData_Key);
    child->setObject(QVariantMap{{QRV_Framework_WLAN_RSSIPercent_Key, percent},
                                 {QRV_Framework_WLAN_RSSIRaw_Key, qint64(-90 + percent * 60)}},
                     QRV_Framework_WLAN_RSSI_Key);
    if (security)
        child->setObject(qint64(*security), QRV_Framework_WLAN_Security_Key);
    else
        child->removeObjectForKey(QRV_Framework_WLAN_Security_Key);
}

inline void removeNetwork(const QByteArray& ssid) {
    scannedNode()->RemoveChild(QRV_Framework_WLAN_SSIDName(ssid));
}

// The known-network answer keyed by storage names.
inline QVariantMap knownByName(const QList<QPair<QByteArray, int>>& states) {
    QVariantMap map;
    for (const auto& [ssid, state] : states)
        map.insert(QRV_Framework_WLAN_SSIDName(ssid), qint64(state));
    return map;
}

inline void setConnectedTo(const std::optional<QByteArray>& ssid) {
    if (ssid) {
        wlanNode()->setObject(QVariantMap{{QRV_Framework_WLAN_SSID_Key, QRV_Framework_WLAN_SSIDText(*ssid)},
                                          {QRV_Framework_WLAN_SSIDData_Key, *ssid}},
                              QRV_Framework_WLAN_CurrentNetwork_Key);
        wlanNode()->setObject(qint64(7), QRV_Framework_WLAN_State_Key);
    } else {
        wlanNode()->removeObjectForKey(QRV_Framework_WLAN_CurrentNetwork_Key);
        wlanNode()->setObject(qint64(2), QRV_Framework_WLAN_State_Key);
    }
}

// "ZQR Networks List" as the display texts of its SSIDs.
inline QStringList shownList() {
    QStringList names;
    for (const QVariant& ssid : wlanNode()->objectForKey(ZQR_NetworksList_Key).toList())
        names.append(ZQRWLANClass_SSIDDisplayText(ssid));
    return names;
}

// Clears what a test left in "/WLAN" (the storage tree lives for the process).
inline void clearWLANStorage() {
    for (const QString& child : scannedNode()->GetChildrenKeys())
        scannedNode()->RemoveChild(child);
    for (const QString& key : ElementsOf(wlanNode()).keys())
        wlanNode()->removeObjectForKey(key);
}
