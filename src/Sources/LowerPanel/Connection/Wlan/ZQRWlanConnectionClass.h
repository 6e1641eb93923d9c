// The WLAN page of the connection panel: it owns the WLAN list and passes the panel's activation on.
// Main thread only.
#pragma once

#include <memory>

class ZQRConnectionPanelClass;
class ZQRConnectionWLANScan;

class ZQRWlanConnectionClass {
public:
    explicit ZQRWlanConnectionClass(ZQRConnectionPanelClass* panel);
    ~ZQRWlanConnectionClass();

    void PanelActive();
    ZQRConnectionWLANScan* WLANScan() const { return m_wlanScan.get(); }

private:
    std::unique_ptr<ZQRConnectionWLANScan> m_wlanScan;
    ZQRConnectionPanelClass* ConnectionPanel;
};
