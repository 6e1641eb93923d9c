// The modem-manufacturer test of the modules (the functionality level asks for "huawei").
#pragma once

#include "Core/QRV_Framework_Storage.h"

#include <QtCore/QString>

// YES when the modem node's "QRV CGMI" is a text equal to the given one (case-sensitive). Without a
// node the calling thread's current modem is asked; without either, NO.
bool QRV_Framework_IsCGMI(const QRV_Framework_StorageRef& modem, const QString& manufacturer);
