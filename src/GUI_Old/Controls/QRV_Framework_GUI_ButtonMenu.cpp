/*
 * Builds a vertical menu from a description and keeps at most one entry unfolded. An entry ties a
 * real button to a proxy and an optional child view. Clicks arrive through ButtonAction and
 * GUIAction, requests from owners through MakeActive, and both end in setIntValue, the one place
 * that assigns m_active. Entries are appended only while the menu is built, so an index stays
 * valid afterwards, but the widgets behind it are held by QPointer and can become null, which is
 * why they are tested before use. LayoutMenu reads m_active and the buttons' hidden flags, so it
 * has to run after either changes.
 */
#include "GUI_Old/Controls/QRV_Framework_GUI_ButtonMenu.h"

#include "Core/KelvaroExtensions.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QTimer>

// A const at namespace scope would be local to this file; the extern declarations in the header
// give these names external linkage, so the header has to stay included above them.
const char* const ButtonTemplateParam = "Button Template";
const char* const ButtonsParam = "Buttons";
const char* const ButtonChildParam = "Child";
const char* const ButtonSpacingParam = "Button Spacing";
const char* const ChildSpacingParam = "Child Spacing";
const char* const NameParam = "Name";
const char* const DefaultParam = "Default";

namespace QRV_Framework_GUI_ButtonMenu_Detail {

QString key(const char* name) {
    return QLatin1String(name);
}

// Descriptions arrive with updates: what is not a button or a view fails the build, it does not end the
// program.
template <class T> T* built(QObject* object, const char* what, const QVariantMap& description) {
    if (auto* typed = qobject_cast<T*>(object)) return typed;
    QRV_Framework_SkinnedGUI_FormatError(
        QStringLiteral("Button menu %1 that is not one").arg(QLatin1String(what)), description);
    // An object that already has a parent is left to that parent; one without would leak here. A
    // null object is reported in the same way and needs no deletion.
    if (object && !object->parent()) delete object;
    return nullptr;
}

} // namespace QRV_Framework_GUI_ButtonMenu_Detail

using namespace QRV_Framework_GUI_ButtonMenu_Detail;

// --- Proxy ---------------------------------------------------------------------------------------------

QRV_Framework_GUI_ButtonMenu_ButtonProxy::QRV_Framework_GUI_ButtonMenu_ButtonProxy(
    QRV_Button* button, QRV_Framework_GUI_ButtonMenu* parent)
    : QObject(parent), m_realButton(button), m_parent(parent) {}

QRV_Framework_GUI_ButtonMenu_ButtonProxy::~QRV_Framework_GUI_ButtonMenu_ButtonProxy() = default;

bool QRV_Framework_GUI_ButtonMenu_ButtonProxy::isHidden() const {
    return m_realButton && m_realButton->isHidden();
}

// The button's flag changes first, because LayoutMenu reads it to decide whether the button takes
// up space.
void QRV_Framework_GUI_ButtonMenu_ButtonProxy::setHidden(bool hidden) {
    if (m_realButton) m_realButton->setHidden(hidden);
    if (m_parent) m_parent->LayoutMenu();
}

void QRV_Framework_GUI_ButtonMenu_ButtonProxy::MakeActive() {
    if (m_parent) m_parent->MakeActive(this);
}

void QRV_Framework_GUI_ButtonMenu_ButtonProxy::Invoke() {
    sendAction(this);
}

// --- Menu ----------------------------------------------------------------------------------------------

QRV_Framework_GUI_ButtonMenu::QRV_Framework_GUI_ButtonMenu(QWidget* parent) : QWidget(parent) {}

QRV_Framework_GUI_ButtonMenu::~QRV_Framework_GUI_ButtonMenu() = default;

