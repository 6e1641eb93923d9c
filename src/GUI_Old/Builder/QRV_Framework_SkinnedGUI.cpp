/*
 * Builds windows, views, menu items and tab items from the descriptions in a GUI plist and returns
 * them as a set of named objects. build reads the file, puts a leading attributes entry on the
 * attribute stack and passes the rest to createMyObjects, which creates each object through
 * CreateMyObject and places it in its parent. Contents marked "Deferred" are stored with their
 * surroundings and built later by BuildDeferredPart. One BuilderState is shared by all of this. A
 * format error sets its failed flag instead of unwinding, and the loops and entry points test that
 * flag.
 */
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Creators.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Prefetch.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Resizing.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Builder/QRV_IdentityTable.h"
#include "GUI_Old/Buttons/QRV_Framework_GUI_LabelledButton.h"
#include "GUI_Old/Toolkit/QRV_SubviewHost.h"
#include "GUI_Old/Toolkit/QRV_TabView.h"
#include "GUI_Old/Toolkit/QRV_WheelGuard.h"
#include "GUI_Old/Toolkit/QRV_Window.h"
#include "GUI_Old/Windows/QRV_Framework_PositionSavingWindow.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>

#include <utility>

namespace {

// What the builder remembers between calls. The two tables are keyed by the object itself and
// outlive a build, so a description or base frame can be asked for later; currentFile names the
// file in messages and in saved window positions.
struct BuilderState {
    QString currentFile;
    QRV_IdentityTable<QVariantMap> descriptions;
    QRV_IdentityTable<QRectF> baseFrames;
    int sessionDepth = 0;
    bool failed = false;
};

// One instance for the whole process, used without a lock.
BuilderState& state() {
    static BuilderState builder;
    return builder;
}

// Spans one entry into the builder; the outermost one starts without failure.
class BuildSession {
public:
    BuildSession() {
        // Only the outermost entry clears the flag. A nested entry leaves it alone, so a breach
        // made inside it still stops the build around it.
        if (state().sessionDepth++ == 0) state().failed = false;
        // The choice boxes, spin boxes and sliders of every window take the wheel only with focus.
        QRV_WheelGuard::Install();
    }
    // The failed flag is not cleared here, so QRV_Framework_SkinnedGUI_BuildFailed can still be
    // asked after the build, until the next outermost session starts.
    ~BuildSession() { --state().sessionDepth; }
    BuildSession(const BuildSession&) = delete;
    BuildSession& operator=(const BuildSession&) = delete;
};

QString guiPath(const QString& fileName) {
    return QRV_Bundle::resourcesPath() + QStringLiteral("/GUI/") + fileName;
}

// A window is a widget too but is held apart: it gets no location, no parent view and no base
// frame, and it accepts neither "ToolTip" nor "Hidden".
bool isView(const QObject* object) {
    return qobject_cast<const QWidget*>(object) && !qobject_cast<const QRV_Window*>(object);
}

bool acceptsToolTip(const QObject* object) {
    return isView(object) || qobject_cast<const QAction*>(object) ||
           qobject_cast<const QRV_TabViewItem*>(object);
}

bool acceptsHidden(const QObject* object) {
    return isView(object) || qobject_cast<const QAction*>(object);
}

void setToolTip(QObject* object, const QString& text) {
    if (auto* view = qobject_cast<QWidget*>(object))
        view->setToolTip(text);
    else if (auto* item = qobject_cast<QAction*>(object))
        item->setToolTip(text);
    else if (auto* tab = qobject_cast<QRV_TabViewItem*>(object))
        tab->setToolTip(text);
}

// The caller must have asked acceptsHidden first, because anything that is not an action is used
// as a widget without a further test.
void setHidden(QObject* object, bool hidden) {
    if (auto* item = qobject_cast<QAction*>(object)) {
        item->setVisible(!hidden);
        return;
    }
    auto* view = qobject_cast<QWidget*>(object);
    // A view not yet in a container must not be shown (Qt would make it a window of its own): it shows
    // when it is added, unless it was hidden.
    if (hidden)
        view->hide();
    else if (view->parentWidget())
        view->show();
}

// A value of another kind reads as an empty string, so a "Name" that is a number counts as no
// name.
QString stringValue(const QVariantMap& description, const char* key) {
    const QVariant value = QRV_Framework_GUI_objectForKey(description, QLatin1String(key));
    return QRV::isString(value) ? value.toString() : QString();
}

// A first element whose keys all belong to {"Attributes", "Apple: Attributes", "Linux: Attributes"} (an
// empty dictionary too).
bool isGlobalAttributesEntry(const QVariant& element) {
    // Any other key, such as "Type", makes the first element an ordinary object description, which
    // is then built like the rest.
    if (!QRV::isDictionary(element)) return false;
    const QVariantMap map = element.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (it.key() != QLatin1String("Attributes") && it.key() != QLatin1String("Apple: Attributes") &&
            it.key() != QLatin1String("Linux: Attributes"))
            return false;
    return true;
}

} // namespace

