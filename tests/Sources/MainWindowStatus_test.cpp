// The status area of the shipped main window set, drawn from the active interface's answers: the connect
// button and its page, the state picture, the status line by connection state, the signal bars and their
// tool tip, short and long network names, the roaming rule, and operator records of the wrong kind.
// A stand-in interface answers what each row needs; the window set is the real one.
#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/GUIBuildKit.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGlobals.h"
#include "support/TestLogCapture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace MainWindowStatusTest {

QRV_GUI_TEST_ENVIRONMENTS();

class FakeInterface : public ZQRInterface {
public:
    int InterfaceType() override { return type; }
    int ConnectionState() override { return state; }
    int RoamingState() override { return roaming; }
    bool CanConnect() override { return canConnect; }
    bool CanDisconnect() override { return true; }
    QString NetworkName() override { return name; }
    int GetInterfaceState() override { return interfaceState; }
    double SignalStrength() override { return signal; }
    bool IsCurrentConnected() override { return true; }
    QRV_Framework_SwitchView* GetDisplaySwitchView() override {
        return ZQR_GUIObject<QRV_Framework_SwitchView>(QStringLiteral("Mobile Switch View"));
    }

    int type = TypeModem;
    int state = Disconnected;
    int roaming = 1;
    bool canConnect = true;
    QString name = QStringLiteral("SimNet");
    int interfaceState = ZQRModemClass::StateRegistered;
    double signal = 0.5;
};

QString text(int number) {
    return QRV_Framework_GetString(number);
}

// The shipped window set in the test bundle, a modem node as the main thread's current modem, a project
// object that draws, and the stand-in as the active interface.
class StatusRig {
public:
    StatusRig() {
        QRV_Framework_Storage::QRV_Framework_Init();
        GUIBundleEnvironment& environment = *QRV_TestFileEnvironment::Instance<GUIBundleEnvironment>();
        const QString resources = TestPaths::sourceDir() + "/resources";
        for (const char* file : {"Main.plist", "Colors.plist"}) {
            QFile source(resources + "/GUI/" + file);
            EXPECT_TRUE(source.open(QIODevice::ReadOnly));
            environment.bundle().writeGUI(QString::fromLatin1(file), source.readAll());
        }
        const QString images = environment.bundle().resourcesPath() + "/Images/";
        QDir().mkpath(images);
        for (const QString& name : QDir(resources + "/Images").entryList({"*.png"}, QDir::Files)) {
            QFile::remove(images + name);
            QFile::copy(resources + "/Images/" + name, images + name);
        }
        GUIObjects = QRV_Framework_SkinnedGUI_CreateMulti({QStringLiteral("Main.plist")});
        EXPECT_TRUE(GUIObjects);
        GUIColors = QRV_Framework_GUI_ReadColorList(QStringLiteral("Colors.plist"));
        modem = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/Fake"));
        QRV_Framework_SetModem(modem);
        interface = std::make_shared<FakeInterface>();
        QRV_Framework_Root_Storage->setObject(QRV::wrap(interface), ZQR_ActiveInterface_Key);
        ZQRMain = project.get();
    }
    ~StatusRig() {
        ZQRMain = nullptr;
        QRV_Framework_Root_Storage->removeObjectForKey(ZQR_ActiveInterface_Key);
        QRV_Framework_SetModem(nullptr);
        CurrentInterface.reset();
        GUIObjects.reset();
    }
    QString string(const char* name) {
        auto* view = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QString::fromLatin1(name));
        return view ? view->string() : QStringLiteral("<missing>");
    }
    QString toolTip(const char* name) {
        auto* view = ZQR_GUIObject<QWidget>(QString::fromLatin1(name));
        return view ? view->toolTip() : QStringLiteral("<missing>");
    }
    int page(const char* name) {
        auto* view = ZQR_GUIObject<QRV_Framework_SwitchView>(QString::fromLatin1(name));
        return view ? view->intValue() : -99;
    }
    bool hidden(const char* name) {
        auto* view = ZQR_GUIObject<QWidget>(QString::fromLatin1(name));
        return !view || view->isHidden();
    }
    bool enabled(const char* name) {
        auto* view = ZQR_GUIObject<QWidget>(QString::fromLatin1(name));
        return view && view->isEnabled();
    }

    std::shared_ptr<QRV_Project> project = std::make_shared<QRV_Project>();
    QRV_Framework_StorageRef modem;
    std::shared_ptr<FakeInterface> interface;
};

