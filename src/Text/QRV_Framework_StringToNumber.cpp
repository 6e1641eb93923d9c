/*
 * Converts text attributes with strtol, whose base 0 lets the prefix choose the base, and passes
 * other values through.
 */
#include "Text/QRV_Framework_StringToNumber.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Value.h"

#include <cerrno>
#include <cstdlib>

QVariant QRV_Framework_StringToNumber(const QVariant& object) {
    if (!QRV::isString(object)) return object;
    const QByteArray bytes = object.toString().toUtf8();
    if (bytes.isEmpty()) return QRV::number(0);
    const char* begin = bytes.constData();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 0);
    if (end == begin || *end != '\0') {
        QRV_Log(QRV_Log_Error, "Not a number: \"%@\"", object);
        return QVariant();
    }
    // Keeps the low 32 bits as signed: where long has 64 bits, "0xFFFFFFFF" gives -1.
    return QRV::number(int(qint32(quint32(quint64(value)))));
}
