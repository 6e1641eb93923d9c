// The format helper: printf rules (flags, width, precision, length modifiers; d i u o x X c s f e g p %)
// plus "%@", which renders any value through QRV::description(). The system's own texts are used
// character for character, so every format string of the system goes through here.
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <cstddef>
#include <memory>
#include <type_traits>

// One argument of a format call. Integers keep their signedness, "%s" takes C strings (UTF-8), QString
// and QByteArray; "%@" takes anything.
class QRV_FormatArg {
public:
    enum class Type { Signed, Unsigned, Double, CString, Value, Pointer };

    QRV_FormatArg(int v) : m_type(Type::Signed), m_signed(v) {}
    QRV_FormatArg(long v) : m_type(Type::Signed), m_signed(v) {}
    QRV_FormatArg(long long v) : m_type(Type::Signed), m_signed(v) {}
    QRV_FormatArg(short v) : m_type(Type::Signed), m_signed(v) {}
    QRV_FormatArg(char v) : m_type(Type::Signed), m_signed(v) {}
    QRV_FormatArg(signed char v) : m_type(Type::Signed), m_signed(v) {}
    QRV_FormatArg(unsigned v) : m_type(Type::Unsigned), m_unsigned(v) {}
    QRV_FormatArg(unsigned long v) : m_type(Type::Unsigned), m_unsigned(v) {}
    QRV_FormatArg(unsigned long long v) : m_type(Type::Unsigned), m_unsigned(v) {}
    QRV_FormatArg(unsigned short v) : m_type(Type::Unsigned), m_unsigned(v) {}
    QRV_FormatArg(unsigned char v) : m_type(Type::Unsigned), m_unsigned(v) {}
    QRV_FormatArg(bool v) : m_type(Type::Signed), m_signed(v ? 1 : 0) {}
    QRV_FormatArg(double v) : m_type(Type::Double), m_double(v) {}
    QRV_FormatArg(float v) : m_type(Type::Double), m_double(v) {}
    QRV_FormatArg(const char* v) : m_type(Type::CString), m_cstring(v) {}
    QRV_FormatArg(char* v) : m_type(Type::CString), m_cstring(v) {}
    QRV_FormatArg(const void* v) : m_type(Type::Pointer), m_pointer(v) {}
    QRV_FormatArg(std::nullptr_t) : m_type(Type::Pointer), m_pointer(nullptr) {}
    QRV_FormatArg(const QString& v) : m_type(Type::Value), m_value(v) {}
    QRV_FormatArg(const QByteArray& v) : m_type(Type::Value), m_value(v) {}
    QRV_FormatArg(const QVariant& v) : m_type(Type::Value), m_value(v) {}
    QRV_FormatArg(const QVariantMap& v) : m_type(Type::Value), m_value(v) {}
    QRV_FormatArg(const QVariantList& v) : m_type(Type::Value), m_value(v) {}
    QRV_FormatArg(const QDateTime& v) : m_type(Type::Value), m_value(v) {}
    template <class T>
    QRV_FormatArg(const std::shared_ptr<T>& v)
        : m_type(Type::Value), m_value(QRV::fromObject(std::static_pointer_cast<QRV_Object>(v))) {}

    Type type() const { return m_type; }
    long long asSigned() const;
    unsigned long long asUnsigned() const;
    double asDouble() const;
    const char* cString() const { return m_cstring; }
    const void* pointer() const { return m_pointer; }
    const QVariant& value() const { return m_value; }

private:
    Type m_type;
    union {
        long long m_signed;
        unsigned long long m_unsigned;
        double m_double;
        const char* m_cstring;
        const void* m_pointer;
    };
    QVariant m_value;
};

// Formats with an argument array. A conversion without an argument renders as nothing; surplus
// arguments are ignored. Never crashes on a mismatch between format and arguments.
QString QRV_FormatV(const char* format, const QRV_FormatArg* args, std::size_t count);

template <class... A>
QString QRV_Format(const char* format, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        return QRV_FormatV(format, nullptr, 0);
    } else {
        const QRV_FormatArg list[] = {QRV_FormatArg(args)...};
        return QRV_FormatV(format, list, sizeof...(A));
    }
}
