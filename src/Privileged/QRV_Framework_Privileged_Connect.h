// The service's command class for the PPP dial-up service of AT modems: "Connect" installs (or rewrites)
// the requesting user's PPP service on the pseudo-terminal the connection code couples to the modem,
// together with its modem script, and answers its name {"Connection Name"}: the bundle's name for root,
// "<bundle name>-<uid>" for every other user, so that no user's "Connect" rewrites the service another
// user's connection runs on; "Uninstall" removes the requester's service and the script. "Start PPP" and
// "Stop PPP" {"Connection Name"} run and end pppd on that service (answering {"Started"} / {"Stopped"}); a
// start while its pppd runs answers YES without starting another.
//
// pppd runs as root on the device the system-wide peer file names, so "Start PPP" runs it only for the
// user whose "Connect" of this process wrote that file, only while the file is as it was written, and
// only while the device is still that user's pseudo-terminal (checked on the opened device, which the
// service then holds open while pppd runs, so its number cannot pass to another user's terminal). Each
// run's report file is made anew and names the pppd in its first line (QRV_PlatformPPPReport). "Stop PPP"
// also ends a pppd the report names that an earlier service process left running; a start refuses while
// one runs.
//
// Every field that ends up in the PPP configuration is checked first: the device must be a
// pseudo-terminal of the requesting user (the peer of the socket), texts must be ones a pppd file can hold
// as one word (no quotes, backslashes or control characters), DNS servers addresses, the proxy a host name
// or address, "Force PAP/CHAP" 0 to 2. A request that fails a check changes nothing and gets the failure
// reply, an empty dictionary. The password never reaches the configuration in the clear (the platform's
// PPP service store keeps it apart) and never the log.
//
// The service is committed before it is applied (QRV_PlatformNetwork). Its log goes to
// "/var/log/Kelvaro-PPP-Log", a folder only root may write.
#pragma once

#include "Privileged/QRV_Framework_Privileged.h"

#include <optional>

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_Connect();

// The PPP daemon's log file (under QRV_PLATFORM_ROOT).
QString QRV_Framework_Privileged_Connect_LogfilePath();

// Why a "Connect" request is refused for that peer, or nothing when every field may be used.
std::optional<QString> QRV_Framework_Privileged_Connect_Check(const QVariantMap& request,
                                                              const QRV_Security::Subject& peer);

// The service settings of a checked request ("PPP", "IPv4", "Modem", "DNS", "Interface", "Proxies" and
// the top-level "UserDefinedName"), with the password in "PPP" "AuthPassword".
QVariantMap QRV_Framework_Privileged_Connect_CreateSettings(const QVariantMap& request);

// The modem script's text (lines ending in a carriage return).
QByteArray QRV_Framework_Privileged_Connect_ModemScript();

// The connection records of this service process (every "Connect" that succeeded), for tests.
int QRV_Framework_Privileged_Connect_RecordCount();
