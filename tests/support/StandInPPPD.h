// A stand-in for pppd at $QRV_PLATFORM_ROOT/usr/sbin/pppd (root's, mode 0755, as the privileged service
// demands), for tests of the linux PPP road where the kernel has no PPP. It is a shell script that takes
// pppd's argument vector ("call <service> ... qrv-report <file>"), notes each run ("<pid> <arguments>")
// in a file of the test and reports to the report file as the project's pppd plugin does: the phases up
// to running, "ip-up ppp0 10.64.64.2 10.64.64.1 10.11.12.13 0.0.0.0" and "phase 8"; on SIGTERM
// "ip-down", the phases of the end and "exit 5" (a user's request), and it ends with status 5. Killed
// (SIGKILL), it reports nothing more, as pppd would not either. Held (holdBeforeUp), a run stops after
// "phase 5" (authenticating) until letUp, so a test sees the connection's state before the link is up.
//
// Also puts an empty plugin file where the bundle's plugin is looked for, when there is none.
#pragma once

#include <QtCore/QByteArrayList>
#include <QtCore/QString>

class StandInPPPD {
public:
    StandInPPPD();

    bool isInstalled() const { return m_installed; }
    // The runs so far, one "<pid> <arguments>" line each.
    QByteArrayList runs() const;
    // The process ID of the last run (0 before the first).
    qint64 lastPid() const;
    // Runs started from now on stop before the link is up until letUp (runs already held go on then).
    bool holdBeforeUp();
    bool letUp();

private:
    QString m_runs;
    QString m_hold;
    bool m_installed = false;
};
