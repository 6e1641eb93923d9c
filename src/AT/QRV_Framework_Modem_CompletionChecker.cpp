/*
 * Gives a completion checker a text form that shows only its address.
 */
#include "AT/QRV_Framework_Modem_CompletionChecker.h"

#include "Platform/Foundation/QRV_Format.h"

QString QRV_Framework_Modem_CompletionChecker::description() const {
    return QRV_Format("<QRV_Framework_Modem_CompletionChecker %p>", static_cast<const void*>(this));
}
