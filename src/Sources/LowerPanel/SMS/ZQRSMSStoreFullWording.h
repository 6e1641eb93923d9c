// The application's words for the full-message-store popup of the SMS engine ("SMSStorageFull.plist"):
// the title names the full stores, the text says what the user can do in the popup's mode (a switch
// offered, switched, not switched).
//
// Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"

// mode: 1 a switch is offered, 2 switched, 3 not switched; storage: bit 1 the SIM's store is full, bit 2
// the device's. Other values leave the popup's own texts.
void ZQRSMS_WordStoreFullPopup(const QRV_Framework_GUIObjectsRef& objects, int mode, int storage);
