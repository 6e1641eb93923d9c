// The main window's interface switch as the interface objects see it. The switch has three knob
// positions: 1 left, 2 right, 3 middle. Its delegates are told after every click or release and look at
// the position the knob came to rest at. The switch button of the main window implements
// SwitchButtonControl; the interface objects (ZQRInterface) are its delegates.
//
// Main thread only.
#pragma once

class SwitchButtonDelegate;

class SwitchButtonControl {
public:
    virtual ~SwitchButtonControl() = default;
    // Appends a delegate (not owned; it outlives the switch or is never destroyed).
    virtual void AddDelegate(SwitchButtonDelegate* delegate) = 0;
    // Moves the knob to the nearest enabled position for n and records it.
    virtual void MoveTrackToPosition(int position) = 0;
    virtual int GetCurrentTrackPosition() const = 0;
};

class SwitchButtonDelegate {
public:
    virtual ~SwitchButtonDelegate() = default;
    virtual void OnSwitchButtonClick(SwitchButtonControl* button) = 0;
};
