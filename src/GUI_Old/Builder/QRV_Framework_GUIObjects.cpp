/*
 * Keeps the objects built for a GUI under their names and builds postponed parts when one of their
 * names is first asked for. A deferred part waits under its view name, with an index from each
 * object name to that view; object() follows the index, has the part built and looks again. Named
 * objects and custom buttons are held by pointers that turn null when the object is destroyed, so
 * readers skip those. Only adopted objects are deleted here, and only while they have no parent.
 */
#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"

#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"

#include <QtCore/QVariant>

#include <algorithm>

const char* const _QRV_CustomActionsKey = "__Bloody Ice";
const char* const QRV_Framework_UserDataKey = "__Desert Scream";
const char* const QRV_Framework_ScreenshotsCollection_Key = "Screenshots Collection";

QRV_Framework_GUIObjects::~QRV_Framework_GUIObjects() {
    // Taken out first: deleting one object may destroy others of the list (and change nothing here).
    const QList<QPointer<QObject>> kept = std::exchange(m_kept, {});
    // The pointer of an object destroyed by an earlier deletion is null by now, so nothing is
    // deleted twice, even if it was adopted twice. Objects that gained a parent are left to it.
    for (const QPointer<QObject>& object : kept)
        if (object && !object->parent()) delete object.data();
}

QObject* QRV_Framework_GUIObjects::object(const QString& name) const {
    // A destroyed object counts as missing, and the search goes on among the deferred names.
    if (QObject* built = m_named.value(name).data()) return built;
    const QString view = m_deferredNames.value(name);
    if (view.isNull()) return nullptr;
    // Looking an object up is what needs it: its part is built now, once.
    const_cast<QRV_Framework_GUIObjects*>(this)->BuildDeferred(view);
    // Still nullptr if the build did not enter this name; the index no longer has it, so the next
    // call does not build again.
    return m_named.value(name).data();
}

// A name claimed by two parts leads to the one deferred last, and a second part for the same view
// replaces the first.
void QRV_Framework_GUIObjects::defer(const QString& viewName, DeferredPart part) {
    for (const QString& name : part.names)
        m_deferredNames.insert(name, viewName);
    m_deferred.insert(viewName, std::move(part));
}

// Answers false when no part waits under the name. The object must be owned by a shared pointer,
// or shared_from_this throws.
bool QRV_Framework_GUIObjects::BuildDeferred(const QString& viewName) {
    const auto it = m_deferred.find(viewName);
    if (it == m_deferred.end()) return false;
    // Out of the pending list before the build: the build looks its own names up.
    const DeferredPart part = std::move(*it);
    m_deferred.erase(it);
    // With the names out of the index, a lookup during the build gives nullptr for an object not
    // made yet instead of starting the build again.
    for (const QString& name : part.names)
        m_deferredNames.remove(name);
    // The dictionary must outlive the build (an object looked up may be the last reference's holder).
    const QRV_Framework_GUIObjectsRef self = shared_from_this();
    QRV_SkinnedGUI::BuildDeferredPart(self, viewName, part);
    if (m_deferredBuilt) {
        // Called through a copy, because the handler may set another handler and so destroy the
        // stored one while it runs.
        const auto handler = m_deferredBuilt;
        handler(viewName);
    }
    return true;
}

// Takes the first key afresh each time, since one build may trigger others and change the list;
// iterators would not survive that.
void QRV_Framework_GUIObjects::BuildAllDeferred() {
    // The name is copied: the build takes its entry out of the list.
    while (!m_deferred.isEmpty())
        BuildDeferred(QString(m_deferred.firstKey()));
}

void QRV_Framework_GUIObjects::SetDeferredBuiltHandler(std::function<void(const QString&)> handler) {
    m_deferredBuilt = std::move(handler);
}

void QRV_Framework_GUIObjects::setRouting(QObject* target, QRV_Framework_Action action) {
    m_routingTarget = target;
    m_routingAction = action;
}

