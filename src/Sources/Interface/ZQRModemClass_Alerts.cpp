// The modem interface's windows that answer the connect thread (credentials, roaming) and its SIM rules
// (the sub-brand at home on the operator's network, the group member's profile note).
#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/Interface/NetworkNamesMapping.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/Interface/ZQROperatorCodes.h"
#include "Sources/Interface/ZQRXOLQueryWindow.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsClass.h"
#include "Sources/ZQRGlobals.h"
#include "Sources/ZQRPanelClass.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

namespace {

const QString kCredentialsFile = QStringLiteral("Requesters/QueryCredentials.plist");
const QString kRoamingFile = QStringLiteral("Requesters/Roaming.plist");
// Preference set once the group member's note has been shown. UpdateXOLState tests it, so the note
// is not repeated for a later SIM.
const QString kXOLSelected = QStringLiteral("ZQRPreferences XOL_Profile Selected");

// Texts.
constexpr int kRegistrationRefusedText = 3;
// ShowRoamingAlert uses these in pairs: 9 with 11 for the question, 10 with 12 for the information
// layout.
constexpr int kQuestionHeaderText = 9;
constexpr int kInformationHeaderText = 10;
constexpr int kQuestionText = 11;
constexpr int kInformationText = 12;
constexpr int kNoCredentialsText = 26;
constexpr int kNoPasswordText = 27;
constexpr int kNoUserText = 28;
// Seconds a refusal of the credentials stays.
constexpr double kCredentialsStatusSeconds = 5.0;

// Connection progress while the connect thread waits for the roaming answer and for the credentials.
constexpr int kProgressCheckRoaming = 1;
constexpr int kProgressAskCredentials = 2;

// The null string stands for "no modem" and for "the value is not text" alike; the SIM rules test
// isNull before they compare.
QString modemText(const QRV_Framework_StorageRef& modem, const QString& key) {
    const QVariant value = modem ? modem->objectForKey(key) : QVariant();
    return QRV::isString(value) ? value.toString() : QString();
}

// Without a preferences store every preference reads as off.
bool preference(const QString& key) {
    return QRV_Framework_Preferences && QRV_Framework_Preferences->boolForKey(key);
}

// Routes the windows' controls to the modem interface.
class ZQRModemAlertsOwner : public QRV_Framework_GUIOwner {
public:
    // The plain pointer holds because the modem interface owns this object through m_alertsOwner
    // and so outlives it.
    explicit ZQRModemAlertsOwner(ZQRModemClass* modem) : m_modem(modem) {}
    // Both windows share this one target. The "ZQR Alert" property that routeTo set tells them
    // apart; a sender with any other value than "credentials" goes to the roaming handler.
    void GUIAction(QObject* sender) override {
        if (!sender) return;
        if (sender->property("ZQR Alert").toString() == QLatin1String("credentials"))
            m_modem->QueryCredentialsGUIAction(sender);
        else
            m_modem->RoamingGUIAction(sender);
    }

private:
    ZQRModemClass* m_modem;
};

// Null when the window's set was never made, so the close methods can call this before the first
// show. Callers test every result, because a control may be absent from the set.
template <class T> T* objectOf(const QRV_Framework_GUIObjectsRef& objects, const char* name) {
    return objects ? objects->object<T>(QString::fromLatin1(name)) : nullptr;
}

// Tags and connects every named object of a set, not just the buttons, so the handlers also
// receive controls they must ignore. The set must exist: it is used without a test.
void routeTo(const QRV_Framework_GUIObjectsRef& objects, QObject* owner, const char* kind) {
    for (const QString& name : objects->names()) {
        QObject* object = objects->object(name);
        if (!object) continue;
        object->setProperty("ZQR Alert", QString::fromLatin1(kind));
        QRV_Framework_GUI_SetTarget(object, owner);
        QRV_Framework_GUI_SetAction(object, &QRV_Framework_GUIAction);
    }
}

} // namespace

