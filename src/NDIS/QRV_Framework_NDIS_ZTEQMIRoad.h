// The ZTE QMI library's calls answered without the vendor library: the device's QMI control port
// (cdc-wdm) is opened with libqmi-glib, the connection is a WDS network start with the dial texts, its
// state is the WDS packet service status (asked once the network started, then as the device reports
// it), and the WDS stop ends it.
//
// Like the library, it serves one connection: qmi_register takes the modem that is current on the calling
// thread (the connect thread of the driver that registers), finds the control port beside its network
// interface in the kernel's device tree, and attaches the device on a thread of its own. The QMI
// operations run on one GLib thread; every wait for them is bounded on the framework clock, and a wait
// that runs out cancels its operation. Only this road's source sees GLib's headers.
#pragma once

#include "NDIS/QRV_Framework_NDIS_ZTELibrary.h"

#include <QtCore/QString>

struct QRV_Framework_NDIS_ZTEQMIRoad {
    static const QRV_Framework_NDIS_ZTELibrary* Library();
    // The device node of the QMI control port that belongs to the network interface ("/dev/cdc-wdm0",
    // below the platform root); empty without one.
    static QString ControlPortOf(const QString& interface);
};
