// What the interface tests share: a project that records what the interface objects ask of it (and skips
// the application's window start-up, so the tests build only the windows they need), and a switch that
// records where its knob was sent.
#pragma once

#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Project/ProjectTestKit.h"
#include "Sources/Interface/SwitchButtonDelegate.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGlobals.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtWidgets/QWidget>

#include <memory>

class InterfaceTestProject : public QRV_Project {
public:
    InterfaceTestProject() { ZQRMain = this; }
    ~InterfaceTestProject() override {
        if (ZQRMain == this) ZQRMain = nullptr;
    }
    void QRV_Framework_Thread_PrepareRun() override {
        QRV_Framework_Project::QRV_Framework_Thread_PrepareRun();
    }

    void SetActiveInterface(const std::shared_ptr<ZQRInterface>& interface, const QString& reason) override {
        activations.append({interface.get(), reason});
        QRV_Project::SetActiveInterface(interface, reason);
    }
    void UpdateGUIState(ZQRInterface* interface) override { refreshes.append(interface); }
    void UpdateConnectedInterfaces() override { ++connectedUpdates; }
    void UpdateTraffic(ZQRInterface* interface) override { trafficUpdates.append(interface); }

    struct Activation {
        ZQRInterface* interface;
        QString reason;
    };
    QList<Activation> activations;
    QList<ZQRInterface*> refreshes;
    QList<ZQRInterface*> trafficUpdates;
    int connectedUpdates = 0;
};

// The three-position switch as its delegates use it: clicking it moves the knob and tells every delegate.
class RecordingSwitch : public QObject, public SwitchButtonControl {
public:
    void AddDelegate(SwitchButtonDelegate* delegate) override { delegates.append(delegate); }
    void MoveTrackToPosition(int position) override {
        moves.append(position);
        this->position = position;
    }
    int GetCurrentTrackPosition() const override { return position; }
    void click(int newPosition) {
        position = newPosition;
        for (SwitchButtonDelegate* delegate : delegates)
            delegate->OnSwitchButtonClick(this);
    }

    QList<SwitchButtonDelegate*> delegates;
    QList<int> moves;
    int position = 3;
};

// The main window's parts the modem interface names, as a small window set of the test's own in
// GUIObjects (for as long as the object lives).
class ModemWindowParts {
public:
    ModemWindowParts() {
        status = new QRV_Framework_GUI_TextView(&window);
        roamingInfo = new QWidget(&window);
        miniRoamingInfo = new QWidget(&window);
        view = pagedView();
        miniView = pagedView();
        slider = new QWidget(&window);
        miniSlider = new QWidget(&window);
        GUIObjects = std::make_shared<QRV_Framework_GUIObjects>();
        GUIObjects->insert("Lower Panel Status Info", status);
        GUIObjects->insert("Roaming Info Text", roamingInfo);
        GUIObjects->insert("Mini Roaming Info Text", miniRoamingInfo);
        GUIObjects->insert("Mobile Switch View", view);
        GUIObjects->insert("Mini Mobile Switch View", miniView);
        GUIObjects->insert("SliderSwitchMobile", slider);
        GUIObjects->insert("Mini SliderSwitchMobile", miniSlider);
        GUIObjects->insert("Switch Modem-Wifi Button", &button);
        GUIObjects->insert("Mini Switch Modem-Wifi Button", &miniButton);
        InitColors();
        window.show();
    }
    ~ModemWindowParts() { GUIObjects.reset(); }

    QWidget window;
    QRV_Framework_GUI_TextView* status;
    QWidget* roamingInfo;
    QWidget* miniRoamingInfo;
    QRV_Framework_SwitchView* view;
    QRV_Framework_SwitchView* miniView;
    QWidget* slider;
    QWidget* miniSlider;
    RecordingSwitch button;
    RecordingSwitch miniButton;

private:
    QRV_Framework_SwitchView* pagedView() {
        auto* paged = new QRV_Framework_SwitchView(&window);
        paged->addSubview(new QWidget);
        paged->addSubview(new QWidget);
        return paged;
    }
};

// The simulated SIM's IMSI (a SIM of network 26201).
inline const QString kInterfaceTestIMSI = QStringLiteral("262011234567890");

inline QString textNumber(int number) {
    return QRV_Framework_GetString(number);
}

inline void setOrRemove(const QRV_Framework_StorageRef& node, const QString& key, const QVariant& value) {
    if (value.isValid())
        node->setObject(value, key);
    else
        node->removeObjectForKey(key);
}

// Every notification of the node queued before this call has reached the interface objects: the signal
// record is rewritten and the refresh it causes awaited (one thread's notifications arrive in order).
inline bool settle(InterfaceTestProject& project, const QRV_Framework_StorageRef& node) {
    static int round = 0;
    const qsizetype before = project.refreshes.size();
    node->setObject(
        QVariantMap{{QRV_Framework_SignalStrength_Percent_Key, 0.5}, {QStringLiteral("Round"), ++round}},
        QRV_Framework_Network_CSQ_Key);
    return QTest::qWaitFor([&] { return project.refreshes.size() > before; }, 10000);
}

// Runs the scenario inside the project's event loop and ends the loop after it, also when an assertion
// left it early.
template <class F> bool runInProject(ProjectTestKit<InterfaceTestProject>& kit, F scenario) {
    return kit.runToEnd([&](InterfaceTestProject& project) { scenario(project); });
}
