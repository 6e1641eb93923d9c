/*
 * Gathers the menu's Quit, the desktop's quit event, SIGTERM and SIGINT, and the end of a
 * screenshot run into one termination request. terminate() puts it to the delegate, which agrees,
 * refuses or answers later through replyToApplicationShouldTerminate(); agreement ends in
 * performTermination(), which leaves the event loop. Menu items carry action names, which
 * performAction() turns into calls on this object or on the focused widget. The remaining methods
 * show, minimise, raise and photograph the top-level windows. One instance may exist at a time,
 * and the signal descriptors sit at file scope because a signal handler receives no object.
 */
#include "Project/QRV_Framework_Application.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "Project/QRV_Framework_Project.h"
#include "System/QRV_Framework_LaunchBrowser.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
QRV_Framework_Application* g_shared = nullptr;
// The handler writes to [1] and the notifier reads from [0]; -1 means the pair is not open.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls, locks and allocation are off limits, so it only writes
// one byte to wake the event loop. The write end is non-blocking: when the buffer is full the byte
// is dropped, which loses nothing because unread bytes already ask for the quit. errno is restored
// because the interrupted code may be about to read it.
void onTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    if (g_signalPipe[1] >= 0) (void)!::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// ShortcutOverride counts because a key that a shortcut takes may never arrive as a KeyPress.
// Mouse moves and wheel turns do not count.
bool isInputEvent(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

// An entry that is missing or not a string gives an empty string, which the about panel takes as
// "leave this out".
QString infoString(const char* key) {
    const QVariant v = QRV_Bundle::infoValue(QLatin1String(key));
    return QRV::isString(v) ? v.toString() : QString();
}
} // namespace

QRV_Framework_ApplicationDelegate::~QRV_Framework_ApplicationDelegate() = default;

QRV_Framework_Application::QRV_Framework_Application(int& argc, char** argv) : QApplication(argc, argv) {
    QRV_Assert(!g_shared);
    g_shared = this;
    // Framework threads may be launched from now until termination begins.
    QRV_Framework_Thread::_AllowLaunching();
    // Windows come and go (sheets, panels); the application ends only through its termination request.
    setQuitOnLastWindowClosed(false);
    // An empty name is not set, so Qt's own default, taken from the executable, stays in force.
    if (!QRV_Framework_ApplicationInfo.DisplayName.isEmpty())
        setApplicationDisplayName(QRV_Framework_ApplicationInfo.DisplayName);
    if (!QRV_Framework_ApplicationInfo.BundleName.isEmpty())
        setApplicationName(QRV_Framework_ApplicationInfo.BundleName);
    QRV_PlatformUI::setNotOpenedHandler(&QRV_Framework_Launch_Browser_Failed);
}

