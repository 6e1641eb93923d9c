// Quit participants and their records. A component that is in the middle of something when the user quits
// registers as a participant (QRV_Framework_Project::AddQuitHandler_UserData): it may veto the quit, or
// ask for time to finish while the application waits.
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QVariant>

#include <memory>

class QuitHandler;
using QuitHandlerRef = std::shared_ptr<QuitHandler>;

// The answers of a participant, and the status of its record.
enum QRV_Framework_QuitStatus : int {
    QRV_Framework_Quit_NotAsked = 0,
    QRV_Framework_Quit_Yes = 1,
    QRV_Framework_Quit_No = 2,
    QRV_Framework_Quit_Later = 3,
};

enum class QRV_Framework_QuitHook { ShouldQuit, CleanupForQuit, WillQuit };

// A participant implements the hooks it needs and says so in RespondsToQuitHook; one without hooks always
// agrees.
class QRV_Framework_QuitParticipant {
public:
    virtual ~QRV_Framework_QuitParticipant();
    virtual bool RespondsToQuitHook(QRV_Framework_QuitHook hook) const;
    // Yes, No or Later for this attempt (asked on the main thread).
    virtual int QRV_Frmaework_Project_ShouldQuit(const QVariant& userData);
    // Start (or keep going with) the clean-up; report its end with
    // QRV_Framework_Project::QuitCleanupComplete_withStatus(key, 1). A repeated call is a no-op.
    virtual void QRV_Frmaework_Project_CleanupForQuit_Key(const QVariant& userData, const QuitHandlerRef& key);
    // The application terminates now: finish synchronously.
    virtual void QRV_Frmaework_Project_WillQuit(const QVariant& userData);
    // How the participant appears in log lines.
    virtual QString QuitParticipantDescription() const;
};

// One registration: the participant (held for the life of the record), its user data, and its status in
// the current quit attempt. The status is guarded by QRV_Framework_GlobalMutex.
class QuitHandler : public QRV_Object {
public:
    QuitHandler(std::shared_ptr<QRV_Framework_QuitParticipant> target, QVariant userData);

    const std::shared_ptr<QRV_Framework_QuitParticipant>& Target() const { return m_target; }
    const QVariant& UserData() const { return m_userData; }
    int Status() const;
    void SetStatus(int status);

    // Asks the participant when the status is 0 (a participant without the hook counts as Yes), logs the
    // answer and answers the status.
    int QueryShouldQuit();

    QString description() const override;

private:
    std::shared_ptr<QRV_Framework_QuitParticipant> m_target;
    QVariant m_userData;
    int m_status = QRV_Framework_Quit_NotAsked;
};

// "Yes", "No", "Later", "Unknown" (0) or "???".
const char* QRV_Framework_QuitStatusName(int status);
