// The application-wide objects of the main window: set once on the main thread while the project prepares
// its run, read on the main thread only (no locks). The project owns what they point to for the life of
// the process; before the project has set one, it is empty.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <memory>

class QRV_Project;
class ZQRInterface;
class ZQRModemClass;

// The named objects of the main window set ("Main.plist").
extern QRV_Framework_GUIObjectsRef GUIObjects;
// The colour list of "Colors.plist".
extern QHash<QString, QColor> GUIColors;
// The project object.
extern QRV_Project* ZQRMain;
// The modem and the WLAN interface objects.
extern std::shared_ptr<ZQRModemClass> ZQRModem;
extern std::shared_ptr<ZQRInterface> ZQRWLAN;
// The active interface as the main window's redraw last read it from "ZQR Active Interface".
extern std::shared_ptr<ZQRInterface> CurrentInterface;

extern QColor ZQR_BackgroundColor_NoNetwork;
extern QColor ZQR_BackgroundColor_Modem;
// The modem's colour: both names stand for one colour.
extern const QColor& ZQR_BackgroundColor_WLAN;
extern QColor ZQR_BlackTextColor;
extern QColor ZQR_RedTextColor;
extern QColor ZQR_GreenTextColor;

// Makes the six colours above.
void InitColors();

// The named object of the main window set as T, or nullptr (no window set, no such object, another kind).
template <class T> T* ZQR_GUIObject(const QString& name) {
    if (!GUIObjects) return nullptr;
    return dynamic_cast<T*>(GUIObjects->object(name));
}
