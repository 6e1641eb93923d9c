// The shipped main window set in the test bundle with a stand-in interface as the active one: what the
// main window tests of the project share.
#pragma once

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "GUI_Old/GUIBuildKit.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Sources/Advertisement/ZQRAdvertisementPanelClass.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGlobals.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <vector>

namespace MainWindowTestKit {

// A stand-in that answers what a test sets; over ZQRModemClass it can be the modem global (its init()
// is not run, so it follows no modem node).
template <class Base> class Fake : public Base {
public:
    using ZQRInterface::Connected;
    using ZQRInterface::Disconnected;
    using ZQRInterface::TypeModem;
    int InterfaceType() override { return type; }
    int ConnectionState() override { return state; }
    int RoamingState() override { return roaming; }
    bool CanConnect() override { return canConnect; }
    bool IsReadyToConnect() override { return canConnect && ready; }
    bool HasNetworkToOffer() override { return offers && !name.isNull(); }
    bool CanDisconnect() override { return canDisconnect; }
    bool Available() override { return available; }
    QString ConnectedNetworkName() override { return name; }
    std::optional<QVariantMap> TrafficStats() override { return traffic; }
    void PerformConnect() override { ++connects; }
    void PerformDisconnect(int reason) override { disconnects.push_back(reason); }
    QString NetworkName() override { return name; }
    int GetInterfaceState() override { return interfaceState; }
    double SignalStrength() override { return signal; }
    bool IsCurrentConnected() override { return true; }
    QRV_Framework_SwitchView* GetDisplaySwitchView() override {
        return ZQR_GUIObject<QRV_Framework_SwitchView>(
            QString::fromLatin1(type == ZQRInterface::TypeWLAN ? "Wlan Switch View" : "Mobile Switch View"));
    }

    int type = TypeModem;
    int state = Disconnected;
    int roaming = 1;
    bool canConnect = true;
    bool ready = true;  // connects without asking the user
    bool offers = true; // its network is worth showing
    QString name = QStringLiteral("SimNet");
    int interfaceState = ZQRModemClass::StateRegistered;
    double signal = 0.5;
    bool canDisconnect = true;
    bool available = true;
    std::optional<QVariantMap> traffic;
    int connects = 0;
    std::vector<int> disconnects;
};
using FakeInterface = Fake<ZQRInterface>;
using FakeModem = Fake<ZQRModemClass>;

// The project with the program's end recorded instead of done.
class TestProject : public QRV_Project {
public:
    void TerminateApplication() override { ++terminations; }
    // The sliding advertisement panel as the project's factory makes it (needs the window set). Its
    // subscriptions are the main thread's: the project becomes the framework thread "Main" there, as
    // start-up makes it, and their notifications arrive as the main thread's events are processed.
    ZQRAdvertisementPanelClass* MakeAdvertisementPanel() {
        BecomeMainThread();
        ZQRAdvertisement = std::make_unique<ZQRAdvertisementPanelClass>();
        return ZQRAdvertisement.get();
    }
    void ReleaseAdvertisementPanel() { ZQRAdvertisement.reset(); }
    // The project as the framework thread "Main", which its subscriptions report to.
    void BecomeMainThread() {
        if (QRV_Framework_Thread::currentThread()) return;
        QRV_Framework_Thread::QRV_Framework_Init();
        _QRV_Framework_Thread_Wrap(QStringLiteral("Main"));
    }
    int terminations = 0;
};

inline QString text(int number) {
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
        // The program's own texts, so that a text the code picks is told from a missing one.
        const QString strings = environment.bundle().resourcesPath() + "/en.lproj/Strings";
        QDir().mkpath(environment.bundle().resourcesPath() + "/en.lproj");
        QFile::remove(strings);
        EXPECT_TRUE(QFile::copy(resources + "/en.lproj/Strings", strings));
        QFile information(resources + "/GUI/Requesters/InformationAlertBubble.plist");
        EXPECT_TRUE(information.open(QIODevice::ReadOnly));
        environment.bundle().writeGUI(QStringLiteral("Requesters/InformationAlertBubble.plist"),
                                      information.readAll());
        const QString images = environment.bundle().resourcesPath() + "/Images/";
        QDir().mkpath(images);
        for (const QString& name : QDir(resources + "/Images").entryList({"*.png"}, QDir::Files)) {
            QFile::remove(images + name);
            QFile::copy(resources + "/Images/" + name, images + name);
        }
        GUIObjects = QRV_Framework_SkinnedGUI_CreateMulti({QStringLiteral("Main.plist")});
        EXPECT_TRUE(GUIObjects);
        // Every panel's part of the window set, as once a user has opened them all.
        if (GUIObjects) GUIObjects->BuildAllDeferred();
        GUIColors = QRV_Framework_GUI_ReadColorList(QStringLiteral("Colors.plist"));
        modem = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/Fake"));
        QRV_Framework_SetModem(modem);
        interface = std::make_shared<FakeInterface>();
        QRV_Framework_Root_Storage->setObject(QRV::wrap(interface), ZQR_ActiveInterface_Key);
        ZQRMain = project.get();
    }
    ~StatusRig() {
        // The panel's views belong to the window set.
        project->ReleaseAdvertisementPanel();
        ZQRMain = nullptr;
        ZQRModem.reset();
        ZQRWLAN.reset();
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

    std::shared_ptr<TestProject> project = std::make_shared<TestProject>();
    QRV_Framework_StorageRef modem;
    std::shared_ptr<FakeInterface> interface;
};

} // namespace MainWindowTestKit
