// Saving and loading the SMS store: the user file "SMS" (a storage XML file of "/SMS") is read once at
// start-up (_QRV_Framework_SMS_Load) and written by the save thread (QRV_Framework_SMS_Save) at the
// earliest deadline anyone asked for, so that a burst of changes costs one write.
//
// Blocks: a thread that changes several related records takes a block, changes them, unblocks and asks
// for a save; a save that falls due meanwhile waits for the last unblock, so no file holds half a change.
// Blocks nest and come from any thread.
//
// Failures: a file that cannot be read is set aside under a dated name ("SMS.unreadable-<time>") and the
// program starts with what could be read; a write that fails is logged, stays pending and is tried again
// after QRV_Framework_SMS_Save_RetryDelay seconds. Quitting waits for the pending save; when that write
// fails the quit goes on and the log says the store was not saved.
//
// Locks: SaveLock (the block count and the timer) and PendingSave are leaves; the save itself takes the
// subtree's storage locks while holding SaveLock, so no storage lock may be held while blocking.
#pragma once

#include "Core/QRV_Framework_Thread.h"
#include "Project/QuitHandler.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <memory>

class QRV_ClockTimer;

inline constexpr double QRV_Framework_SMS_Save_RetryDelay = 30.0;

// Asks the save thread to write the store within the delay (seconds); without a save thread nothing
// happens (logged).
void QRV_Framework_SMS_Save_Perform(double delay);
void QRV_Framework_SMS_Save_Block();
// Unblocking without a block is a programming error.
void QRV_Framework_SMS_Save_Unblock();
// Waits until no save is pending. A save is pending from the request on (a request on its way to the
// save thread counts).
void QRV_Framework_SMS_Save_Wait();
// The same, but gives up when a write fails or after the time (seconds, counted on the machine's clock);
// answers whether nothing is pending.
bool QRV_Framework_SMS_Save_Wait(double seconds);

// Blocks saves for the scope.
class QRV_Framework_SMS_Save_ScopedBlock {
public:
    QRV_Framework_SMS_Save_ScopedBlock() { QRV_Framework_SMS_Save_Block(); }
    ~QRV_Framework_SMS_Save_ScopedBlock() { QRV_Framework_SMS_Save_Unblock(); }
    QRV_Framework_SMS_Save_ScopedBlock(const QRV_Framework_SMS_Save_ScopedBlock&) = delete;
    QRV_Framework_SMS_Save_ScopedBlock& operator=(const QRV_Framework_SMS_Save_ScopedBlock&) = delete;
};

class _QRV_Framework_SMS_Load {
public:
    // Makes "/SMS", sets the file path and loads the file when there is one. Answers YES: an unreadable
    // file is set aside and logged, never a reason to stop the start. A second call is a programming error.
    static bool QRV_Framework_Init();
    static void RegisterClass();
};

class QRV_Framework_SMS_Save : public QRV_Framework_Thread, public QRV_Framework_QuitParticipant {
public:
    // Declares the saved content, makes and launches the save thread and registers it as a quit
    // participant. YES when it runs (or ran already).
    static bool QRV_Framework_Init();
    static void RegisterClass();
    // The one instance, or nullptr.
    static std::shared_ptr<QRV_Framework_SMS_Save> Instance();

    // The user file's path, or a null text before loading (and without a user data folder).
    static QString FilePath();

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;

    bool RespondsToQuitHook(QRV_Framework_QuitHook hook) const override;
    // Waits for the pending save (the last seconds' changes reach the file before the program ends).
    void QRV_Frmaework_Project_WillQuit(const QVariant& userData) override;
    QString QuitParticipantDescription() const override;

    // Tests: ends the thread and forgets the instance and the process-wide state, so that a test can
    // load and save again as a fresh start would.
    static void _Reset();

private:
    void SetSaveTimer(const QDateTime& deadline);
    void SaveTimerFire();
    bool DoSave();

    QRV_ClockTimer* SaveTimer = nullptr;
    QuitHandlerRef QuitKey;
};
