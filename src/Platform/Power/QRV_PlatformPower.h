// System power messages: the system asks whether it may sleep, announces that it will sleep (and waits
// until each registration allows it, within the system's own limit), and announces that it has powered
// on again. Two backends, chosen by QRV_PLATFORM: "linux" follows logind's PrepareForSleep signal on the
// system bus and holds sleep with a delay inhibitor; "sim" delivers what a test posts and records the
// acknowledgements.
//
// Messages arrive on the thread that registered, through its Qt event loop, as the system's own power
// messages arrive on the run loop their port is attached to.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <functional>
#include <memory>

class QRV_PlatformPower {
public:
    // The message codes of the system's power messages.
    enum Message : quint32 {
        CanSystemPowerOff = 0xE0000240,
        SystemWillPowerOff = 0xE0000250,
        CanSystemSleep = 0xE0000270,
        SystemWillSleep = 0xE0000280,
        SystemHasPoweredOn = 0xE0000300,
    };

    // The message and the argument that identifies the power change (what allowPowerChange hands back).
    using Callback = std::function<void(quint32 message, quint64 argument)>;

    class Registration {
    public:
        virtual ~Registration();
        // Lets the power change named by the argument go ahead (the answer to CanSystemSleep and
        // SystemWillSleep). NO when the argument is not one this registration holds.
        virtual bool allowPowerChange(quint64 argument) = 0;
    };

    // Registers the calling thread, which must run a Qt event loop, for power messages. The registration
    // holds every will-sleep until it allows it. Destroy it on the same thread. nullptr, with the reason,
    // when the registration is refused; a system without the power service (no system bus) gives a
    // registration that never receives anything (logged).
    static std::unique_ptr<Registration> registerForSystemPower(Callback callback, QString* error = nullptr);

    // Tells the calling thread (with a Qt event loop) of every wake-up, without holding sleep.
    static std::unique_ptr<Registration> observeWake(std::function<void()> callback);

    // How long the system waits for a held will-sleep before it sleeps anyway, in milliseconds.
    static qint64 sleepHoldLimitMs();

    // --- sim backend (tests) ----------------------------------------------------------------------
    struct SimAcknowledgement {
        quint64 argument = 0;
        int registration = 0;      // the registration's number (1, 2, ... in order of registering)
        qint64 monotonicMs = 0;    // QRV_Clock's monotonic time when it was given
    };
    // Delivers the message to every registration (and SystemHasPoweredOn also to the wake observers);
    // answers the argument of the power change.
    static quint64 simPost(quint32 message);
    // How many registrations held the power change when it was posted.
    static int simHolders(quint64 argument);
    // YES when the change was held by at least one registration and every holder allowed it.
    static bool simIsAcknowledged(quint64 argument);
    // Waits (real time) until simIsAcknowledged; answers it.
    static bool simWaitForAcknowledgement(quint64 argument, int timeoutMs = 5000);
    static QList<SimAcknowledgement> simAcknowledgements();
    // Registrations for power messages that exist now.
    static int simRegistrationCount();
    static void simSetSleepHoldLimitMs(qint64 ms);
    // Forgets the posted changes and acknowledgements (registrations stay).
    static void simReset();
};
