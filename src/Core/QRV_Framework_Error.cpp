/*
 * Builds one line from an error's fields, as in "QRV Framework 1: stopped".
 */
#include "Core/QRV_Framework_Error.h"

QString QRV_Framework_Error::description() const {
    return domain + QLatin1Char(' ') + QString::number(code) + QStringLiteral(": ") + text;
}
