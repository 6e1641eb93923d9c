// Saving and loading the SMS store: the user file "SMS" (a storage XML file of "/SMS") is read once at
// start-up (_QRV_Framework_SMS_Load) and written by the save thread (QRV_Framework_SMS_Save) at the
// earliest deadline anyone asked for, so that a burst of changes costs one write.
//
// Blocks: a thread that changes several related records takes a block, changes them, unblocks and asks
// for a save; a save that falls due meanwhile waits for the last unblock, so no file holds half a change.
// Blocks nest and come from any thread.
//
// Writing: the save thread makes the file's bytes under SaveLock once no block is left, then writes them
// (the slow part, a flush to the disk) without it, so blocks and requests never wait for the disk. Only
// records unchanged since the bytes were made are marked saved; when any changed meanwhile, another save
// follows. Saves never overlap: the save thread alone writes, one save after the other.
//
// Failures: a file that cannot be read is set aside under a dated name ("SMS.unreadable-<time>") and the
// program starts with what could be read; a write that fails is logged, stays pending and is tried again
// after QRV_Framework_SMS_Save_RetryDelay seconds. Quitting waits for the pending save (and for the ones
// asked for meanwhile); when a write fails the quit goes on and the log says the store was not saved.
//
// Locks: SaveLock (the block count and the timer) and PendingSave are leaves; making the bytes takes the
// subtree's storage locks while holding SaveLock, so no storage lock may be held while blocking.
#pragma once

#include "Core/QRV_Framework_Thread.h"
#include "Project/QuitHandler.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QRV_ClockTimer;

inline constexpr double QRV_Framework_SMS_Save_RetryDelay = 30.0;
// Seconds after a write before the next one, when records changed while it was written.
inline constexpr double QRV_Framework_SMS_Save_FollowUpDelay = 2.0;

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
    // Tests: runs on the save thread before each write, once the snapshot is made and no lock is held; a
    // hook that waits holds the write as a slow disk does. Cleared by _Reset.
    static void _SetBeforeWrite(std::function<void()> hook);

private:
    struct Prepared;

    void SetSaveTimer(const QDateTime& deadline);
    // With SaveLock held.
    void ArmLocked(const QDateTime& deadline);
    void SaveTimerFire();
    // With SaveLock held and no block: the bytes and the snapshot of the store.
    static Prepared Prepare();
    // Without SaveLock: writes the bytes and marks saved the records unchanged since.
    static bool Write(const Prepared& prepared);

    QRV_ClockTimer* SaveTimer = nullptr;
    QuitHandlerRef QuitKey;
};
