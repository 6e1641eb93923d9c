/*
 * Turns one vendor's reply lines into a network type, and a network type into its family,
 * generation and display class. The parsers walk a line with a cursor and give nothing when a
 * required part is malformed; the look-ups run over constant tables and give 1 for a code or name
 * in no row. A caller parses first, then passes the result on, for example both Huawei records to
 * QRV_Framework_HuaweiNetworkType or the Option digits to QRV_Framework_OptionNetworkType. Nothing
 * is kept between calls.
 */
#include "Modules/QRV_Framework_NetworkMode_Parse.h"

#include "AT/QRV_Framework_ATCursor.h"

#include <array>
#include <climits>
#include <span>

namespace {

// The position of a row in kTypeGroups is the network type itself, so a row added or moved in the
// middle regroups every later type. Type 17, for instance, reads {4, 3, 7}.
struct TypeGroups {
    int family, generation, display;
};
// Indexed by the network type.
constexpr std::array<TypeGroups, 31> kTypeGroups = {{
    {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {2, 2, 3}, {2, 2, 4},  {3, 2, 5},  {3, 2, 5},  {3, 2, 5},
    {3, 2, 5}, {3, 2, 5}, {3, 2, 5}, {3, 2, 5}, {3, 2, 5},  {3, 2, 5},  {3, 2, 5},  {3, 2, 5},
    {4, 3, 6}, {4, 3, 7}, {4, 3, 9}, {4, 3, 9}, {4, 3, 10}, {4, 3, 10}, {4, 3, 10}, {4, 3, 10},
    {5, 3, 6}, {5, 3, 7}, {5, 3, 9}, {5, 3, 9}, {5, 3, 10}, {6, 4, 11}, {7, 4, 12},
}};

std::optional<TypeGroups> groupsOf(int type) {
    // The negative check has to come before the cast below, which would turn -1 into a huge index.
    if (type < 0 || type >= int(kTypeGroups.size())) return std::nullopt;
    return kTypeGroups[std::size_t(type)];
}

// One row of a vendor table: the modem's own code and the network type it stands for. No table
// holds type 1, so a 1 from typeOfCode means that the code has no row;
// QRV_Framework_HuaweiNetworkType relies on this.
struct CodeType {
    int code, type;
};
constexpr CodeType kSysinfoExSubmodes[] = {
    {0, 0},   {1, 2},   {2, 3},   {3, 4},   {21, 6},  {22, 7},  {23, 8},  {24, 9},  {25, 10},
    {26, 11}, {27, 12}, {28, 13}, {29, 14}, {30, 15}, {41, 16}, {42, 17}, {43, 18}, {44, 19},
    {45, 20}, {46, 23}, {61, 24}, {62, 25}, {63, 26}, {64, 27}, {65, 28}, {81, 29}, {101, 30},
};
// Coarser than the sub-modes: asked only when the sub-mode has no row above.
constexpr CodeType kSysinfoExModes[] = {{0, 0}, {1, 2}, {2, 5}, {3, 16}, {4, 24}, {5, 29}, {6, 30}};
// The codes do not run parallel to the types: 8 gives 24 but 9 gives 20, so this cannot become an
// array indexed by code.
constexpr CodeType kSysinfoSubmodes[] = {{0, 0},  {1, 2},  {2, 3},  {3, 4},  {4, 16},  {5, 17},
                                         {6, 18}, {7, 19}, {8, 24}, {9, 20}, {17, 21}, {18, 22}};
// The SYSINFO system mode where a modem gives no sub-mode: 3 GSM/GPRS, 5 WCDMA, 15 TD-SCDMA, and the CDMA
// modes (2 CDMA, 4 HDR, 8 hybrid) as CDMA.
constexpr CodeType kSysinfoModes[] = {{0, 0}, {2, 5}, {3, 2}, {4, 5}, {5, 16}, {8, 5}, {15, 24}};
// Code 1 has no row and therefore gives type 1.
constexpr CodeType kNetworkModeERAT[] = {{0, 3}, {2, 16}, {3, 4}, {4, 17}, {5, 18}, {6, 19}};
// Indexed by the AcT value, unlike the code tables: 2 gives 16 and 3 gives 4.
constexpr int kAcT[] = {2, 3, 16, 4, 17, 18, 19, 30};

int typeOfCode(std::span<const CodeType> table, int code) {
    for (const CodeType& row : table)
        if (row.code == code) return row.type;
    return 1;
}

struct NameType {
    const char* name;
    int type;
};
// Names are compared by their beginning and the first row wins, so the order of the rows matters.
constexpr NameType kZPAS[] = {
    {"No Service", 0}, {"Limited Service", 0}, {"EDGE", 4},   {"GPRS/EDGE", 3}, {"GPRS", 3},
    {"GSM", 2},        {"HSDPA", 17},          {"HSUPA", 18}, {"HSPA+", 20},    {"HSPA", 19},
    {"UMTS", 16},      {"DC-HSPA+", 23},       {"3G", 16},
};
// "HSPA+" must stay before "HSPA", which is a beginning of it; otherwise "HSPA+" would give 19
// instead of 20.
constexpr NameType kSSND[] = {
    {"NO SERVICE", 0}, {"GSM", 2},   {"GPRS", 3},   {"EDGE", 4},      {"UMTS", 16},
    {"HSPA+", 20},     {"HSPA", 19}, {"HSDPA", 17}, {"DC-HSPA+", 23}, {"LTE", 30},
};

// The comparison is case-sensitive and ignores what follows the matched beginning. An empty name
// matches no row and gives 1.
int typeOfName(std::span<const NameType> table, const QByteArray& name) {
    for (const NameType& row : table)
        if (name.startsWith(row.name)) return row.type;
    return 1;
}

// A field that must be a number; the reads stop at the first that is not.
struct Fields {
    // A reference, so reads made here move the caller's cursor, and the caller can mix them with
    // direct cursor calls.
    QRV_Framework_ATCursor& cursor;
    bool ok = true;
    // After a failure it returns 0 and leaves the cursor alone, so a caller can read a run of
    // fields and test ok once at the end. Until that test the values mean nothing.
    int next() {
        const std::optional<qint64> value = ok ? cursor.nextUnsigned() : std::nullopt;
        // The cursor reads 64-bit numbers; one that does not fit an int counts as a failed field
        // rather than being cut off.
        if (!value || *value > INT_MAX) ok = false;
        return ok ? int(*value) : 0;
    }
    // A name, quoted or not.
    QByteArray string() {
        // The quoted form is tried first, and the unquoted one only while no earlier field has
        // failed.
        std::optional<QByteArray> value = ok ? cursor.nextString() : std::nullopt;
        if (!value && ok) value = cursor.nextUnquoted();
        if (!value) ok = false;
        return value.value_or(QByteArray());
    }
};

std::optional<int> singleDigit(const QByteArray& line, QByteArrayView prefix) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine(prefix)) return std::nullopt;
    const QByteArray rest = cursor.rest();
    // Only the first character counts: a rest of "12" gives 1. The empty check must come first, as
    // at(0) needs a character.
    if (rest.isEmpty() || rest.at(0) < '0' || rest.at(0) > '9') return std::nullopt;
    return rest.at(0) - '0';
}

} // namespace

