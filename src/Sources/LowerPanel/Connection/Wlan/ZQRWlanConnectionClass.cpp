/*
 * Forwards activation to the scan object without a null check, because the constructor always
 * creates it; destruction is defined here, where its type is complete.
 */
#include "Sources/LowerPanel/Connection/Wlan/ZQRWlanConnectionClass.h"

#include "Sources/LowerPanel/Connection/Wlan/ZQRConnectionWLANScan.h"

ZQRWlanConnectionClass::ZQRWlanConnectionClass(ZQRConnectionPanelClass* panel)
    : m_wlanScan(std::make_unique<ZQRConnectionWLANScan>(panel)), ConnectionPanel(panel) {}

ZQRWlanConnectionClass::~ZQRWlanConnectionClass() = default;

void ZQRWlanConnectionClass::PanelActive() {
    m_wlanScan->PanelActive();
}
