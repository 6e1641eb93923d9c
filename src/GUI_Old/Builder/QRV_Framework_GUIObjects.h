// The objects dictionary of a GUI build: each named object under its "Name", and the builder's own
// entries: the buttons with their own action ("__Bloody Ice"), the "UserData" values by object name
// ("__Desert Scream") and the "Screenshots" values by window name ("Screenshots Collection").
//
// Held by shared ownership (QRV_Framework_GUIObjectsRef): the window class that owns a window set keeps
// it, and so does whatever must outlive its owner's interest in it (a popup window built from it).
// Named entries refer to their objects without owning them (an object gone reads as absent); the objects
// of the build that have no parent (windows, radio groups, views built without a container) belong to
// the dictionary and end with it, unless something has given them a parent by then.
//
// A build may leave parts of the set unbuilt (views whose description says "Deferred"): the view itself
// exists, its contents are built the first time anything looks up a name declared inside them (object(),
// contains()), or when the part is asked for (BuildDeferred). What the builder needs later is kept with
// the dictionary; the owner may ask to be told when a part has been built (SetDeferredBuiltHandler).
// names(), objects() and toVariantMap() answer what is built.
//
// Main thread only.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

// The action of a control's target (as QRV_TargetAction.h declares it).
using QRV_Framework_Action = void (*)(QObject* target, QObject* sender);

extern const char* const _QRV_CustomActionsKey;                   // "__Bloody Ice"
extern const char* const QRV_Framework_UserDataKey;               // "__Desert Scream"
extern const char* const QRV_Framework_ScreenshotsCollection_Key; // "Screenshots Collection"

class QRV_Framework_GUIObjects : public std::enable_shared_from_this<QRV_Framework_GUIObjects> {
public:
    // The contents of a view left unbuilt, with what their build needs: the attribute stack and the file
    // of the build that left them, and the names of the objects they declare.
    struct DeferredPart {
        QVariantList contents;
        QList<QVariantMap> attributes;
        QString file;
        QStringList names;
    };

    QRV_Framework_GUIObjects() = default;
    ~QRV_Framework_GUIObjects();
    QRV_Framework_GUIObjects(const QRV_Framework_GUIObjects&) = delete;
    QRV_Framework_GUIObjects& operator=(const QRV_Framework_GUIObjects&) = delete;

    // The object of the name, or nullptr (also when it has been destroyed). A name declared in a part
    // not yet built builds that part first.
    QObject* object(const QString& name) const;
    template <class T> T* object(const QString& name) const { return qobject_cast<T*>(object(name)); }
    bool contains(const QString& name) const { return object(name) != nullptr; }
    // The object of the name if it is built, without building anything.
    QObject* builtObject(const QString& name) const { return m_named.value(name).data(); }
    // Whether the name is built or declared in a part not yet built (nothing is built).
    bool declares(const QString& name) const { return builtObject(name) || m_deferredNames.contains(name); }

    // --- Parts built later ---------------------------------------------------------------------------
    // Leaves the contents of the view of that name for later.
    void defer(const QString& viewName, DeferredPart part);
    // The views whose contents are not built yet.
    QStringList deferredViews() const { return m_deferred.keys(); }
    // The view not yet built whose contents declare the name, or a null text.
    QString deferredViewDeclaring(const QString& name) const { return m_deferredNames.value(name); }
    // Builds the contents of the view now (nothing when they are built or were never deferred); then
    // tells the handler. Answers whether it built them.
    bool BuildDeferred(const QString& viewName);
    // Builds every part not yet built.
    void BuildAllDeferred();
    // Told the view's name each time a part has been built (the owner makes what works with it).
    void SetDeferredBuiltHandler(std::function<void(const QString&)> handler);
    // The target and action the owner routed into the set (QRV_Framework_SkinnedGUI_SetTargets): parts
    // built later get them too.
    void setRouting(QObject* target, QRV_Framework_Action action);
    QObject* routingTarget() const { return m_routingTarget.data(); }
    QRV_Framework_Action routingAction() const { return m_routingAction; }
    // The names of the living objects, sorted.
    QStringList names() const;
    // The living objects, in the order of their names.
    QList<QObject*> objects() const;
    // Puts the object under the name, replacing what was there.
    void insert(const QString& name, QObject* object);
    void remove(const QString& name);

    // "__Bloody Ice": the buttons whose "Function" gives them an action of their own.
    void addCustomAction(QObject* button);
    bool isCustomAction(const QObject* object) const;
    QList<QObject*> customActions() const;

    // "__Desert Scream": the "UserData" of named objects.
    void setUserData(const QString& name, const QVariant& value);
    QVariant userData(const QString& name) const;
    QVariantMap allUserData() const { return m_userData; }

    // "Screenshots Collection": the "Screenshots" of named windows.
    void setScreenshots(const QString& windowName, const QVariant& value);
    QVariantMap screenshots() const { return m_screenshots; }

    // Takes the object into the dictionary's keeping: destroyed with the dictionary if it has no parent
    // by then.
    void adopt(QObject* object);
    // Stops keeping the object (an object that holds the dictionary calls it as it is destroyed, so that
    // its own end does not end it a second time).
    void disown(const QObject* object);

    // Moves everything of the later dictionary into this one: its named entries replace this one's of
    // the same name; the reserved sets become their union (a later UserData or Screenshots value of the
    // same name wins); the objects it kept are kept here.
    void merge(QRV_Framework_GUIObjects&& later);

    // Name to object (QObject*), the form QRV_Framework_GrabGUIObjects takes.
    QVariantMap toVariantMap() const;

private:
    QHash<QString, QPointer<QObject>> m_named;
    QMap<QString, DeferredPart> m_deferred;
    QHash<QString, QString> m_deferredNames;
    std::function<void(const QString&)> m_deferredBuilt;
    QPointer<QObject> m_routingTarget;
    QRV_Framework_Action m_routingAction = nullptr;
    QList<QPointer<QObject>> m_customActions;
    QVariantMap m_userData;
    QVariantMap m_screenshots;
    QList<QPointer<QObject>> m_kept;
};

using QRV_Framework_GUIObjectsRef = std::shared_ptr<QRV_Framework_GUIObjects>;

// The "UserData" value of the object of that name, or an invalid value.
QVariant QRV_Framework_GUI_GetUserData(const QRV_Framework_GUIObjectsRef& objects, const QString& name);
