/*
 * Turns modem answers about the SIM into values and checks a typed PIN or PUK before use. A parser
 * typically puts a cursor on its input, moves to the expected prefix and reads the fields from
 * left to right; a required field that is missing or out of range ends the parse with nothing. The
 * retry counter queries share one table, which gives both the command to send and the places of
 * the two counters in its answer. No function keeps state between calls.
 */
#include "Modules/QRV_Framework_ModemPIN_Parse.h"

#include "AT/QRV_Framework_ATCursor.h"
#include "Text/QRV_Framework_ParseList.h"

#include <climits>

namespace {

// A counter: digits only, within int range.
std::optional<int> nextCount(QRV_Framework_ATCursor& cursor) {
    const std::optional<qint64> value = cursor.nextUnsigned();
    // The limit is tested on the 64-bit value, before the cast: 4294967299 would otherwise shrink
    // to 3 and pass for a plausible counter.
    if (!value || *value > INT_MAX) return std::nullopt;
    return int(*value);
}

// pinField and pukField must be below fields where fields is not 0, and fields at most 4, the size
// of the array QRV_Framework_ParsePINCounters reads into.
struct CounterForm {
    const char* command;
    const char* prefix;
    int fields;   // numbers in the line, all required; 0: one line per code (+CPINR)
    int pinField; // 0-based
    int pukField;
};

// One row per query, in the order of QRV_Framework_PINCounterQuery.
constexpr CounterForm kCounterForms[] = {
    {"AT_OERCN?", "_OERCN:", 2, 0, 1},      {"AT+PNNM?", "+PNNM:", 2, 0, 1},
    {"AT+ZPINPUK=?", "+ZPINPUK:", 2, 0, 1}, {"AT%PINNUM?", "%PINNUM:", 4, 0, 1},
    {"AT+EPINC", "+EPINC:", 4, 0, 2},       {"AT+CPINR", "+CPINR:", 0, 0, 0},
};

// A text field, quoted or bare.
std::optional<QByteArray> nextTextField(QRV_Framework_ATCursor& cursor) {
    if (std::optional<QByteArray> quoted = cursor.nextString()) return quoted;
    return cursor.nextUnquoted();
}

// The status text without the quotes and blanks some modems put around it.
QByteArray bareStatus(QByteArray status) {
    status = status.trimmed();
    // A lone quote character both starts and ends with a quote; the size test leaves it as it is.
    if (status.size() >= 2 && status.startsWith('"') && status.endsWith('"'))
        status = status.mid(1, status.size() - 2).trimmed();
    return status;
}

std::optional<QRV_Framework_PINCounters> parseCPINR(const QList<QByteArray>& lines) {
    std::optional<int> pin, puk;
    QRV_Framework_ATCursor cursor(lines);
    while (cursor.nextLine("+CPINR:")) {
        const std::optional<QByteArray> code = nextTextField(cursor);
        const std::optional<int> retries = code ? nextCount(cursor) : std::nullopt;
        if (!retries) continue;
        const QByteArray name = bareStatus(*code).toUpper();
        // Compared whole, so that SIM PIN2 and SIM PUK2 do not overwrite the counters of the first
        // PIN. Lines with SIM PIN,3 and SIM PUK,10 give pin 3 and puk 10; a repeated code keeps
        // its last value.
        if (name == "SIM PIN") pin = retries;
        if (name == "SIM PUK") puk = retries;
    }
    if (!pin || !puk) return std::nullopt;
    return QRV_Framework_PINCounters{*pin, *puk};
}

// The enum value is the row index: a new query needs its row at the same place in kCounterForms,
// or the wrong command and fields are used.
const CounterForm& formOf(QRV_Framework_PINCounterQuery query) {
    return kCounterForms[static_cast<int>(query)];
}

} // namespace

