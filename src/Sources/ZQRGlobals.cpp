/*
 * Defines the main window's shared objects, which start out empty, and gives the fixed colours
 * their values when InitColors is called; until then those colours are invalid QColor values.
 */
#include "Sources/ZQRGlobals.h"

QRV_Framework_GUIObjectsRef GUIObjects;
QHash<QString, QColor> GUIColors;
QRV_Project* ZQRMain = nullptr;
std::shared_ptr<ZQRModemClass> ZQRModem;
std::shared_ptr<ZQRInterface> ZQRWLAN;
std::shared_ptr<ZQRInterface> CurrentInterface;

QColor ZQR_BackgroundColor_NoNetwork;
QColor ZQR_BackgroundColor_Modem;
// Bound to the modem's colour object rather than copied from it, so the one assignment in
// InitColors sets both names.
const QColor& ZQR_BackgroundColor_WLAN = ZQR_BackgroundColor_Modem;
QColor ZQR_BlackTextColor;
QColor ZQR_RedTextColor;
QColor ZQR_GreenTextColor;

void InitColors() {
    ZQR_BackgroundColor_NoNetwork = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
    // The single-precision values of 252/255, 205/255 and 13/255.
    ZQR_BackgroundColor_Modem = QColor::fromRgbF(0.98823529f, 0.80392158f, 0.050980393f, 1.0f);
    ZQR_BlackTextColor = QColor::fromRgbF(0.0f, 0.0f, 0.0f, 1.0f);
    ZQR_RedTextColor = QColor::fromRgbF(0.8f, 0.0f, 0.0f, 1.0f);
    ZQR_GreenTextColor = QColor::fromRgbF(0.0f, 0.3f, 0.0f, 1.0f);
}