namespace QRV_SkinnedGUI {

// Enters the object under its name, which must be unique within one set. The lookups use
// builtObject and not a building one, so checking a name never sets off a deferred part. A
// duplicate fails the build and leaves the earlier holder in place.
void StoreMyObject(const QRV_Framework_GUIObjectsRef& objects, const QString& name, QObject* object) {
    if (name.isEmpty() || !object) return;
    // A name of a part left for later is taken too (looking it up would build that part now).
    if (!objects->builtObject(name) && objects->declares(name)) {
        QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Duplicate name in one build"), name);
        return;
    }
    if (QObject* held = objects->builtObject(name)) {
        // A text edit's scroll view: the name stays with its text view.
        auto* scrollView = qobject_cast<QScrollArea*>(object);
        // This is reached when the text view already holds the name and its scroll view is then
        // offered under the same one. It is no duplicate, and the scroll view stays unnamed.
        if (scrollView && qobject_cast<QTextEdit*>(held) && scrollView->widget() == held) return;
        QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Duplicate name in one build"), name);
        return;
    }
    objects->insert(name, object);
    // The tag: owners read a sender's name back from it.
    object->setObjectName(name);
}

// Handles the keys common to all kinds of object. An absent key is passed over; a tool tip or
// hidden state on a kind that cannot have it fails the build, while a tool tip that is no string
// is ignored.
void ApplyStandardKeys(const QRV_Framework_GUIObjectsRef& objects, QObject* object,
                       const QVariantMap& description) {
    const QString name = stringValue(description, "Name");
    StoreMyObject(objects, name, object);
    const QVariant toolTip = QRV_Framework_GUI_objectForKey(description, QStringLiteral("ToolTip"));
    if (toolTip.isValid()) {
        if (!acceptsToolTip(object))
            QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("ToolTip on an object without one"),
                                                 description);
        else if (QRV::isString(toolTip))
            setToolTip(object, QRV_Framework_LocalizedString(toolTip.toString()));
    }
    const QVariant hidden = QRV_Framework_GUI_objectForKey(description, QStringLiteral("Hidden"));
    if (hidden.isValid()) {
        if (!acceptsHidden(object))
            QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Hidden on an object that cannot hide"),
                                                 description);
        else
            setHidden(object, QRV_Framework_GUI_BoolValue(hidden));
    }
    const QVariant userData = QRV_Framework_GUI_objectForKey(description, QStringLiteral("UserData"));
    // User data is filed under the object's name, so without a name there is nowhere to keep it.
    if (!name.isEmpty() && userData.isValid()) objects->setUserData(name, userData);
}

// Makes one object with its standard keys but does not place it; location and parent are the
// caller's work. Null means that there is no creator for the type or that the creator made
// nothing. After a format error the object may still be returned, so the failed flag must be asked
// as well.
QObject* CreateMyObject(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    const QString type = stringValue(description, "Type");
    const QRV_Framework_GUI_Creator creator = QRV_Framework_GUI_CreationFunctions::creator(type);
    if (!creator) return nullptr;
    QObject* object = creator(objects, description);
    if (!object) return nullptr;
    objects->adopt(object);
    state().descriptions.insert(object, description);

    // The creator's address tells that the description is a window's.
    if (creator == &QRV_GUICreators::CreateWindow) {
        auto* window = qobject_cast<QRV_Window*>(object);
        if (!window || !window->contentView()) {
            QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Window without content view"), type);
            return object;
        }
        // The content view shares the window's description, so a lookup that starts from either
        // finds it.
        state().descriptions.insert(window->contentView(), description);
        AdjustWindowSizeToScreen(window);
    }
    const QString name = stringValue(description, "Name");
    if (auto* saving = qobject_cast<QRV_Framework_PositionSavingWindow*>(object); saving && !name.isEmpty())
        saving->SetPositionSaveName(state().currentFile + QStringLiteral(": ") + name);
    // The file name is part of the save name, so windows of the same name in two files keep
    // separate positions.
    ApplyStandardKeys(objects, object, description);
    return object;
}

} // namespace QRV_SkinnedGUI