std::optional<QRV_Framework_VendorCPIN> QRV_Framework_ParseVendorCPIN(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("^CPIN:")) return std::nullopt;
    QRV_Framework_VendorCPIN result;
    const std::optional<QByteArray> status = nextTextField(cursor);
    if (!status || cursor.atEnd()) return std::nullopt;
    result.status = bareStatus(*status);
    // The overall "times" field is a number or empty.
    if (!cursor.nextUnsigned()) {
        const std::optional<QByteArray> times = cursor.nextUnquoted();
        if (!times || !times->isEmpty()) return std::nullopt;
    }
    // PUK comes before PIN here: ^CPIN: SIM PIN,,10,3,10,3 gives pin 3 and puk 10. The last two
    // counters are read only to confirm the form. Each read depends on the one before, so testing
    // pin2 covers all four.
    const std::optional<int> puk = nextCount(cursor);
    const std::optional<int> pin = puk ? nextCount(cursor) : std::nullopt;
    const std::optional<int> puk2 = pin ? nextCount(cursor) : std::nullopt;
    const std::optional<int> pin2 = puk2 ? nextCount(cursor) : std::nullopt;
    if (!pin2) return std::nullopt;
    result.counters = QRV_Framework_PINCounters{*pin, *puk};
    return result;
}

std::optional<QByteArray> QRV_Framework_ParseCPIN(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("+CPIN:")) return std::nullopt;
    return bareStatus(cursor.rest());
}

const char* QRV_Framework_PINCounterQuery_Command(QRV_Framework_PINCounterQuery query) {
    return formOf(query).command;
}

std::optional<QRV_Framework_PINCounters> QRV_Framework_ParsePINCounters(QRV_Framework_PINCounterQuery query,
                                                                        const QList<QByteArray>& lines) {
    const CounterForm& form = formOf(query);
    if (form.fields == 0) return parseCPINR(lines);
    QRV_Framework_ATCursor cursor(lines);
    if (!cursor.nextLine(form.prefix)) return std::nullopt;
    int values[4] = {};
    for (int i = 0; i < form.fields; ++i) {
        const std::optional<int> value = nextCount(cursor);
        if (!value) return std::nullopt;
        values[i] = *value;
    }
    // The row's positions pick the counters: +EPINC: 3,2,10,9 uses fields 0 and 2, so pin 3 and
    // puk 10, not the 2 left for the second PIN.
    return QRV_Framework_PINCounters{values[form.pinField], values[form.pukField]};
}

std::optional<QRV_Framework_CPINState> QRV_Framework_CPINStateFromStatus(const QByteArray& text) {
    const QByteArray status = bareStatus(text).toUpper();
    if (status.startsWith("READY")) return QRV_Framework_CPINState::Ready;
    // The second PIN is asked only for the functions it guards; the SIM itself is open.
    if (status.startsWith("SIM PIN2") || status.startsWith("SIM PUK2")) return QRV_Framework_CPINState::Ready;
    // Must follow the PIN2 and PUK2 test, because SIM PIN2 also starts with SIM PIN and would be
    // taken for a locked SIM.
    if (status.startsWith("SIM PIN")) return QRV_Framework_CPINState::PINNeeded;
    if (status.startsWith("SIM PUK")) return QRV_Framework_CPINState::PUKNeeded;
    if (status.startsWith("PH-") || status.startsWith("PH_")) return QRV_Framework_CPINState::PhoneLocked;
    return std::nullopt;
}

QRV_Framework_CPINState QRV_Framework_CPINStateFromError(std::optional<int> cmeError) {
    return cmeError == 10 || cmeError == 13 ? QRV_Framework_CPINState::NoSIM
                                            : QRV_Framework_CPINState::Unknown;
}

