/*
 * Reduces a phone number to its national part by plain prefix matching, with no check that the
 * rest is digits. An international prefix is cut first, then the code tables are tried from four
 * digits down to one and the first match ends the search. A number without such a prefix never
 * reaches the tables and can lose just one leading zero. So +491701234567, 00491701234567 and
 * 01701234567 all become 1701234567.
 */
#include "Sources/LowerPanel/SMS/ZQRSMSCountryCodes.h"

#include <iterator>

const char* const ccstr4[4] = {"1268", "1441", "1809", "1876"};
const char* const ccstr3[102] = {
    "212", "213", "216", "221", "223", "224", "226", "227", "228", "229", "230", "231", "233", "234", "235",
    "236", "237", "238", "241", "243", "248", "249", "250", "251", "252", "254", "255", "256", "257", "258",
    "260", "262", "263", "264", "265", "266", "267", "268", "298", "299", "350", "351", "352", "353", "354",
    "355", "356", "357", "358", "359", "370", "371", "372", "373", "374", "374", "375", "376", "380", "381",
    "385", "386", "387", "389", "420", "421", "423", "503", "591", "595", "597", "599", "673", "678", "679",
    "684", "687", "689", "691", "852", "853", "855", "856", "880", "886", "960", "961", "962", "963", "965",
    "966", "967", "971", "972", "973", "974", "976", "977", "993", "995", "996", "998"};
const char* const ccstr2[44] = {"11", "15", "20", "27", "30", "31", "32", "33", "34", "36", "39",
                                "40", "41", "43", "44", "45", "46", "47", "48", "49", "51", "52",
                                "53", "54", "55", "56", "57", "58", "60", "61", "62", "63", "64",
                                "65", "66", "70", "81", "84", "86", "90", "91", "92", "94", "98"};
const char* const ccstr1[3] = {"1", "5", "7"};

namespace {

// YES when the number is longer than the codes of this table and begins with one of them; the codes of
// one table all have the same length.
template <std::size_t N>
bool startsWithCode(const QString& number, const char* const (&table)[N], qsizetype codeLength) {
    // A number that is nothing but a code does not match, so the result is never empty: "+49"
    // gives "49".
    if (number.size() <= codeLength) return false;
    const QStringView head = QStringView(number).left(codeLength);
    for (const char* code : table) {
        if (head == QLatin1StringView(code)) return true;
    }
    return false;
}

} // namespace

bool IsNumberHavingCountryCode(const QString& number) {
    return number.startsWith(QLatin1StringView("00")) || number.startsWith(QLatin1Char('+'));
}

QString GetNumberWithCountryCode(const QString& number) {
    if (number.startsWith(QLatin1StringView("00"))) return number.mid(2);
    if (number.startsWith(QLatin1Char('+'))) return number.mid(1);
    return number;
}

QString GetNumberWithoutCountryCode(const QString& number) {
    // Keeps very short numbers whole, prefix included: "+1" stays "+1".
    if (number.size() < 3) return number;
    if (IsNumberHavingCountryCode(number)) {
        const QString n = GetNumberWithCountryCode(number);
        // The longest codes must be tried first: for 12684601234 the one-digit table would also
        // match and leave the area digits in the key.
        if (startsWithCode(n, ccstr4, 4)) return n.mid(4);
        if (startsWithCode(n, ccstr3, 3)) return n.mid(3);
        if (startsWithCode(n, ccstr2, 2)) return n.mid(2);
        if (startsWithCode(n, ccstr1, 1)) return n.mid(1);
        return n;
    }
    // Numbers beginning with "00" have already returned above, so this zero is a single one.
    if (number.startsWith(QLatin1Char('0'))) return number.mid(1);
    return number;
}
