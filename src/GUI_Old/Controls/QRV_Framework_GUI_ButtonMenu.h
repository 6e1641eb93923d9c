// A vertical accordion of buttons built from one template ("Button Template", "Buttons", "Button
// Spacing", "Child Spacing"), one active at a time: the active button shows pressed and the view that
// belongs to it (its "Child") unfolds below it, pushing the following buttons down. Owners talk to
// proxies of the buttons, which the named objects hold ("<menu>: <button>"); the target routing reaches
// the children and the proxies, and the menu alone drives the real buttons.
//
// Choosing an entry (a click, setIntValue, MakeActive) sends, on a later pass of the event loop, the
// entry's proxy action (sender: the proxy) and then the menu's own action (sender: the menu); choosing
// the active entry again sends nothing. An index that names no entry is ignored. Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Toolkit/QRV_TargetAction.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

class QRV_Button;
class QRV_Framework_GUI_ButtonMenu;

// The element keys the menu reads itself (without the platform prefix).
extern const char* const ButtonTemplateParam; // "Button Template"
extern const char* const ButtonsParam;        // "Buttons"
extern const char* const ButtonChildParam;    // "Child"
extern const char* const ButtonSpacingParam;  // "Button Spacing"
extern const char* const ChildSpacingParam;   // "Child Spacing"
extern const char* const NameParam;           // "Name"
extern const char* const DefaultParam;        // "Default"

// What the owner holds in place of a menu button: its own target, action and tag; hiding it hides the
// real button and closes the gap.
class QRV_Framework_GUI_ButtonMenu_ButtonProxy : public QObject, public QRV_TargetAction {
    Q_OBJECT
public:
    QRV_Framework_GUI_ButtonMenu_ButtonProxy(QRV_Button* button, QRV_Framework_GUI_ButtonMenu* parent);
    ~QRV_Framework_GUI_ButtonMenu_ButtonProxy() override;

    void setTag(int tag) { m_tag = tag; }
    int tag() const { return m_tag; }
    bool isHidden() const;
    void setHidden(bool hidden);
    // Asks the menu to activate this proxy's entry.
    void MakeActive();
    // Sends the proxy's action to its target with the proxy as sender.
    void Invoke();
    QRV_Button* GetButton() const { return m_realButton.data(); }

private:
    int m_tag = 0;
    QPointer<QRV_Button> m_realButton;
    QPointer<QRV_Framework_GUI_ButtonMenu> m_parent;
};

class QRV_Framework_GUI_ButtonMenu : public QWidget, public QRV_TargetAction {
    Q_OBJECT
public:
    // The system's not-found index: no entry is active.
    static constexpr unsigned NotFound = 2147483647;

    explicit QRV_Framework_GUI_ButtonMenu(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_ButtonMenu() override;

    // The menu's initializer: builds the buttons and children of the element into the named objects.
    static QRV_Framework_GUI_ButtonMenu*
    QRV_Framework_ImageText_Button_InitWithPList(const QVariantMap& element,
                                                 const QRV_Framework_GUIObjectsRef& objects);

    // Activates the entry of the index; an index of no entry is ignored.
    void setIntValue(unsigned index);
    unsigned intValue() const { return m_active; }
    // Activates every entry whose real button or proxy the object is.
    void MakeActive(QObject* buttonOrProxy);
    // The action of the real buttons: activates the sender's entry.
    void GUIAction(QObject* sender);
    static void ButtonAction(QObject* menu, QObject* sender);

    // The entries' child views and proxies, in entry order, absent ones skipped.
    QList<QObject*> GetChildren() const;
    QList<QObject*> GetProxies() const;
    QRV_Button* buttonAt(int index) const;
    QWidget* childAt(int index) const;
    int count() const { return int(m_buttons.size()); }

    void setTag(int tag) { m_tag = tag; }
    int tag() const { return m_tag; }
    double buttonSpacing() const { return m_buttonSpacing; }
    double childSpacing() const { return m_childSpacing; }

    // Places the visible buttons from the top down, the active one's child below it.
    void LayoutMenu();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        QPointer<QRV_Button> button;
        QPointer<QRV_Framework_GUI_ButtonMenu_ButtonProxy> proxy;
        QPointer<QWidget> child;
    };
    unsigned indexOfButton(const QObject* button) const;
    void SendAction(unsigned index);

    QList<Entry> m_buttons;
    double m_buttonSpacing = 0;
    double m_childSpacing = 0;
    unsigned m_active = NotFound;
    int m_tag = 0;
};
