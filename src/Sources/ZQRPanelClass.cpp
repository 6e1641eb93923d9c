#include "Sources/ZQRPanelClass.h"

#include "Sources/ZQRGUIFunctions.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Project/QRV_Framework_Project.h"
#include "Sources/ZQRGlobals.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

namespace {

const QString kActivePanelName = QStringLiteral("ZQR Active Panel Name");
const QString kSheet = QStringLiteral("Conformation Entry: Sheet");
const QString kSheetText = QStringLiteral("Information Alert Text");
const QString kSheetTitle = QStringLiteral("InfoRoamingTitle");
const QString kSheetOK = QStringLiteral("Information Alert: OK Button");
const QString kSheetYes = QStringLiteral("Information Alert: Yes Button");
const QString kSheetNo = QStringLiteral("Information Alert: No Button");
const QString kSheetClose = QStringLiteral("closebuttonConformationSheet");
const QString kProfileSwitch = QStringLiteral("Connection Profile Switch");
const QString kButtonTextActive = QStringLiteral("Main Panel Buttons Text Active");
const QString kButtonTextInactive = QStringLiteral("Main Panel Buttons Text Inactive");
const QString kStatusLine = QStringLiteral("Lower Panel Status Info");
// The text asking whether the changed profile is to be saved.
constexpr int kSaveChangedProfileText = 563;
constexpr int kApplicationNameText = -100;

// The status line's text that is no panel's (KeepStatusTextOverPanelSwitches); a panel's text written
// after it differs from it.
QString& keptStatusText() {
    static QString text;
    return text;
}

void clearPanelStatusText() {
    auto* status = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kStatusLine);
    if (!status) return;
    if (!keptStatusText().isEmpty() && status->string() == keptStatusText()) return;
    // Also cancels a text a panel had timed to come (a contact "being saved", shown after a second).
    if (!status->string().isEmpty() || status->IsTimed()) status->setString(QString());
}

QMap<QString, QPointer<ZQRPanelClass>>& registry() {
    static QMap<QString, QPointer<ZQRPanelClass>> panels;
    return panels;
}

struct DeclaredPanel {
    QString button;
    std::function<void()> make;
};

QMap<QString, DeclaredPanel>& declared() {
    static QMap<QString, DeclaredPanel> panels;
    return panels;
}

// Makes the declared panel: first its part of the window set, then the panel. NO when it is not declared
// (or is being made).
bool makeDeclared(const QString& viewName) {
    const auto it = declared().find(viewName);
    if (it == declared().end()) return false;
    // Out of the list first: building its part reports back here.
    const std::function<void()> make = std::move(it->make);
    declared().erase(it);
    if (GUIObjects) GUIObjects->BuildDeferred(viewName);
    QRV_Log(QRV_Log_Trace, "Making the panel \"%@\"", viewName);
    if (make) make();
    return true;
}

// The button of a declared panel: makes the panel, which takes the button, and hands it the click.
QObject* declaredButtonTarget() {
    static QObject* const target = new QObject;
    return target;
}

void declaredButtonAction(QObject*, QObject* sender) {
    if (!sender) return;
    QString viewName;
    for (auto it = declared().constBegin(); it != declared().constEnd(); ++it)
        if (!it->button.isEmpty() && ZQR_GUIObject<QObject>(it->button) == sender) viewName = it.key();
    // A panel made redraws the panel buttons (its subpanels show themselves): the click's own state of
    // the button goes to the panel with the click.
    auto* button = qobject_cast<QRV_Button*>(sender);
    const int clicked = button ? button->state() : 0;
    if (viewName.isNull() || !makeDeclared(viewName)) return;
    if (button) button->setState(clicked);
    const QRV_Framework_Action action = QRV_Framework_GUI_Action(sender);
    if (action && action != &declaredButtonAction) action(QRV_Framework_GUI_Target(sender), sender);
}

// The button and its text as an active or inactive panel's.
void showButtonState(const QString& buttonName, bool active) {
    if (buttonName.isEmpty()) return;
    auto* text = ZQR_GUIObject<QRV_Framework_GUI_TextView>(buttonName + QStringLiteral(" Text"));
    const auto color = ZQR_GUIColor(active ? kButtonTextActive : kButtonTextInactive);
    if (text && color) text->setTextColor(*color);
    if (auto* button = ZQR_GUIObject<QRV_Button>(buttonName)) button->setState(active ? 1 : 0);
}