QRV_Framework_Application::~QRV_Framework_Application() {
    // Windows without a parent are not deleted with the application: the ones it made are deleted here.
    delete m_about;
    delete m_mainMenu;
    m_mainMenu = nullptr;
    // The notifier exists only once the handlers are installed. Default handling returns before
    // the descriptors close; otherwise a late signal could write into a number the system has
    // since given to another file.
    if (m_signalNotifier) {
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        delete m_signalNotifier;
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    QRV_PlatformUI::setNotOpenedHandler(nullptr);
    g_shared = nullptr;
}

QRV_Framework_Application* QRV_Framework_Application::shared() {
    return g_shared;
}

// The delegate is not owned: it must outlive this object or be replaced by null before it goes.
// Without one, terminate() quits at once.
void QRV_Framework_Application::setDelegate(QRV_Framework_ApplicationDelegate* delegate) {
    m_delegate = delegate;
}

// While an answer is pending, another call asks the delegate again and the newest reply counts.
// Once termination has begun, further calls do nothing. The flags have no lock, hence the check
// that this is the application's thread.
void QRV_Framework_Application::terminate() {
    QRV_Assert(QThread::currentThread() == thread());
    if (m_terminating) return;
    const int reply = m_delegate ? m_delegate->applicationShouldTerminate(this) : QRV_Framework_TerminateNow;
    switch (reply) {
    case QRV_Framework_TerminateNow:
        m_pending = false;
        performTermination();
        break;
    case QRV_Framework_TerminateLater:
        m_pending = true;
        break;
    // Any other reply is a refusal and also drops a request still pending.
    default:
        m_pending = false;
        break;
    }
}

// Counts only after a "later" reply. The flag is cleared first, so a second or unasked answer has
// no effect.
void QRV_Framework_Application::replyToApplicationShouldTerminate(bool shouldTerminate) {
    QRV_Assert(QThread::currentThread() == thread());
    if (!m_pending) return;
    m_pending = false;
    if (shouldTerminate) performTermination();
}

void QRV_Framework_Application::performTermination() {
    // Set before the delegate is told, so a terminate() called from applicationWillTerminate()
    // returns at once instead of starting over.
    m_terminating = true;
    // Nothing starts any more (a modem that is being found now, say): what runs is ended after the loop.
    QRV_Framework_Thread::BeginShutdown();
    if (m_delegate) m_delegate->applicationWillTerminate();
    // Leaves the event loop; the project's thread then cleans up and main() ends with status 0.
    QCoreApplication::exit(0);
}

// Answers whether the name is known, not whether anything happened: "copy:" with no focused widget
// gives true, an unlisted name false.
bool QRV_Framework_Application::performAction(const QString& action) {
    if (action == QLatin1String("orderFrontStandardAboutPanel:"))
        orderFrontStandardAboutPanelWithOptions();
    else if (action == QLatin1String("hide:"))
        hide();
    else if (action == QLatin1String("hideOtherApplications:"))
        hideOtherApplications();
    else if (action == QLatin1String("unhideAllApplications:"))
        unhideAllApplications();
    else if (action == QLatin1String("terminate:"))
        terminate();
    else {
        static const struct {
            const char* action;
            const char* slot;
        } editActions[] = {{"undo:", "undo"}, {"redo:", "redo"},   {"cut:", "cut"},
                           {"copy:", "copy"}, {"paste:", "paste"}, {"selectAll:", "selectAll"}};
        for (const auto& edit : editActions) {
            if (action == QLatin1String(edit.action)) {
                // The slot is looked up by name at run time, so any focused widget that has a
                // "copy" slot works without this code knowing its class.
                if (QWidget* focus = focusWidget()) QMetaObject::invokeMethod(focus, edit.slot);
                return true;
            }
        }
        return false;
    }
    return true;
}

// Given options win over the bundle's own values, and the project's hook may change them last, on
// a copy that leaves the caller's map alone. An option that is not a string falls back to the
// bundle's value, while an empty string hides its line.
void QRV_Framework_Application::orderFrontStandardAboutPanelWithOptions(const QVariantMap& given) {
    QVariantMap options = given;
    if (QRV_Framework_Project* project = QRV_Framework_Project::CurrentProject().get();
        project && project->RespondsTo(QRV_Framework_ProjectHook::ModifyAbout)) {
        project->QRV_Framework_Project_ModifyAbout(&options);
    }
    auto text = [&options](const char* key, const QString& fallback) {
        const QVariant v = options.value(QLatin1String(key));
        return QRV::isString(v) ? v.toString() : fallback;
    };
    const QString name = text("ApplicationName", QRV_Framework_ApplicationInfo.DisplayName);
    const QString shortVersion = text("ApplicationVersion", infoString("CFBundleShortVersionString"));
    const QString version = text("Version", infoString("CFBundleVersion"));
    const QString copyright = text("Copyright", infoString("NSHumanReadableCopyright"));

    QString body = QStringLiteral("<b>%1</b>").arg(name.toHtmlEscaped());
    if (!shortVersion.isEmpty() || !version.isEmpty()) {
        QString line = shortVersion;
        // With "2.1" and "345" the line reads "2.1 (345)"; with only the second it reads "345".
        if (!version.isEmpty()) line += line.isEmpty() ? version : QStringLiteral(" (%1)").arg(version);
        body += QStringLiteral("<br>%1").arg(line.toHtmlEscaped());
    }
    if (!copyright.isEmpty()) body += QStringLiteral("<br><small>%1</small>").arg(copyright.toHtmlEscaped());

    // Closing the box deletes it, and the destroyed signal clears the pointer so that the next
    // call builds a new one. While it is open, the same box gets the new text and comes forward.
    if (!m_about) {
        m_about = new QMessageBox(QMessageBox::NoIcon, name, QString(), QMessageBox::Ok);
        m_about->setAttribute(Qt::WA_DeleteOnClose);
        m_about->setTextFormat(Qt::RichText);
        m_about->setWindowModality(Qt::NonModal);
        connect(m_about, &QObject::destroyed, this, [this] { m_about = nullptr; });
    }
    m_about->setWindowTitle(name);
    m_about->setText(body);
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

// Windows are minimised rather than hidden, so the user can still bring them back from the
// desktop.
void QRV_Framework_Application::hide() {
    for (QWidget* window : topLevelWidgets())
        if (window->isVisible()) window->showMinimized();
}

void QRV_Framework_Application::hideOtherApplications() {
    // Other programs' windows are not ours to hide; ours come to the front.
    unhideAllApplications();
}

void QRV_Framework_Application::unhideAllApplications() {
    for (QWidget* window : topLevelWidgets()) {
        if (window->isMinimized()) window->showNormal();
        if (window->isVisible()) window->raise();
    }
}

void QRV_Framework_Application::unhide() {
    unhideAllApplications();
}

void QRV_Framework_Application::setBringForwardHook(BringForwardHook hook) {
    m_bringForwardHook = std::move(hook);
}

// An installed hook replaces the default entirely; setting an empty one brings the default back.
// By default all windows are raised, but only the first visible one is activated, since a single
// window can hold the keyboard focus.
void QRV_Framework_Application::bringForward() {
    if (m_bringForwardHook) {
        m_bringForwardHook();
        return;
    }
    unhideAllApplications();
    for (QWidget* window : topLevelWidgets()) {
        if (window->isVisible() && window->isWindow()) {
            window->activateWindow();
            break;
        }
    }
}

// Built at the first request and the same bar from then on; the destructor deletes it, as it has
// no parent.
QMenuBar* QRV_Framework_Application::mainMenu() {
    if (!m_mainMenu) loadMainMenu();
    return m_mainMenu;
}

void QRV_Framework_Application::loadMainMenu() {
    // The default interface: the application menu and an English edit menu, which the project rebuilds
    // and translates.
    m_mainMenu = new QMenuBar(nullptr);
    QMenu* application = m_mainMenu->addMenu(QRV_Framework_ApplicationInfo.BundleName);
    application->addAction(QStringLiteral("Quit"), this,
                           [this] { performAction(QStringLiteral("terminate:")); });
    QMenu* edit = m_mainMenu->addMenu(QStringLiteral("Edit"));
    static const struct {
        const char* title;
        const char* action;
        QKeySequence::StandardKey key;
    } items[] = {{"Undo", "undo:", QKeySequence::Undo},
                 {"Redo", "redo:", QKeySequence::Redo},
                 {nullptr, nullptr, QKeySequence::UnknownKey},
                 {"Cut", "cut:", QKeySequence::Cut},
                 {"Copy", "copy:", QKeySequence::Copy},
                 {"Paste", "paste:", QKeySequence::Paste},
                 {"Select All", "selectAll:", QKeySequence::SelectAll}};
    // The entry without a title becomes the separator between Redo and Cut.
    for (const auto& item : items) {
        if (!item.title) {
            edit->addSeparator();
            continue;
        }
        QAction* action = edit->addAction(QString::fromLatin1(item.title));
        action->setShortcut(QKeySequence(item.key));
        const QString name = QString::fromLatin1(item.action);
        // The name is captured by value because the slot outlives the loop. Going through
        // performAction() finds the focused widget when the item is chosen, not when the menu is
        // built.
        connect(action, &QAction::triggered, this, [this, name] { performAction(name); });
    }
}

void QRV_Framework_Application::setEventHook(EventHook hook) {
    m_eventHook = std::move(hook);
}

// The hook sees key and mouse button events from the window system before their receiver does, and
// cannot stop them. Events the program sends itself are not spontaneous and pass it by.
bool QRV_Framework_Application::notify(QObject* receiver, QEvent* event) {
    if (m_eventHook && event->spontaneous() && isInputEvent(event->type())) m_eventHook(receiver, event);
    return QApplication::notify(receiver, event);
}

bool QRV_Framework_Application::event(QEvent* event) {
    // The desktop's own quit request (session end, a dock's quit) goes through the termination request.
    if (event->type() == QEvent::Quit) {
        // Ignoring the event tells the sender that quitting is not yet agreed; the delegate may
        // still refuse or delay it.
        event->ignore();
        terminate();
        return true;
    }
    return QApplication::event(event);
}

// The descriptors and notifier are ready before the handlers go in, so the first signal already
// has somewhere to write. A second call changes nothing, and if the pair cannot be made the
// signals keep their earlier handling.
void QRV_Framework_Application::installTerminationSignalHandlers() {
    if (m_signalNotifier) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        QRV_Log(QRV_Log_Error, "Unable to watch for termination signals: %s", std::strerror(errno));
        return;
    }
    ::fcntl(g_signalPipe[1], F_SETFL, ::fcntl(g_signalPipe[1], F_GETFL) | O_NONBLOCK);
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    // Back in the event loop, ordinary code may run again. One read takes up to 16 bytes, so
    // signals that arrive close together become one request; without the read the notifier would
    // keep firing.
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        (void)!::read(g_signalPipe[0], buffer, sizeof buffer);
        QRV_Log(QRV_Log_Milestone, "Termination signal: asking to quit");
        terminate();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QStringList QRV_Framework_Application::writeScreenshots(const QString& path) {
    QStringList written;
    int index = 0;
    for (QWidget* window : topLevelWidgets()) {
        // Qt counts a minimised window as visible, so it needs its own test.
        if (!window->isVisible() || window->isMinimized()) continue;
        ++index;
        QString file = path;
        // The first window gets the path as given, later ones a number: "/tmp/a.b.png" becomes
        // "/tmp/a.b-2.png" for the second. The number advances even when a save fails.
        if (index > 1) {
            const QFileInfo info(path);
            file = info.path() + u'/' + info.completeBaseName() + QStringLiteral("-%1.png").arg(index);
        }
        // On an X display the picture is what the display shows of the window (a window drawn translucent
        // shows black there without a compositor); elsewhere it is the window drawn anew.
        QPixmap picture;
        if (platformName() == QLatin1String("xcb") && window->screen())
            picture = window->screen()->grabWindow(window->winId());
        // Covers both the other platforms, where nothing was grabbed yet, and a screen grab that
        // failed.
        if (picture.isNull()) picture = window->grab();
        if (picture.save(file, "PNG"))
            written << file;
        else
            QRV_Log(QRV_Log_Error, "Unable to write the screenshot %@", file);
    }
    return written;
}

void QRV_Framework_Application::startScreenshotHookIfRequested() {
    const QString path = qEnvironmentVariable("QRV_SCREENSHOT");
    if (path.isEmpty()) return;
    bool ok = false;
    double delay = qEnvironmentVariable("QRV_SCREENSHOT_DELAY").toDouble(&ok);
    // Unset, unreadable, negative or over an hour means 3 seconds; "0.5" gives a 500 ms timer and
    // "-1" one of 3000 ms.
    if (!ok || delay < 0 || delay > 3600) delay = 3;
    QTimer::singleShot(int(delay * 1000), this, [this, path] {
        const QStringList written = writeScreenshots(path);
        if (written.isEmpty()) std::fprintf(stderr, "Screenshot: no visible window, nothing written\n");
        for (const QString& file : written)
            std::fprintf(stderr, "Screenshot: wrote %s\n", qPrintable(file));
        // Asks like any other quit, so the delegate can still refuse and leave the application
        // running.
        terminate();
    });
}
