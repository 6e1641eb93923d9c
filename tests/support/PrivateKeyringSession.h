// A session bus of the test's own (dbus-run-session) with gnome-keyring-daemon on it, unlocked, in a
// runtime folder of the test's own; DBUS_SESSION_BUS_ADDRESS points at it while the object lives.
#pragma once

#include "support/FrameworkTestThread.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

// A session bus of the test's own with an unlocked keyring on it. The bus lives as long as the
// object: dbus-run-session ends it when its command (a cat on our pipe) ends.
class PrivateKeyringSession {
public:
    PrivateKeyringSession() {
        ensureCoreApplication();
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_session.setProcessEnvironment(env);
        m_session.setProcessChannelMode(QProcess::SeparateChannels);
        m_session.start(
            QStringLiteral("dbus-run-session"),
            {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("printf keyring | gnome-keyring-daemon --unlock --components=secrets "
                            "--daemonize >/dev/null && echo \"$DBUS_SESSION_BUS_ADDRESS\" && exec cat")});
        if (!m_session.waitForStarted(30000)) return;
        while (!m_session.canReadLine() && m_session.state() == QProcess::Running)
            m_session.waitForReadyRead(1000);
        m_address = QString::fromUtf8(m_session.readLine()).trimmed();
        if (!m_address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }
    ~PrivateKeyringSession() {
        m_session.closeWriteChannel();
        if (!m_session.waitForFinished(30000)) m_session.kill();
        m_session.waitForFinished(5000);
    }
    QString address() const { return m_address; }
    QString why() { return QString::fromUtf8(m_session.readAllStandardError()); }

private:
    QTemporaryDir m_dir;
    QProcess m_session;
    QString m_address;
};

// A run of tools/secrettool, the second process that reads back what the test stored (on the bus the
// session set up).
struct SecretToolRun {
    int status; // -1 when it did not end normally in time
    QByteArray out;
};

inline SecretToolRun RunSecretTool(const QStringList& arguments) {
    ensureCoreApplication();
    QProcess tool;
    tool.start(TestPaths::binaryDir() + QStringLiteral("/secrettool"), arguments);
    if (!tool.waitForFinished(60000)) return {-1, {}};
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput()};
}
