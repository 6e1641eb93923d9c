// The modem interface's windows as the connect thread and the user meet them: the credentials window
// refuses missing entries with its texts and passes both on; the roaming alert in its question and its
// information layout and what each button answers; the sub-brand SIM at home on the operator's network;
// the group member's profile note shown once. The requester files are the shipped ones.
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Sources/Interface/ZQRXOLQueryWindow.h"
#include "Sources/MainWindowTestKit.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>

namespace ModemAlertsTest {

// Drives the real window logic of the modem interface without a connect thread: a test writes the
// state that logic reads (connect progress, SIM and network entries, preferences), calls the
// matching Update method, then clicks the buttons of the window that appears. Answers meant for
// the connect thread end up in vectors on the recorder. Nothing here reacts to a changed value by
// itself, so each new progress or SIM entry has to be followed by another Update call before the
// windows are checked.
QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

// The modem interface with its answers to the connect thread recorded.
class RecordingModem : public ZQRModemClass {
public:
    void AnswerRoaming(bool proceed) override { roaming.push_back(proceed); }
    void AnswerCredentials(const std::optional<QString>& user, const std::optional<QString>& password,
                           bool proceed) override {
        credentials.push_back({user.value_or("<none>"), password.value_or("<none>"), proceed});
    }
    struct Credentials {
        QString user, password;
        bool proceed;
    };
    std::vector<bool> roaming;
    std::vector<Credentials> credentials;
    using ZQRModemClass::QueryCredentialsGUI;
    using ZQRModemClass::RoamingAlertGUI;
};

class AlertsRig : public StatusRig {
public:
    // The base constructor has already run, so the bundle and the modem node exist. The requester
    // files must be in the bundle before the first Update call of a test, as the windows are built
    // from them.
    AlertsRig() {
        const QString resources = TestPaths::sourceDir() + "/resources/GUI/";
        GUIBundleEnvironment& environment = *QRV_TestFileEnvironment::Instance<GUIBundleEnvironment>();
        for (const char* file : {"Requesters/QueryCredentials.plist", "Requesters/Roaming.plist",
                                 "Requesters/QueryXOLProfile.plist"}) {
            QFile source(resources + file);
            EXPECT_TRUE(source.open(QIODevice::ReadOnly));
            environment.bundle().writeGUI(QString::fromLatin1(file), source.readAll());
        }
        recorder = std::make_shared<RecordingModem>();
        // Starts every rig without a failed operator change on record; a test that wants one sets
        // the key to 1 after building the rig.
        QRV_Framework_Root_Storage->setObject(QRV::number(0), ZQR_MobileNetworkRoaming_Key);
    }
    // The connect thread's position as the Update methods see it. In these tests 1 brings up the
    // roaming question, 2 the credentials window, and 3 closes either.
    void progress(int value) { modem->setObject(QRV::number(value), QRV_Framework_Connect_Progress_Key); }
    QObject* in(const QRV_Framework_GUIObjectsRef& objects, const char* name) {
        return objects ? objects->object(QString::fromLatin1(name)) : nullptr;
    }
    // A failed ASSERT returns from this helper only, which is why it has to be void; the calling
    // test carries on with the failure recorded.
    void click(QObject* button) {
        ASSERT_NE(button, nullptr);
        qobject_cast<QAbstractButton*>(button)->click();
    }
    QWidget* widget(const QRV_Framework_GUIObjectsRef& objects, const char* name) {
        return qobject_cast<QWidget*>(in(objects, name));
    }
    // A missing view, or one that is no text view, gives "<missing>", so the comparison fails with
    // a readable value.
    QString textOf(const QRV_Framework_GUIObjectsRef& objects, const char* name) {
        auto* view = qobject_cast<QRV_Framework_GUI_TextView*>(in(objects, name));
        return view ? view->string() : QStringLiteral("<missing>");
    }

