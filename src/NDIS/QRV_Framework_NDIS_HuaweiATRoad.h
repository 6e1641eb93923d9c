// The Huawei NDIS library's calls answered without the vendor library: the modem dials its network
// interface itself with the vendor's AT command ("AT^NDISDUP") on its application port, through the
// modem's own AT engine (the port stays the modem thread's), reports the connection state with
// "^NDISSTAT:" lines, and the interface then needs a DHCP lease, asked of the privileged service when
// the modem reports the link up.
//
// Like the library, it serves one connection: NdisOpen takes the modem that is current on the calling
// thread (the connect thread of the driver that opens it) and registers the report handler there, so
// reports reach the state callback on that thread.
#pragma once

#include "NDIS/QRV_Framework_NDIS_HuaweiLibrary.h"

struct QRV_Framework_NDIS_HuaweiATRoad {
    static const QRV_Framework_NDIS_HuaweiLibrary* Library();
};
