// The names the privileged service's commands take from the bundle's information (the service has no
// start-up record of its own): the display name and the bundle name stand in for each other, and
// "Unknown QRV App" for both.
#pragma once

#include <QtCore/QString>

QString QRV_Framework_Privileged_DisplayName();
QString QRV_Framework_Privileged_BundleName();