namespace {

using QRV_SkinnedGUI::CreateMyObject;

// The names of the object descriptions (dictionaries with a "Type") in the value, at any depth.
void collectDeclaredNames(const QVariant& value, QStringList& names) {
    // Walks arrays and the values of every dictionary, with or without a "Type". A view "a" whose
    // "Contents" hold a button "b" gives both names; a dictionary without a "Type" adds no name
    // itself.
    if (QRV::isArray(value)) {
        for (const QVariant& entry : value.toList())
            collectDeclaredNames(entry, names);
        return;
    }
    if (!QRV::isDictionary(value)) return;
    const QVariantMap description = value.toMap();
    if (QRV::isString(QRV_Framework_GUI_objectForKey(description, QStringLiteral("Type")))) {
        const QString name = stringValue(description, "Name");
        if (!name.isEmpty()) names.append(name);
    }
    for (const QVariant& entry : description)
        collectDeclaredNames(entry, names);
}

// Declared ahead because BuildDeferredPart uses it before its definition.
void createMyObjects(const QRV_Framework_GUIObjectsRef& objects, const QVariantList& descriptions,
                     QWidget* parent);

} // namespace

namespace QRV_SkinnedGUI {

// YES means the contents are stored and the caller must not build them now. NO means they are to
// be built at once or there are none: the view is not deferred, has no name (also a format error),
// or its "Contents" are no array.
bool DeferContents(const QRV_Framework_GUIObjectsRef& objects, const QVariantMap& description) {
    if (!QRV_Framework_GUI_BoolValue(QRV_Framework_GUI_objectForKey(description, QStringLiteral("Deferred"))))
        return false;
    const QString name = stringValue(description, "Name");
    const QVariant contents = QRV_Framework_GUI_objectForKey(description, QStringLiteral("Contents"));
    if (name.isEmpty()) {
        QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Deferred view without a name"), description);
        return false;
    }
    if (!QRV::isArray(contents)) return false;
    QRV_Framework_GUIObjects::DeferredPart part;
    part.contents = contents.toList();
    // The later build runs when the stack and the current file have moved on, so both are kept
    // with the part.
    part.attributes = QRV_Framework_SkinnedGUI_AttributeStack();
    part.file = state().currentFile;
    collectDeclaredNames(contents, part.names);
    // This must come before defer: once the part is stored, its own names count as declared and
    // would each be reported.
    for (const QString& declared : part.names)
        if (objects->declares(declared))
            QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Duplicate name in one build"), declared);
    objects->defer(name, std::move(part));
    return true;
}

// Builds stored contents into their view under the attributes and file name of the time they were
// deferred, then puts back the stack, the file and the flag it found. It may run in the middle of
// another build, which must not notice it.
void BuildDeferredPart(const QRV_Framework_GUIObjectsRef& objects, const QString& viewName,
                       const QRV_Framework_GUIObjects::DeferredPart& part) {
    auto* view = qobject_cast<QWidget*>(objects->builtObject(viewName));
    if (!view) {
        QRV_Log(QRV_Log_Error, "No view \"%@\" of \"%@\" to build its contents into", viewName, part.file);
        return;
    }
    QRV_Log(QRV_Log_Trace, "Building \"%@\" of \"%@\"", viewName, part.file);
    BuildSession session;
    QRV_Framework_GUI_CreationFunctions::MakeCreationFunctions();
    // The flag must be down here, or createMyObjects would return before its first entry when the
    // surrounding build has already failed.
    const bool failedBefore = std::exchange(state().failed, false);
    const QString file = std::exchange(state().currentFile, part.file);
    const QList<QVariantMap> attributes = QRV_Framework_SkinnedGUI_AttributeStack();
    QRV_Framework_SkinnedGUI_SetAttributeStack(part.attributes);
    createMyObjects(objects, part.contents, view);
    QRV_Framework_SkinnedGUI_SetAttributeStack(attributes);
    state().currentFile = file;
    // The file was read whole at start: a breach here is one the rest of the set did not have.
    if (state().failed)
        QRV_Log(QRV_Log_Error, "The contents of \"%@\" in \"%@\" were not built whole", viewName, part.file);
    // A breach in this part is only logged. It does not fail the surrounding build, and what was
    // made before it stays in the view.
    state().failed = failedBefore;
    QList<QObject*> roots;
    for (QWidget* subview : QRV_Geometry::subviews(view))
        roots.append(subview);
    // Named objects are added because some are not direct subviews, such as actions or nested
    // views. builtObject is used so that a part deferred inside this one stays deferred.
    for (const QString& name : part.names)
        if (QObject* object = objects->builtObject(name)) roots.append(object);
    QRV_Framework_SkinnedGUI_SetTargets(objects, roots);
}

} // namespace QRV_SkinnedGUI