QRV_Framework_GUI_ButtonMenu* QRV_Framework_GUI_ButtonMenu::QRV_Framework_ImageText_Button_InitWithPList(
    const QVariantMap& element, const QRV_Framework_GUIObjectsRef& objects) {
    auto* menu = new QRV_Framework_GUI_ButtonMenu;
    QRV_Geometry::setFrame(menu, QRectF(0, 0, 100, 100));
    menu->m_buttonSpacing = QRV_Framework_GetDouble(element, key(ButtonSpacingParam), 0);
    menu->m_childSpacing = QRV_Framework_GetDouble(element, key(ChildSpacingParam), menu->m_buttonSpacing);

    const QVariant menuName = element.value(key(NameParam));
    const QVariantMap buttonTemplate = element.value(key(ButtonTemplateParam)).toMap();
    unsigned defaultIndex = NotFound;
    for (const QVariant& item : element.value(key(ButtonsParam)).toList()) {
        if (!QRV::isDictionary(item)) continue;
        const QVariantMap buttonElement = item.toMap();
        // The button's own keys are laid over a copy of the template: with a template of height 20
        // and spacing 4, a button that gives only height 30 is built with 30 and 4.
        QVariantMap description = buttonTemplate;
        for (auto it = buttonElement.constBegin(); it != buttonElement.constEnd(); ++it)
            description.insert(it.key(), it.value());
        const QVariant buttonName = description.value(key(NameParam));
        QString name = QRV::isString(buttonName) ? buttonName.toString() : QString();
        // A menu "Tabs" with a button "General" stores its proxy as "Tabs: General". Without a
        // string name for the menu the button's name stands alone; a button without a name gets a
        // proxy that is not stored.
        if (QRV::isString(menuName) && !name.isNull())
            name = menuName.toString() + QStringLiteral(": ") + name;
        // The proxy, not the button, goes into the named objects under the name.
        description.remove(key(NameParam));
        auto* button =
            built<QRV_Button>(QRV_Framework_CreateMyObject(objects, description), "button", description);
        if (!button) continue;
        // A click runs ButtonAction with the menu as target and the button as sender, which leads
        // through GUIAction to setIntValue.
        button->setTarget(menu);
        button->setAction(&ButtonAction);
        QRV_Framework_GUI_AddSubview(menu, button);
        // The index counts the entries built, not the items listed: if the first of three items is
        // skipped, the second gets index 0. When several buttons are marked as default, the last
        // one wins.
        const unsigned index = unsigned(menu->m_buttons.size());
        if (QRV_Framework_GUI_BoolValue(description.value(key(DefaultParam)))) defaultIndex = index;

        Entry entry;
        entry.button = button;
        entry.proxy = new QRV_Framework_GUI_ButtonMenu_ButtonProxy(button, menu);
        if (!name.isNull()) QRV_SkinnedGUI::StoreMyObject(objects, name, entry.proxy);

        // Read from the button's own element, not from the merged description, so a "Child" in the
        // template gives the entries no view.
        const QVariant child = buttonElement.value(key(ButtonChildParam));
        if (QRV::isDictionary(child)) {
            const QVariantMap childDescription = child.toMap();
            if (auto* view = built<QWidget>(QRV_Framework_CreateMyObject(objects, childDescription), "child",
                                            childDescription)) {
                // An explicit hide keeps the view hidden when the menu itself is shown; LayoutMenu
                // shows it once its entry is active.
                view->hide();
                QRV_Framework_GUI_AddSubview(menu, view);
                entry.child = view;
            }
        }
        menu->m_buttons.append(entry);
    }
    // The default is applied after the loop, when its entry exists. The layout that follows is
    // still needed, since without a default setIntValue is not called and nothing has been placed
    // yet.
    if (defaultIndex != NotFound) menu->setIntValue(defaultIndex);
    menu->LayoutMenu();
    return menu;
}

void QRV_Framework_GUI_ButtonMenu::setIntValue(unsigned index) {
    QRV_Log(QRV_Log_Trace, "Active %d -> Clicked %d", int(m_active), int(index));
    // An index that names no entry changes nothing (NotFound included).
    if (index >= unsigned(m_buttons.size())) return;
    QRV_Button* button = m_buttons[int(index)].button.data();
    // Set before the check for the active entry, so that choosing that entry again still leaves
    // its button pressed, whatever the click did to its state.
    if (button) button->setState(1);
    if (index == m_active) return;
    if (m_active != NotFound)
        if (QRV_Button* previous = m_buttons[int(m_active)].button.data()) previous->setState(0);
    m_active = index;
    // The index is captured by value: choosing 0 and then 2 in one pass sends the actions for
    // both, and intValue() already gives 2 during each. With the menu as context the call is
    // dropped if the menu is destroyed first.
    QTimer::singleShot(0, this, [this, index] { SendAction(index); });
    LayoutMenu();
}

