// The operator of an AT modem: which network it is registered with ("QRV COPS"), named by the best name
// the system has for it, the SIM's own operator names (EF PNN and EF OPL, read once per modem into
// "QRV PNN/OPL"), and the network scan ("QRV COPS Networks"). Both modules live on the modem's combined
// thread; the replies are read by QRV_Framework_ModemCOPS_Parse.h and the keys are named in
// QRV_Framework_Operator_Keys.h.
#pragma once

#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"

#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

// READ RECORD of a SIM file through the calling thread's current modem: the reply {"sw1", "sw2",
// "response"}, or nothing when the modem gave no readable answer.
std::optional<QVariantMap> QRV_Framework_CRSM_ReadRecord(unsigned file, unsigned record, unsigned p2,
                                                         unsigned length);

// The SIM's operator names of the current modem: the PNN names placed by the OPL records, by network code.
// At most 255 records of each file are read.
QVariantMap QRV_Framework_COPS_ReadSIMOperatorNames();

// The operator as the current modem reports it (the modem lock held for the format and query commands):
// "Name", "Short Name", "IMSI", "Protocol", "Mode" as far as they could be read; empty when nothing could.
// registration is the node's "QRV CREG": only when registered are the alphanumeric formats asked.
QVariantMap QRV_Framework_COPS_QueryOperator(int registration);

// The debugger's remap of one network code to another, for trying out names and selection.
class QRV_Framework_COPS_Remap {
public:
    // Asks the main thread to add the debugger row, once per process; never waits for it.
    static void Init();
    // The record's "IMSI" replaced by the remapped code and name; YES when it was.
    static bool Perform(QVariantMap& record);
    // The code to send to the modem for a code shown to the user.
    static QString ReverseMap(const QString& code);
    // Adds the debugger row (main thread).
    static void InstallDebugging();
};

class QRV_Framework_Module_ModemCOPS : public QRV_Framework_Thread_Device_Combined_Module {
public:
    QRV_Framework_Module_ModemCOPS();
    ~QRV_Framework_Module_ModemCOPS() override;

    // Reads the operator and publishes it (removes "QRV COPS" when nothing could be read).
    void PerformCOPS();
    // The SIM's name for the network code, reading the SIM's names once the SIM is ready.
    std::optional<QString> QuerySIMOperatorForIMSI(const QString& code);
    // Adds the SIM's name, names the record and applies the remap (and names it again when remapped).
    void CompleteRecord(QVariantMap& record);

    // Runs PerformCOPS for the node (nullptr: the calling thread's current modem) on its combined thread,
    // and waits for it when called from another thread. Nothing without module or thread.
    static void ForceUpdate(const QRV_Framework_StorageRef& node);

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

private:
    // The registration state and cell the operator was last asked for.
    std::optional<QVariantList> m_askedFor;
};

// The network scan of one modem: "ScanNetworks" runs "AT+COPS=?" and publishes the scan record.
class QRV_Framework_Module_ModemNetworks : public QRV_Framework_Thread_Device_Combined_Module {
public:
    QRV_Framework_Module_ModemNetworks();
    void ScanNetworks();
};

// The scan itself on the calling thread's current modem (300-second time-out): the scan record with
// "Status" 3, "Last Checked" and the named networks ("Networks" absent when none could be read).
// complete names each network as the operator module does.
QVariantMap QRV_Framework_COPS_ScanNetworks(const std::function<void(QVariantMap&)>& complete);

// Asks the node's combined thread (nullptr: the calling thread's current modem) to scan; no wait.
void QRV_Framework_Modem_UpdateNetworks(const QRV_Framework_StorageRef& node);

// Registers both modules with the AT modems' combined thread.
void QRV_Framework_Operator_RegisterModules();
