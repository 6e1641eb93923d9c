/*
 * Fills and prints the record that ties a line prefix to a call and its registering thread, and
 * tests lines against that prefix. The thread is held weakly, so matching and printing still work
 * after it has ended.
 */
#include "AT/QRV_Framework_Modem_UnsolicitedHandler.h"

#include "Platform/Foundation/QRV_Format.h"

QString QRV_Framework_Modem_UnsolicitedCall::description() const {
    return QRV_Format("<QRV_Framework_Modem_UnsolicitedCall %p>", static_cast<const void*>(this));
}

QRV_Framework_Modem_UnsolicitedHandler::QRV_Framework_Modem_UnsolicitedHandler(const QRV_Framework_ThreadRef& thread,
                                                                               QRV_Framework_Modem_UnsolicitedCallRef call,
                                                                               std::optional<QByteArray> prefix,
                                                                               unsigned lines)
    : m_thread(thread), m_call(std::move(call)), m_prefix(std::move(prefix)), m_lines(lines) {}

// Compares bytes from the start of the line, case included: the prefix "+CREG:" takes "+CREG: 1"
// but not "+creg: 1".
bool QRV_Framework_Modem_UnsolicitedHandler::matches(const QByteArray& line) const {
    return m_prefix && line.startsWith(*m_prefix);
}

QString QRV_Framework_Modem_UnsolicitedHandler::description() const {
    const QRV_Framework_ThreadRef thread = Thread();
    return QRV_Format("<Unsolicited handler \"%s\" lines %u on %@>", m_prefix ? m_prefix->constData() : "(none)",
                      m_lines, thread ? thread->description() : QStringLiteral("(ended)"));
}
