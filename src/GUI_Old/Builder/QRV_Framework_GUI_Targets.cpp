/*
 * Gives controls a target and an action, and walks object trees to set both everywhere they apply.
 * All setters and getters go through QRV_Framework_GUI_TargetActionOf, which finds the object's
 * own holder or attaches a ControlRouting to a Qt control. TargetWalk decides which objects take
 * the values and where to descend, in two passes so that radio groups come last. Action labels are
 * kept in a table of their own and are routed to ActionLabelClass, which finds the named object at
 * click time and clicks it. Labels must be in that table before a walk reaches them, or they get
 * the owner's action like other objects.
 */
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"

#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Builder/QRV_IdentityTable.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButtons.h"
#include "GUI_Old/Controls/QRV_Framework_DatePicker.h"
#include "GUI_Old/Controls/QRV_Framework_GUI_ButtonMenu.h"
#include "GUI_Old/Toolkit/QRV_Window.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"

#include <QtCore/QSet>
#include <QtGui/QAction>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>

namespace {

// The holder attached to a Qt control: sends the action on the control's activation signal.
class ControlRouting : public QObject, public QRV_TargetAction {
public:
    static constexpr const char* Name = "QRV GUI target";

    // The holder is a child of its control, so it is deleted with it and the captured pointer
    // stays valid for as long as the holder can receive signals. Setting a pop-up's index or a
    // slider's value from code sends no action, because the signals chosen here report what the
    // user does.
    explicit ControlRouting(QObject* control) : QObject(control) {
        setObjectName(QLatin1String(Name));
        const auto send = [this, control] { sendAction(control); };
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            connect(button, &QAbstractButton::clicked, this, send);
        else if (auto* popup = qobject_cast<QComboBox*>(control))
            connect(popup, &QComboBox::activated, this, send);
        else if (auto* field = qobject_cast<QLineEdit*>(control))
            connect(field, &QLineEdit::returnPressed, this, send);
        else if (auto* slider = qobject_cast<QAbstractSlider*>(control))
            connect(slider, &QAbstractSlider::actionTriggered, this, send);
        else if (auto* table = qobject_cast<QAbstractItemView*>(control))
            connect(table, &QAbstractItemView::clicked, this, send);
        else if (auto* item = qobject_cast<QAction*>(control))
            connect(item, &QAction::triggered, this, send);
    }
};

// Must list the same classes as the ControlRouting constructor: a class named only here would get
// a holder that is never triggered, and one named only there would never get a holder.
bool isQtControl(const QObject* object) {
    return qobject_cast<const QAbstractButton*>(object) || qobject_cast<const QComboBox*>(object) ||
           qobject_cast<const QLineEdit*>(object) || qobject_cast<const QAbstractSlider*>(object) ||
           qobject_cast<const QAbstractItemView*>(object) || qobject_cast<const QAction*>(object);
}

// What a label needs for its click. Until the name is resolved, objects and targetName are used;
// afterwards only target is, and it turns null by itself when the target is destroyed.
struct ActionLabelEntry {
    std::weak_ptr<QRV_Framework_GUIObjects> objects; // the build's dictionary, until resolved
    QString targetName;
    bool resolved = false;
    QPointer<QObject> target;
};

QRV_IdentityTable<ActionLabelEntry>& actionLabels() {
    static QRV_IdentityTable<ActionLabelEntry> table;
    return table;
}

class TargetWalk {
public:
    TargetWalk(const QRV_Framework_GUIObjects* customActions, QObject* target, QRV_Framework_Action action)
        : m_customActions(customActions), m_target(target), m_action(action) {}

    void run(const QList<QObject*>& roots) {
        for (QObject* root : roots)
            walk(root, true);
        // Groups last, so that their re-targeting of their own buttons has the last word.
        m_visited.clear();
        // The first pass marked the collected groups as visited, so walk would return at once for
        // them had the set not been emptied. The pointers are guarded because setting a target
        // runs code of the controls, which may delete a group.
        const auto groups = std::exchange(m_groups, {});
        for (const QPointer<QObject>& group : groups)
            if (group) walk(group.data(), false);
    }

private:
    void take(QObject* object) {
        QRV_Framework_GUI_SetTarget(object, m_target);
        QRV_Framework_GUI_SetAction(object, m_action);
    }

