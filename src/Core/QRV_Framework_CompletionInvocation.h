// A prepared call whose first argument slot is left free: the receiver fills it when it makes the call.
// It is a live object, so that it can travel as a value to another class's operation (the connect
// module's disconnect-all takes one and makes it with its pending collection).
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <functional>

class QRV_Framework_CompletionInvocation : public QRV_Object {
public:
    using Function = std::function<void(const QVariant& firstArgument)>;

    explicit QRV_Framework_CompletionInvocation(Function function);

    // Makes the call on the calling thread with the first argument.
    void Invoke(const QVariant& firstArgument) const;
    QString description() const override;

private:
    Function m_function;
};