void ZQRModemClass::AnswerRoaming(bool proceed) {
    QRV_Log(QRV_Log_Milestone, "Roaming answer: %@",
            QString::fromLatin1(proceed ? "connect" : "do not connect"));
    QRV_Framework_Connect_RoamingOk(QRV_Framework_GetModem(), proceed);
}

// Cancel passes no entries and false; OK passes both entries and true. The answer goes to the
// modem that is current at the time of the click.
void ZQRModemClass::AnswerCredentials(const std::optional<QString>& user,
                                      const std::optional<QString>& password, bool proceed) {
    QRV_Framework_Connect_CredentialsOk(QRV_Framework_GetModem(), user, password, proceed);
}

// --- Credentials ---------------------------------------------------------------------------------------

void ZQRModemClass::UpdateCredentialQuery() {
    // The window follows the progress alone. Its buttons only answer and do not hide it; it closes
    // when this runs with a progress other than 2.
    if (GetConnectionState() == kProgressAskCredentials)
        ShowCredentialQuery();
    else
        CloseCredentialQuery();
}

// Makes the window on first use and keeps it, then fills the entries from the modem's connection
// profile each time it opens.
void ZQRModemClass::ShowCredentialQuery() {
    if (!m_alertsOwner) m_alertsOwner = std::make_unique<ZQRModemAlertsOwner>(this);
    if (!QueryCredentialsGUI) {
        QueryCredentialsGUI = QRV_Framework_SkinnedGUI_Create(kCredentialsFile);
        // The member stays null after a failed load, so the next request tries again.
        if (!QueryCredentialsGUI) return;
        routeTo(QueryCredentialsGUI, m_alertsOwner.get(), "credentials");
        if (auto* password = objectOf<QLineEdit>(QueryCredentialsGUI, "Query Credentials: Password Entry"))
            password->setEchoMode(QLineEdit::Password);
    }
    auto* window = objectOf<QWidget>(QueryCredentialsGUI, "Query Credentials Window");
    if (!window) return;
    // An update that arrives while the window is open must stop here, or the profile's entries
    // would overwrite what the user is typing.
    if (window->isVisible()) return;
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    const QVariant profile = modem ? modem->objectForKey(QRV_Framework_Connect_Profile_Key) : QVariant();
    // The profile comes with the connect request: one of another kind asks with empty entries.
    const QVariantMap gprs = QRV::isDictionary(profile)
                                 ? profile.toMap().value(QRV_Framework_Profile_GPRS_Key).toMap()
                                 : QVariantMap();
    // A missing profile is logged here as well. The window still opens, since the user can type
    // both entries.
    if (!QRV::isDictionary(profile)) QRV_Log(QRV_Log_Error, "The connection profile is not a record");
    // An absent entry, or one that is not text, becomes empty; OK then refuses until the user
    // fills it in.
    const auto entry = [&](const QString& key) {
        const QVariant value = gprs.value(key);
        return QRV::isString(value) ? value.toString() : QString();
    };
    if (auto* user = objectOf<QLineEdit>(QueryCredentialsGUI, "Query Credentials: User Entry"))
        user->setText(entry(QRV_Framework_Profile_GPRS_User_Key));
    if (auto* password = objectOf<QLineEdit>(QueryCredentialsGUI, "Query Credentials: Password Entry"))
        password->setText(entry(QRV_Framework_Profile_GPRS_Password_Key));
    // The window is reused, so a refusal left from the last time is cleared before it shows again.
    if (auto* status = objectOf<QRV_Framework_GUI_TextView>(QueryCredentialsGUI, "Query Credentials: Status"))
        status->setString(QString());
    QRV_Framework_OpenOver(window);
}

void ZQRModemClass::CloseCredentialQuery() {
    if (auto* window = objectOf<QWidget>(QueryCredentialsGUI, "Query Credentials Window")) window->hide();
}

