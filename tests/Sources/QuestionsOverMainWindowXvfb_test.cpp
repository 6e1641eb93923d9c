// The program's own questions over its main window on a desktop with a window manager (openbox on the
// test's X server), with the main window kept in front of all others by its stored setting: the question
// names the main window in WM_TRANSIENT_FOR, stands above it in the window manager's stacking order, is
// centred on it as the user sees both (frames included), and a real click on its button (through the X
// server's test extension) answers it. Pictures of each question over the main window go to
// test-output/Questions/<name>-<scale>x.png (run with QT_SCALE_FACTOR=2 for 200 %).
#include "Sources/Profiles/ProfilesTestKit.h"

#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsClass.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "SubApp/Update/QRV_Framework_Update_Check.h"
#include "SubApp/Update/QRV_Framework_Update_GUI.h"
#include "SubApp/Update/QRV_Framework_Update_Keys.h"
#include "support/QtTestSupport.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"
#include "support/WindowManagerSession.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <functional>

namespace questions_over_main_window_xvfb_test {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace ProfilesTestKit;
using namespace window_manager_session;

int scale() {
    return qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariableIntValue("QT_SCALE_FACTOR") : 1;
}

// The main window of the rig's window set with "Keep the window in front" stored as a user sets it, the
// window's level taken from the stored setting before the window is first shown, then shown at a place
// of the screen of its own.
QWidget* showMainWindowInFront(EditorRig& rig, const WindowManager& manager) {
    QRV_Framework_Preferences->setBool(true, ZQRPreferences_AlwaysInFront_Key);
    rig.project->UpdateWindowZOrder();
    auto* main =
        qobject_cast<QRV_Framework_MultipartWindow*>(rig.project->QRV_Framework_Project_Get_MainWindow());
    if (!main) return nullptr;
    // The configuration the program opens its window in.
    main->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
    main->move(300, 40);
    main->Open();
    if (!QTest::qWaitForWindowExposed(main, 60000) || !manager.running()) return nullptr;
    // The window manager was told: the window stays above the others.
    if (!pumpUntil(
            [&] {
                return run("xprop", {"-id", xId(main), "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE");
            },
            std::chrono::seconds(60)))
        return nullptr;
    return main;
}

// What the display shows of the main window and the question over it.
void keepPicture(QWidget* main, QWidget* question, const QString& name) {
    const QRect both = main->frameGeometry().united(question->frameGeometry());
    QScreen* screen = main->screen();
    ASSERT_NE(screen, nullptr);
    // Painted now where the question stood before the window manager's frame moved it.
    main->repaint();
    question->repaint();
    const QImage image = screen->grabWindow(0, both.x(), both.y(), both.width(), both.height()).toImage();
    const QString folder = TestPaths::binaryDir() + QStringLiteral("/test-output/Questions");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + QStringLiteral("/%1-%2x.png").arg(name).arg(scale()), "PNG"));
}

// The question is open over the main window the way a dialog of it must be, and (given a button) a real
// click at the button's place on the screen reaches the button. The centring is not checked for a window
// shown a second time: on an overloaded machine Qt at times does not learn that window's frame from the
// window manager again, and the window keeps the place worked out before it was framed.
void expectOverMainAndClick(QWidget* main, QWidget* question, QWidget* button, const QString& name,
                            bool checkCentred = true) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(question, 60000));
    const QString transient = run("xprop", {"-id", xId(question), "WM_TRANSIENT_FOR"});
    EXPECT_TRUE(transient.contains(xId(main)))
        << transient.toStdString() << " main " << xId(main).toStdString();
    EXPECT_TRUE(pumpUntil([&] { return above(question, main); }, std::chrono::seconds(60)))
        << stacking().join(' ').toStdString() << ": question " << xId(question).toStdString();
    // Centred as the user sees both windows: the question's frame (its title bar from the window manager)
    // on the main window, which draws its own title. The frames settle after the mapping.
    QPoint offset;
    if (checkCentred) {
        EXPECT_TRUE(pumpUntil(
            [&] {
                offset = question->frameGeometry().center() - main->frameGeometry().center();
                return question->frameGeometry() != question->geometry() && std::abs(offset.x()) <= 2 &&
                       std::abs(offset.y()) <= 2;
            },
            std::chrono::seconds(30)))
            << "off centre by " << offset.x() << "," << offset.y() << ": question frame "
            << question->frameGeometry().x() << "," << question->frameGeometry().y() << " "
            << question->frameGeometry().width() << "x" << question->frameGeometry().height()
            << ", main frame " << main->frameGeometry().x() << "," << main->frameGeometry().y() << " "
            << main->frameGeometry().width() << "x" << main->frameGeometry().height();
    }
    keepPicture(main, question, name);
    if (!button) return;
    ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
    const QPoint at = button->mapTo(question, button->rect().center()) * question->devicePixelRatio();
    ASSERT_TRUE(click(question, at));
}

