// Publishing the registration state of a modem, with the testers' swap of home and roaming: the only
// writer of "QRV CREG" and "QRV Original CREG". The debugger option "QRV invert CREG" (a checkbox the
// first registration module installs) makes "QRV CREG" show 5 for 1 and 1 for 5; "QRV Original CREG"
// keeps what the modem said, so toggling the option re-publishes every modem at once.
#pragma once

#include "Core/QRV_Framework_Storage.h"

class QObject;

class QRV_Framework_Testing_CREG {
public:
    // Adds the checkbox to the debugger (main thread); nothing without a debugger.
    static void InstallTesting();
    // The checkbox's action: re-publishes the state of every modem under "/Modems" (main thread).
    static void InvertCREGAction(QObject* control);
};

// Stores the state as "QRV Original CREG" and, swapped while the option is on, as "QRV CREG"; both under
// the node's element lock, so a reader taking that lock sees a consistent pair.
void QRV_Framework_Testing_SetCREG(const QRV_Framework_StorageRef& modem, int state);
// Removes both keys under the node's element lock.
void QRV_Framework_Testing_ClearCREG(const QRV_Framework_StorageRef& modem);
// The first call in the process schedules InstallTesting on the main thread without waiting; later calls
// do nothing.
void QRV_Framework_Testing_InstallCREG();