    // As a member of the derived rig it is released before the base destructor clears the modem
    // and project globals.
    std::shared_ptr<RecordingModem> recorder;
};

TEST(ModemAlerts, TheCredentialsWindowRefusesMissingEntriesAndPassesBothOn) {
    struct Row {
        const char* user;
        const char* password;
        // Both entries missing gives text 26, only the user missing 28, only the password missing
        // 27.
        int refusal; // text number, or 0: passed on
    };
    // The accepted row has to stay last: the cancel check after the loop counts on its one
    // recorded answer.
    const Row rows[] = {{"", "", 26}, {"", "secret", 28}, {"alice", "", 27}, {"alice", "secret", 0}};
    AlertsRig rig;
    rig.modem->setObject(QVariantMap{{"GPRS", QVariantMap{{"User", "bob"}, {"Password", "stored-pw"}}}},
                         QRV_Framework_Connect_Profile_Key);
    rig.progress(2);
    rig.recorder->UpdateCredentialQuery();
    const QRV_Framework_GUIObjectsRef window = rig.recorder->QueryCredentialsGUI;
    ASSERT_TRUE(window);
    EXPECT_TRUE(rig.widget(window, "Query Credentials Window")->isVisible());
    // The profile's entries, the password masked.
    auto* user = qobject_cast<QLineEdit*>(rig.in(window, "Query Credentials: User Entry"));
    auto* password = qobject_cast<QLineEdit*>(rig.in(window, "Query Credentials: Password Entry"));
    ASSERT_TRUE(user && password);
    EXPECT_EQ(user->text(), "bob");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The echo mode changes only what is drawn; text() still gives the stored password.
    EXPECT_EQ(password->text(), "stored-pw");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.user) + "/" + row.password);
        // Cleared for each row, so a refusal is seen as an empty list and the accepted row as
        // exactly one answer.
        rig.recorder->credentials.clear();
        user->setText(QString::fromLatin1(row.user));
        password->setText(QString::fromLatin1(row.password));
        rig.click(rig.in(window, "Query Credentials: Ok Button"));
        if (row.refusal) {
            EXPECT_TRUE(rig.recorder->credentials.empty());
            EXPECT_EQ(rig.textOf(window, "Query Credentials: Status"), text(row.refusal));
        } else {
            ASSERT_EQ(rig.recorder->credentials.size(), 1u);
            EXPECT_EQ(rig.recorder->credentials[0].user, "alice");
            EXPECT_EQ(rig.recorder->credentials[0].password, "secret");
            EXPECT_TRUE(rig.recorder->credentials[0].proceed);
        }
        // Neither button closes it: the connect thread's progress does.
        EXPECT_TRUE(rig.widget(window, "Query Credentials Window")->isVisible());
    }
    rig.click(rig.in(window, "Query Credentials: Cancel Button"));
    // Entry 0 is left from the accepted row, entry 1 is the cancel.
    ASSERT_EQ(rig.recorder->credentials.size(), 2u);
    EXPECT_FALSE(rig.recorder->credentials[1].proceed);
    rig.progress(3);
    rig.recorder->UpdateCredentialQuery();
    EXPECT_FALSE(rig.widget(window, "Query Credentials Window")->isVisible());
}