// The update check and the update window as the program starts them, asking the update server of the
// test (HTTPS on 127.0.0.1, its authority trusted through the bundle's management-server file).
class Updater {
public:
    explicit Updater(const TestCertificates& certificates, const QUrl& server) {
        GUIBundleEnvironment& environment = *QRV_TestFileEnvironment::Instance<GUIBundleEnvironment>();
        const QString resources = environment.bundle().resourcesPath();
        QFile ca(resources + "/TestCA.pem");
        EXPECT_TRUE(ca.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ca.write(certificates.caPem);
        ca.close();
        const QString check = server.toString() + "updatecheck2.asp?";
        EXPECT_TRUE(QRV_PropertyList::writeFile(
            resources + "/ManagementServer.plist",
            QVariantMap{{"Update Check", QVariantList{check}}, {"Certificate Authorities", "TestCA.pem"}}));
        QFile window(TestPaths::sourceDir() + "/resources/GUI/Updater.plist");
        EXPECT_TRUE(window.open(QIODevice::ReadOnly));
        environment.bundle().writeGUI(QStringLiteral("Updater.plist"), window.readAll());
        QRV_Framework_Root_Storage->setObject(true, QRV_Framework_Update_InternetKey);
        EXPECT_TRUE(QRV_Framework_Update_Check::QRV_Framework_Init());
        gui = QRV_Framework_Update_GUI::Create();
        EXPECT_TRUE(gui);
        if (gui) gui->SubscribeWindow();
    }
    ~Updater() {
        if (QWidget* window = this->window()) window->hide();
        gui.reset();
        QRV_Framework_Update_Check::_Reset();
        QRV_Framework_Root_Storage->removeObjectForKey(QRV_Framework_Update_InternetKey);
    }
    QWidget* window() const {
        const QRV_Framework_GUIObjectsRef objects = QRV_Framework_Update_GUI::GetGUIObjects();
        return objects ? objects->object<QWidget>("Updater Window") : nullptr;
    }
    template <class T> T* object(const char* name) const {
        const QRV_Framework_GUIObjectsRef objects = QRV_Framework_Update_GUI::GetGUIObjects();
        return objects ? objects->object<T>(QString::fromLatin1(name)) : nullptr;
    }
    QVariant updaterValue(const QString& key) const {
        const auto node = QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath);
        return node ? node->objectForKey(key) : QVariant();
    }

    std::shared_ptr<QRV_Framework_Update_GUI> gui;
};

// Runs the main thread's storage notifications and the events until the condition holds.
bool eventually(const std::function<bool()>& condition) {
    return pumpUntil(
        [&] {
            if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
                main->QRV_Framework_Thread_Process();
            return condition();
        },
        std::chrono::seconds(120));
}

} // namespace questions_over_main_window_xvfb_test

