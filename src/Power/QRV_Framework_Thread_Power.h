// The power thread: takes the modems through system sleep. On the system's will-sleep notice it sets
// "QRV Sleep" YES in the root node, has the connect module disconnect every connection (disconnect
// reason 2) and waits for that, then locks each modem, keeps its functionality level in the modem node
// ("QRV Modem was powered off") and switches its radio off, waits the longest "Post-CFUN-Delay" of the
// modems' "PowerDown" quirks, and lets the system sleep. After power-on it restores each level, has the
// PIN state read again, releases the locks and sets "QRV Sleep" NO. The locks stay with this thread for
// the whole sleep, so no other thread's AT command reaches a sleeping modem.
//
// The connect module is optional and found by name: the class "QRV_Framework_Module_ModemConnect" with
// the operation "QRV_Framework_Module_ModemConnect_DisconnectAll:", whose one argument is a
// QRV_Framework_CompletionInvocation (wrapped as a value) and whose answer is the pending disconnect
// collection (any value; absent when there is no "/Modems"). It makes the completion with that
// collection as the first argument, on this thread, once every connection is down.
//
// Will-sleep is always allowed in the end: without a connect module, without "/Modems", and when the
// disconnect takes longer than half of the time the system waits for the answer, the thread goes on
// with the modems; the wait after switching them off never runs past the system's limit either.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Power/QRV_PlatformPower.h"

#include <memory>
#include <vector>

class QRV_ClockTimer;

class QRV_Framework_Thread_Power : public QRV_Framework_Thread {
public:
    QRV_Framework_Thread_Power();
    ~QRV_Framework_Thread_Power() override;

    // The class-table set-up: makes the one power thread and launches it. YES when it runs (or already
    // did), NO when it could not be set up.
    static bool QRV_Framework_Init();
    // The one power thread, or nullptr.
    static std::shared_ptr<QRV_Framework_Thread_Power> Instance();
    // Quits the one power thread and waits until it has ended (tests).
    static void _Shutdown();

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;

    // Every power message, on this thread (a message on another thread is a programming error).
    void SystemPowerCallback(quint32 messageType, quint64 argument);

    // Seconds to whole microseconds, halves going up; what is not a positive number gives 0, and the
    // result is kept within 0 to 4,294,967,295 (the range of the device descriptions' delays).
    static qint64 PostCFUNMicroseconds(double seconds);
    // The "Post-CFUN-Delay" of the modem's "PowerDown" quirk in seconds; 0 without one.
    static double PowerDownDelay(const QRV_Framework_StorageRef& modem);

private:
    void WillSleep(quint64 argument);
    void DisconnectModems(quint64 argument);
    void HandleDisconnectReply(const QVariant& collection, quint64 argument);
    void DisconnectTimedOut();
    void ModemPowerOff(quint64 argument);
    void PowerOn();
    void Allow(quint64 argument);

    std::unique_ptr<QRV_PlatformPower::Registration> RootPort;
    QVariant DisconnectedModems;
    std::vector<QRV_Framework_StorageRef> PoweredDownModems;

    // The will-sleep being prepared (0 when none) and when it arrived (QRV_Clock's monotonic time).
    quint64 m_pendingSleep = 0;
    qint64 m_sleepArrivedMs = 0;
    qint64 m_holdLimitMs = 0;
    QRV_ClockTimer* m_disconnectDeadline = nullptr;
};

// Registers QRV_Framework_Thread_Power with the class registry (called by QRV_Framework_RegisterClasses).
void QRV_Framework_Power_RegisterClasses();
