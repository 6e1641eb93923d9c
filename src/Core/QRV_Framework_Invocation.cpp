/*
 * Stores a callable and runs it in whichever thread calls Invoke.
 */
#include "Core/QRV_Framework_Invocation.h"

#include "Core/QRV_Framework_Assert.h"

QRV_Framework_Invocation::QRV_Framework_Invocation(Function function) : m_function(std::move(function)) {
    // Invoking an empty std::function would throw std::bad_function_call.
    QRV_Assert(m_function);
}

QVariant QRV_Framework_Invocation::Invoke() const {
    return m_function();
}

QString QRV_Framework_Invocation::description() const {
    return QStringLiteral("<QRV_Framework_Invocation>");
}