int QRV_Framework_GetNetworkTechnology(int type) {
    return groupsOf(type) ? groupsOf(type)->family : 1;
}

int QRV_Framework_GetNetworkGeneration(int type) {
    return groupsOf(type) ? groupsOf(type)->generation : 1;
}

int QRV_Framework_GetNetworkCommonDisplay(int type) {
    return groupsOf(type) ? groupsOf(type)->display : 1;
}

int QRV_Framework_NetworkTypeOfAcT(int act) {
    // Covers 0 to 7, the indexes of the table; 8 to 13 are handled below, and -1 or 14 falls
    // through to 1.
    if (act >= 0 && act < int(std::size(kAcT))) return kAcT[act];
    // Technologies of later releases by the nearest type: EC-GSM-IoT is GSM, the rest LTE and 5G.
    if (act == 8) return 2;
    if (act >= 9 && act <= 13) return 30;
    return 1;
}

std::optional<QRV_Framework_HuaweiSysinfo> QRV_Framework_ParseSysinfo(const QList<QByteArray>& lines) {
    if (lines.size() != 1) return std::nullopt;
    QRV_Framework_ATCursor cursor(lines);
    if (!cursor.nextLine("^SYSINFO:")) return std::nullopt;
    Fields f{cursor};
    QRV_Framework_HuaweiSysinfo info;
    info.srvStatus = f.next();
    info.srvDomain = f.next();
    info.roamStatus = f.next();
    info.sysMode = f.next();
    info.simState = f.next();
    // The first five fields are mandatory; one check covers them all because Fields remembers a
    // failure.
    if (!f.ok) return std::nullopt;
    // Older firmware ends here or after the lock state; either field may be left empty.
    if (cursor.atEnd()) return info;
    // A field that does not read as a number is skipped and leaves reserved unset; the line is
    // refused only if the skip fails too.
    if (const std::optional<qint64> reserved = cursor.nextUnsigned())
        info.reserved = int(*reserved);
    else if (!cursor.skipField())
        return std::nullopt;
    if (cursor.atEnd()) return info;
    // The "x" stands in for a failed read: it is not empty, so it refuses the line, and only a
    // field that is really empty passes with sysSubmode unset.
    if (const std::optional<qint64> submode = cursor.nextUnsigned(); submode && *submode <= INT_MAX)
        info.sysSubmode = int(*submode);
    else if (!cursor.nextUnquoted().value_or("x").isEmpty())
        return std::nullopt;
    if (!cursor.atEnd()) return std::nullopt;
    return info;
}