void QRV_Framework_GUI_ButtonMenu::SendAction(unsigned index) {
    if (index < unsigned(m_buttons.size()))
        if (QRV_Framework_GUI_ButtonMenu_ButtonProxy* proxy = m_buttons[int(index)].proxy.data())
            proxy->Invoke();
    sendAction(this);
}

void QRV_Framework_GUI_ButtonMenu::MakeActive(QObject* buttonOrProxy) {
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].button.data() == buttonOrProxy || m_buttons[i].proxy.data() == buttonOrProxy)
            setIntValue(unsigned(i));
}

unsigned QRV_Framework_GUI_ButtonMenu::indexOfButton(const QObject* button) const {
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].proxy && m_buttons[i].proxy->GetButton() == button) return unsigned(i);
    return NotFound;
}

void QRV_Framework_GUI_ButtonMenu::GUIAction(QObject* sender) {
    // A sender that belongs to no entry gives NotFound, which setIntValue ignores.
    setIntValue(indexOfButton(sender));
}

void QRV_Framework_GUI_ButtonMenu::ButtonAction(QObject* menu, QObject* sender) {
    if (auto* buttonMenu = qobject_cast<QRV_Framework_GUI_ButtonMenu*>(menu)) buttonMenu->GUIAction(sender);
}

// Positions in this list are not entry indexes: if only the third entry has a child, that child is
// at position 0. Use childAt to look up by entry.
QList<QObject*> QRV_Framework_GUI_ButtonMenu::GetChildren() const {
    QList<QObject*> children;
    for (const Entry& entry : m_buttons)
        if (entry.child) children.append(entry.child.data());
    return children;
}

QList<QObject*> QRV_Framework_GUI_ButtonMenu::GetProxies() const {
    QList<QObject*> proxies;
    for (const Entry& entry : m_buttons)
        if (entry.proxy) proxies.append(entry.proxy.data());
    return proxies;
}

QRV_Button* QRV_Framework_GUI_ButtonMenu::buttonAt(int index) const {
    return index >= 0 && index < m_buttons.size() ? m_buttons[index].button.data() : nullptr;
}

QWidget* QRV_Framework_GUI_ButtonMenu::childAt(int index) const {
    return index >= 0 && index < m_buttons.size() ? m_buttons[index].child.data() : nullptr;
}

void QRV_Framework_GUI_ButtonMenu::LayoutMenu() {
    // From the top down: the first button flush with the top, ButtonSpacing between buttons, the open
    // child ChildSpacing below its button and above the next one. The menu keeps its own size.
    double y = QRV_Geometry::bounds(this).height() + m_buttonSpacing;
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        const Entry& entry = m_buttons[i];
        // Skipped before any spacing is subtracted, so a hidden or deleted button leaves no gap.
        if (!entry.button || entry.button->isHidden()) continue;
        const QRectF frame = QRV_Geometry::frame(entry.button);
        y -= m_buttonSpacing + frame.height();
        QRV_Geometry::setFrameOrigin(entry.button, QPointF(frame.x(), y));
        if (!entry.child) continue;
        if (unsigned(i) == m_active) {
            const QRectF childFrame = QRV_Geometry::frame(entry.child);
            y -= m_childSpacing + childFrame.height();
            QRV_Geometry::setFrameOrigin(entry.child, QPointF(childFrame.x(), y));
            entry.child->show();
            // The next button will subtract the button spacing, so it is added back here and the
            // child spacing taken instead. With height 100, spacings 4 and 10, buttons 20 high and
            // an open child 30 high, the first button stands at 80, the child at 40, y becomes 34
            // and the second button stands at 10, its top 10 below the child.
            y = y - m_childSpacing + m_buttonSpacing;
        } else {
            entry.child->hide();
        }
    }
}

void QRV_Framework_GUI_ButtonMenu::resizeEvent(QResizeEvent* event) {
    // Positions are counted down from the menu's height, so a new height moves every visible
    // button.
    QWidget::resizeEvent(event);
    LayoutMenu();
}
