#include "Modules/QRV_Framework_Module_ModemPIN.h"

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "AT/QRV_Framework_Modem.h"
#include "Text/QRV_Framework_Regex.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QThread>

#include <algorithm>
#include <optional>

namespace {

constexpr int kDefaultMaxPIN = 3;
constexpr int kDefaultMaxPUK = 10;
// "AT+CSCS=\"GSM\"" is repeated once a second until the modem takes it; a modem that never does must not
// hold its PIN state back for ever.
constexpr int kCharacterSetAttempts = 10;

const QString kCPIN = QStringLiteral("QRV CPIN");

struct Counters {
    int pin = 0;
    int puk = 0;
};

// The one response line of a command, or nothing (failure, or another number of lines).
std::optional<QByteArray> oneLine(const char* command) {
    const std::optional<QList<QByteArray>> lines = QRV_Framework_Modem_RunCommand_Response(command, 1);
    if (!lines || lines->size() != 1) return std::nullopt;
    return lines->constFirst();
}

std::optional<Counters> countersFrom(const QVariantList& groups, int pinGroup, int pukGroup) {
    if (groups.isEmpty()) return std::nullopt;
    const std::optional<int> pin = QRV_Framework_Regex_GetInteger(groups, pinGroup);
    const std::optional<int> puk = QRV_Framework_Regex_GetInteger(groups, pukGroup);
    if (!pin || !puk) return std::nullopt;
    return Counters{*pin, *puk};
}

std::optional<Counters> queryCounters(const char* command, const char* pattern, int pinGroup, int pukGroup) {
    const std::optional<QByteArray> line = oneLine(command);
    if (!line) return std::nullopt;
    return countersFrom(QRV_Framework_Regex_Match_Data(pattern, *line), pinGroup, pukGroup);
}

int storedInt(const QRV_Framework_StorageRef& node, const QString& key) {
    return int(QRV::toInt64(node->objectForKey(key), 0));
}

// Removes the tries the system counted itself, and the counter record when it is a fake one.
void clearFakeCounter(const QRV_Framework_StorageRef& node, const QString& triesKey, const QString& countKey) {
    node->removeObjectForKey(triesKey);
    const QVariant record = node->objectForKey(countKey);
    if (QRV::isDictionary(record) && QRV::toBool(record.toMap().value(QStringLiteral("Fake"))))
        node->removeObjectForKey(countKey);
}

} // namespace

QVariantMap QRV_Framework_Modem_MakePINCount(const QRV_Framework_StorageRef& modem, int remaining, int defaultMax,
                                             bool fake, bool pin) {
    remaining = std::max(0, remaining);
    int max = std::max(remaining, defaultMax);
    if (modem) {
        const QString maxKey = pin ? QStringLiteral("QRV Max PIN count") : QStringLiteral("QRV Max PUK count");
        std::lock_guard<std::recursive_mutex> lock(modem->ElementLock());
        const int stored = storedInt(modem, maxKey);
        if (max > stored) modem->setInteger(max, maxKey);
        else max = stored;
    }
    return QVariantMap{
        {QStringLiteral("Used"), QRV::number(max - remaining)},
        {QStringLiteral("Max"), QRV::number(max)},
        {QStringLiteral("Fake"), fake},
    };
}

