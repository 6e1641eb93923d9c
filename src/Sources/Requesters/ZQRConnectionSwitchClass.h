// The connection-change requester: a popup that offers to move from one interface to another ("From" and
// "To" name them). The same question (the same pair) is not posted twice in a row; a question with the
// same interface on both sides is never posted. "Do change" has the project switch once and closes the
// question; "Do not change" closes it. The question closes itself, and forgets its pair, once the "From"
// connection is no longer up or the "To" one is up already.
//
// Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "Sources/Requesters/ZQRConnectionQuestion.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <memory>

class ZQRInterface;

class ZQRConnectionSwitchClass : public QRV_Framework_GUIOwner,
                                 public QRV_Framework_PopupWindowDelegate,
                                 public ZQRConnectionQuestion {
    Q_OBJECT
public:
    ZQRConnectionSwitchClass();
    ~ZQRConnectionSwitchClass() override;

    // With reset, the remembered pair is forgotten first; a repeat of the remembered pair only refreshes
    // the texts; otherwise the pair is remembered and the question posted ("OnConnectionChange").
    void AskForInterfaceChangeFrom(const std::shared_ptr<ZQRInterface>& from,
                                   const std::shared_ptr<ZQRInterface>& to, bool reset);
    // Fills the two texts when both interfaces are set and differ; with show, posts the question.
    void UpdateWindow(bool show);
    void DisplayInterface(ZQRInterface* interface, const QString& objectName);
    void GUIAction(QObject* sender) override;
    void CloseWindow();

    const QRV_Framework_GUIObjectsRef& GUIObjects() const { return MyGUIObjects; }
    std::shared_ptr<ZQRInterface> activeInterface() const { return ActiveInterface; }
    std::shared_ptr<ZQRInterface> suggestedInterface() const { return SuggestedInterface; }

protected:
    QString Name() const override;
    bool IsAsking() const override;
    bool StillApplies() override;
    void Withdraw() override;

private:
    void LoadGUI();
    QRV_Framework_PopupWindow* Window() const;

    QRV_Framework_GUIObjectsRef MyGUIObjects;
    std::shared_ptr<ZQRInterface> ActiveInterface;
    std::shared_ptr<ZQRInterface> SuggestedInterface;
};
