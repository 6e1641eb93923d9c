// A completion checker decides, for a command whose end the final-result table cannot see (a reply that
// ends in "NO CARRIER" or a vendor text, say), whether the lines collected so far complete the command.
// It runs on the modem thread after every collected line.
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// Answers YES when the command is complete; it may then leave a reply in the slot (with "Error" YES when
// the command failed; the engine adds "Response"); an empty slot gives a reply without "Error".
using QRV_Framework_Modem_CompletionFunction =
    std::function<bool(const QList<QByteArray>& lines, std::optional<QVariantMap>& reply)>;

// The checker as a live object, so that an "AT Command" command can carry it as its "Completion Check".
class QRV_Framework_Modem_CompletionChecker : public QRV_Object {
public:
    explicit QRV_Framework_Modem_CompletionChecker(QRV_Framework_Modem_CompletionFunction function)
        : m_function(std::move(function)) {}

    bool check(const QList<QByteArray>& lines, std::optional<QVariantMap>& reply) const {
        return m_function && m_function(lines, reply);
    }
    QString description() const override;

private:
    QRV_Framework_Modem_CompletionFunction m_function;
};

using QRV_Framework_Modem_CompletionCheckerRef = std::shared_ptr<QRV_Framework_Modem_CompletionChecker>;
