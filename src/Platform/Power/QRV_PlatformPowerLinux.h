// The linux backend of QRV_PlatformPower: logind on the system bus. logind's PrepareForSleep(true) is the
// will-sleep message and PrepareForSleep(false) the powered-on message; a registration that holds sleep
// keeps a delay inhibitor ("sleep", "delay"), and allowing the power change closes it, which lets logind
// go on. logind has no can-sleep question, so that message never comes. Without a system bus (or logind)
// the registration stays inert, which is logged once.
#pragma once

#include "Platform/Power/QRV_PlatformPower.h"

#include <QtCore/QObject>

class QRV_PlatformPowerLinux : public QObject, public QRV_PlatformPower::Registration {
    Q_OBJECT
public:
    QRV_PlatformPowerLinux(bool holds, QRV_PlatformPower::Callback callback);
    ~QRV_PlatformPowerLinux() override;

    bool allowPowerChange(quint64 argument) override;

    // logind's InhibitDelayMaxUSec, or logind's own default of 5 seconds when it cannot be read.
    static qint64 sleepHoldLimitMs();

private slots:
    void prepareForSleep(bool start);

private:
    void takeInhibitor();
    void releaseInhibitor();

    bool m_holds;
    QRV_PlatformPower::Callback m_callback;
    bool m_connected = false;
    int m_inhibitor = -1;
    quint64 m_pending = 0;
    quint64 m_nextArgument = 1;
};