TEST(ModemAlerts, TheRoamingQuestionAndItsThreeOutcomes) {
    struct Row {
        const char* button;
        std::vector<bool> answers;
        // True in every row: an answer alone does not close the question, since the progress is
        // still 1 when it is checked.
        bool open; // after the answer, while the connect thread still asks
        bool alertPreference;
    };
    // The checkbox is no answer: it turns the alert preference off and leaves the question
    // waiting, hence its empty list.
    const Row rows[] = {
        {"Roaming Alert: Ok Button", {true}, true, true},
        {"Roaming Alert: Cancel Button", {false}, true, true},
        {"closebuttonRoaming", {false}, true, true},
        {"Roaming Checkbox Redisplay", {}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        AlertsRig rig;
        // Both preferences are set on each pass, so no row depends on what an earlier one left
        // behind.
        QRV_Framework_Preferences->setBool(true, ZQR_AllowRoaming_Key);
        QRV_Framework_Preferences->setBool(true, ZQR_RoamingAlert_Key);
        rig.progress(1);
        rig.recorder->UpdateRoamingAlert();
        const QRV_Framework_GUIObjectsRef alert = rig.recorder->RoamingAlertGUI;
        ASSERT_TRUE(alert);
        EXPECT_TRUE(rig.widget(alert, "Roaming Alert Window")->isVisible());
        EXPECT_EQ(rig.textOf(alert, "InfoRoamingHeader"), text(9));
        EXPECT_EQ(rig.textOf(alert, "Roaming Alert Text"), text(11));
        EXPECT_FALSE(rig.widget(alert, "Roaming Alert: Cancel Button")->isHidden());
        // Showing the question must not answer it; whatever is recorded later comes from the
        // click.
        EXPECT_TRUE(rig.recorder->roaming.empty());
        rig.click(rig.in(alert, row.button));
        EXPECT_EQ(rig.recorder->roaming, row.answers);
        EXPECT_EQ(rig.widget(alert, "Roaming Alert Window")->isVisible(), row.open);
        EXPECT_EQ(QRV_Framework_Preferences->boolForKey(ZQR_RoamingAlert_Key), row.alertPreference);
        // The connect thread moves on: the alert goes.
        rig.progress(3);
        rig.recorder->UpdateRoamingAlert();
        EXPECT_FALSE(rig.widget(alert, "Roaming Alert Window")->isVisible());
    }
}

TEST(ModemAlerts, WithoutTheAlertTheRoamingPreferenceAnswersAtOnce) {
    struct Row {
        bool allow;
        bool answer;
    };
    for (const Row row : {Row{true, true}, Row{false, false}}) {
        SCOPED_TRACE(row.allow);
        AlertsRig rig;
        QRV_Framework_Preferences->setBool(row.allow, ZQR_AllowRoaming_Key);
        QRV_Framework_Preferences->setBool(false, ZQR_RoamingAlert_Key);
        rig.progress(1);
        rig.recorder->UpdateRoamingAlert();
        // Exactly one answer, given within the update call: true where roaming is allowed, false
        // where it is not.
        EXPECT_EQ(rig.recorder->roaming, std::vector<bool>{row.answer});
        // The window set may be absent or built but not shown; either counts as no question.
        EXPECT_TRUE(!rig.recorder->RoamingAlertGUI ||
                    !rig.widget(rig.recorder->RoamingAlertGUI, "Roaming Alert Window")->isVisible());
    }
}

TEST(ModemAlerts, AFailedOperatorChangeAbroadIsToldOnceWithoutPermissionToRoam) {
    AlertsRig rig;
    QRV_Framework_Preferences->setBool(false, ZQR_AllowRoaming_Key);
    // No progress is set in this test: this key alone brings up the information layout.
    QRV_Framework_Root_Storage->setObject(QRV::number(1), ZQR_MobileNetworkRoaming_Key);
    rig.recorder->UpdateRoamingAlert();
    const QRV_Framework_GUIObjectsRef alert = rig.recorder->RoamingAlertGUI;
    ASSERT_TRUE(alert);
    EXPECT_TRUE(rig.widget(alert, "Roaming Alert Window")->isVisible());
    EXPECT_EQ(rig.textOf(alert, "InfoRoamingHeader"), text(10));
    EXPECT_EQ(rig.textOf(alert, "Roaming Alert Text"), text(12));
    for (const char* hidden : {"Roaming Alert: Cancel Button", "Roaming Alert: Network Button",
                               "Roaming Checkbox Redisplay", "Roaming Checkbox Redisplay Text"})
        EXPECT_TRUE(rig.widget(alert, hidden)->isHidden()) << hidden;
    rig.click(rig.in(alert, "Roaming Alert: Ok Button"));
    // The same button that answers true in the question layout answers false here, as roaming is
    // not permitted.
    EXPECT_EQ(rig.recorder->roaming, std::vector<bool>{false});
    // Unlike the question, the information closes on its own button, without a change of progress.
    EXPECT_FALSE(rig.widget(alert, "Roaming Alert Window")->isVisible());
    // The click puts the key back to 0, so the update below finds nothing left to tell. The
    // default of -1 tells a removed key from a reset one.
    EXPECT_EQ(QRV::toInt64(QRV_Framework_Root_Storage->objectForKey(ZQR_MobileNetworkRoaming_Key), -1), 0);
    EXPECT_EQ(rig.string("Connected Info Text"), text(3));
    // Not back until the next failed change.
    rig.recorder->UpdateRoamingAlert();
    EXPECT_FALSE(rig.widget(alert, "Roaming Alert Window")->isVisible());
}

TEST(ModemAlerts, ASubBrandSIMOnTheOperatorsNetworkIsAtHomeWithoutRewritingTheRegistration) {
    struct Row {
        const char* imsi;
        const char* network;
        // In the CREG registration status 1 is the home network and 5 is roaming. The expected
        // RoamingState() is 1 for home and 2 for abroad.
        int creg;
        int roaming;
    };
    // The first row is the only one where the two disagree: CREG says 5, but a 26277 SIM on 26201
    // counts as home. A 26201 SIM on the same network gets no such treatment and stays at 2.
    const Row rows[] = {
        {"262770123456789", "26201", 5, 1}, // sub-brand on the operator's network
        {"262770123456789", "20801", 5, 2}, // sub-brand truly abroad
        {"262010123456789", "26201", 5, 2}, // the operator's own SIM
        {"262770123456789", "26201", 1, 1},
        {"2627", "26201", 5, 2}, // a code shorter than five digits never matches
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.imsi) + " on " + row.network);
        AlertsRig rig;
        rig.modem->setObject(QString::fromLatin1(row.imsi), QRV_Framework_SIM_CIMI_Key);
        rig.modem->setObject(QVariantMap{{"IMSI", QString::fromLatin1(row.network)}},
                             QRV_Framework_Network_COPS_Key);
        rig.modem->setObject(QRV::number(row.creg), QRV_Framework_Network_CREG_Key);
        rig.recorder->ForceWUGNotRoaming();
        EXPECT_EQ(rig.recorder->RoamingState(), row.roaming);
        // The correction shows in RoamingState() only; the node keeps the value the network
        // reported.
        EXPECT_EQ(QRV::toInt64(rig.modem->objectForKey(QRV_Framework_Network_CREG_Key), -1), row.creg);
        // At home the connect thread is told to go on without a question.
        QRV_Framework_Preferences->setBool(false, ZQR_AllowRoaming_Key);
        // Roaming is forbidden and the alert is on, so an answer of true can only come from the
        // SIM counting as at home.
        QRV_Framework_Preferences->setBool(true, ZQR_RoamingAlert_Key);
        rig.progress(1);
        rig.recorder->UpdateRoamingAlert();
        // Only the first row gets an answer. The rows with state 2 record none, and neither does
        // the fourth, whose CREG of 1 needed no correction.
        if (row.roaming == 1 && row.creg == 5) {
            EXPECT_EQ(rig.recorder->roaming, std::vector<bool>{true});
        } else {
            EXPECT_TRUE(rig.recorder->roaming.empty());
        }
    }
}

