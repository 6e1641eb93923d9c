// The scroll wheel over a choice box, a spin box, a slider or a tab bar changes it only once the user has
// given it focus (a click, Tab); without focus the wheel goes on to the view that holds it. So a page
// scrolled with the wheel scrolls on past such a control instead of changing a setting that happens to
// pass under the pointer. One filter on the application does it for every such control: those the GUI
// builder makes, those a panel makes in code, and the parts of composite controls (a date picker's
// field). Scroll bars keep taking the wheel: they are the page's own.
#pragma once

class QObject;

class QRV_WheelGuard {
public:
    // Installs the filter on the running QApplication, once per application object, and brings the
    // controls that exist already in line. Main thread; without a QApplication nothing happens.
    static void Install();
    // Whether the object is a control that takes the wheel only with focus.
    static bool Guards(const QObject* object);
};
