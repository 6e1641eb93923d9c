/*
 * Compares two numbers by stripping their common ending and judging the heads that remain, and
 * separately reduces typed text to a dialable form in one scan.
 */
#include "Text/QRV_Framework_PhoneNumber.h"

namespace {

bool isLocalHead(QStringView head) { return head.isEmpty() || head == u"0"; }

bool isCountryPrefix(QStringView head) {
    return head.size() >= 2 && head.size() <= 6 && head.front() == QLatin1Char('+');
}

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

} // namespace

bool QRV_Framework_SamePhoneNumber(const QString& a, const QString& b) {
    if (a == b) return true;
    // Shorter texts, such as service numbers, match only when equal.
    if (a.size() < 6 || b.size() < 6) return false;
    qsizetype i = a.size();
    qsizetype j = b.size();
    // For "+491701234567" and "01701234567" this strips "1701234567" and leaves the heads "+49"
    // and "0".
    while (i > 0 && j > 0 && a.at(i - 1) == b.at(j - 1)) {
        --i;
        --j;
    }
    const QStringView headA = QStringView(a).left(i);
    const QStringView headB = QStringView(b).left(j);
    // Two local heads do not match: "01234567" and "1234567" stay different numbers.
    if (isLocalHead(headA)) return isCountryPrefix(headB);
    if (isLocalHead(headB)) return isCountryPrefix(headA);
    return false;
}

QString QRV_Framework_PhoneNumber_Clean(const QString& typed) {
    QString collected;
    collected.reserve(typed.size());
    bool sawParenthesis = false;
    bool haveDigit = false;
    QChar previous;
    for (const QChar c : typed) {
        const bool afterDigit = isDigit(previous);
        // Set before blanks are skipped, so a separator must directly follow a digit: "030 -12"
        // stops at the dash and gives "030".
        previous = c;
        if (c == QLatin1Char(' ')) continue;
        if (c == QLatin1Char('+')) {
            if (!collected.isEmpty()) break;
            collected += c;
            continue;
        }
        if (c == QLatin1Char('(')) {
            if (!collected.isEmpty() || sawParenthesis) break;
            sawParenthesis = true;
            continue;
        }
        if (isDigit(c)) {
            collected += c;
            haveDigit = true;
            continue;
        }
        if (c == QLatin1Char('-') || c == QLatin1Char('/') || (c == QLatin1Char(')') && sawParenthesis)) {
            if (!afterDigit) break;
            continue;
        }
        break;
    }
    // A lone "+" is collected but is no number, hence the separate digit flag.
    return haveDigit ? collected : QString();
}
