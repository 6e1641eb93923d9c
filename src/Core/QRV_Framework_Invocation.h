// A prepared call that another thread runs: the "Invocation" of a "Run Invocation" command. It is a live
// object, so that a command dictionary can carry it as a value.
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QRV_Framework_Invocation : public QRV_Object {
public:
    // The call; its result (absent for a call without result) is the answer of "Run Invocation".
    using Function = std::function<QVariant()>;

    explicit QRV_Framework_Invocation(Function function);

    QVariant Invoke() const;
    QString description() const override;

private:
    Function m_function;
};

using QRV_Framework_InvocationRef = std::shared_ptr<QRV_Framework_Invocation>;

// Makes an invocation from any callable without arguments; a callable that returns nothing answers nil.
template <class F>
QRV_Framework_InvocationRef QRV_Framework_MakeInvocation(F&& function) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        return std::make_shared<QRV_Framework_Invocation>(
            [f = std::forward<F>(function)]() mutable -> QVariant {
                f();
                return QVariant();
            });
    } else {
        return std::make_shared<QRV_Framework_Invocation>(
            [f = std::forward<F>(function)]() mutable -> QVariant { return QVariant(f()); });
    }
}

// The completion of an asynchronous command: runs on the sender's thread with the reply (absent for nil).
using QRV_Framework_Completion = std::function<void(const QVariant& reply)>;
