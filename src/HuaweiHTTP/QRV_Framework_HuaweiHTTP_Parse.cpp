/*
 * Turns the child texts of a modem's XML answers into numbers, records and states for the modules
 * that publish them. Numeric fields go through one integer reader, which treats missing, empty and
 * malformed text alike as no value; each caller then picks its own fallback, an empty optional or
 * a fixed state. Device codes are translated through the constant tables, with the range checked
 * before a table is indexed. The functions keep no state between calls, so their order does not
 * matter, except that the network type may need the operator record read earlier.
 */
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_Parse.h"

#include "Devices/HuaweiHTTP/QRV_Framework_HuaweiHTTP.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"

#include <algorithm>
#include <array>

namespace {

// "Rat" 0-7 to the access technology.
constexpr std::array<int, 8> kProtocols = {2, 3, 16, 4, 17, 18, 19, 30};
// "CurrentNetworkType" 0-12 to the network type.
constexpr std::array<int, 13> kNetworkTypes = {0, 2, 3, 4, 16, 17, 18, 19, 24, 20, 9, 10, 11};

struct SimStateRow {
    int simState;
    int cpin;
};
constexpr SimStateRow kSimStates[] = {{255, 1}, {257, 2}, {260, 3}, {261, 4}};

// Empty text is turned into a null string, so callers can tell with one isNull() test that there
// is nothing to use, whether the child was missing or empty.
QString presentText(const QRV_Framework_XML_ElementRef& response, const QString& name) {
    const QString text = QRV_Framework_HuaweiHTTP_GetChildValue(response, name);
    return text.isEmpty() ? QString() : text;
}

} // namespace

