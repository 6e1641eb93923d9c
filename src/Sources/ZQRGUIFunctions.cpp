/*
 * Connects named GUI objects to a target, fills in defaults for controls without a choice, enables
 * or disables whole view trees and looks up named colours. Names are resolved through the shared
 * tables GUIObjects and GUIColors, so these must be filled before the calls.
 */
#include "Sources/ZQRGUIFunctions.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButtons.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Sources/ZQRGlobals.h"

#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>

void GrabGUIObjectsDict(const QRV_Framework_GUIObjectsRef& objects, const QStringList& names,
                        QObject* target) {
    for (const QString& name : names) {
        // A null table makes every name count as missing.
        QObject* object = objects ? objects->object(name) : nullptr;
        if (!object) {
            QRV_Log(QRV_Log_Error, "GUI object \"%@\" does not exist", name);
            QRV_AssertObject(object != nullptr, name);
        }
        QRV_Framework_GUI_SetTarget(object, target);
        QRV_Framework_GUI_SetAction(object, &QRV_Framework_GUIAction);
    }
}

void GrabGUIObjects(const QStringList& names, QObject* target) {
    GrabGUIObjectsDict(GUIObjects, names, target);
}

// A negative value or index means that nothing is chosen yet: a combo box at -1 takes the default,
// one at 0 keeps its entry. An unknown name matches no cast and changes nothing.
void SetRadioDefault(const QString& name, int value) {
    QObject* control = ZQR_GUIObject<QObject>(name);
    if (auto* radio = qobject_cast<QRV_Framework_RadioButtons*>(control)) {
        if (radio->intValue() < 0) radio->setIntValue(value);
    } else if (auto* switchView = qobject_cast<QRV_Framework_SwitchView*>(control)) {
        if (switchView->intValue() < 0) switchView->setIntValue(value);
    } else if (auto* popup = qobject_cast<QComboBox*>(control)) {
        if (popup->currentIndex() < 0) popup->setCurrentIndex(value);
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
        if (slider->value() < 0) slider->setValue(value);
    }
}

void EnableView(QWidget* view, bool enabled) {
    if (!view) return;
    if (auto* text = qobject_cast<QRV_Framework_GUI_TextView*>(view)) {
        // A text view is only recoloured, from the application's palette, and its enabled state
        // stays as it was.
        const QPalette palette = QApplication::palette();
        text->setTextColor(
            palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    } else if (auto* switchView = qobject_cast<QRV_Framework_SwitchView*>(view)) {
        // Other views are switched only when they have a target and action or accept focus. A
        // plain container keeps its own state, and the recursion below still reaches its children.
        switchView->setEnabled(enabled);
    } else if (QRV_Framework_GUI_TargetActionOf(view) || view->focusPolicy() != Qt::NoFocus) {
        view->setEnabled(enabled);
    }
    for (QWidget* subview : QRV_Geometry::subviews(view))
        EnableView(subview, enabled);
}

std::optional<QColor> ZQR_GUIColor(const QString& name) {
    const auto it = GUIColors.constFind(name);
    // An absent name gives nullopt, which keeps it apart from a stored colour that is invalid.
    if (it == GUIColors.constEnd()) return std::nullopt;
    return *it;
}

void GrabExistingGUIObjects(const QStringList& names, QObject* target) {
    QStringList present;
    for (const QString& name : names)
        if (GUIObjects && GUIObjects->contains(name)) present << name;
    // Absent names were filtered out, so they cause neither the error log nor the assertion of
    // GrabGUIObjectsDict.
    GrabGUIObjects(present, target);
}
