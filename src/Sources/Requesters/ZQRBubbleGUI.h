// What the notice popups share: building a bubble's window set and finding its popup window.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"

#include <QtCore/QString>

class QObject;
class QRV_Framework_PopupWindow;
class QRV_Framework_PopupWindowDelegate;

// Builds the GUI file, routes its controls to the owner's GUIAction and makes the delegate the delegate
// of its popup window; an empty dictionary when the file cannot be built (logged).
QRV_Framework_GUIObjectsRef ZQRBubble_InitGUI(const QString& fileName, QObject* owner,
                                              const QString& popupName,
                                              QRV_Framework_PopupWindowDelegate* delegate);
// The popup window of that name, or nullptr.
QRV_Framework_PopupWindow* ZQRBubble_PopupWindow(const QRV_Framework_GUIObjectsRef& objects,
                                                 const QString& popupName);
// The number of an address record ("TP-OA", "TP-DA") of the message, "+" in front of an international
// one; empty when the message has none. It selects conversations; the popups show the address as
// ZQRSMS_NumberForKey gives it.
QString ZQRBubble_NumberForKey(const QVariantMap& message, const QString& key);