int QRV_Framework_Modem_GetCPINStatus(bool clear) {
    const QRV_Framework_StorageRef node = QRV_Framework_GetModem();
    std::optional<QByteArray> status;
    std::optional<Counters> counters;
    int keptError = -1;

    if (const std::optional<QByteArray> line = oneLine("AT^CPIN?")) {
        const QVariantList groups =
            QRV_Framework_Regex_Match_Data("\\^CPIN:[ ]*([^,]*),([0-9]*),([0-9]+),([0-9]+),([0-9]+),([0-9]+)", *line);
        if (!groups.isEmpty()) {
            if (const std::optional<Counters> found = countersFrom(groups, 4, 3)) {
                counters = found;
                status = groups.at(1).toByteArray();
            }
        }
    }
    if (!status && !counters) {
        counters = queryCounters("AT_OERCN?", "_OERCN: *([0-9]+), *([0-9]+)", 1, 2);
        if (!counters) counters = queryCounters("AT+PNNM?", "\\+PNNM: *([0-9]+), *([0-9]+)", 1, 2);
    }
    if (!status) {
        const std::optional<QVariantMap> reply = QRV_Framework_Modem_RunCommand("AT+CPIN?");
        if (!reply || QRV::toBool(reply->value(QStringLiteral("Error")))) {
            keptError = QRV_Framework_Modem_LastCME();
        } else {
            QVariantList lines = reply->value(QStringLiteral("Response")).toList();
            if (lines.size() == 2) {
                const QVariantList groups =
                    QRV_Framework_Regex_Match_Data("\\+CPIN:[ ]*(.*)", lines.constFirst().toByteArray());
                if (!groups.isEmpty() && !QRV::isNull(groups.at(1))) status = groups.at(1).toByteArray();
            }
        }
    }
    if (!counters && keptError < 0) {
        counters = queryCounters("AT+ZPINPUK=?", "\\+ZPINPUK:[ ]*([0-9]+),([0-9]+)", 1, 2);
        if (!counters)
            counters = queryCounters("AT%PINNUM?", "%PINNUM:[ ]*([0-9]+),[ ]*([0-9]+),[ ]*([0-9]+),[ ]*([0-9]+)", 1, 2);
        if (!counters)
            counters = queryCounters("AT+EPINC", "\\+EPINC: *([0-9]+), *([0-9]+), *([0-9]+), *([0-9]+)", 1, 3);
    }

    if (node) {
        if (counters) {
            node->setObject(QRV_Framework_Modem_MakePINCount(node, counters->pin, kDefaultMaxPIN, false, true),
                            QStringLiteral("QRV PIN Count"));
            node->setObject(QRV_Framework_Modem_MakePINCount(node, counters->puk, kDefaultMaxPUK, false, false),
                            QStringLiteral("QRV PUK Count"));
        } else if (status) {
            const int pinTries = storedInt(node, QStringLiteral("QRV PIN Count Tries"));
            const int pukTries = storedInt(node, QStringLiteral("QRV PUK Count Tries"));
            node->setObject(QRV_Framework_Modem_MakePINCount(node, kDefaultMaxPIN - pinTries, kDefaultMaxPIN, true, true),
                            QStringLiteral("QRV PIN Count"));
            node->setObject(QRV_Framework_Modem_MakePINCount(node, kDefaultMaxPUK - pukTries, kDefaultMaxPUK, true, false),
                            QStringLiteral("QRV PUK Count"));
        }
    }

    if (status) {
        if (status->startsWith("READY")) {
            if (clear && node) {
                clearFakeCounter(node, QStringLiteral("QRV PIN Count Tries"), QStringLiteral("QRV PIN Count"));
                clearFakeCounter(node, QStringLiteral("QRV PUK Count Tries"), QStringLiteral("QRV PUK Count"));
            }
            return 2;
        }
        if (status->startsWith("SIM PIN")) return 3;
        if (status->startsWith("SIM PUK")) return 4;
        QRV_Log(QRV_Log_Error, "Unknown CPIN response: %s", status->constData());
        return 0;
    }
    return keptError == 10 || keptError == 13 ? 1 : 0;
}

void QRV_Framework_Modem_QueryCPIN(bool clear) {
    const QRV_Framework_StorageRef node = QRV_Framework_GetModem();
    if (!node) return;
    if (!node->boolForKey(QStringLiteral("Initialized"))) {
        node->removeObjectForKey(kCPIN);
        return;
    }
    const int status = QRV_Framework_Modem_GetCPINStatus(clear);
    if (status == 2) {
        if (const QRV_Framework_ClassRef support = QRV_Framework_ClassRegistry::Find(QStringLiteral("QRV_Framework_NetworkTypeSupport"));
            support && support->answers(QStringLiteral("Check")))
            support->perform(QStringLiteral("Check"));
    }
    std::lock_guard<std::recursive_mutex> lock(node->ElementLock());
    const int old = storedInt(node, kCPIN);
    if (old != 2 && status == 2) {
        int attempt = 0;
        while (!QRV_Framework_Modem_RunCommand_Simple("AT+CSCS=\"GSM\"")) {
            if (++attempt == kCharacterSetAttempts) {
                QRV_Log(QRV_Log_Error, "The modem does not take the GSM character set");
                break;
            }
            QThread::sleep(1);
        }
    }
    if (old != 2 || status != 2) node->setInteger(status, kCPIN);
}