namespace {

void createMyObjects(const QRV_Framework_GUIObjectsRef& objects, const QVariantList& descriptions,
                     QWidget* parent) {
    for (const QVariant& entry : descriptions) {
        // Tested before each entry, so the object that caused a breach is still placed but nothing
        // after it is made.
        if (state().failed) return;
        // Entries that are no dictionaries, and descriptions that give no object, are skipped
        // without failing the build.
        if (!QRV::isDictionary(entry)) continue;
        const QVariantMap description = entry.toMap();
        QObject* object = CreateMyObject(objects, description);
        if (!object) continue;
        if (isView(object)) {
            auto* view = static_cast<QWidget*>(object);
            SetObjectLocation(view, description);
            // Without a parent, as at the top level of a file, the view is given its location but
            // stays outside any container.
            if (parent) {
                if (auto* labelled = qobject_cast<QRV_Framework_GUI_LabelledButton*>(view))
                    labelled->AddToSuperview(parent);
                else
                    QRV_Framework_GUI_AddSubview(parent, view);
            }
            // Recorded last, so that it is the frame the view has once it is in its container.
            state().baseFrames.insert(view, QRV_Geometry::frame(view));
        } else if (auto* item = qobject_cast<QRV_TabViewItem*>(object)) {
            if (QRV_Framework_GUI_objectForKey(description, QStringLiteral("Location")).isValid())
                QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Tab item with a Location"), description);
            // The parent is null at the top level, so a tab item there fails the build just as one
            // in an ordinary view does.
            auto* tabView = qobject_cast<QRV_TabView*>(parent);
            if (!tabView)
                QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Tab item outside a tab view"),
                                                     description);
            else
                tabView->addTabViewItem(item);
        }
    }
}

// Returns the set of one file, or null when the file cannot be read or breaks the format. An
// unreadable file is logged but does not set the failed flag.
QRV_Framework_GUIObjectsRef build(const QString& fileName, bool keepAttributes) {
    BuildSession session;
    QRV_Framework_GUI_CreationFunctions::MakeCreationFunctions();
    state().currentFile = fileName;
    const QString path = guiPath(fileName);
    // Whatever way the build ends, the reading ahead of its file ends with it.
    const auto endPrefetch = qScopeGuard([&fileName] { QRV_Framework_GUI_Prefetch_End(fileName); });
    const std::optional<QVariant> ahead = QRV_Framework_GUI_Prefetch_TakeFile(path);
    // The test is whether a result was read ahead, not whether it is usable. A useless one is
    // refused by the array check below and the file is not read again.
    const QVariant plist = ahead ? *ahead : _QRV_Framework_ReadGUIPList(path);
    if (!QRV::isArray(plist)) {
        QRV_Log(QRV_Log_Error, "Unable to read \"%@\"", path);
        QRV_Log(QRV_Log_Trace, "Unable to load \"%s\"", fileName);
        return nullptr;
    }
    QVariantList list = plist.toList();
    bool pushed = false;
    if (!list.isEmpty() && isGlobalAttributesEntry(list.first())) {
        QRV_Framework_SkinnedGUI_PushAttributes(list.first().toMap());
        pushed = true;
        list.removeFirst();
    }
    auto objects = std::make_shared<QRV_Framework_GUIObjects>();
    createMyObjects(objects, list, nullptr);
    // With keepAttributes the entry stays on the stack for files built later. After a failure it
    // is taken off in any case, so a failed file leaves no attributes behind.
    if (pushed && (!keepAttributes || state().failed)) QRV_Framework_SkinnedGUI_PopAttributes();
    if (state().failed) {
        QRV_Log(QRV_Log_Trace, "Unable to load \"%s\"", fileName);
        return nullptr;
    }
    return objects;
}

} // namespace

// Does not interrupt the caller, which must return or carry on sensibly itself; the build stops at
// the next test of the flag.
void QRV_Framework_SkinnedGUI_FormatError(const QString& message, const QVariant& value) {
    QRV_Log(QRV_Log_Error, "%@ in \"%@\": %@", message, state().currentFile, value);
    state().failed = true;
}

