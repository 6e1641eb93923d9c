// The small functions the panels share to reach the named objects of a window set.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"

#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <optional>

class QObject;
class QWidget;

// Every named object gets the target and the action that calls its GUIAction (the target is a
// QRV_Framework_GUIOwner). A name without object is logged ("GUI object \"%@\" does not exist", Error)
// and is a fatal internal error: the code names only objects its window files must hold.
void GrabGUIObjectsDict(const QRV_Framework_GUIObjectsRef& objects, const QStringList& names,
                        QObject* target);
// The same on the main window set (GUIObjects).
void GrabGUIObjects(const QStringList& names, QObject* target);
// The same for the names the main window set holds; the others are left alone (a panel whose window set
// came without one of its controls works without it).
void GrabExistingGUIObjects(const QStringList& names, QObject* target);
// A control of the main window set whose integer value is negative (nothing chosen) gets the value.
void SetRadioDefault(const QString& name, int value);
// A text view takes the control text colour (enabled) or the disabled one; any other control is
// enabled or disabled; then the same for every subview.
void EnableView(QWidget* view, bool enabled);
// A colour of the main window's colour list (GUIColors), or nothing.
std::optional<QColor> ZQR_GUIColor(const QString& name);