    // Routes one object and what it contains. While collecting is true, radio groups are only
    // noted for the second pass and their contents are not entered.
    void walk(QObject* object, bool collecting) {
        if (!object || m_visited.contains(object)) return;
        m_visited.insert(object);
        // Checked before everything else, so a label keeps its own action even when it is of a
        // class that would be skipped or collected below.
        if (CheckActionLabel(object)) {
            QRV_Framework_GUI_SetTarget(object, ActionLabelClass::instance());
            QRV_Framework_GUI_SetAction(object, &ActionLabelClass::GUI_Action);
            return;
        }
        if (collecting && qobject_cast<QRV_Framework_RadioButtons*>(object)) {
            m_groups.append(object);
            return;
        }
        if (qobject_cast<QTextEdit*>(object) || qobject_cast<QRV_Framework_GUI_TextView*>(object) ||
            (m_customActions && m_customActions->isCustomAction(object)) ||
            qobject_cast<QRV_Framework_Button_Help*>(object))
            return;
        // The scroll area itself takes nothing; walk accepts the null it may have for a document.
        if (auto* scrollView = qobject_cast<QScrollArea*>(object)) {
            walk(scrollView->widget(), collecting);
            return;
        }
        take(object);
        // A button menu names its parts itself, so its children and proxies are walked and its
        // subviews are not.
        if (auto* menu = qobject_cast<QRV_Framework_GUI_ButtonMenu*>(object)) {
            for (QObject* child : menu->GetChildren())
                walk(child, collecting);
            for (QObject* proxy : menu->GetProxies())
                walk(proxy, collecting);
            return;
        }
        // These take the action as a whole. Going on into their subviews would attach a second
        // holder to inner parts, such as the line edit of an editable combo box, and Return there
        // would send the action separately.
        if (qobject_cast<QRV_Framework_DatePicker*>(object) || qobject_cast<QComboBox*>(object)) return;
        if (auto* window = qobject_cast<QRV_Window*>(object)) walk(window->contentView(), collecting);
        // A page that is also among the subviews is met again just below, where m_visited skips
        // it.
        if (auto* switchView = qobject_cast<QRV_Framework_SwitchView*>(object))
            for (QWidget* page : switchView->QRV_Framework_SwitchView_Subviews())
                walk(page, collecting);
        if (auto* view = qobject_cast<QWidget*>(object); view && !qobject_cast<QRV_Window*>(object))
            for (QWidget* subview : QRV_Geometry::subviews(view))
                walk(subview, collecting);
        if (auto* item = qobject_cast<QAction*>(object)) walk(item->menu(), collecting);
        if (auto* menu = qobject_cast<QMenu*>(object))
            for (QAction* item : menu->actions())
                walk(item, collecting);
    }

    // Borrowed, not owned: the caller's reference has to outlive the walk. It is null when routing
    // starts from a single object, and then no button counts as having a custom action.
    const QRV_Framework_GUIObjects* m_customActions;
    QPointer<QObject> m_target;
    QRV_Framework_Action m_action;
    QList<QPointer<QObject>> m_groups;
    // A second visit would set the same values again; it is skipped.
    QSet<QObject*> m_visited;
};

} // namespace

// An object that is a holder itself comes first, so a toolkit control derived from a Qt button
// does not get a second one. For a plain Qt control the child made by an earlier call is reused,
// which keeps one activation from sending the action twice.
QRV_TargetAction* QRV_Framework_GUI_TargetActionOf(QObject* object) {
    if (!object) return nullptr;
    if (auto* own = dynamic_cast<QRV_TargetAction*>(object)) return own;
    if (!isQtControl(object)) return nullptr;
    for (QObject* child : object->children())
        if (child->objectName() == QLatin1String(ControlRouting::Name))
            if (auto* routing = dynamic_cast<ControlRouting*>(child)) return routing;
    return new ControlRouting(object);
}

