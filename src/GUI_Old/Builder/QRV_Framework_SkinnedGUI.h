// The GUI builder: builds the windows, views, controls and menu items described in a GUI plist (a file
// under the bundle's "GUI" folder) and answers the objects dictionary, which maps every "Name" to its
// object. Its owner then routes the controls' actions to itself (QRV_Framework_SkinnedGUI_SetTargets)
// and finds its controls by name.
//
// A GUI plist's top level is an array: an optional global attributes entry first (a dictionary whose
// keys are all "Attributes" with or without a platform prefix), then object descriptions in order. Each
// description is made by the creator registered for its "Type" (QRV_Framework_GUI_Creators.h), then
// placed by "Location", nested in its parent and given "Name", "ToolTip", "Hidden" and "UserData".
// Descriptions keep y-up coordinates (QRV_Geometry).
//
// A view described with "Deferred" YES is made empty: its contents are built the first time a name they
// declare is looked up (QRV_Framework_GUIObjects), under the attributes that were in force where the view
// stands. The main window set builds its hidden lower panels so.
//
// GUI plists are bundle data that arrive with updates too: a breach of their format (a duplicate "Name"
// in one build, "ToolTip" or "Hidden" on an object that cannot take it, a tab item outside a tab view,
// ...) is logged as an error naming what is wrong, and the build answers no dictionary, as for a file
// that cannot be read ("Unable to read \"%@\"", Error; "Unable to load \"%s\"", Trace). Nothing in a
// description ends the program. Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"

#include <QtCore/QHash>
#include <QtCore/QRectF>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtGui/QColor>

#include <optional>

class QObject;
class QWidget;

// Builds "<resources>/GUI/<fileName>"; a global attributes entry holds for this build only.
QRV_Framework_GUIObjectsRef QRV_Framework_SkinnedGUI_Create(const QString& fileName);
// The same, but the file's global attributes stay pushed for every later build.
QRV_Framework_GUIObjectsRef QRV_Framework_SkinnedGUI_LoadAttributes(const QString& fileName);
// Builds each file in order into one dictionary: a later file's object replaces an earlier one of the
// same name, and the reserved sets (buttons with their own action, "UserData", "Screenshots") are
// joined. No dictionary as soon as a file fails. An empty list is a fatal internal error.
QRV_Framework_GUIObjectsRef QRV_Framework_SkinnedGUI_CreateMulti(const QStringList& fileNames);

// One object from a description into the dictionary, placed by its "Location"; the caller takes it
// (nullptr when the description yields none). For composite controls that build parts of themselves.
QObject* QRV_Framework_CreateMyObject(const QRV_Framework_GUIObjectsRef& objects,
                                      const QVariantMap& description);
// A list of descriptions built into the parent (a view's container, a tab view, or nullptr); always YES.
bool QRV_Framework_CreateMyObjects(const QRV_Framework_GUIObjectsRef& objects,
                                   const QVariantList& descriptions, QWidget* parent);
// Adds a view to a container the way builds do (a switch view keeps it as a page).
void QRV_Framework_GUI_AddSubview(QWidget* container, QWidget* view);

// A colour list "<resources>/GUI/<fileName>": an array of exactly one dictionary from colour name to
// colour text (anything else is a fatal internal error); entries that give no colour are left out.
QHash<QString, QColor> QRV_Framework_GUI_ReadColorList(const QString& fileName);

// The steps of a build, for the creators.
namespace QRV_SkinnedGUI {
// One object made by its creator and entered in the tables, with its standard keys, not placed.
QObject* CreateMyObject(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
// "Name", "ToolTip", "Hidden" and "UserData" of the description applied to the object.
void ApplyStandardKeys(const QRV_Framework_GUIObjectsRef& objects, QObject* object,
                       const QVariantMap& description);
// Enters the object under the name (a name given twice in one build is a format error).
void StoreMyObject(const QRV_Framework_GUIObjectsRef& objects, const QString& name, QObject* object);
// A view whose description says "Deferred" (YES) leaves its "Contents" for later: they are kept in the
// dictionary under the view's name (which it must have) with the attribute stack as it is now. Answers
// whether it did.
bool DeferContents(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description);
// Builds a part left for later into its view, under the attributes it was left with, and routes the
// dictionary's target and action into it (QRV_Framework_GUIObjects::BuildDeferred calls it).
void BuildDeferredPart(const QRV_Framework_GUIObjectsRef& objects, const QString& viewName,
                       const QRV_Framework_GUIObjects::DeferredPart& part);
} // namespace QRV_SkinnedGUI

// A breach of the format found during a build: logged at level Error with the value; the build then
// answers no dictionary (the objects made so far go with it).
void QRV_Framework_SkinnedGUI_FormatError(const QString& message, const QVariant& value = QVariant());
bool QRV_Framework_SkinnedGUI_BuildFailed();

// The file name of the build in progress, or of the last one.
QString QRV_Framework_SkinnedGUI_CurrentFile();
// The description an object was built from (a window's content view answers the window's), and the
// frame a view had right after it was placed in its parent; absent for objects the builder did not
// make (and for objects destroyed since: the tables drop their entries).
std::optional<QVariantMap> QRV_Framework_SkinnedGUI_Description(const QObject* object);
std::optional<QRectF> QRV_Framework_SkinnedGUI_BaseFrame(const QObject* object);
