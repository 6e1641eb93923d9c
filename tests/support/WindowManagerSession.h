// A window manager (openbox) on the test's own X server, and what a user's desktop tells of the windows it
// manages: the owner a window names (WM_TRANSIENT_FOR), the stacking order (_NET_CLIENT_LIST_STACKING) and
// left clicks through the X server's test extension (tests/support/xclick.py). openbox runs with folders of
// the test's own and ends with the session.
#pragma once

#include "support/QtTestSupport.h"
#include "support/TestPaths.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QWidget>

namespace window_manager_session {

// The standard output of a short helper program (empty when it did not finish in time).
inline QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QString xId(const QWidget* window) {
    return QStringLiteral("0x%1").arg(quint64(window->winId()), 0, 16);
}

// The client windows from the bottom of the stack to its top, as the window manager lists them.
inline QStringList stacking() {
    const QString listed = run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    QStringList ids;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-f]+"));
    for (auto it = id.globalMatch(listed.section(u'#', 1)); it.hasNext();)
        ids << it.next().captured(0);
    return ids;
}

inline bool above(const QWidget* upper, const QWidget* lower) {
    const QStringList ids = stacking();
    const qsizetype up = ids.indexOf(xId(upper));
    const qsizetype down = ids.indexOf(xId(lower));
    return up >= 0 && down >= 0 && up > down;
}

// A left click at the point (pixels from the window's top-left corner) through the X server's test
// extension, as a user's mouse makes it.
inline bool click(const QWidget* window, QPoint at) {
    return QProcess::execute("/usr/bin/python3",
                             {TestPaths::sourceDir() + "/tests/support/xclick.py", xId(window),
                              QString::number(at.x()), QString::number(at.y())}) == 0;
}

class WindowManager {
public:
    WindowManager() {
        // Only what a window manager needs: the display, and folders of the test's own.
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        QProcessEnvironment env;
        for (const char* name : {"DISPLAY", "PATH", "LANG"})
            if (own.contains(QString::fromLatin1(name)))
                env.insert(QString::fromLatin1(name), own.value(QString::fromLatin1(name)));
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.insert(QString::fromLatin1(name), m_dir.path());
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // Running once it manages a window: a window mapped while it starts may be passed over, so a probe
        // is shown again until it gets its frame.
        if (!m_process.waitForStarted(20000)) return;
        QWidget probe;
        probe.setWindowTitle(QStringLiteral("Probe"));
        probe.resize(40, 40);
        for (int attempt = 0; attempt < 12 && !m_running; ++attempt) {
            probe.show();
            m_running = pumpUntil(
                [&] {
                    return run("xprop", {"-id", xId(&probe), "_NET_FRAME_EXTENTS"})
                        .contains(QStringLiteral("="));
                },
                std::chrono::seconds(5));
            probe.hide();
        }
    }
    ~WindowManager() {
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished(20000);
        }
    }
    bool running() const { return m_running; }
    // What openbox said, and whether it still runs: for failure messages.
    QString said() {
        return QString::fromUtf8(m_process.readAllStandardError() + m_process.readAllStandardOutput()) +
               (m_process.state() == QProcess::Running ? QStringLiteral(" [running]")
                                                       : QStringLiteral(" [ended]"));
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_running = false;
};

} // namespace window_manager_session