bool QRV_Framework_GUI_SetTarget(QObject* object, QObject* target) {
    QRV_TargetAction* holder = QRV_Framework_GUI_TargetActionOf(object);
    if (holder) holder->setTarget(target);
    return holder != nullptr;
}

bool QRV_Framework_GUI_SetAction(QObject* object, QRV_Framework_Action action) {
    QRV_TargetAction* holder = QRV_Framework_GUI_TargetActionOf(object);
    if (holder) holder->setAction(action);
    return holder != nullptr;
}

// Asking is enough to attach a holder to a Qt control that has none yet.
QObject* QRV_Framework_GUI_Target(QObject* object) {
    QRV_TargetAction* holder = QRV_Framework_GUI_TargetActionOf(object);
    return holder ? holder->target() : nullptr;
}

QRV_Framework_Action QRV_Framework_GUI_Action(QObject* object) {
    QRV_TargetAction* holder = QRV_Framework_GUI_TargetActionOf(object);
    return holder ? holder->action() : nullptr;
}

void QRV_Framework_SkinnedGUI_SetTargets(const QRV_Framework_GUIObjectsRef& objects, QObject* target,
                                         QRV_Framework_Action action) {
    if (!objects) return;
    // Parts of the set built later are routed the same way as they are built.
    objects->setRouting(target, action);
    TargetWalk(objects.get(), target, action).run(objects->objects());
}

void QRV_Framework_SkinnedGUI_SetTargets(const QRV_Framework_GUIObjectsRef& objects,
                                         const QList<QObject*>& roots) {
    // A null action means that nothing has been routed into the set so far; the part built now is
    // then reached by the first full routing, provided it is in the dictionary by then.
    if (!objects || !objects->routingAction()) return;
    TargetWalk(objects.get(), objects->routingTarget(), objects->routingAction()).run(roots);
}

void QRV_Framework_SkinnedGUI_SetTargets(QObject* root, QObject* target, QRV_Framework_Action action) {
    TargetWalk(nullptr, target, action).run({root});
}

// The answer tells whether the object is of a clickable kind, not whether anything ran: a disabled
// button or menu item ignores the click and still gives true. Null gives false.
bool QRV_Framework_GUI_PerformClick(QObject* object) {
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->click();
        return true;
    }
    if (auto* item = qobject_cast<QAction*>(object)) {
        item->trigger();
        return true;
    }
    return false;
}

void QRV_Framework_MakeFirstResponder(QWidget* view) {
    if (view) view->setFocus(Qt::OtherFocusReason);
}

void QRV_Framework_GUI_RegisterActionLabel(QObject* label, const QRV_Framework_GUIObjectsRef& objects,
                                           const QString& targetName) {
    actionLabels().insert(label, ActionLabelEntry{objects, targetName, false, nullptr});
}

bool CheckActionLabel(const QObject* object) {
    return actionLabels().contains(object);
}

ActionLabelClass* ActionLabelClass::instance() {
    static ActionLabelClass* const shared = new ActionLabelClass;
    return shared;
}

void ActionLabelClass::GUI_Action(QObject*, QObject* sender) {
    ActionLabelEntry* entry = actionLabels().find(sender);
    if (!entry) return;
    if (!entry->resolved) {
        // The lookup fails when the dictionary is gone or does not hold the name yet; the entry
        // stays unresolved in both cases.
        const QRV_Framework_GUIObjectsRef objects = entry->objects.lock();
        QObject* target = objects ? objects->object(entry->targetName) : nullptr;
        if (!target) return; // the next click tries again
        entry->resolved = true;
        entry->target = target;
        entry->objects.reset();
    }
    // A target destroyed since it was resolved is null here, cannot be clicked, and so also
    // removes the label. The click may run arbitrary code, so the entry is not used after it, and
    // the sender only when the click was refused.
    QObject* target = entry->target.data();
    if (!QRV_Framework_GUI_PerformClick(target)) actionLabels().remove(sender);
}