std::optional<QRV_Framework_HuaweiSysinfoEx> QRV_Framework_ParseSysinfoEx(const QList<QByteArray>& lines) {
    if (lines.size() != 1) return std::nullopt;
    QRV_Framework_ATCursor cursor(lines);
    if (!cursor.nextLine("^SYSINFOEX:")) return std::nullopt;
    Fields f{cursor};
    QRV_Framework_HuaweiSysinfoEx info;
    info.srvStatus = f.next();
    info.srvDomain = f.next();
    info.roamStatus = f.next();
    // The SIM state is fourth here, before the lock state and the system mode, while in SYSINFO it
    // follows the system mode.
    info.simState = f.next();
    if (!f.ok || !cursor.skipField()) return std::nullopt; // the lock state
    info.sysmode = f.next();
    info.sysmodeName = f.string();
    info.submode = f.next();
    info.submodeName = f.string();
    if (!f.ok || !cursor.atEnd()) return std::nullopt;
    return info;
}

std::optional<int> QRV_Framework_HuaweiNetworkType(const std::optional<QRV_Framework_HuaweiSysinfoEx>& ex,
                                                   const std::optional<QRV_Framework_HuaweiSysinfo>& plain) {
    // A present SYSINFOEX record decides alone: if neither its sub-mode nor its mode has a row the
    // answer is 1, and the plain record is not consulted.
    if (ex) {
        const int type = typeOfCode(kSysinfoExSubmodes, ex->submode);
        // Sub-mode 0 gives type 0, which is not 1, so it stands without a look at the system mode.
        // Sub-mode 99 with system mode 3 has no row in the first table and gives 16 from the
        // second.
        return type != 1 ? type : typeOfCode(kSysinfoExModes, ex->sysmode);
    }
    if (plain) {
        // A missing sub-mode is treated as 1, like one in no row, so both fall back to the system
        // mode: no sub-mode and mode 15 give 24.
        const int type = plain->sysSubmode ? typeOfCode(kSysinfoSubmodes, *plain->sysSubmode) : 1;
        return type != 1 ? type : typeOfCode(kSysinfoModes, plain->sysMode);
    }
    return std::nullopt;
}

std::optional<int> QRV_Framework_ParseZPAS(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("+ZPAS:")) return std::nullopt;
    const std::optional<QByteArray> network = cursor.nextString();
    // The second string is only required to be there; its text does not affect the type.
    if (!network || !cursor.nextString()) return std::nullopt;
    return typeOfName(kZPAS, *network);
}

std::optional<int> QRV_Framework_ParseSSND(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("+SSND:")) return std::nullopt;
    return typeOfName(kSSND, cursor.rest());
}

std::optional<QRV_Framework_ERAT> QRV_Framework_ParseERAT(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("+ERAT:")) return std::nullopt;
    Fields f{cursor};
    QRV_Framework_ERAT erat;
    erat.current = f.next();
    erat.second = f.next();
    erat.mode = f.next();
    erat.preference = f.next();
    if (!f.ok) return std::nullopt;
    return erat;
}

int QRV_Framework_NetworkTypeOfERAT(int current) {
    return typeOfCode(kNetworkModeERAT, current);
}

std::optional<int> QRV_Framework_ParseOCTI(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("_OCTI:")) return std::nullopt;
    // Either the report setting and the technology, or the technology alone.
    const QByteArray rest = cursor.rest();
    // The setting is recognised by a 0 or 1 followed by a comma and at least one more character.
    // "1,3" gives technology 3 from index 2, while "3" alone is read at index 0.
    const bool withSetting =
        rest.size() >= 3 && (rest.at(0) == '0' || rest.at(0) == '1') && rest.at(1) == ',';
    const qsizetype at = withSetting ? 2 : 0;
    if (rest.size() <= at || rest.at(at) < '0' || rest.at(at) > '9') return std::nullopt;
    return rest.at(at) - '0';
}

int QRV_Framework_ParseOWCTI(const QByteArray& line) {
    // A malformed line and a reported 0 look the same to the caller;
    // QRV_Framework_OptionNetworkType leaves the protocol unchanged for both.
    return singleDigit(line, "_OWCTI:").value_or(0);
}

int QRV_Framework_ParseOHCIP(const QByteArray& line) {
    return singleDigit(line, "_OHCIP:").value_or(0);
}

int QRV_Framework_OptionNetworkType(int protocol, int octi, int owcti) {
    // The family of the protocol picks which indication counts; the other one is ignored, and so
    // are both outside families 2, 4 and 5.
    switch (QRV_Framework_GetNetworkTechnology(protocol)) {
    case 2:
        if (octi == 2) return 3;
        if (octi == 3) return 4;
        return protocol;
    case 4:
    case 5: {
        const bool td = QRV_Framework_GetNetworkTechnology(protocol) == 5;
        // Indications 2, 3 and 4 map to three consecutive types, from 17 for family 4 and from 25
        // for family 5. Protocol 16 with owcti 3 gives 17 + 3 - 2 = 18; protocol 24 with owcti 4
        // gives 27.
        if (owcti >= 2 && owcti <= 4) return (td ? 25 : 17) + owcti - 2;
        return protocol;
    }
    default:
        return protocol;
    }
}