std::optional<int> QRV_Framework_HuaweiHTTP_IntegerChild(const QRV_Framework_XML_ElementRef& response,
                                                         const QString& name) {
    // White space around the number is accepted, but the rest must be a whole decimal number: " 12
    // " gives 12, while "", "12dB" and "1.5" give nothing.
    const QString text = presentText(response, name).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

const QList<QPair<QString, QString>>& QRV_Framework_HuaweiHTTP_IdentityElements() {
    // Built on the first call and kept for the life of the process, so callers may hold on to the
    // reference.
    static const QList<QPair<QString, QString>> elements = {
        {QStringLiteral("SerialNumber"), QRV_Framework_Modem_SerialNumber_Key},
        {QStringLiteral("Imei"), QRV_Framework_Modem_IMEI_Key},
        {QStringLiteral("HardwareVersion"), QRV_Framework_Modem_HardwareVersion_Key},
        {QStringLiteral("SoftwareVersion"), QRV_Framework_Modem_CGMR_Key},
    };
    return elements;
}

int QRV_Framework_HuaweiHTTP_CPINState(const QRV_Framework_XML_ElementRef& response) {
    const std::optional<int> state =
        QRV_Framework_HuaweiHTTP_IntegerChild(response, QStringLiteral("SimState"));
    if (!state) return 0;
    // SimState 260 matches the third row and gives 3; a number without a row, such as 256, falls
    // out of the loop to the 1 below.
    for (const SimStateRow& row : kSimStates)
        if (row.simState == *state) return row.cpin;
    return 1;
}

std::optional<QVariantMap> QRV_Framework_HuaweiHTTP_PINCount(const QRV_Framework_XML_ElementRef& response,
                                                             const QString& name, int max) {
    const std::optional<int> remaining = QRV_Framework_HuaweiHTTP_IntegerChild(response, name);
    if (!remaining) return std::nullopt;
    // With max 3 and 2 tries left, 1 is used. If the device reports 5 left, 3 - 5 = -2 is raised
    // to 0.
    return QVariantMap{{QRV_Framework_PINCount_Max_Key, max},
                       {QRV_Framework_PINCount_Used_Key, std::clamp(max - *remaining, 0, max)}};
}

int QRV_Framework_HuaweiHTTP_CombinedState(int cs, int ps) {
    // The start value 2 survives only when both states are set and differ: 1 and 5 give 2, while 0
    // and 5 give 5.
    int state = 2;
    if (cs == 0 && ps != 0)
        state = ps;
    else if (cs != 0 && ps == 0)
        state = cs;
    else if (cs == ps)
        state = cs;
    return state >= 0 && state <= 5 ? state : 2;
}

int QRV_Framework_HuaweiHTTP_CREGState(const QRV_Framework_XML_ElementRef& response) {
    if (!response) return -1;
    // A missing child counts as 0, so the other state decides alone. An answer lacking both gives
    // 0, which stays distinct from the -1 above.
    const int cs = QRV_Framework_HuaweiHTTP_IntegerChild(response, QStringLiteral("csstate")).value_or(0);
    const int ps = QRV_Framework_HuaweiHTTP_IntegerChild(response, QStringLiteral("psstate")).value_or(0);
    return QRV_Framework_HuaweiHTTP_CombinedState(cs, ps);
}

int QRV_Framework_HuaweiHTTP_CREGFromCOPS(const QString& numeric, const QString& imsi) {
    if (numeric.size() < 5) return 2;
    if (imsi.size() < 5) return 5;
    // "00101" against "001010123456789" gives 1, against "001020123456789" it gives 5.
    return imsi.startsWith(numeric) ? 1 : 5;
}

std::optional<int> QRV_Framework_HuaweiHTTP_Protocol(const QString& rat) {
    bool ok = false;
    const int value = rat.trimmed().toInt(&ok);
    // The negative test must come before the conversion to size_t, which would turn -1 into a huge
    // index.
    if (!ok || value < 0 || value >= int(kProtocols.size())) return std::nullopt;
    return kProtocols[std::size_t(value)];
}

std::optional<QVariantMap> QRV_Framework_HuaweiHTTP_Operator(const QRV_Framework_XML_ElementRef& response) {
    if (!response) return std::nullopt;
    // An answer with none of the fields gives an empty record, not nothing, so callers must look
    // for each key.
    QVariantMap record;
    const std::pair<const char*, const QString*> fields[] = {
        {"FullName", &QRV_Framework_Operator_Name_Key},
        {"ShortName", &QRV_Framework_Operator_ShortName_Key},
        {"Numeric", &QRV_Framework_Operator_IMSI_Key}};
    for (const auto& [element, key] : fields) {
        const QString text = presentText(response, QString::fromLatin1(element));
        if (!text.isNull()) record.insert(*key, text);
    }
    if (const std::optional<int> protocol = QRV_Framework_HuaweiHTTP_Protocol(
            QRV_Framework_HuaweiHTTP_GetChildValue(response, QStringLiteral("Rat"))))
        record.insert(QRV_Framework_Operator_Protocol_Key, *protocol);
    return record;
}

std::optional<double> QRV_Framework_HuaweiHTTP_SignalPercent(const QRV_Framework_XML_ElementRef& response) {
    const std::optional<int> strength =
        QRV_Framework_HuaweiHTTP_IntegerChild(response, QStringLiteral("SignalStrength"));
    if (!strength) return std::nullopt;
    // Dividing by 100.0 keeps the fraction: 57 gives 0.57, and 130 is cut to 1.0.
    return std::clamp(*strength / 100.0, 0.0, 1.0);
}

int QRV_Framework_HuaweiHTTP_NetworkTypeOf(int currentNetworkType) {
    if (currentNetworkType < 0 || currentNetworkType >= int(kNetworkTypes.size())) return 1;
    return kNetworkTypes[std::size_t(currentNetworkType)];
}

std::optional<int> QRV_Framework_HuaweiHTTP_NetworkType(const QRV_Framework_XML_ElementRef& response,
                                                        const std::optional<QVariantMap>& operatorRecord) {
    if (!response) return std::nullopt;
    if (const std::optional<int> type =
            QRV_Framework_HuaweiHTTP_IntegerChild(response, QStringLiteral("CurrentNetworkType")))
        return QRV_Framework_HuaweiHTTP_NetworkTypeOf(*type);
    // The record's protocol has already been through kProtocols, so it is not translated again:
    // "Rat" 2 was stored as 16 and comes out as 16.
    return operatorRecord ? operatorRecord->value(QRV_Framework_Operator_Protocol_Key, 0).toInt() : 0;
}

std::optional<int> QRV_Framework_HuaweiHTTP_ConnectionStatus(const QRV_Framework_XML_ElementRef& response) {
    return QRV_Framework_HuaweiHTTP_IntegerChild(response, QStringLiteral("ConnectionStatus"));
}