namespace {

bool pinIsDigits(const QString& text, qsizetype min, qsizetype max) {
    if (text.size() < min || text.size() > max) return false;
    for (const QChar c : text) {
        // Compares with ASCII 0 to 9, because QChar::isDigit also accepts the digits of other
        // scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

// A field of a fixed range, digits only.
std::optional<int> nextInRange(QRV_Framework_ATCursor& cursor, int max) {
    const std::optional<qint64> value = cursor.nextUnsigned();
    if (!value || *value > max) return std::nullopt;
    return int(*value);
}

} // namespace

bool QRV_Framework_IsValidPIN(const QString& pin) {
    return pinIsDigits(pin, 4, 8);
}

bool QRV_Framework_IsValidPUK(const QString& puk) {
    return pinIsDigits(puk, 8, 8);
}

std::optional<bool> QRV_Framework_ParseCLCK(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("+CLCK:")) return std::nullopt;
    // +CLCK: 1,7 gives true with the 7 left unread; a status of 2 gives nothing rather than false.
    const std::optional<int> status = nextInRange(cursor, 1);
    // A class field may follow the status.
    if (!status) return std::nullopt;
    return *status == 1;
}

namespace {

// One "+CNUM:" line: the number and its type, after a name that may be quoted, bare, empty or left out.
std::optional<QRV_Framework_OwnNumber> ownNumberOf(const QByteArray& line) {
    // Tries the line with a name first, then without one, each time from a fresh cursor. In +CNUM:
    // "5550100",129 the first pass takes the number for the name and finds no quoted number after
    // it; the second reads 5550100 with type 129.
    for (const bool named : {true, false}) {
        QRV_Framework_ATCursor cursor({line});
        if (!cursor.nextLine("+CNUM:")) return std::nullopt;
        if (named && !cursor.nextString() && !cursor.nextUnquoted()) continue;
        const std::optional<QByteArray> number = cursor.nextString();
        const std::optional<qint64> type = number ? cursor.nextUnsigned() : std::nullopt;
        if (type && *type <= 255) return QRV_Framework_OwnNumber{*number, int(*type)};
    }
    return std::nullopt;
}

} // namespace

std::optional<QRV_Framework_OwnNumber> QRV_Framework_ParseCNUM(const QList<QByteArray>& lines) {
    std::optional<QRV_Framework_OwnNumber> found;
    int count = 0;
    for (const QByteArray& line : lines) {
        const std::optional<QRV_Framework_OwnNumber> own = ownNumberOf(line);
        if (!own) continue;
        ++count;
        found = own;
    }
    // Lines that do not parse are not counted. Two readable lines give nothing even when they hold
    // the same number.
    if (count != 1) return std::nullopt;
    return found;
}

std::optional<QSet<QString>> QRV_Framework_ParseCSCSList(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("+CSCS:")) return std::nullopt;
    // Most modems put the list in parentheses; some give the quoted names alone.
    QByteArray rest = cursor.rest().trimmed();
    // Both parentheses or neither: a list cut off at one end is refused instead of read in part.
    if (rest.startsWith('(') != rest.endsWith(')')) return std::nullopt;
    if (rest.startsWith('(')) {
        if (rest.size() < 2) return std::nullopt;
        rest = rest.mid(1, rest.size() - 2);
    } else if (rest.isEmpty()) {
        return std::nullopt;
    }
    return QRV_Framework_ParseList(QString::fromLatin1(rest));
}

std::optional<QByteArray> QRV_Framework_ParseCIMI(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    // A line without the prefix is taken whole, as the bare answer. Digits are not checked here.
    const QByteArray text = bareStatus(cursor.nextLine("+CIMI:") ? cursor.rest() : line);
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<QByteArray> QRV_Framework_ParseSerialNumber(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("^SN:")) return std::nullopt;
    return cursor.rest();
}

const char* QRV_Framework_DeviceStatusQuery_Command(QRV_Framework_DeviceStatusQuery query) {
    // QRV_Framework_ParseDeviceStatus chooses its prefix by the same test, so the two must change
    // together; a value other than OBLS counts as ISIMINIT.
    return query == QRV_Framework_DeviceStatusQuery::OBLS ? "AT_OBLS" : "AT%ISIMINIT";
}

std::optional<QRV_Framework_DeviceStatus>
QRV_Framework_ParseDeviceStatus(QRV_Framework_DeviceStatusQuery query, const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine(query == QRV_Framework_DeviceStatusQuery::OBLS ? "_OBLS:" : "%ISIMINIT:"))
        return std::nullopt;
    // Only the first field may be 2: 2,0,0 is accepted, while 1,2,0 gives nothing.
    const std::optional<int> sim = nextInRange(cursor, 2);
    const std::optional<int> phonebook = sim ? nextInRange(cursor, 1) : std::nullopt;
    const std::optional<int> sms = phonebook ? nextInRange(cursor, 1) : std::nullopt;
    if (!sms) return std::nullopt;
    return QRV_Framework_DeviceStatus{*sim, *phonebook, *sms};
}
