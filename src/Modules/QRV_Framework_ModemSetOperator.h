// Operator selection of an AT modem: a per-device module thread that sends the selection ("AT+COPS=0"
// or a chosen network with its access technology) once the SIM is ready and, when asked, watches the
// registered operator afterwards and publishes a verdict as "Guessed operator change status": 1
// requested, 2 waiting for the change, 3 the modem shows the requested network, 4 refused or not seen in
// time, back to 0 ten seconds after a verdict. The timers count on QRV_Clock.
#pragma once

#include "Devices/QRV_Framework_Thread_Device_AT.h"

#include <memory>
#include <optional>

class QRV_ClockTimer;

class _QRV_Framework_ModemSetOperator : public QRV_Framework_Thread_Device_AT {
public:
    // How long the modem has before the first look, until the verdict, and how long a verdict shows.
    static constexpr qint64 kGraceMs = 2000;
    static constexpr qint64 kGuessingMs = 15000;
    static constexpr qint64 kVerdictMs = 10000;

    explicit _QRV_Framework_ModemSetOperator(DeviceRecordRef record);
    ~_QRV_Framework_ModemSetOperator() override;

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_PrepareRun() override;
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

private:
    enum class Guess { None = 0, Requested = 1, Grace = 2, Waiting = 3 };
    enum class Fire { Guess, Verdict };

    QVariant ExecuteCommand_SetOperator(const QVariantMap& command);
    void SetOperator();
    bool PerformCOPSCheck() const;
    void GuessingStatus(int status);
    void SetGuessingTimer(qint64 ms, Fire fire);
    void GuessingTimerFire();
    void GuessingVerdictFire();
    void FinalVerdict(int status);
    void StopGuessing();

    std::optional<QString> m_pendingOperator;
    int m_pendingGeneration = 0;
    Guess m_state = Guess::None;
    std::unique_ptr<QRV_ClockTimer> m_timer;
    Fire m_fire = Fire::Guess;
    QRV_Framework_Storage_SubscriptionSet m_guessingSubscriptions;
    QRV_Framework_Storage_SubscriptionRef m_simSubscription;
};

// Asks the node's set-operator thread (nullptr: the calling thread's current modem) to select the network
// code (a null or empty code: automatic selection) with the generation (2, 3 or 4; others add no access
// technology), watching the result when guessing. Nothing without such a thread.
void QRV_Framework_Modem_SetOperator(const QRV_Framework_StorageRef& node, const QString& code,
                                     int generation, bool guessing);

// Adds the thread class to the class registry (the class table places it in the AT modems' table).
void QRV_Framework_ModemSetOperator_RegisterClass();