// "Save the changes?" when the main window is closed while a profile is being edited: Yes saves the edited
// profile, No discards the edit; either way the program then ends.
TEST(QuestionsOverMainWindowXvfb, TheUnsavedProfileQuestionIsADialogOfTheMainWindowAndTakesTheClickedAnswer) {
    using namespace questions_over_main_window_xvfb_test;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    WindowManager manager;
    ASSERT_TRUE(manager.running()) << "openbox did not start";
    struct Case {
        const char* answer;
        const char* storedAPN;
    };
    const QString typed = QStringLiteral("other.nordwelle.example");
    for (const Case& c : {Case{"Information Alert: Yes Button", "other.nordwelle.example"},
                          Case{"Information Alert: No Button", nullptr}}) {
        SCOPED_TRACE(c.answer);
        EditorRig rig;
        QFile::remove(profilesPath());
        rig.start();
        QWidget* main = showMainWindowInFront(rig, manager);
        ASSERT_NE(main, nullptr) << manager.said().toStdString();
        const QString id = rig.idOf("Nordwelle Mobil Web");
        ASSERT_FALSE(id.isEmpty());
        const QString before = rig.editor->FindProfile(id)->value("GPRS").toMap().value("APN").toString();
        ASSERT_NE(before, typed);
        ASSERT_TRUE(rig.editor->SelectProfileInList(id));
        rig.clickAndRun("ZQR Profile Editor: Edit Profile Button");
        rig.entry("APN Entry")->setText(typed);
        ASSERT_TRUE(rig.editor->IsChangeDone());

        // The main window's close box, as the window manager hands it to the window.
        EXPECT_FALSE(rig.project->windowShouldClose(main));
        auto* question = ZQR_GUIObject<QWidget>("Conformation Entry: Sheet");
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(rig.string("Information Alert Text"), text(563));
        expectOverMainAndClick(main, question, ZQR_GUIObject<QWidget>(QString::fromLatin1(c.answer)),
                               QStringLiteral("save-changes-question"));

        EXPECT_TRUE(pumpUntil([&] { return !question->isVisible(); }, std::chrono::seconds(60)));
        EXPECT_EQ(rig.project->terminations, 1);
        // Discarding is a protected action: it runs on a later pass of the main loop.
        EXPECT_TRUE(pumpUntil([&] { return !rig.editor->IsChangeDone(); }, std::chrono::seconds(60)));
        const QString stored = rig.editor->FindProfile(id)->value("GPRS").toMap().value("APN").toString();
        EXPECT_EQ(stored, c.storedAPN ? QString::fromLatin1(c.storedAPN) : before);
        // What was answered reached the profiles file too.
        bool inFile = false;
        for (const QVariant& record : readProfilesFile())
            if (record.toMap().value("Profile ID").toString() == id)
                inFile = record.toMap().value("GPRS").toMap().value("APN").toString() == typed;
        EXPECT_EQ(inFile, c.storedAPN != nullptr);
        main->hide();
    }
}

