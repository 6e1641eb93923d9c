/*
 * Binds up to four line edits into a single control. The constructor takes the fields from the
 * switch views' pages and directs their actions and edits to this object; UpdateSwitch copies text
 * between the pages of a pair and picks the page to show. Typing passes through the two
 * controlText methods to the delegate, while a field's action passes through GUIAction to the
 * stored action and target. Text is read and validated from whichever field is on the current
 * page, as the hidden one may hold older text.
 */
#include "Sources/Interface/ZQRWLANSettingsSecureEntryClass.h"

#include "Core/QRV_Framework_Assert.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Widgets/QRV_Framework_Formatter_WLANKey.h"

#include <QtWidgets/QLineEdit>

namespace ZQRWLANSecureEntryLocal {

QLineEdit* page(QRV_Framework_SwitchView* view, int index) {
    if (!view) return nullptr;
    const QList<QWidget*> pages = view->QRV_Framework_SwitchView_Subviews();
    // A page that does not exist or is not a line edit gives nullptr, which the other methods
    // treat as an absent field.
    return index < pages.size() ? qobject_cast<QLineEdit*>(pages.at(index)) : nullptr;
}

QRV_Framework_Formatter_WLANKey* formatterOf(const QLineEdit* field) {
    // The formatter is found as the field's validator. Qt hands validators out as const, and
    // SetSecurityType has to change the formatter, hence the cast.
    return field ? qobject_cast<QRV_Framework_Formatter_WLANKey*>(const_cast<QValidator*>(field->validator()))
                 : nullptr;
}

} // namespace ZQRWLANSecureEntryLocal
using namespace ZQRWLANSecureEntryLocal;

ZQRWLANSettingsSecureEntryClass::ZQRWLANSettingsSecureEntryClass(QRV_Framework_SwitchView* switchView,
                                                                 QRV_Framework_SwitchView* confirmation,
                                                                 QRV_Button* checkbox)
    : SwitchView(switchView), ConfirmationSwitchView(confirmation), Checkbox(checkbox) {
    OpenEntry = page(switchView, 0);
    SecureEntry = page(switchView, 1);
    ConfirmationOpenEntry = page(confirmation, 0);
    ConfirmationSecureEntry = page(confirmation, 1);
    for (QLineEdit* field : {OpenEntry.data(), SecureEntry.data(), ConfirmationOpenEntry.data(),
                             ConfirmationSecureEntry.data()}) {
        if (!field) continue;
        QRV_Framework_GUI_SetTarget(field, this);
        QRV_Framework_GUI_SetAction(field, &QRV_Framework_GUIAction);
        QRV_Framework_Formatter_WLANKey::SetFormatter(field);
        // The user's typing only, not the program's own changes.
        connect(field, &QLineEdit::textEdited, this, [this, field] {
            // The placeholder is dealt with before the delegate hears of the change, so the
            // delegate finds the entry already marked as edited.
            controlTextDidBeginEditing();
            controlTextDidChange(field);
        });
    }
    if (checkbox) {
        QRV_Framework_GUI_SetTarget(checkbox, this);
        QRV_Framework_GUI_SetAction(checkbox, &QRV_Framework_GUIAction);
    }
    // Brings the pages in line with the checkbox's initial state; without a checkbox the open page
    // is shown.
    UpdateSwitch();
}

ZQRWLANSettingsSecureEntryClass::~ZQRWLANSettingsSecureEntryClass() = default;

void ZQRWLANSettingsSecureEntryClass::UpdateSwitch() {
    // State 1 alone counts as checked; another state is treated as unchecked.
    const bool checked = Checkbox && Checkbox->state() == 1;
    // With CheckboxShows false, a checked box gives true != false, so the characters are hidden;
    // with CheckboxShows true, the same box gives true != true, so they are shown and unchecking
    // hides them.
    const bool hide = Checkbox ? checked != CheckboxShows : false;
    const auto copy = [](QLineEdit* from, QLineEdit* to) {
        // Equal text is left alone because setText would move the cursor and drop the undo
        // history. It does not emit textEdited, so a copy is not reported as typing.
        if (from && to && to->text() != from->text()) to->setText(from->text());
    };
    if (hide) {
        copy(OpenEntry, SecureEntry);
        copy(ConfirmationOpenEntry, ConfirmationSecureEntry);
    } else {
        copy(SecureEntry, OpenEntry);
        copy(ConfirmationSecureEntry, ConfirmationOpenEntry);
    }
    // Runs after the copies, so the page coming up already has its text.
    for (QRV_Framework_SwitchView* view : {SwitchView.data(), ConfirmationSwitchView.data()})
        if (view) view->QRV_Framework_SwitchView_Display(hide ? 1 : 0);
}