// Recognises the control by comparing pointers with the named objects. Cancel is tested first and
// needs no entries.
void ZQRModemClass::QueryCredentialsGUIAction(QObject* sender) {
    if (!QueryCredentialsGUI) return;
    if (sender == objectOf<QObject>(QueryCredentialsGUI, "Query Credentials: Cancel Button")) {
        AnswerCredentials(std::nullopt, std::nullopt, false);
        return;
    }
    // The text entries and the other named objects are routed here too; they are ignored.
    if (sender != objectOf<QObject>(QueryCredentialsGUI, "Query Credentials: Ok Button")) return;
    auto* userEntry = objectOf<QLineEdit>(QueryCredentialsGUI, "Query Credentials: User Entry");
    auto* passwordEntry = objectOf<QLineEdit>(QueryCredentialsGUI, "Query Credentials: Password Entry");
    const QString user = userEntry ? userEntry->text() : QString();
    const QString password = passwordEntry ? passwordEntry->text() : QString();
    // 0 means both entries are present. The test for both being empty comes first, or that case
    // would be reported as a missing user only. With user "net" and no password the third test
    // gives 27. Entries are not trimmed, so a single space counts as filled.
    int refusal = 0;
    if (user.isEmpty() && password.isEmpty())
        refusal = kNoCredentialsText;
    else if (user.isEmpty())
        refusal = kNoUserText;
    else if (password.isEmpty())
        refusal = kNoPasswordText;
    if (!refusal) {
        AnswerCredentials(user, password, true);
        return;
    }
    // No answer is sent for a refusal: the connect thread goes on waiting and the window stays
    // open for a correction.
    if (auto* status =
            objectOf<QRV_Framework_GUI_TextView>(QueryCredentialsGUI, "Query Credentials: Status")) {
        status->setTextColor(ZQR_RedTextColor);
        status->setString(QRV_Framework_GetString(refusal));
        status->SetTimer(kCredentialsStatusSeconds, QString());
    }
}

// --- Roaming -------------------------------------------------------------------------------------------

void ZQRModemClass::UpdateRoamingAlert() {
    // Two causes can open this window: a connection waiting for its roaming answer, and a failed
    // operator change. The waiting connection is handled first, and unless it shows the window,
    // the second part decides whether it stays open.
    const bool allowRoaming = preference(ZQR_AllowRoaming_Key);
    if (GetConnectionState() == kProgressCheckRoaming) {
        // A sub-brand SIM on the operator's own network is at home: nothing to ask.
        if (IsWugInW9Network()) {
            AnswerRoaming(true);
        } else if (preference(ZQR_RoamingAlert_Key)) {
            // The return matters: with no failed change the code below would at once close the
            // window just shown. With roaming not allowed, the window appears here in its
            // information layout.
            ShowRoamingAlert();
            return;
        } else {
            // With the alert off nobody is asked, and the roaming preference itself is the answer.
            AnswerRoaming(allowRoaming);
        }
    }
    // A missing store or a value that is not a number counts as 0, no failed change.
    const qint64 failedChange =
        QRV_Framework_Root_Storage
            ? QRV::toInt64(QRV_Framework_Root_Storage->objectForKey(ZQR_MobileNetworkRoaming_Key), 0)
            : 0;
    if (failedChange != 1) {
        CloseRoamingAlert();
    } else if (allowRoaming) {
        // Roaming has been allowed since the failure, so the note no longer applies. The flag is
        // cleared, or the note would return when roaming is switched off again. The store exists
        // here, as 1 can only have been read from it.
        QRV_Framework_Root_Storage->setObject(QRV::number(0), ZQR_MobileNetworkRoaming_Key);
        CloseRoamingAlert();
    } else {
        ShowRoamingAlert();
    }
}