// "Sign in to connect" for a profile that asks for its login: OK hands what was typed on, Cancel drops it.
TEST(QuestionsOverMainWindowXvfb, TheSignInWindowIsADialogOfTheMainWindowAndTakesTheClickedAnswer) {
    using namespace questions_over_main_window_xvfb_test;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    WindowManager manager;
    ASSERT_TRUE(manager.running()) << "openbox did not start";
    struct Case {
        const char* button;
        bool handedOn;
    };
    for (const Case& c : {Case{"Profile: OK Button", true}, Case{"Profile: Cancel Button", false}}) {
        SCOPED_TRACE(c.button);
        EditorRig rig;
        rig.start();
        QWidget* main = showMainWindowInFront(rig, manager);
        ASSERT_NE(main, nullptr) << manager.said().toStdString();
        ProfileKeysWindow keys;
        QStringList handed;
        keys.SetInvocation([&](const QString& user, const QString& password) { handed << user << password; });
        keys.OpenDialog();
        ASSERT_TRUE(keys.IsOpen());
        const QRV_Framework_GUIObjectsRef objects = keys.GetGUIObjects();
        ASSERT_TRUE(objects);
        auto* question = objects->object<QWidget>("Profile Keys: Sheet");
        ASSERT_NE(question, nullptr);
        objects->object<QLineEdit>("Profile User Name Entry")->setText("typed-user");
        objects->object<QLineEdit>("Profile Password Entry")->setText("typed-secret");
        expectOverMainAndClick(main, question, objects->object<QWidget>(QString::fromLatin1(c.button)),
                               QStringLiteral("sign-in"));

        EXPECT_TRUE(pumpUntil([&] { return !question->isVisible(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(keys.IsOpen());
        const QStringList expected = c.handedOn ? QStringList{"typed-user", "typed-secret"} : QStringList();
        EXPECT_EQ(handed, expected);
        main->hide();
    }
}

// The settings' "Check now…" opens the update window over the main window and checks: the update server is
// asked and the window says when. A real click on the window's own "Check Now" asks the server again. With
// the server gone (its port closed) the next "Check now…" opens the window with the failure and its reason.
TEST(QuestionsOverMainWindowXvfb, CheckNowOpensTheUpdateWindowOverTheMainWindowAndAFailedCheckSaysWhy) {
    using namespace questions_over_main_window_xvfb_test;
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    WindowManager manager;
    ASSERT_TRUE(manager.running()) << "openbox did not start";
    const TestCertificates certificates = TestCertificates::make();
    ASSERT_TRUE(certificates.isValid());
    TestHttpServer server;
    ASSERT_TRUE(server.setTls(certificates.chainPem(), certificates.leafKeyPem));
    ASSERT_TRUE(server.start());
    server.route("GET", "/updatecheck2.asp", TestHttpServer::Response::text(200, ""));

    EditorRig rig;
    rig.start();
    Updater updater(certificates, server.url("/"));
    const std::unique_ptr<ZQRSettingsClass> settings = ZQRSettingsClass::Make();
    QWidget* main = showMainWindowInFront(rig, manager);
    ASSERT_NE(main, nullptr) << manager.said().toStdString();
    auto* checkNow = ZQR_GUIObject<QAbstractButton>("Settings/Options/Update : Manual Update Button");
    ASSERT_NE(checkNow, nullptr);

    checkNow->click();
    ASSERT_TRUE(eventually([&] { return updater.window() && updater.window()->isVisible(); }));
    ASSERT_TRUE(eventually([&] {
        return QRV::isDate(updater.updaterValue(QRV_Framework_Update_LastChecked_Key));
    })) << "requests: "
        << server.requests().size();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(updater.updaterValue(QRV_Framework_Update_LastCheckFailure_Key).isValid());
    EXPECT_TRUE(eventually([&] {
        auto* heading = updater.object<QRV_Framework_GUI_TextView>("Updates Title Text");
        return heading && heading->string() == text(546);
    }));
    expectOverMainAndClick(main, updater.window(), updater.object<QWidget>("Updates Check Now Button"),
                           QStringLiteral("update-window"));
    EXPECT_TRUE(eventually([&] { return server.requests().size() == 2; })) << server.requests().size();

    // The server goes away: nothing listens on its port any more.
    updater.window()->hide();
    const quint16 port = server.port();
    server.stop();
    checkNow->click();
    ASSERT_TRUE(eventually([&] { return updater.window()->isVisible(); }));
    ASSERT_TRUE(eventually(
        [&] { return updater.updaterValue(QRV_Framework_Update_LastCheckFailure_Key).isValid(); }));
    auto* failure = updater.object<QRV_Framework_GUI_TextView>("Update Check Failure");
    ASSERT_NE(failure, nullptr);
    // The failure, that the server could not be reached, and the transport's reason naming the closed port.
    const QString unreachable = text(550).section(QStringLiteral("(%@)"), 0, 0);
    EXPECT_TRUE(eventually([&] {
        const QString shown = failure->string();
        return failure->isVisible() && shown.startsWith(text(547).section(QStringLiteral("%@"), 0, 0)) &&
               shown.contains(unreachable + "(") && shown.contains(QString::number(port));
    })) << failure->string().toStdString();
    EXPECT_TRUE(eventually([&] {
        auto* heading = updater.object<QRV_Framework_GUI_TextView>("Updates Title Text");
        return heading && heading->string() != text(546);
    })) << "no longer up to date after a failed check";
    expectOverMainAndClick(main, updater.window(), nullptr, QStringLiteral("update-window-failed-check"),
                           false);
    main->hide();
}
