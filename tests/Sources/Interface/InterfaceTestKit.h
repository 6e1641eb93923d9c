// What the interface tests share: a project that records what the interface objects ask of it (and skips
// the application's window start-up, so the tests build only the windows they need), and a switch that
// records where its knob was sent.
#pragma once

#include "Project/ProjectTestKit.h"
#include "Sources/Interface/SwitchButtonDelegate.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGlobals.h"

#include <QtCore/QList>
#include <QtCore/QObject>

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