bool QRV_Framework_SkinnedGUI_BuildFailed() {
    return state().failed;
}

QRV_Framework_GUIObjectsRef QRV_Framework_SkinnedGUI_Create(const QString& fileName) {
    return build(fileName, false);
}

QRV_Framework_GUIObjectsRef QRV_Framework_SkinnedGUI_LoadAttributes(const QString& fileName) {
    return build(fileName, true);
}

// All or nothing: one failing file makes the answer null, and the files after it are not read.
// Each file is built separately, so its leading attributes are off the stack before the next
// begins.
QRV_Framework_GUIObjectsRef QRV_Framework_SkinnedGUI_CreateMulti(const QStringList& fileNames) {
    QRV_Assert(!fileNames.isEmpty());
    QRV_Framework_GUIObjectsRef merged = QRV_Framework_SkinnedGUI_Create(fileNames.first());
    for (qsizetype i = 1; merged && i < fileNames.size(); ++i) {
        QRV_Framework_GUIObjectsRef later = QRV_Framework_SkinnedGUI_Create(fileNames[i]);
        if (!later) return nullptr;
        merged->merge(std::move(*later));
    }
    return merged;
}

// Makes a single object for a caller that places it itself. A view gets its location but no parent
// and no base frame.
QObject* QRV_Framework_CreateMyObject(const QRV_Framework_GUIObjectsRef& objects,
                                      const QVariantMap& description) {
    if (!objects) return nullptr;
    BuildSession session;
    QRV_Framework_GUI_CreationFunctions::MakeCreationFunctions();
    QObject* object = CreateMyObject(objects, description);
    if (object && isView(object)) SetObjectLocation(object, description);
    // Only an outermost call judges the failure. A nested one returns the object and leaves the
    // flag for the build around it.
    if (object && state().failed && state().sessionDepth == 1) {
        if (!object->parent()) delete object;
        return nullptr;
    }
    return object;
}

// A breach shows in QRV_Framework_SkinnedGUI_BuildFailed and not in the answer.
bool QRV_Framework_CreateMyObjects(const QRV_Framework_GUIObjectsRef& objects,
                                   const QVariantList& descriptions, QWidget* parent) {
    if (!objects) return true;
    BuildSession session;
    QRV_Framework_GUI_CreationFunctions::MakeCreationFunctions();
    createMyObjects(objects, descriptions, parent);
    return true;
}

// A container that is a QRV_SubviewHost takes the view through its own method; any other widget
// gets it through QRV_Geometry.
void QRV_Framework_GUI_AddSubview(QWidget* container, QWidget* view) {
    if (auto* host = dynamic_cast<QRV_SubviewHost*>(container))
        host->addSubview(view);
    else
        QRV_Geometry::addSubview(container, view);
}

// Runs outside any build session and leaves the failed flag alone. A list of the wrong shape gives
// an empty table, and an entry whose colour does not parse is left out while the others are kept.
QHash<QString, QColor> QRV_Framework_GUI_ReadColorList(const QString& fileName) {
    QHash<QString, QColor> colors;
    const QString path = guiPath(fileName);
    const QVariant list = QRV_PropertyList::readFile(path);
    if (!QRV::isArray(list) || list.toList().size() != 1 || !QRV::isDictionary(list.toList().first())) {
        QRV_Log(QRV_Log_Error, "Colour list \"%@\" is not an array of one dictionary", path);
        return colors;
    }
    const QVariantMap entries = list.toList().first().toMap();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const auto color =
            QRV_Framework_GetColorFromString(QRV_Framework_GUI_objectForKey(entries, it.key()));
        if (color) colors.insert(it.key(), *color);
    }
    return colors;
}

QString QRV_Framework_SkinnedGUI_CurrentFile() {
    return state().currentFile;
}

// Answers a copy, so changing it does not alter what the builder holds.
std::optional<QVariantMap> QRV_Framework_SkinnedGUI_Description(const QObject* object) {
    const QVariantMap* description = state().descriptions.find(object);
    return description ? std::optional<QVariantMap>(*description) : std::nullopt;
}

// The frame from the time of building, not the present one. Only views placed by createMyObjects
// have an entry.
std::optional<QRectF> QRV_Framework_SkinnedGUI_BaseFrame(const QObject* object) {
    const QRectF* frame = state().baseFrames.find(object);
    return frame ? std::optional<QRectF>(*frame) : std::nullopt;
}