ZQRPanelProfileEditor*& profileEditor() {
    static ZQRPanelProfileEditor* editor = nullptr;
    return editor;
}

// The sheet shown now and the panel it asks for.
QPointer<QWidget>& shownSheet() {
    static QPointer<QWidget> sheet;
    return sheet;
}

void panelButtonAction(QObject* target, QObject* sender) {
    if (auto* panel = qobject_cast<ZQRPanelClass*>(target)) panel->PanelButtonAction(sender);
}

// The view is visible as far as the switch views above it go: each shows the branch that leads to it.
bool shownBySwitchViews(const QWidget* view) {
    if (!view) return false;
    const QWidget* child = view;
    for (const QWidget* parent = view->parentWidget(); parent;
         child = parent, parent = parent->parentWidget()) {
        const auto* switchView = qobject_cast<const QRV_Framework_SwitchView*>(parent);
        if (switchView && switchView->QRV_Framework_SwitchView_Current() != child) return false;
    }
    return true;
}

QWidget* mainWindow() {
    if (const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject())
        return project->QRV_Framework_Project_Get_MainWindow();
    return ZQR_GUIObject<QWidget>(QStringLiteral("Main Window"));
}

} // namespace

ZQRPanelProfileEditor::~ZQRPanelProfileEditor() = default;
ZQRPanelClass_Settings_Protocol::~ZQRPanelClass_Settings_Protocol() = default;

ZQRPanelClass::ZQRPanelClass(const QString& viewName, const QString& buttonName)
    : m_panelName(viewName), m_panelButton(buttonName) {
    // A name stays taken while its panel exists (a panel that is gone leaves an empty entry behind).
    QRV_AssertObject(!registry().value(viewName), viewName);
    registry().insert(viewName, this);
    declared().remove(viewName);
    if (buttonName.isEmpty()) return;
    QObject* button = ZQR_GUIObject<QObject>(buttonName);
    QRV_Framework_GUI_SetTarget(button, this);
    QRV_Framework_GUI_SetAction(button, &panelButtonAction);
}

// The registry keeps the name: a panel stays registered (its entry reads as null once it is gone).
ZQRPanelClass::~ZQRPanelClass() = default;

const QMap<QString, QPointer<ZQRPanelClass>>& ZQRPanelClass::Panels() {
    return registry();
}

ZQRPanelClass* ZQRPanelClass::PanelForView(const QString& viewName) {
    makeDeclared(viewName);
    const auto it = registry().constFind(viewName);
    QRV_AssertObject(it != registry().constEnd(), viewName);
    return it->data();
}

void ZQRPanelClass::Declare(const QString& viewName, const QString& buttonName, std::function<void()> make) {
    if (registry().value(viewName)) return;
    declared().insert(viewName, DeclaredPanel{buttonName, std::move(make)});
    if (buttonName.isEmpty()) return;
    QObject* button = ZQR_GUIObject<QObject>(buttonName);
    QRV_Framework_GUI_SetTarget(button, declaredButtonTarget());
    QRV_Framework_GUI_SetAction(button, &declaredButtonAction);
}

bool ZQRPanelClass::IsDeclared(const QString& viewName) {
    return registry().value(viewName) || declared().contains(viewName);
}

ZQRPanelClass* ZQRPanelClass::Panel(const QString& viewName) {
    if (ZQRPanelClass* made = registry().value(viewName)) return made;
    if (!makeDeclared(viewName) && GUIObjects) {
        // A subpanel: the panel whose part of the window set holds its view makes it.
        const QString part = GUIObjects->deferredViewDeclaring(viewName);
        if (!part.isNull() && !makeDeclared(part)) GUIObjects->BuildDeferred(part);
    }
    return registry().value(viewName);
}

void ZQRPanelClass::ForgetDeclared() {
    declared().clear();
}

