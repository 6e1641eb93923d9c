// The base of the main window's panels (connection, statistics, SMS, contacts, settings, help and the
// subpanels inside them). A panel is a named view of the main window set below one or more switch views;
// it is visible when every switch view on the way up shows the branch that leads to it. The class keeps
// a registry of panels by view name, wires the panel's toggle button, switches the nearest switch view to
// the panel, keeps button states and text colours in step with what is visible, and tells each panel
// when it becomes active or inactive. Before it leaves the profile editor's page with unsaved changes it
// asks the user, with the confirmation sheet, whether to save them.
//
// A panel hidden at start may be declared instead of made (Declare): it is made, with its part of the
// window set, the first time it is needed: its button is clicked, PanelForView or Panel asks for it, or
// anything looks up a name of its part of the window set (the project routes the window set's "part
// built" report to Panel).
//
// Main thread only.
#pragma once

#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>

class QWidget;
class ZQRPanelClass;

// What the panels ask of the application's profile editor before they switch pages. The editor
// registers itself (ZQRPanelClass::SetProfileEditor); without one there are never unsaved changes.
class ZQRPanelProfileEditor {
public:
    virtual ~ZQRPanelProfileEditor();
    virtual bool IsChangeDone() = 0;
    // Checks the input (showing what is wrong when asked to); YES when it can be saved.
    virtual bool Validations(bool showErrors) = 0;
    // YES when the profile was saved.
    virtual bool SaveProfileButtonClick() = 0;
    // Throws the changes away (behind the editor's PIN protection).
    virtual void DiscardChangesProtected() = 0;
};

// A settings subpanel's preferences as one dictionary, for exporting and importing them.
class ZQRPanelClass_Settings_Protocol {
public:
    virtual ~ZQRPanelClass_Settings_Protocol();
    // The subpanel's keys with their stored values (a key without a value is absent).
    virtual QVariantMap Settings_Store() = 0;
    // Sets each of the subpanel's keys to the dictionary's value, removing those it lacks; answers YES.
    // The information object is not used.
    virtual bool Settings_Load(const QVariantMap& settings, const QVariant& info) = 0;
};

class ZQRPanelClass : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    // Registers the panel under the view name; a name whose panel exists is a fatal internal error. With
    // a button name, the button's action goes to PanelButtonAction.
    ZQRPanelClass(const QString& viewName, const QString& buttonName = QString());
    ~ZQRPanelClass() override;

    // --- Class operations ------------------------------------------------------------------------------
    // The registry (view name to panel); panels stay in it for the life of the process. Panels declared
    // but not made yet are not in it.
    static const QMap<QString, QPointer<ZQRPanelClass>>& Panels();
    // The registered panel (a declared one is made now); a name that is neither registered nor declared
    // is a fatal internal error.
    static ZQRPanelClass* PanelForView(const QString& viewName);
    // A panel to be made when first needed: make makes it (and keeps it). A click on the button (when
    // named) makes it and then goes to it. A panel made under the name takes the declaration's place.
    static void Declare(const QString& viewName, const QString& buttonName, std::function<void()> make);
    // Whether the panel is registered or declared.
    static bool IsDeclared(const QString& viewName);
    // The panel of the view, made now when it is declared or when the view belongs to the part of the
    // window set of a declared panel (a subpanel); nullptr when there is none.
    static ZQRPanelClass* Panel(const QString& viewName);
    // Forgets the declarations not made (their makers may refer to an owner that goes).
    static void ForgetDeclared();
    // The panel whose view is the view, or nullptr.
    static ZQRPanelClass* PanelForNSView(const QWidget* view);
    // Recomputes every panel's state from the switch views. When a panel that was shown is no longer, the
    // main window's status line ("Lower Panel Status Info", where every panel writes its short texts) is
    // cleared, pending text included, before the panel now shown hears of it: one panel's news would read
    // as the next one's. Panels leaving are told first, so a text they write as they go goes too.
    static void UpdatePanelStates();
    // The status line's present text was written by something other than a panel (the modem refusing to
    // connect, whichever panel is shown): a switch of panels leaves it, until another text replaces it.
    static void KeepStatusTextOverPanelSwitches();
    static void SetProfileEditor(ZQRPanelProfileEditor* editor);
    static ZQRPanelProfileEditor* ProfileEditor();

    // --- Instance operations ---------------------------------------------------------------------------
    const QString& PanelName() const { return m_panelName; }
    const QString& PanelButton() const { return m_panelButton; }

    virtual void PanelButtonPressed();
    virtual void SetActiveState(bool active);
    virtual void DiscardProfileChanges();
    virtual void PanelButtonAction(QObject* sender);
    // Schedule DelayedPanelActive / DelayedPanelInactive after the current event when the panel has them.
    virtual void PanelActive();
    virtual void PanelInactive();
    virtual bool IsActive() const;
    virtual QWidget* PanelView() const;
    // Shows the panel, after asking about unsaved profile changes.
    virtual void MakeActive();
    // The page its switch view shows when its owner is made, before anyone looks at it: no page the user
    // is on is left, so nothing is asked (a question about unsaved profile changes would leave the owner
    // without a page shown until one of its buttons is clicked).
    void ShowAsFirstPage();
    // The registered view name shown by the nearest switch view above the panel that shows one of them.
    virtual QString GetOtherActive() const;
    virtual void ShowHelp();
    // The end of the confirmation sheet.
    virtual void SheetDidEnd(QWidget* sheet, int returnCode);

    // Controls the panel routed to itself; the base does nothing with them.
    void GUIAction(QObject* sender) override;

protected:
    // Optional: a panel that has them overrides HasDelayed... to answer YES.
    virtual bool HasDelayedPanelActive() const { return false; }
    virtual bool HasDelayedPanelInactive() const { return false; }
    virtual void DelayedPanelActive() {}
    virtual void DelayedPanelInactive() {}

    // Makes the nearest switch view above the panel's view show the branch that leads to it.
    void SwitchNearestViewToPanel();
    // Begins the confirmation sheet on the main window; NO when there is no sheet.
    bool BeginConfirmationSheet();
    // Ends the confirmation sheet (when shown) with the return code.
    static void EndConfirmationSheet(int returnCode);

private:
    QString m_panelName;
    QString m_panelButton;
    bool m_panelIsActive = false;
};
