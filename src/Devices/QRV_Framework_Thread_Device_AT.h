// The kind of module thread that every AT modem gets one of.
#pragma once

#include "Devices/QRV_Framework_Thread_Device_Base.h"

class QRV_Framework_Thread_Device_AT : public QRV_Framework_Thread_Device_Base {
public:
    using QRV_Framework_Thread_Device_Base::QRV_Framework_Thread_Device_Base;

    // The class-table set-up inherited by the module thread classes of this kind: enters the row's class
    // in the AT modems' table. Answers YES.
    static bool QRV_Framework_Init(const QRV_Framework_Class& cls);
};
