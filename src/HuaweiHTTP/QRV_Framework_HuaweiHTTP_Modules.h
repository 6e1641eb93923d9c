// The combined modules of web-interface modems (identity, PIN state, network polling), entered with their
// combined thread at start-up.
#pragma once

// Called once from QRV_Framework_RegisterClasses; a second call does nothing.
void QRV_Framework_HuaweiHTTP_RegisterModules();
