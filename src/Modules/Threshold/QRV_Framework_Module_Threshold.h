// Traffic and duration thresholds: per data class ("QRV Local", "QRV Roaming", "QRV WLAN") the traffic and
// connected time of all connections since the class was last reset, checked after every statistics sample
// of a running connection against the limits of the preference "QRV Threshold".
//
// QRV_Framework_Module_Threshold is the front every caller talks to: its class-table set-up picks the
// implementation class present in the program by name ("QRV_Framework_Module_Threshold_Old"; the name
// "QRV_Framework_Module_Threshold_New" is reserved) and forwards the protocol to its one thread.
//
// A connection asks for a check with CheckThreshold_withConnection_class_Disconnect (or the class
// operation "CheckThreshold:withConnection:class:Disconnect:" with the same four values, the last a
// wrapped QRV_Framework_Invocation). The request is queued to the threshold thread and the caller never
// waits. When a reached limit says so, the threshold thread runs the disconnect call itself, once for the
// connection (the samples that still arrive while it goes down ask nothing more): the call must only
// ask the connection's own thread to disconnect
// (the modem's sends a disconnect request with reason 9 to its connect thread; a WLAN's queues its
// disconnect command to the WLAN thread), never wait for it. The connection key names one connection
// only: a new connection brings a new key.
#pragma once

#include "Core/QRV_Framework_Invocation.h"

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <memory>

// The result of a check (spelled as the system spells it): Reached bits (1 duration, 2 traffic; 0 when
// no limit is reached), the index of the reached limit in "QRV Limits" and the limit itself.
struct QRV_Framework_Threadhold_CheckResult {
    qint32 Reached = 0;
    quint32 LimitIndex = 0;
    QVariantMap ReachedLimit;
};

// What the front forwards to the active implementation.
class QRV_Framework_Module_Threshold_Protocol {
public:
    virtual ~QRV_Framework_Module_Threshold_Protocol();
    // NO when the class has no settings or is inactive; else YES with the first reached limit (in list
    // order) in the result, or Reached 0. From any thread.
    virtual bool Check_Result(const QString& dataClass, QRV_Framework_Threadhold_CheckResult* result) = 0;
    // The built-in limit test: the Reached bits of the accumulated class data against the limit.
    virtual int CheckThrsholdData_againstLimit(const QVariant& data, const QVariantMap& limit) = 0;
    // Queues a check; returns at once.
    virtual void
    CheckThreshold_withConnection_class_Disconnect(const QVariantMap& statistics,
                                                   const QString& connectionKey, const QString& dataClass,
                                                   const QRV_Framework_InvocationRef& disconnect) = 0;
};

class QRV_Framework_Module_Threshold {
public:
    // Registers the front and the implementation class with the class registry.
    static void RegisterClasses();
    // The class-table set-up: chooses the implementation and answers its set-up (which launches the
    // threshold thread once; a second call answers YES).
    static bool QRV_Framework_Init();

    // The protocol, forwarded; calling before the set-up chose an implementation is a programming error.
    static bool Check_Result(const QString& dataClass, QRV_Framework_Threadhold_CheckResult* result);
    static int CheckThrsholdData_againstLimit(const QVariant& data, const QVariantMap& limit);
    // Statistics, key and class must be present (a missing one is a programming error).
    static void CheckThreshold_withConnection_class_Disconnect(const QVariantMap& statistics,
                                                               const QString& connectionKey,
                                                               const QString& dataClass,
                                                               const QRV_Framework_InvocationRef& disconnect);

    // Whether an implementation was chosen.
    static bool IsReady();
    // Tests: quits the implementation's thread (which saves what it has not saved), waits for its end
    // and forgets it, so that the next set-up starts afresh from the preferences.
    static void _Reset();
};

// The same as the front's Check_Result.
bool QRV_Framework_Threshold_Check(const QString& dataClass, QRV_Framework_Threadhold_CheckResult* result);
// A deep copy of "QRV Threshold" (an empty dictionary when absent or not a dictionary).
QVariantMap QRV_Framework_Threshold_GetSettings();
// Stores the settings as "QRV Threshold"; the reset timers follow the change.
void QRV_Framework_Threshold_SetSettings(const QVariantMap& settings);