TEST(MainWindowStatus, TheConnectionStateChoosesButtonPictureAndStatusLine) {
    struct Row {
        const char* what;
        std::vector<int> states; // drawn in turn; the last one is checked
        bool canConnect;
        int buttonPage;
        int picture;
        bool enabled;
        int buttonText;
        QString info; // a text number as text, or the composed line
    };
    const Row rows[] = {
        {"idle and registered", {0}, true, 0, 0, true, 64, text(350)},
        {"idle, not allowed to connect", {0}, false, 0, 0, false, 64, text(350)},
        {"connecting", {0, 1}, true, 0, 1, false, 64, text(343)},
        {"connected", {0, 1, 3}, true, 1, 2, true, 63, text(220) + " SimNet"},
        {"disconnecting after a connection", {0, 1, 3, 4}, true, 0, 1, false, 63, text(345)},
        {"an attempt that failed", {0, 1, 4}, true, 0, 1, false, 64, text(576)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StatusRig rig;
        rig.interface->canConnect = row.canConnect;
        for (const int state : row.states) {
            rig.interface->state = state;
            rig.project->RefreshGUI();
        }
        EXPECT_EQ(rig.page("Connect/Disconnect Mobile Buton View"), row.buttonPage);
        EXPECT_EQ(rig.page("Mini Connect/Disconnect Buton View"), row.buttonPage);
        EXPECT_EQ(rig.page("Mobile Connected Image"), row.picture);
        EXPECT_EQ(rig.page("Mini Connection Status Image"), row.picture);
        EXPECT_EQ(rig.enabled(row.buttonPage ? "Disconnect Mobile Button" : "Connect Mobile Button"),
                  row.enabled);
        EXPECT_EQ(rig.enabled(row.buttonPage ? "Mini Disconnect Button" : "Mini Connect Button"),
                  row.enabled);
        EXPECT_EQ(rig.string("Mobile Connection Button Text"), text(row.buttonText));
        EXPECT_EQ(rig.string("Connected Info Text"), row.info);
        EXPECT_FALSE(rig.hidden("Mobile Switch View"));
        EXPECT_TRUE(rig.hidden("No Interface View"));
    }
}

TEST(MainWindowStatus, TheDeviceStateSpeaksWhenTheConnectionDoesNot) {
    struct Row {
        int interfaceState;
        bool modemNode;
        int message;
    };
    const Row rows[] = {
        {ZQRModemClass::StateNoModem, false, 1},       {ZQRModemClass::StateUnknown, true, 348},
        {ZQRModemClass::StateNoSIM, true, 351},        {ZQRModemClass::StateInitialising, true, 347},
        {ZQRModemClass::StateSearching, true, 349},    {ZQRModemClass::StateRegistered, true, 350},
        {ZQRModemClass::StatePINCancelled, true, 353}, {ZQRModemClass::StatePUKCancelled, true, 354},
        {ZQRModemClass::StateDenied, true, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.interfaceState);
        StatusRig rig;
        if (!row.modemNode) QRV_Framework_SetModem(nullptr);
        rig.interface->interfaceState = row.interfaceState;
        rig.project->RefreshGUI();
        EXPECT_EQ(rig.string("Connected Info Text"), text(row.message));
        EXPECT_EQ(rig.string("Mini Connection Status Text"), text(row.message));
        // Without a modem the button says the modem is not available.
        EXPECT_EQ(rig.string("Mobile Connection Button Text"), text(row.modemNode ? 64 : 69));
    }
}

TEST(MainWindowStatus, SignalBarsAndTheirToolTip) {
    struct Row {
        double signal;
        int bars;
        int tip;
        int percent;
    };
    const Row rows[] = {{0.0, 0, 247, 0},   {0.08, 0, 248, 8},  {0.1, 1, 248, 10}, {0.3, 2, 249, 30},
                        {0.74, 4, 250, 74}, {0.75, 5, 251, 75}, {1.0, 5, 251, 100}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.signal);
        StatusRig rig;
        rig.interface->signal = row.signal;
        rig.project->RefreshGUI();
        EXPECT_EQ(rig.page("Mobile Signal Strength Image"), row.bars);
        EXPECT_EQ(rig.page("Main Mini Signal Strength Image"), row.bars);
        const QString tip =
            QRV_Format(text(row.tip).toUtf8().constData(), qint64(row.percent), QStringLiteral("%"));
        EXPECT_EQ(rig.toolTip("Mobile Signal Strength Image"), tip);
        EXPECT_EQ(rig.toolTip("Main Mini Signal Strength Image"), tip);
    }
}

