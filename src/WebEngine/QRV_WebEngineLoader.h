// The browser engine's place in the programs that show pages from a server (the application and the
// engine's own tests): QRV_WebEngine_Install registers the page view factory of the skinned web views,
// which loads the engine's module (QRV_WebEngine.h) on the first server page. It runs before the
// application object exists, since the engine needs contexts shared between windows from the start, and as
// root (the engine's sandbox cannot run there) it switches the engine's sandbox off.
#pragma once

#include <QtCore/QString>

// Call once, in main() before the application object is made. The module is the bundle's
// "Contents/PlugIns/QRV_WebEngine.so" unless modulePath names another file.
void QRV_WebEngine_Install(const QString& modulePath = QString());
