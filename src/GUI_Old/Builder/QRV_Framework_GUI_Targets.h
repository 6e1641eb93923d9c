// Routing the owner's target and action into every control of a built window set, and the action labels
// (texts that click another control of their build when clicked).
//
// Controls of the toolkit hold their target and action themselves (QRV_TargetAction); Qt's own controls
// (buttons, pop-ups, line edits, sliders, item views, menu items) get a holder attached that sends the
// action on their activation signal (a click, a choice, Return, a move, a row click, a trigger).
// Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Toolkit/QRV_TargetAction.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class QWidget;

// The target and action holder of the object, attached on first use to a Qt control; nullptr for an
// object that takes no target or action.
QRV_TargetAction* QRV_Framework_GUI_TargetActionOf(QObject* object);
// Each answers whether the object took it.
bool QRV_Framework_GUI_SetTarget(QObject* object, QObject* target);
bool QRV_Framework_GUI_SetAction(QObject* object, QRV_Framework_Action action);
QObject* QRV_Framework_GUI_Target(QObject* object);
QRV_Framework_Action QRV_Framework_GUI_Action(QObject* object);

// Routes target and action into everything reachable from the objects: action labels get their own,
// text views, the buttons with an action of their own ("__Bloody Ice") and help buttons are left alone,
// a scroll view passes the routing on to its document, radio groups are routed last (they re-target
// their buttons to themselves), and everything else takes them where it can and passes them on to its
// content view, pages, subviews, submenus and menu items.
void QRV_Framework_SkinnedGUI_SetTargets(const QRV_Framework_GUIObjectsRef& objects, QObject* target,
                                         QRV_Framework_Action action);
// The target and action last routed into the objects, into the objects given (and what they contain):
// a part of the set built later. Nothing when none were routed.
void QRV_Framework_SkinnedGUI_SetTargets(const QRV_Framework_GUIObjectsRef& objects,
                                         const QList<QObject*>& roots);
// The same from one object (no custom action list).
void QRV_Framework_SkinnedGUI_SetTargets(QObject* root, QObject* target, QRV_Framework_Action action);

// Whether the object can be clicked by the program (buttons, menu items), and the click itself: the
// object's own action runs as if the user had clicked it. NO when it cannot.
bool QRV_Framework_GUI_PerformClick(QObject* object);

// Makes the view the focus of its window.
void QRV_Framework_MakeFirstResponder(QWidget* view);

// --- Action labels -------------------------------------------------------------------------------------
// Registers the label: a click on it clicks the object of that name in the objects dictionary, looked up
// at the click (so an object made after the label works too). The dictionary is held weakly.
void QRV_Framework_GUI_RegisterActionLabel(QObject* label, const QRV_Framework_GUIObjectsRef& objects,
                                           const QString& targetName);
// YES when the object is a registered action label.
bool CheckActionLabel(const QObject* object);
// The target of every action label, and its action.
class ActionLabelClass : public QObject {
    Q_OBJECT
public:
    static ActionLabelClass* instance();
    // Clicks the label's target: resolves its name on the first click that finds it; a target that
    // cannot be clicked is forgotten, and the label does nothing from then on.
    static void GUI_Action(QObject* target, QObject* sender);

private:
    ActionLabelClass() = default;
};