void ZQRWLANSettingsSecureEntryClass::GUIAction(QObject* sender) {
    if (!sender) return;
    // The checkbox is handled here and does not reach the owner's action.
    if (sender == Checkbox) {
        UpdateSwitch();
        return;
    }
    if (sender != OpenEntry && sender != SecureEntry && sender != ConfirmationOpenEntry &&
        sender != ConfirmationSecureEntry)
        return;
    // Target is a QPointer and turns null when the target is deleted, in which case the action is
    // dropped.
    if (Action && Target) Action(Target, this);
}

void ZQRWLANSettingsSecureEntryClass::controlTextDidChange(QObject*) {
    if (Delegate) Delegate->controlTextDidChange(this);
}

// Acts once per placeholder: the first edit removes it, so a field the user empties again stays
// blank. Edited then blocks further work until ClearStringAndSetPlaceholder resets it.
void ZQRWLANSettingsSecureEntryClass::controlTextDidBeginEditing() {
    if (Edited) return;
    for (QLineEdit* field : {OpenEntry.data(), SecureEntry.data()})
        if (field) field->setPlaceholderText(QString());
    Edited = true;
}

void ZQRWLANSettingsSecureEntryClass::ClearStringAndSetPlaceholder(const QString& placeholder) {
    for (QLineEdit* field : {OpenEntry.data(), SecureEntry.data()}) {
        if (!field) continue;
        field->clear();
        field->setPlaceholderText(placeholder);
    }
    for (QLineEdit* field : {ConfirmationOpenEntry.data(), ConfirmationSecureEntry.data()})
        if (field) field->clear();
    // Lets the next edit remove the placeholder just set.
    Edited = false;
}

QLineEdit* ZQRWLANSettingsSecureEntryClass::shown(QRV_Framework_SwitchView* view, QLineEdit* open,
                                                  QLineEdit* secure) const {
    if (!view) return nullptr;
    QWidget* current = view->QRV_Framework_SwitchView_Current();
    QRV_Assert(!current || current == open || current == secure);
    // No view, no current page or a page that is neither field gives nullptr; the last case also
    // trips the assertion above.
    return current == secure ? secure : current == open ? open : nullptr;
}

QString ZQRWLANSettingsSecureEntryClass::stringValue() const {
    const QLineEdit* field = shown(SwitchView, OpenEntry, SecureEntry);
    return field ? field->text() : QString();
}

bool ZQRWLANSettingsSecureEntryClass::IsValid() const {
    const QLineEdit* password = shown(SwitchView, OpenEntry, SecureEntry);
    const QLineEdit* confirmation =
        shown(ConfirmationSwitchView, ConfirmationOpenEntry, ConfirmationSecureEntry);
    // A missing confirmation view is allowed, but a confirmation view without a usable field makes
    // the entry invalid, since the two texts could not be compared.
    if (!password || (ConfirmationSwitchView && !confirmation)) return false;
    for (const QLineEdit* field : {password, confirmation}) {
        const QRV_Framework_Formatter_WLANKey* formatter = formatterOf(field);
        // A field without a formatter is not checked here; it still has to match its partner
        // below. The confirmation may be null in this loop.
        if (field && formatter && !formatter->IsValid(field->text())) return false;
    }
    return !confirmation || password->text() == confirmation->text();
}

void ZQRWLANSettingsSecureEntryClass::SetCheckboxShowsCharacters(bool shows) {
    CheckboxShows = shows;
    UpdateSwitch();
}

void ZQRWLANSettingsSecureEntryClass::setEnabled(bool enabled) {
    // The fields are not touched directly, as Qt passes a widget's disabled state on to its child
    // widgets.
    for (QWidget* widget :
         {static_cast<QWidget*>(SwitchView.data()), static_cast<QWidget*>(ConfirmationSwitchView.data()),
          static_cast<QWidget*>(Checkbox.data())})
        if (widget) widget->setEnabled(enabled);
}

// The hidden fields are set as well, so switching the page does not change which keys are
// accepted.
void ZQRWLANSettingsSecureEntryClass::SetSecurityType(int security) {
    for (QLineEdit* field :
         {OpenEntry.data(), SecureEntry.data(), ConfirmationOpenEntry.data(), ConfirmationSecureEntry.data()})
        if (QRV_Framework_Formatter_WLANKey* formatter = formatterOf(field))
            formatter->SetSecurityType(security);
}
