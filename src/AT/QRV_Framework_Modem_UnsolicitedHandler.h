// Handlers for unsolicited result codes of a modem ("+CMTI:", "+CREG:", ...). A thread registers a prefix
// and a call with its modem thread (QRV_Framework_Modem_RegisterUnsolicitedHandlerEx); the modem thread
// makes the handler record, keeps it in the port's handler set and answers it; the record is also the key
// for its removal. When a line of that port begins with the prefix (between commands, or in the middle of
// one), the line (and the continuation lines the handler asked for) is queued and later handed to the call
// on the registering thread, once the modem is idle and unlocked.
#pragma once

#include "Core/QRV_Framework_Thread.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <functional>
#include <memory>
#include <optional>

class QRV_Framework_Modem_UnsolicitedHandler;
using QRV_Framework_Modem_UnsolicitedHandlerRef = std::shared_ptr<QRV_Framework_Modem_UnsolicitedHandler>;

// The handler call: the line, the handler record and the continuation lines (nullptr when the handler
// expects none). It runs on the registering thread.
using QRV_Framework_Modem_UnsolicitedFunction = std::function<void(
    const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef& handler, const QList<QByteArray>* more)>;

// The call as a live object, so that the "Set Unsolicited" command can carry it as its "Invocation".
class QRV_Framework_Modem_UnsolicitedCall : public QRV_Object {
public:
    explicit QRV_Framework_Modem_UnsolicitedCall(QRV_Framework_Modem_UnsolicitedFunction function)
        : m_function(std::move(function)) {}
    const QRV_Framework_Modem_UnsolicitedFunction& function() const { return m_function; }
    QString description() const override;

private:
    QRV_Framework_Modem_UnsolicitedFunction m_function;
};

using QRV_Framework_Modem_UnsolicitedCallRef = std::shared_ptr<QRV_Framework_Modem_UnsolicitedCall>;

// The handler record, made by the modem thread: "Thread" (the registering thread, not kept alive by the
// record), "Invocation", "Prefix" and "Lines".
class QRV_Framework_Modem_UnsolicitedHandler : public QRV_Object {
public:
    QRV_Framework_Modem_UnsolicitedHandler(const QRV_Framework_ThreadRef& thread, QRV_Framework_Modem_UnsolicitedCallRef call,
                                           std::optional<QByteArray> prefix, unsigned lines);

    QRV_Framework_ThreadRef Thread() const { return m_thread.lock(); }
    const QRV_Framework_Modem_UnsolicitedCallRef& Invocation() const { return m_call; }
    const std::optional<QByteArray>& Prefix() const { return m_prefix; }
    unsigned Lines() const { return m_lines; }

    // Whether the line is for this handler: it begins with the prefix text. A handler without prefix
    // matches nothing; an empty prefix matches every line.
    bool matches(const QByteArray& line) const;

    QString description() const override;

private:
    std::weak_ptr<QRV_Framework_Thread> m_thread;
    QRV_Framework_Modem_UnsolicitedCallRef m_call;
    std::optional<QByteArray> m_prefix;
    unsigned m_lines;
};
