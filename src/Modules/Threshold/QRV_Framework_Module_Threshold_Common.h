// The threshold thread: receives the check requests ("CheckThreshold"), keeps what each connection has
// already added to its class and the warning state of each class, tests the limits and warns the project
// (on the main thread) and runs a request's disconnect call (again every 10 s while the connection stays
// up past its limit). How the accumulated data is kept is left to the subclass
// (QRV_Framework_Module_Threshold_Old).
//
// Everything but Check_Result runs on the threshold thread; Check_Result reads the settings from the
// preferences and the data through the subclass, which guards it.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"
#include "Modules/Threshold/QRV_Framework_Module_Threshold.h"

#include <QtCore/QVariantMap>

class QRV_Framework_Module_Threshold_Common : public QRV_Framework_Thread,
                                              public QRV_Framework_Module_Threshold_Protocol {
public:
    bool QRV_Framework_Thread_Setup() override;

    bool Check_Result(const QString& dataClass, QRV_Framework_Threadhold_CheckResult* result) override;
    int CheckThrsholdData_againstLimit(const QVariant& data, const QVariantMap& limit) override;
    void
    CheckThreshold_withConnection_class_Disconnect(const QVariantMap& statistics,
                                                   const QString& connectionKey, const QString& dataClass,
                                                   const QRV_Framework_InvocationRef& disconnect) override;

    // "QRV Threshold" as a dictionary: absent, or of another kind (logged), reads as empty.
    static QVariantMap Settings();
    // The class settings of "QRV Threshold", or absent (a class entry that is no dictionary is logged).
    static std::optional<QVariantMap> ClassSettings(const QVariantMap& settings, const QString& dataClass);

protected:
    // Logs a preference value of the wrong kind (read as absent), once for each value.
    static void LogIgnoredOnce(const QString& what, const QVariant& value);

    // Brings the accumulated data of the class up to date with the sample; connection holds what the
    // connection has added so far ("QRV Traffic", "QRV Duration") and is updated.
    virtual void UpdateThresholdData(const QVariantMap& statistics, QVariantMap& connection,
                                     const QString& dataClass) = 0;
    // The accumulated data of the class (a dictionary), or absent. From any thread.
    virtual QVariant GetThresholdData(const QString& dataClass) = 0;

    // Connection key -> {"QRV Traffic", "QRV Duration"} already added to its class, and when its
    // disconnect was last asked for.
    QVariantMap Connections;
    // Data class -> {"Warning State" (0, 2), "Connection ID", "Index"}.
    QVariantMap WarningStates;
    QRV_Framework_Storage_SubscriptionSet Subscriptions;

private:
    QVariant CheckThreshold(const QVariantMap& command);
    void ReachedThreshold(quint32 index, const QString& connectionKey, const QString& dataClass, int reached,
                          bool disconnect);
    // Runs the disconnect call of a connection whose disconnecting limit is reached: at once the first
    // time, then again at a check 10 s or more after the last ask (the connection is still up, so the
    // disconnect was refused; logged as an error).
    void AskDisconnect(const QString& connectionKey, const QVariant& invocation);
};