ZQRPanelClass* ZQRPanelClass::PanelForNSView(const QWidget* view) {
    if (!view) return nullptr;
    for (const QPointer<ZQRPanelClass>& panel : registry())
        if (panel && panel->PanelView() == view) return panel.data();
    return nullptr;
}

void ZQRPanelClass::UpdatePanelStates() {
    // A copy: a panel told of its state may register a subpanel.
    const QMap<QString, QPointer<ZQRPanelClass>> panels = registry();
    bool left = false;
    for (const QPointer<ZQRPanelClass>& panel : panels) {
        if (!panel || shownBySwitchViews(panel->PanelView())) continue;
        left = left || panel->m_panelIsActive;
        panel->SetActiveState(false);
    }
    if (left) clearPanelStatusText();
    for (const QPointer<ZQRPanelClass>& panel : panels)
        if (panel && shownBySwitchViews(panel->PanelView())) panel->SetActiveState(true);
    // A panel not made yet is not shown.
    for (const DeclaredPanel& panel : declared())
        showButtonState(panel.button, false);
}

void ZQRPanelClass::KeepStatusTextOverPanelSwitches() {
    const auto* status = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kStatusLine);
    keptStatusText() = status ? status->string() : QString();
}

void ZQRPanelClass::SetProfileEditor(ZQRPanelProfileEditor* editor) {
    profileEditor() = editor;
}

ZQRPanelProfileEditor* ZQRPanelClass::ProfileEditor() {
    return profileEditor();
}

void ZQRPanelClass::PanelButtonPressed() {
    MakeActive();
}

void ZQRPanelClass::SetActiveState(bool active) {
    showButtonState(m_panelButton, active);
    m_panelIsActive = active;
    if (active) {
        PanelActive();
        if (QRV_Framework_Preferences) QRV_Framework_Preferences->setObject(m_panelName, kActivePanelName);
    } else {
        PanelInactive();
    }
}

void ZQRPanelClass::DiscardProfileChanges() {
    if (ZQRPanelProfileEditor* editor = profileEditor()) editor->DiscardChangesProtected();
    EndConfirmationSheet(2);
    SwitchNearestViewToPanel();
    UpdatePanelStates();
}

void ZQRPanelClass::PanelButtonAction(QObject* sender) {
    QRV_Assert(sender != nullptr);
    if (sender == ZQR_GUIObject<QObject>(kSheetClose) || sender == ZQR_GUIObject<QObject>(kSheetNo)) {
        DiscardProfileChanges();
        return;
    }
    if (sender == ZQR_GUIObject<QObject>(kSheetYes)) {
        ZQRPanelProfileEditor* editor = profileEditor();
        const bool valid = editor && editor->Validations(true);
        if (valid) editor->SaveProfileButtonClick();
        EndConfirmationSheet(2);
        // Invalid input keeps the editor's page so that the user can correct it.
        if (valid) SwitchNearestViewToPanel();
        UpdatePanelStates();
        return;
    }
    if (!m_panelButton.isEmpty() && sender == ZQR_GUIObject<QObject>(m_panelButton)) {
        auto* button = qobject_cast<QRV_Button*>(sender);
        // A panel button cannot be switched off by clicking it again.
        if (button && button->state() == 0)
            button->setState(1);
        else
            PanelButtonPressed();
        return;
    }
    QRV_AssertObject(false, sender->objectName());
}

void ZQRPanelClass::PanelActive() {
    if (HasDelayedPanelActive()) QTimer::singleShot(0, this, [this] { DelayedPanelActive(); });
}

void ZQRPanelClass::PanelInactive() {
    if (HasDelayedPanelInactive()) QTimer::singleShot(0, this, [this] { DelayedPanelInactive(); });
}

bool ZQRPanelClass::IsActive() const {
    return m_panelIsActive;
}

QWidget* ZQRPanelClass::PanelView() const {
    QWidget* view = ZQR_GUIObject<QWidget>(m_panelName);
    QRV_Log(QRV_Log_Calls, "%@ %p", m_panelName, static_cast<const void*>(view));
    return view;
}