TEST(ModemAlerts, TheGroupMembersProfileNoteIsShownOncePerUser) {
    AlertsRig rig;
    // The mark that the note was shown lives in the preferences, outside the rig, so it is removed
    // before the first update.
    QRV_Framework_Preferences->removeObjectForKey(QStringLiteral("ZQRPreferences XOL_Profile Selected"));
    rig.modem->setObject(QStringLiteral("262010000000001"), QRV_Framework_SIM_CIMI_Key);
    rig.recorder->UpdateXOLState();
    EXPECT_FALSE(ZQRXOLQueryWindow::Shared()->IsOpen());
    // Only the SIM changes between the two updates: a 26201 subscriber gets no note, a 26209 one
    // does.
    rig.modem->setObject(QStringLiteral("262090000000001"), QRV_Framework_SIM_CIMI_Key);
    rig.recorder->UpdateXOLState();
    ZQRXOLQueryWindow* note = ZQRXOLQueryWindow::Shared();
    ASSERT_TRUE(note->IsOpen());
    // The mark is set once the note is open, before any button is clicked.
    EXPECT_TRUE(QRV_Framework_Preferences->boolForKey(QStringLiteral("ZQRPreferences XOL_Profile Selected")));
    rig.click(note->Objects()->object(QStringLiteral("XOL Alert: Cancel Button")));
    EXPECT_FALSE(note->IsOpen());
    // The same SIM again, now with the mark set: the note stays closed.
    rig.recorder->UpdateXOLState();
    EXPECT_FALSE(note->IsOpen());
}

} // namespace ModemAlertsTest
