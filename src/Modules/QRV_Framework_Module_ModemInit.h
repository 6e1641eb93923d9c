// Initialisation of an AT modem: the second per-device module thread of every AT modem (after the
// combined module thread, before the PIN thread). On its own thread it brings the modem into a known
// state (reset with echo on, numeric errors, the unsolicited reports that later modules switch on
// themselves off), reads the identity (manufacturer, model, firmware, IMEI and serial number, hardware
// version) and the phone-table record, switches the radio on, installs the vendors' collectors of
// unsolicited lines, checks the supported radio technologies (when that class is part of the program)
// and sets "Initialized", which the PIN thread, the connect module and the application wait for. Then it
// idles in its run loop, owning only the unsolicited handlers it registered, until the modem goes away.
//
// The queries are read by QRV_Framework_ModemInit_Parse.h; the keys are named in
// QRV_Framework_Modem_Keys.h. No storage lock is held while the modem is asked.
#pragma once

#include "AT/QRV_Framework_Modem_UnsolicitedHandler.h"
#include "Devices/QRV_Framework_Thread_Device_AT.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <vector>

class QRV_Framework_Module_ModemInit : public QRV_Framework_Thread_Device_AT {
public:
    using QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Device_AT;

    // Adds the class to the class registry; its class-table row enters it in the AT modems' table.
    static void RegisterClass();

    bool QRV_Framework_Thread_Setup() override;
    // The initialisation sequence, then the inherited run loop; returns at once when the synchronisation
    // ended without success (the thread was told to quit, or the modem went away).
    void QRV_Framework_Thread_Run() override;
    // Removes the unsolicited handlers this thread registered.
    void QRV_Framework_Thread_Cleanup() override;

    // Resets the modem ("ATZE1", then "AT") until it answers, with a 5-second time-out per command; the
    // second attempt sends "AT" and Ctrl-Z instead, which ends a text prompt the modem may still wait in.
    // NO when the thread was told to quit or the modem thread ended first. Every failed attempt is logged
    // with the command that failed and its answer; after three, the modem is reported as not responding
    // (an error on the standard error stream and "QRV Modem Not Responding" in its node, with "QRV Modem
    // Does Not Echo" while its answers come without the echo; removed when it answers) and the later
    // attempts come 10 seconds apart.
    bool InitialSync();
    // "AT+<name>"; the cleaned lines under the key. YES when something was stored.
    bool GetDeviceInfo(const QString& key, const char* name);
    // "AT^HWVER", then "AT_OHWV"; YES when either stored "QRV Hardware Version".
    bool GetHardwareVersion();
    bool GetHardwareVersion(const char* command, const char* resultPrefix);
    // "AT+CGSN": "QRV IMEI" and "QRV Serial Number".
    void GetIMEI();

    // With "AT^CURC=1" accepted: a handler for each of the vendor's collected lines and the discarded
    // ones. NO (and nothing registered) when the modem refused.
    bool InstallHuaweiUnsolicitedCollector();
    // On a "ZTE CORPORATION" modem: handlers that swallow the vendor's unread unsolicited lines.
    void InstallZTEUnsolicitedCollector();
    // "QRV_Framework_NetworkTypeSupport"'s "Check", when that class is part of the program.
    void CheckNetworkTypeSupport();

    void HuaweiUnsolicitedMessage(const QByteArray& line,
                                  const QRV_Framework_Modem_UnsolicitedHandlerRef& handler);
    void ZTEUnsolicitedMessage(const QByteArray& line,
                               const QRV_Framework_Modem_UnsolicitedHandlerRef& handler);
    void DicardUnsolicitedMessage(const QByteArray& line,
                                  const QRV_Framework_Modem_UnsolicitedHandlerRef& handler);

private:
    // Sleeps on the framework clock; NO (early) when the thread is told to quit.
    bool PauseUnlessQuitting(qint64 milliseconds);
    void addHandler(const char* prefix,
                    void (QRV_Framework_Module_ModemInit::*operation)(
                        const QByteArray&, const QRV_Framework_Modem_UnsolicitedHandlerRef&));

    // Every unsolicited handler this thread registered ("DiscardHandlers").
    std::vector<QRV_Framework_Modem_UnsolicitedHandlerRef> m_discardHandlers;
};
