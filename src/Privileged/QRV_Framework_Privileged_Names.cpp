/*
 * Parses the bundle's information dictionary into a new record on every call and returns one field
 * of it; no record is kept between calls.
 */
#include "Privileged/QRV_Framework_Privileged_Names.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Platform/Foundation/QRV_Bundle.h"

namespace {

QRV_Framework_ApplicationInfoRecord names() {
    QRV_Framework_ApplicationInfoRecord record;
    QRV_Framework_ApplicationInfo_Read(QRV_Bundle::infoDictionary(), &record);
    return record;
}

} // namespace

QString QRV_Framework_Privileged_DisplayName() {
    return names().DisplayName;
}

QString QRV_Framework_Privileged_BundleName() {
    return names().BundleName;
}
