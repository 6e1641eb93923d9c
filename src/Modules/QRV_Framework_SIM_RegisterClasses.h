// The SIM area's classes: the PIN thread (class registry; its class-table set-up enters the AT modems'
// module table), the saved PIN (found by name), and the combined modules of the SIM state and the PIN
// lock. Called once by the program's class registration, before start-up.
#pragma once

void QRV_Framework_SIM_RegisterClasses();