// One window serves two layouts, chosen anew at each call from the roaming preference: allowed
// gives the question with Cancel, Network and the checkbox, not allowed gives the information
// without them.
void ZQRModemClass::ShowRoamingAlert() {
    if (!m_alertsOwner) m_alertsOwner = std::make_unique<ZQRModemAlertsOwner>(this);
    if (!RoamingAlertGUI) {
        RoamingAlertGUI = QRV_Framework_SkinnedGUI_Create(kRoamingFile);
        if (!RoamingAlertGUI) return;
        routeTo(RoamingAlertGUI, m_alertsOwner.get(), "roaming");
    }
    auto* window = objectOf<QWidget>(RoamingAlertGUI, "Roaming Alert Window");
    if (!window) return;
    const bool question = preference(ZQR_AllowRoaming_Key);
    for (const char* name : {"Roaming Alert: Cancel Button", "Roaming Alert: Network Button",
                             "Roaming Checkbox Redisplay", "Roaming Checkbox Redisplay Text"})
        if (auto* widget = objectOf<QWidget>(RoamingAlertGUI, name)) widget->setHidden(!question);
    // The network choice lives in the settings: offered only where this program has them.
    if (auto* network = objectOf<QWidget>(RoamingAlertGUI, "Roaming Alert: Network Button");
        network && !ZQRPanelClass::Panel(QStringLiteral("Settings Connection Subpanel")))
        network->hide();
    // Unlike the Network button, this one appears in both layouts, provided its panel exists.
    if (auto* select = objectOf<QWidget>(RoamingAlertGUI, "Roaming Alert: Select Button"))
        select->setHidden(!ZQRPanelClass::Panel(QStringLiteral("Settings/Connection/Connection Panel")));
    if (auto* header = objectOf<QRV_Framework_GUI_TextView>(RoamingAlertGUI, "InfoRoamingHeader"))
        header->setString(QRV_Framework_GetString(question ? kQuestionHeaderText : kInformationHeaderText));
    if (auto* body = objectOf<QRV_Framework_GUI_TextView>(RoamingAlertGUI, "Roaming Alert Text"))
        body->setString(QRV_Framework_GetString(question ? kQuestionText : kInformationText));
    // OK belongs to both layouts, but means "connect" in the question and "understood" in the
    // information; RoamingGUIAction tells which.
    if (auto* ok = objectOf<QWidget>(RoamingAlertGUI, "Roaming Alert: Ok Button")) ok->show();
    QRV_Framework_OpenOver(window);
}

void ZQRModemClass::CloseRoamingAlert() {
    if (auto* window = objectOf<QWidget>(RoamingAlertGUI, "Roaming Alert Window")) window->hide();
}

// The layout is read from the Cancel button, not from the preference, so a click is taken for the
// layout the user saw even if the preference has changed since. isHidden reports the button's own
// setting and does not depend on the window being visible.
void ZQRModemClass::RoamingGUIAction(QObject* sender) {
    if (!RoamingAlertGUI || !sender) return;
    const auto is = [&](const char* name) { return sender == objectOf<QObject>(RoamingAlertGUI, name); };
    auto* cancel = objectOf<QWidget>(RoamingAlertGUI, "Roaming Alert: Cancel Button");
    const bool informationLayout = !cancel || cancel->isHidden();
    if (is("Roaming Alert: Select Button")) {
        // The waiting connection is declined before the settings open, so it does not stay pending
        // while the user looks there.
        AnswerRoaming(false);
        ZQRSettingsClass::ShowSettings(QStringLiteral("Settings/Connection/Connection Panel"));
    } else if (is("Roaming Alert: Ok Button") && informationLayout) {
        // Clearing the flag acknowledges the note; left at 1 with roaming off, the next
        // UpdateRoamingAlert would show it again.
        QRV_Framework_Root_Storage->setObject(QRV::number(0), ZQR_MobileNetworkRoaming_Key);
        AnswerRoaming(false);
        const QString refused = QRV_Framework_GetString(kRegistrationRefusedText);
        for (const QString& name :
             {QStringLiteral("Connected Info Text"), QStringLiteral("Mini Connection Status Text")})
            if (auto* text = ZQR_GUIObject<QRV_Framework_GUI_TextView>(name)) {
                text->setString(refused);
                text->setToolTip(refused);
            }
        // The information layout closes itself. In the question layout the buttons only answer,
        // and UpdateRoamingAlert hides the window once the progress has left 1.
        CloseRoamingAlert();
    } else if (is("Roaming Alert: Ok Button")) {
        AnswerRoaming(true);
    } else if (is("Roaming Alert: Cancel Button")) {
        AnswerRoaming(false);
    } else if (is("closebuttonRoaming")) {
        AnswerRoaming(false);
        if (informationLayout) CloseRoamingAlert();
    } else if (is("Roaming Checkbox Redisplay")) {
        // The checkbox gives no answer, so the question stays open. Once the preference is off,
        // later connections abroad are decided by the roaming preference without asking.
        auto* box = qobject_cast<QRV_Button*>(sender);
        if (box && box->state() == 1 && QRV_Framework_Preferences)
            QRV_Framework_Preferences->setBool(false, ZQR_RoamingAlert_Key);
    } else if (is("Roaming Alert: Network Button")) {
        OnRoamingNetworkButtonclicked();
    }
}