// Lists live objects only; names of parts still deferred are left out.
QStringList QRV_Framework_GUIObjects::names() const {
    QStringList result;
    for (auto it = m_named.constBegin(); it != m_named.constEnd(); ++it)
        if (it.value()) result.append(it.key());
    result.sort();
    return result;
}

// Every name listed has a live object, so these lookups start no deferred build.
QList<QObject*> QRV_Framework_GUIObjects::objects() const {
    QList<QObject*> result;
    for (const QString& name : names())
        result.append(object(name));
    return result;
}

void QRV_Framework_GUIObjects::insert(const QString& name, QObject* object) {
    m_named.insert(name, object);
}

void QRV_Framework_GUIObjects::remove(const QString& name) {
    m_named.remove(name);
}

void QRV_Framework_GUIObjects::addCustomAction(QObject* button) {
    if (button && !isCustomAction(button)) m_customActions.append(button);
}

// The null test matters: a destroyed button leaves a null pointer in the list, which would
// otherwise equal a null argument.
bool QRV_Framework_GUIObjects::isCustomAction(const QObject* object) const {
    return object && std::any_of(m_customActions.begin(), m_customActions.end(),
                                 [object](const QPointer<QObject>& p) { return p.data() == object; });
}

QList<QObject*> QRV_Framework_GUIObjects::customActions() const {
    QList<QObject*> result;
    for (const QPointer<QObject>& p : m_customActions)
        if (p) result.append(p.data());
    return result;
}

void QRV_Framework_GUIObjects::setUserData(const QString& name, const QVariant& value) {
    m_userData.insert(name, value);
}

QVariant QRV_Framework_GUIObjects::userData(const QString& name) const {
    return m_userData.value(name);
}

void QRV_Framework_GUIObjects::setScreenshots(const QString& windowName, const QVariant& value) {
    m_screenshots.insert(windowName, value);
}

// The object is deleted with this dictionary unless it has a parent by then or is disowned first.
void QRV_Framework_GUIObjects::adopt(QObject* object) {
    if (object) m_kept.append(object);
}

void QRV_Framework_GUIObjects::disown(const QObject* object) {
    // Removes every entry of the object, so one that was adopted twice is fully released.
    m_kept.removeIf([object](const QPointer<QObject>& kept) { return kept.data() == object; });
}

// On equal names the later dictionary wins, except that its destroyed objects do not displace live
// ones. Its routing and its deferred-built handler are not taken over.
void QRV_Framework_GUIObjects::merge(QRV_Framework_GUIObjects&& later) {
    for (auto it = later.m_named.constBegin(); it != later.m_named.constEnd(); ++it)
        if (it.value()) m_named.insert(it.key(), it.value());
    for (const QPointer<QObject>& button : later.m_customActions)
        addCustomAction(button.data());
    m_userData.insert(later.m_userData);
    m_screenshots.insert(later.m_screenshots);
    m_kept.append(later.m_kept);
    // Goes through defer so that the name index of this dictionary is filled as well.
    for (auto it = later.m_deferred.begin(); it != later.m_deferred.end(); ++it)
        defer(it.key(), std::move(*it));
    later.m_deferred.clear();
    later.m_deferredNames.clear();
    later.m_named.clear();
    later.m_customActions.clear();
    later.m_userData.clear();
    later.m_screenshots.clear();
    // Without this the other dictionary's destructor would delete the objects that now belong
    // here.
    later.m_kept.clear();
}

// The map holds plain pointers, which do not turn null when an object is destroyed later. Deferred
// objects are absent.
QVariantMap QRV_Framework_GUIObjects::toVariantMap() const {
    QVariantMap result;
    for (auto it = m_named.constBegin(); it != m_named.constEnd(); ++it)
        if (it.value()) result.insert(it.key(), QVariant::fromValue<QObject*>(it.value().data()));
    return result;
}

// A null dictionary gives the same invalid value as an unknown name.
QVariant QRV_Framework_GUI_GetUserData(const QRV_Framework_GUIObjectsRef& objects, const QString& name) {
    return objects ? objects->userData(name) : QVariant();
}
