/*
 * Installs a shell script in place of pppd and talks to its runs through two files. Each run
 * appends its process ID and arguments to the runs file, which runs and lastPid read back. The
 * hold file works by merely existing: the script polls for it after "phase 5" and goes on once it
 * is gone. A test should check isInstalled first, because the constructor gives up quietly at the
 * first step that fails.
 */
#include "support/StandInPPPD.h"

#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Network/QRV_PlatformNetworkLinux.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

// The end waits in "wait", so that SIGTERM is taken at once rather than after a sleep.
const char kScript[] = R"(#!/bin/sh
echo "$$ $*" >> '@RUNS@'
report=
while [ $# -gt 0 ]; do
    case "$1" in
    qrv-report) report=$2; shift ;;
    esac
    shift
done
say() { echo "$1" >> "$report"; }
stop() {
    say ip-down; say "phase 9"; say "phase 10"; say "phase 0"; say "exit 5"
    exit 5
}
trap stop TERM
for phase in 1 2 4 5; do say "phase $phase"; done
# Held while authenticating, as long as the test wants the link not up yet.
while [ -e '@HOLD@' ]; do
    sleep 0.05 &
    wait $!
done
say "phase 7"
say "ip-up ppp0 10.64.64.2 10.64.64.1 10.11.12.13 0.0.0.0"
say "phase 8"
while :; do
    sleep 1 &
    wait $!
done
)";

} // namespace

StandInPPPD::StandInPPPD()
    : m_runs(QRV_SystemPath(QStringLiteral("/pppd-runs"))),
      m_hold(QRV_SystemPath(QStringLiteral("/pppd-hold"))) {
    // Only ever under a folder of the test's own: without one the path below is the machine's pppd.
    const QString root = QDir::cleanPath(qEnvironmentVariable("QRV_PLATFORM_ROOT"));
    // The path is cleaned before this test, so a root such as "/tmp/.." is recognised as "/" and
    // refused too.
    if (root.isEmpty() || root == QLatin1String("/") || !QFileInfo(root).isDir()) return;
    const QString pppd = QRV_SystemPath(QStringLiteral("/usr/sbin/pppd"));
    if (!QDir().mkpath(QFileInfo(pppd).absolutePath())) return;
    QByteArray script(kScript);
    // The script carries the full paths itself, so a run needs no environment variable to find the
    // test's files.
    script.replace("@RUNS@", QFile::encodeName(m_runs));
    script.replace("@HOLD@", QFile::encodeName(m_hold));
    QFile file(pppd);
    // Truncating replaces the script of an earlier instance under the same root. A short write
    // counts as a failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script) != script.size()) return;
    file.close();
    if (!QFile::setPermissions(pppd, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::ExeOther))
        return;
    const QString plugin = QRV_PlatformNetworkLinux::pppPluginPath();
    // A plugin that is already there is left untouched; otherwise opening for writing creates the
    // empty file.
    if (!QFileInfo::exists(plugin)) {
        if (!QDir().mkpath(QFileInfo(plugin).absolutePath())) return;
        QFile(plugin).open(QIODevice::WriteOnly);
    }
    // Set only after each step has succeeded, so a return above leaves it false.
    m_installed = true;
}

// Each line ends in a newline, so splitting leaves an empty last piece, which is dropped. A
// missing file means no runs yet and gives an empty list.
QByteArrayList StandInPPPD::runs() const {
    QFile file(m_runs);
    QByteArrayList found;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) found.append(line);
    return found;
}

qint64 StandInPPPD::lastPid() const {
    const QByteArrayList all = runs();
    // The process ID is the text before the first space: "4711 call test" gives 4711.
    return all.isEmpty() ? 0 : all.last().split(' ').first().toLongLong();
}

bool StandInPPPD::holdBeforeUp() {
    QFile hold(m_hold);
    return hold.open(QIODevice::WriteOnly);
}

// Answers false when there was no hold file to remove. A held run notices the removal within about
// 0.05 seconds.
bool StandInPPPD::letUp() {
    return QFile::remove(m_hold);
}