// Declines the connection, opens the connection settings and clicks the manual button there as the
// user would. The button is looked up only after the panel has been shown.
void ZQRModemClass::OnRoamingNetworkButtonclicked() {
    AnswerRoaming(false);
    if (!ZQRSettingsClass::ShowSettings(QStringLiteral("Settings/Connection/Connection Panel"))) return;
    if (auto* manual =
            ZQR_GUIObject<QAbstractButton>(QStringLiteral("Settings/Connection/Connection/Manual Button")))
        manual->click();
}

// --- SIM rules -----------------------------------------------------------------------------------------

bool ZQRModemClass::IsWugSIM() {
    // Looks at the SIM alone, wherever it is registered. Without a readable IMSI the answer is no.
    const QString imsi = modemText(QRV_Framework_GetModem(), QRV_Framework_SIM_CIMI_Key);
    return !imsi.isNull() && CompareIMSI(ZQRWuGSIM, imsi);
}

bool ZQRModemClass::IsWugInW9Network() {
    return IsSubBrandOnHomeNetwork(QRV_Framework_GetModem());
}

// All three must hold: registration 5, a sub-brand IMSI, and an operator record naming the
// operator's own network. Any value that is missing or of the wrong kind gives false, so the SIM
// then counts as roaming as reported.
bool ZQRModemClass::IsSubBrandOnHomeNetwork(const QRV_Framework_StorageRef& modem) {
    if (!modem) return false;
    const QVariant creg = modem->objectForKey(QRV_Framework_Network_CREG_Key);
    // A SIM registered at home (1) also gives false: it needs no exception, and RoamingState
    // already answers home for it.
    if (!QRV::isNumber(creg) || QRV::toInt64(creg) != 5) return false;
    const QString imsi = modemText(modem, QRV_Framework_SIM_CIMI_Key);
    if (imsi.isNull() || !CompareIMSI(ZQRWuGSIM, imsi)) return false;
    const QVariant cops = modem->objectForKey(QRV_Framework_Network_COPS_Key);
    // An operator record of another kind comes from the modem: the rule does not apply.
    if (!QRV::isDictionary(cops)) return false;
    // This code comes from the operator record and is compared with the operator's codes; the
    // SIM's own IMSI was tested above.
    const QVariant code = cops.toMap().value(QStringLiteral("IMSI"));
    return QRV::isString(code) && CompareIMSI(ZQR_W9_IMSI, code.toString());
}

// Changes no state and only logs when the rule applies.
void ZQRModemClass::ForceWUGNotRoaming() {
    // The modem's registration stays as it reported it; RoamingState and the roaming decisions apply
    // the rule.
    if (IsWugInW9Network()) QRV_Log(QRV_Log_Calls, "Sub-brand SIM on the operator's network: at home");
}

bool ZQRModemClass::IsXOLSIM() {
    const QString imsi = modemText(QRV_Framework_GetModem(), QRV_Framework_SIM_CIMI_Key);
    return !imsi.isNull() && CompareIMSI(ZQR_XOL_SIM, imsi);
}

// The stored flag is tested before the SIM, so after the first time the IMSI is no longer looked
// at. Without preferences nothing is shown, as it could not be remembered.
void ZQRModemClass::UpdateXOLState() {
    if (!QRV_Framework_Preferences || QRV_Framework_Preferences->boolForKey(kXOLSelected) || !IsXOLSIM())
        return;
    ZQRXOLQueryWindow::Shared()->OpenDialog();
    QRV_Framework_Preferences->setBool(true, kXOLSelected);
}
