// Traffic monitors of network interfaces that do not run through a PPP connection (the Ethernet
// interface of an NDIS modem, the WLAN interface), and the netstat thread that samples them.
//
// The netstat thread reads the byte counters of every monitored interface once a second (sysfs, through
// QRV_PlatformNetState) and writes the latest sample into "/Netstat" (QRV_Framework_Netstat_Storage):
// one element per interface, named by the interface, {"BytesIn", "BytesOut" (unsigned 64-bit numbers),
// "Timestamp" (the time of the reading)}. The element stays after the last monitor of it is gone.
//
// A monitor (QRV_Framework_Netstat) takes the first sample after its registration as its baseline and
// answers the bytes since then. A counter that is found below a monitor's baseline (the interface was
// made anew) makes the monitor take that sample as its new baseline; a difference never wraps.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class QRV_ClockTimer;

extern QRV_Framework_StorageRef QRV_Framework_Netstat_Storage; // "/Netstat"

inline const QString QRV_Framework_Netstat_BytesIn = QStringLiteral("BytesIn");
inline const QString QRV_Framework_Netstat_BytesOut = QStringLiteral("BytesOut");
inline const QString QRV_Framework_Netstat_Timestamp = QStringLiteral("Timestamp");

class QRV_Framework_Netstat : public QRV_Object {
public:
    // A monitor of the interface, registered with the netstat thread (without waiting): the next sample
    // of the interface becomes its baseline.
    static std::shared_ptr<QRV_Framework_Netstat> InitWithInterface(const QString& interface);
    // Ends the registration (without waiting). The owner calls it before it lets the monitor go.
    void invalidate();
    // {"BytesIn", "BytesOut" (since the baseline), "Start Time" (the baseline's time), "End Time" (the
    // latest sample's time)}; absent when no baseline arrives within about a second (it waits up to ten
    // times 100 ms), or when the latest sample is below the baseline (the next sample is then the
    // baseline). A baseline newer than what "/Netstat" holds is the latest sample. On the caller's thread.
    std::optional<QVariantMap> GetTraffic();

    QString interface() const { return _Interface; }
    QString description() const override;

    // The netstat thread, at every sample of the interface: a monitor without a baseline, or with one
    // above the sample, takes the sample as its baseline.
    void TakeSample(const QVariantMap& sample);

private:
    QString _Interface;
    std::mutex _Mutex;
    std::optional<QVariantMap> _StartValues;
};

class QRV_Framework_Netstat_Thread : public QRV_Framework_Thread {
public:
    // The class-table set-up: makes "/Netstat" and launches the one thread; NO when the launch fails. A
    // second call is a programming error.
    static bool QRV_Framework_Init();
    static void RegisterClass();
    static std::shared_ptr<QRV_Framework_Netstat_Thread> Instance();
    // Tests: quits the thread, forgets it and "/Netstat".
    static void _Reset();

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;

    // The sample of the interface read now, or absent.
    static std::optional<QVariantMap> QueryInterface(const QString& interface);

private:
    QVariant AddInterface(const QVariantMap& command);
    QVariant RemInterface(const QVariantMap& command);
    void StartTimer();
    void StopTimer();
    void TimerFire();

    std::map<QString, std::set<std::shared_ptr<QRV_Framework_Netstat>>> Interfaces;
    QRV_ClockTimer* Timer = nullptr;
    qint64 m_nextFire = 0;
};
