// Reading what a web-interface modem answers, apart from talking to it: the "response" elements of its
// resources in, typed values out. No I/O, no storage, no logging. nullptr stands for "no answer". The
// modules (QRV_Framework_HuaweiHTTP_ModemInit, _PIN, _Network) send the requests and publish.
#pragma once

#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

// The integer text of the child ("present": found with non-empty text that reads as an integer).
std::optional<int> QRV_Framework_HuaweiHTTP_IntegerChild(const QRV_Framework_XML_ElementRef& response,
                                                         const QString& name);

// --- "api/device/information" ----------------------------------------------------------------------------

// The identity elements and the modem-node keys they are stored under, in the order they are stored.
const QList<QPair<QString, QString>>& QRV_Framework_HuaweiHTTP_IdentityElements();

// --- "api/pin/status" ------------------------------------------------------------------------------------

// "QRV CPIN" for the answer: "SimState" 255 no SIM (1), 257 ready (2), 260 PIN needed (3), 261 PUK
// needed (4), any other value no SIM; no answer, or one without "SimState", unknown (0): a failed read
// says nothing about the SIM.
int QRV_Framework_HuaweiHTTP_CPINState(const QRV_Framework_XML_ElementRef& response);

// A `PINCount` record {"Max", "Used"} from the remaining tries the element names ("SimPinTimes" with
// maximum 3, "SimPukTimes" with 10); nothing when the element is not present. "Used" stays within 0 and
// the maximum whatever the device reports.
std::optional<QVariantMap> QRV_Framework_HuaweiHTTP_PINCount(const QRV_Framework_XML_ElementRef& response,
                                                             const QString& name, int max);

// --- "api/net/csps_state", "api/net/current-plmn" ----------------------------------------------------------

// The registration of the circuit and packet states: cs 0 and ps not 0 gives ps, cs not 0 and ps 0 gives cs,
// equal states give that state, anything else 2; a result outside the "+CREG" states 0-5 gives 2.
int QRV_Framework_HuaweiHTTP_CombinedState(int cs, int ps);
// The registration from the answer's "csstate" and "psstate"; -1 for no answer.
int QRV_Framework_HuaweiHTTP_CREGState(const QRV_Framework_XML_ElementRef& response);
// The registration an operator's network code implies for the SIM's IMSI: a code shorter than 5
// characters 2 (searching), an IMSI shorter than 5 characters 5 (roaming), else 1 (home) when the IMSI
// begins with the code and 5 when not.
int QRV_Framework_HuaweiHTTP_CREGFromCOPS(const QString& numeric, const QString& imsi);
// The access technology of a "Rat" value (0-7), nothing for other values.
std::optional<int> QRV_Framework_HuaweiHTTP_Protocol(const QString& rat);
// The operator record {"Name", "Short Name", "IMSI", "Protocol"} (each only when present); nothing
// without an answer.
std::optional<QVariantMap> QRV_Framework_HuaweiHTTP_Operator(const QRV_Framework_XML_ElementRef& response);

// --- "api/monitoring/status" -----------------------------------------------------------------------------

// "SignalStrength" / 100, limited to 0.0-1.0; nothing when it is not present.
std::optional<double> QRV_Framework_HuaweiHTTP_SignalPercent(const QRV_Framework_XML_ElementRef& response);
// "QRV Network Type" of a "CurrentNetworkType" value; 1 for a value the table lacks.
int QRV_Framework_HuaweiHTTP_NetworkTypeOf(int currentNetworkType);
// The network type of the answer: that of "CurrentNetworkType" when present, else the operator record's
// "Protocol" (0 without one); nothing without an answer.
std::optional<int> QRV_Framework_HuaweiHTTP_NetworkType(const QRV_Framework_XML_ElementRef& response,
                                                        const std::optional<QVariantMap>& operatorRecord);
// "ConnectionStatus"; nothing when it is not present.
std::optional<int> QRV_Framework_HuaweiHTTP_ConnectionStatus(const QRV_Framework_XML_ElementRef& response);