void ZQRPanelClass::MakeActive() {
    ZQRPanelProfileEditor* editor = profileEditor();
    if (editor && editor->IsChangeDone()) {
        BeginConfirmationSheet();
    } else {
        // Looked at only where it is built: the settings' part of the window set may not be yet.
        auto* profileSwitch =
            GUIObjects ? qobject_cast<QRV_Framework_SwitchView*>(GUIObjects->builtObject(kProfileSwitch))
                       : nullptr;
        if (profileSwitch && profileSwitch->intValue() == 1) DiscardProfileChanges();
        SwitchNearestViewToPanel();
    }
    UpdatePanelStates();
}

void ZQRPanelClass::ShowAsFirstPage() {
    SwitchNearestViewToPanel();
    UpdatePanelStates();
}

QString ZQRPanelClass::GetOtherActive() const {
    const QWidget* child = PanelView();
    if (!child) return QString();
    for (const QWidget* parent = child->parentWidget(); parent;
         child = parent, parent = parent->parentWidget()) {
        const auto* switchView = qobject_cast<const QRV_Framework_SwitchView*>(parent);
        const QWidget* shown = switchView ? switchView->QRV_Framework_SwitchView_Current() : nullptr;
        if (!shown) continue;
        for (auto it = registry().constBegin(); it != registry().constEnd(); ++it)
            if (ZQR_GUIObject<QObject>(it.key()) == shown) return it.key();
    }
    return QString();
}

void ZQRPanelClass::ShowHelp() {
    QRV_Log(QRV_Log_Trace, "No help for panel \"%@\"", m_panelName);
}

void ZQRPanelClass::SheetDidEnd(QWidget* sheet, int returnCode) {
    QRV_Log(QRV_Log_Calls, "%d", returnCode);
    if (sheet) sheet->hide();
}

void ZQRPanelClass::GUIAction(QObject* sender) {
    QRV_Log(QRV_Log_GUI, "%@: %@", m_panelName, sender ? sender->objectName() : QString());
}

void ZQRPanelClass::SwitchNearestViewToPanel() {
    QWidget* child = PanelView();
    if (!child) return;
    for (QWidget* parent = child->parentWidget(); parent; child = parent, parent = parent->parentWidget()) {
        auto* switchView = qobject_cast<QRV_Framework_SwitchView*>(parent);
        if (!switchView) continue;
        if (switchView->QRV_Framework_SwitchView_Current() != child)
            switchView->QRV_Framework_SwitchView_DisplayView(child);
        return;
    }
}

bool ZQRPanelClass::BeginConfirmationSheet() {
    auto* sheet = ZQR_GUIObject<QWidget>(kSheet);
    if (!sheet) return false;
    if (auto* text = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kSheetText))
        text->setString(QRV_Framework_GetString(kSaveChangedProfileText));
    if (auto* title = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kSheetTitle))
        title->setString(QRV_Framework_GetString(kApplicationNameText));
    if (auto* ok = ZQR_GUIObject<QWidget>(kSheetOK)) ok->hide();
    for (const QString& name : {kSheetYes, kSheetNo}) {
        if (auto* button = ZQR_GUIObject<QWidget>(name)) button->show();
    }
    for (const QString& name : {kSheetClose, kSheetYes, kSheetNo}) {
        QObject* button = ZQR_GUIObject<QObject>(name);
        QRV_Framework_GUI_SetTarget(button, this);
        QRV_Framework_GUI_SetAction(button, &panelButtonAction);
    }
    QWidget* window = mainWindow();
    QRV_Assert(window != nullptr);
    // A sheet that blocks the main window, over it.
    sheet->setWindowModality(Qt::ApplicationModal);
    shownSheet() = sheet;
    sheet->setProperty("ZQRSheetDelegate", QVariant::fromValue<QObject*>(this));
    QRV_Framework_OpenOver(sheet, window);
    return true;
}

void ZQRPanelClass::EndConfirmationSheet(int returnCode) {
    QWidget* sheet = shownSheet();
    if (!sheet) sheet = ZQR_GUIObject<QWidget>(kSheet);
    if (!sheet || !sheet->isVisible()) return;
    shownSheet() = nullptr;
    auto* delegate = qobject_cast<ZQRPanelClass*>(sheet->property("ZQRSheetDelegate").value<QObject*>());
    if (delegate)
        delegate->SheetDidEnd(sheet, returnCode);
    else
        sheet->hide();
}
