// A password entry made of two fields per value on switch views (page 0 shows the characters, page 1
// hides them), a hide-characters checkbox (or a show-characters one) that switches both without losing
// what was typed, an optional confirmation pair, and a WLAN key formatter on every field that follows the
// network's security.
// The owner sees one control: edits reach its action and its text-change notice with the entry as the
// sender, whichever field changed.
//
// The text is never logged. Main thread only.
#pragma once

#include "GUI_Old/Toolkit/QRV_TargetAction.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLineEdit>

class QRV_Button;
class QRV_Framework_SwitchView;

class ZQRWLANSettingsSecureEntryClass : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    // Keeps the three objects, takes the four fields from the pages and wires them; nullptr parts leave
    // the entry without them.
    ZQRWLANSettingsSecureEntryClass(QRV_Framework_SwitchView* switchView,
                                    QRV_Framework_SwitchView* confirmation, QRV_Button* checkbox);
    ~ZQRWLANSettingsSecureEntryClass() override;

    // Shows the hiding fields while the checkbox is checked, the showing ones otherwise; the shown fields
    // take the text of the others first.
    void UpdateSwitch();
    void GUIAction(QObject* sender) override;
    // Empties all four fields, gives the password's two the placeholder and the confirmation's none new.
    void ClearStringAndSetPlaceholder(const QString& placeholder);
    // The text of the password field shown.
    QString stringValue() const;
    // Both shown fields hold a text their formatter accepts, and the same text; without a confirmation
    // pair the password alone decides.
    bool IsValid() const;
    // With YES a checked checkbox shows the characters instead of hiding them.
    void SetCheckboxShowsCharacters(bool shows);
    void setEnabled(bool enabled);
    void SetSecurityType(int security);
    // The action called with the entry as sender (Return in a field), and the owner told of each change.
    void setAction(QRV_Framework_Action action) { Action = action; }
    void setTarget(QObject* target) { Target = target; }
    void setDelegate(QRV_Framework_GUIOwner* delegate) { Delegate = delegate; }

    QLineEdit* openEntry() const { return OpenEntry; }
    QLineEdit* secureEntry() const { return SecureEntry; }
    QLineEdit* confirmationOpenEntry() const { return ConfirmationOpenEntry; }
    QLineEdit* confirmationSecureEntry() const { return ConfirmationSecureEntry; }

private:
    void controlTextDidChange(QObject* field) override;
    void controlTextDidBeginEditing();
    QLineEdit* shown(QRV_Framework_SwitchView* view, QLineEdit* open, QLineEdit* secure) const;

    QPointer<QRV_Framework_SwitchView> SwitchView;
    QPointer<QRV_Framework_SwitchView> ConfirmationSwitchView;
    QPointer<QRV_Button> Checkbox;
    QPointer<QLineEdit> OpenEntry, SecureEntry, ConfirmationOpenEntry, ConfirmationSecureEntry;
    bool Edited = false;
    bool CheckboxShows = false;
    QRV_Framework_Action Action = nullptr;
    QPointer<QObject> Target;
    QPointer<QRV_Framework_GUIOwner> Delegate;
};
