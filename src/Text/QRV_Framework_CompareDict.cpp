/*
 * Compares two values deeply through QRV::equal, after checking that both are dictionaries or
 * settling the cases where one is absent.
 */
#include "Text/QRV_Framework_CompareDict.h"

#include "Core/QRV_Framework_Assert.h"
#include "Platform/Foundation/QRV_Value.h"

bool QRV_Framework_IdenticalDictionaries(const QVariant& a, const QVariant& b) {
    QRV_AssertObject(QRV::isDictionary(a), a);
    QRV_AssertObject(QRV::isDictionary(b), b);
    return QRV::equal(a, b);
}

bool QRV_Framework_SameObject(const QVariant& a, const QVariant& b) {
    // An absent value never reaches the deep comparison.
    if (QRV::isAbsent(a) || QRV::isAbsent(b)) return QRV::isAbsent(a) && QRV::isAbsent(b);
    return QRV::equal(a, b);
}
