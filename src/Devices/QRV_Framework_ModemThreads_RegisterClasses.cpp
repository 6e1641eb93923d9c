/*
 * Registers, once per process, what the modem start needs to make its threads: the reader of the
 * pre-use delay, a factory for each modem thread class, and the matching rows of the class
 * registry. The set-up of the two modem rows leads to the shared "/Modems" node, while the rows of
 * the combined module classes come from MakeClass. A modem class goes by the same name in its
 * factory and its row.
 */
#include "Devices/QRV_Framework_ModemThreads_RegisterClasses.h"

#include "AT/QRV_Framework_Thread_Modem.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Devices/HuaweiHTTP/QRV_Framework_Thread_Device_Combined_HuaweiHTTP.h"
#include "Devices/HuaweiHTTP/QRV_Framework_Thread_HuaweiHTTP.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "Devices/QRV_Framework_Device_Common.h"
#include "Devices/QRV_Framework_ModemStart.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"

#include <mutex>

void QRV_Framework_ModemThreads_RegisterClasses() {
    static std::once_flag once;
    // A second caller on another thread waits here until the first has finished, so it returns
    // with everything registered.
    std::call_once(once, [] {
        // Goes from the device instance over its common part to the "Drivers" element, and answers
        // -1 as soon as a step is missing. Otherwise the text receives the attribute and the
        // result is in microseconds.
        QRV_Framework_Thread_Modem::SetPreUseDelayReader(
            [](const QVariant& instance, QString* text) -> qint64 {
                const auto watcher = QRV::objectAs<QRV_Framework_Device_Base>(instance);
                const auto common = watcher ? watcher->QRV_Framework_Device_GetCommon() : nullptr;
                const QRV_Framework_XML_ElementRef drivers = common ? common->Drivers() : nullptr;
                if (!drivers) return -1;
                *text = drivers->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("PreUseDelay"));
                // Only a null string counts as no delay; one that is empty but not null still goes
                // to the conversion.
                if (text->isNull()) return -1;
                return qint64(QRV_Framework_Device_Base::DelayMicroseconds(*text));
            });
        QRV_Framework_ModemStart::RegisterModemThreadClass(
            QStringLiteral("QRV_Framework_Thread_Modem"), [](const DeviceRecordRef& record) {
                return std::make_shared<QRV_Framework_Thread_Modem>(record);
            });

        QRV_Framework_Class modem;
        modem.name = QStringLiteral("QRV_Framework_Thread_Modem");
        modem.init = [](const QRV_Framework_Class& cls) {
            return QRV_Framework_ModemStart::QRV_Framework_Init(cls);
        };
        QRV_Framework_ClassRegistry::Register(std::move(modem));

        QRV_Framework_ClassRegistry::Register(
            QRV_Framework_Thread_Device_Base::MakeClass<QRV_Framework_Thread_Device_Combined_AT>(
                QStringLiteral("QRV_Framework_Thread_Device_Combined_AT")));

        QRV_Framework_ModemStart::RegisterModemThreadClass(
            QStringLiteral("QRV_Framework_Thread_HuaweiHTTP"), [](const DeviceRecordRef& record) {
                return std::make_shared<QRV_Framework_Thread_HuaweiHTTP>(record);
            });
        QRV_Framework_Class web;
        web.name = QStringLiteral("QRV_Framework_Thread_HuaweiHTTP");
        // Both modem rows run the same set-up; whichever comes second finds the node already made.
        web.init = [](const QRV_Framework_Class& cls) {
            return QRV_Framework_ModemStart::QRV_Framework_Init(cls);
        };
        QRV_Framework_ClassRegistry::Register(std::move(web));
        QRV_Framework_ClassRegistry::Register(
            QRV_Framework_Thread_Device_Base::MakeClass<QRV_Framework_Thread_Device_Combined_HuaweiHTTP>(
                QStringLiteral("QRV_Framework_Thread_Device_Combined_HuaweiHTTP")));
    });
}
