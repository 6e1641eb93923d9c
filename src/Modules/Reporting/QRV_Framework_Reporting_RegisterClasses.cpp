/*
 * Makes the reporting classes known to the class registry: three register themselves, while the
 * judge of tracking answers is entered here as a name with one operation that forwards to a static
 * function.
 */
#include "Modules/Reporting/QRV_Framework_Reporting_RegisterClasses.h"

#include "Core/QRV_Framework_ClassTable.h"
#include "HTTP/QRV_Framework_UQETracker_OKChecker.h"
#include "Modules/Reporting/QRV_Framework_Reporting_Keys.h"
#include "Modules/Reporting/QRV_Framework_Thread_ConnectionTracking.h"
#include "Modules/Reporting/QRV_Framework_UQECrapCollector.h"
#include "Modules/Reporting/QRV_Framework_UQETracker.h"
#include "Platform/Foundation/QRV_Value.h"

void QRV_Framework_Reporting_RegisterClasses() {
    QRV_Framework_Thread_ConnectionTracking::RegisterClass();
    QRV_Framework_UQETracker::RegisterClass();
    QRV_Framework_UQECrapCollector::RegisterClass();

    QRV_Framework_Class judge;
    judge.name = QRV_Framework_UQETracker_OKChecker_ClassName;
    judge.operations[QRV_Framework_UQETracker_SentEntryOperation] = [](const QVariantList& arguments) {
        // QVariantList::value() gives an invalid QVariant for a missing argument, so a short list
        // reaches the judge as an empty map or empty text.
        return QVariant(QRV_Framework_UQETracker_OKChecker::QRV_Framework_UQETracker_SentEntry(
            arguments.value(0).toMap(), arguments.value(1).toString()));
    };
    QRV_Framework_ClassRegistry::Register(std::move(judge));
}
