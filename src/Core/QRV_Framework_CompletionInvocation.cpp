/*
 * Wraps a function in an object that can be passed around as a value and called later with one
 * argument.
 */
#include "Core/QRV_Framework_CompletionInvocation.h"

QRV_Framework_CompletionInvocation::QRV_Framework_CompletionInvocation(Function function)
    : m_function(std::move(function)) {}

void QRV_Framework_CompletionInvocation::Invoke(const QVariant& firstArgument) const {
    // Calling an empty std::function would throw, so an invocation without a function does
    // nothing.
    if (m_function) m_function(firstArgument);
}

QString QRV_Framework_CompletionInvocation::description() const {
    return QStringLiteral("<QRV_Framework_CompletionInvocation %1>").arg(quintptr(this), 0, 16);
}
