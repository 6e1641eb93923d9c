// The framework's application object over QApplication: the termination request with its delegate (the
// project object answers now, cancel or later), the about panel that the project may change, the main
// menu that the project fills from its text tables, a hook that sees every input event first, SIGTERM and
// SIGINT turned into quit requests, and the screenshot hook (QRV_SCREENSHOT) for machines without a
// display.
#pragma once

#include <QtCore/QVariantMap>
#include <QtWidgets/QApplication>

#include <functional>

class QMenuBar;
class QMessageBox;
class QSocketNotifier;
class QRV_Framework_Application;

// Replies to a termination request.
enum QRV_Framework_TerminateReply : int {
    QRV_Framework_TerminateCancel = 0,
    QRV_Framework_TerminateNow = 1,
    QRV_Framework_TerminateLater = 2,
};

// Who decides about termination (the project object).
class QRV_Framework_ApplicationDelegate {
public:
    virtual ~QRV_Framework_ApplicationDelegate();
    virtual int applicationShouldTerminate(QRV_Framework_Application* application) = 0;
    virtual void applicationWillTerminate() = 0;
};

class QRV_Framework_Application : public QApplication {
    Q_OBJECT
public:
    // argc must outlive the application object (QApplication keeps a reference to it).
    QRV_Framework_Application(int& argc, char** argv);
    ~QRV_Framework_Application() override;

    // The shared application object, or nullptr before it is made.
    static QRV_Framework_Application* shared();

    void setDelegate(QRV_Framework_ApplicationDelegate* delegate);
    QRV_Framework_ApplicationDelegate* delegate() const { return m_delegate; }

    // The termination request ("terminate:"): asks the delegate; now terminates, later leaves the request
    // pending until replyToApplicationShouldTerminate(), cancel does nothing. Main thread.
    void terminate();
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    bool isTerminationPending() const { return m_pending; }
    bool isTerminating() const { return m_terminating; }

    // Performs a menu action by its name ("orderFrontStandardAboutPanel:", "hide:",
    // "hideOtherApplications:", "unhideAllApplications:", "terminate:", and the edit actions "undo:",
    // "redo:", "cut:", "copy:", "paste:", "selectAll:" on the focused control). NO for an unknown name.
    bool performAction(const QString& action);

    // The standard about panel with the options (ApplicationName, ApplicationVersion, Version,
    // Copyright), which the current project may change first; missing ones come from the information
    // dictionary.
    void orderFrontStandardAboutPanelWithOptions(const QVariantMap& options = {});
    QMessageBox* aboutPanel() const { return m_about; }

    // Hiding minimises the application's windows; showing restores them.
    void hide();
    void hideOtherApplications();
    void unhideAllApplications();
    void unhide();

    // Brings the application forward when another start of it asked for that: the hook the main window
    // installs (raise and activate it), else every window shown again and raised. Main thread.
    using BringForwardHook = std::function<void()>;
    void setBringForwardHook(BringForwardHook hook);
    void bringForward();

    // The main menu: item 0 the application menu, item 1 the edit menu, as the bundle's default
    // interface gives them; the project rebuilds and translates them from its text tables. Windows that
    // show a menu bar use this one's menus.
    QMenuBar* mainMenu();

    // Sees every input event before it is dispatched (the debugger's hidden key chord).
    using EventHook = std::function<void(QObject* receiver, QEvent* event)>;
    void setEventHook(EventHook hook);

    // SIGTERM and SIGINT become termination requests on the main thread.
    void installTerminationSignalHandlers();

    // With QRV_SCREENSHOT=<path> in the environment: after QRV_SCREENSHOT_DELAY seconds (default 3)
    // writes every visible top-level window to PNG (<path>, then <path>-2.png, ...) and then asks to
    // terminate. Does nothing without the variable.
    void startScreenshotHookIfRequested();
    // Writes the visible top-level windows now; answers the files written.
    QStringList writeScreenshots(const QString& path);

    bool notify(QObject* receiver, QEvent* event) override;

protected:
    bool event(QEvent* event) override;

private:
    void performTermination();
    void loadMainMenu();

    QRV_Framework_ApplicationDelegate* m_delegate = nullptr;
    bool m_pending = false;
    bool m_terminating = false;
    QMenuBar* m_mainMenu = nullptr;
    QMessageBox* m_about = nullptr;
    EventHook m_eventHook;
    BringForwardHook m_bringForwardHook;
    QSocketNotifier* m_signalNotifier = nullptr;
};
