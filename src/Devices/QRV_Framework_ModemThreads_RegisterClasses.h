// Registration of the modem thread classes and the per-device thread classes of the device layer: the
// modem start's class names and the class-table rows that make "/Modems" and fill the per-device tables.
#pragma once

// Called once from QRV_Framework_RegisterClasses; a second call does nothing.
void QRV_Framework_ModemThreads_RegisterClasses();
