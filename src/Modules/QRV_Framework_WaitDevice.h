// The readiness waits of one modem: polls the vendor status commands until the SIM, the phonebook or the
// SMS store is ready, for the modules that must not touch them earlier. One object per modem node ("QRV
// WaitDevice"); it remembers which vendor form the modem answers (the modem type), so later polls send
// only that one. The polls of one modem are serialised by the object's lock, which is let go during each
// one-second pause. A wait ends when its thread is told to quit or its modem node is removed.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Modules/QRV_Framework_ModemPIN_Parse.h"
#include "Platform/Foundation/QRV_Value.h"

#include <memory>
#include <mutex>
#include <optional>

class QRV_Framework_WaitDevice : public QRV_Object {
public:
    enum class ModemType {
        Unknown = 0,
        OBLS = 1,     // answers "AT_OBLS"
        ISIMINIT = 2, // answers "AT%ISIMINIT"
        EQUERY = 3,   // accepts "AT+EQUERY=?"
        None = 4,     // none of these: nothing to wait for
    };

    // The modem's object, made and stored in the node on first use (under the node's element lock).
    static std::shared_ptr<QRV_Framework_WaitDevice> Get(const QRV_Framework_StorageRef& modem);

    // Wait until the SIM is ready; YES when it said so, NO when it gave up or has no such report.
    bool WaitSIM();
    // The phonebook or the SMS store: YES when ready; with wait, polls until it is (or the wait ends).
    bool WaitPhonebook(bool wait);
    bool WaitSMS(bool wait);

    ModemType Type() const;
    QString description() const override;

private:
    struct Poll {
        std::optional<QRV_Framework_DeviceStatus> status;
        int itemStatus = 0; // "AT+EQUERY=<item>": 1 ready, 2 refused, 0 not asked
        bool none = false;  // the modem has none of the reports
    };
    Poll PollOnce(int item);
    std::optional<QRV_Framework_DeviceStatus> DeviceStatus(QRV_Framework_DeviceStatusQuery query,
                                                           ModemType type);
    int CheckDLinkStatus(int item);
    bool CheckDefaultStatus();
    bool WaitItem(int item, int QRV_Framework_DeviceStatus::*field, bool wait);

    mutable std::mutex m_lock;
    ModemType m_type = ModemType::Unknown;
};

// The functions the modules call, on the calling thread's current modem; without one they answer NO.
bool QRV_Framework_WaitDevice_SIM();
bool QRV_Framework_WaitDevice_Phonebook(bool wait);
bool QRV_Framework_WaitDevice_SMS(bool wait);

// One second of the framework clock (QRV_Clock), for the modem waits that repeat a command: NO, at once,
// when the calling framework thread is told to quit or the modem node is not (or no longer) in the
// storage tree.
bool QRV_Framework_Modem_PauseOneSecond(const QRV_Framework_StorageRef& modem);