TEST(MainWindowStatus, NamesUseTheLongObjectsFromNineCharactersAndRoamingNeedsPermission) {
    struct Row {
        QString name;
        int roaming; // 1 home, 2 roaming
        bool allowRoaming;
        QVariant operatorRecord; // "QRV COPS" of the modem node
        QString shown;
        bool longObjects;
        bool roamingMark;
    };
    const QVariantMap cops{{"IMSI", "26201"}, {"Short Name", "SimNet"}};
    const Row rows[] = {
        {"Operator", 1, false, cops, "Operator", false, false},
        {"Operators", 1, false, cops, "Operators", true, false},
        {"Wug", 1, false, cops, "wug", false, false},
        {"SimNet", 2, false, cops, "", false, false},
        {"SimNet", 2, true, cops, "SimNet", false, true},
        // A record of the wrong kind from the modem is not shown, and nothing worse happens.
        {"SimNet", 2, true, QStringLiteral("26201"), "", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString() + (row.allowRoaming ? " allowed" : ""));
        StatusRig rig;
        rig.interface->name = row.name;
        rig.interface->roaming = row.roaming;
        rig.modem->setObject(row.operatorRecord, QStringLiteral("QRV COPS"));
        QRV_Framework_Preferences->setObject(row.allowRoaming, ZQR_AllowRoaming_Key);
        rig.project->RefreshGUI();
        const char* picked = row.longObjects ? "Long Network Name" : "Network Name";
        const char* other = row.longObjects ? "Network Name" : "Long Network Name";
        EXPECT_EQ(rig.string(picked), row.shown);
        EXPECT_FALSE(rig.hidden(picked));
        EXPECT_TRUE(rig.hidden(other));
        EXPECT_EQ(rig.string(row.longObjects ? "Long Mini Network Name" : "Mini Network Name"), row.shown);
        EXPECT_EQ(rig.hidden("Roaming Info Text"), !row.roamingMark);
        EXPECT_EQ(rig.hidden("Mini Roaming Info Text"), !row.roamingMark);
        // Roaming where it is not allowed keeps the connect button off.
        if (row.roaming == 2) EXPECT_EQ(rig.enabled("Connect Mobile Button"), row.roamingMark);
    }
}

TEST(MainWindowStatus, WithoutAnActiveInterfaceTheCardSaysThereIsNoConnection) {
    StatusRig rig;
    QRV_Framework_Root_Storage->removeObjectForKey(ZQR_ActiveInterface_Key);
    rig.project->RefreshGUI();
    EXPECT_FALSE(rig.hidden("No Interface View"));
    EXPECT_EQ(CurrentInterface, nullptr);
    QRV_Framework_Root_Storage->setObject(QRV::wrap(rig.interface), ZQR_ActiveInterface_Key);
    rig.project->RefreshGUI();
    EXPECT_TRUE(rig.hidden("No Interface View"));
    EXPECT_EQ(CurrentInterface, rig.interface);
}

TEST(MainWindowStatus, AskingWhichViewIsShownLeavesTheWindowWhereItIs) {
    StatusRig rig;
    QRV_Framework_MultipartWindow* window = QRV_Project::MainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(QRV_Project::ExtendedMainActive());
    EXPECT_FALSE(QRV_Project::MiniMainActive());
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
    window->move(37, 41);
    const QPoint placed = window->pos();
    EXPECT_TRUE(QRV_Project::ExtendedMainActive());
    EXPECT_FALSE(QRV_Project::MiniMainActive());
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Mini Main View"));
    EXPECT_FALSE(QRV_Project::ExtendedMainActive());
    EXPECT_TRUE(QRV_Project::MiniMainActive());
    EXPECT_EQ(window->pos().x(), placed.x());

    // The window's own buttons switch between the two views.
    rig.project->GUIAction(ZQR_GUIObject<QObject>(QStringLiteral("SwitchToMainVersion")));
    EXPECT_TRUE(QRV_Project::ExtendedMainActive());
    rig.project->GUIAction(ZQR_GUIObject<QObject>(QStringLiteral("SwitchToMiniVersion")));
    EXPECT_TRUE(QRV_Project::MiniMainActive());
}

} // namespace MainWindowStatusTest
