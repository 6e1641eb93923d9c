/*
 * Reduces a page in one pass from left to right: bounded() copies what it keeps into a new string
 * and counts text, tags, table depth and covered cells on the way. At each position it takes a
 * comment, a character or entity of text, or a whole tag, and moves the index past it. Text, and
 * the space that stands for a dropped table tag, goes through addText, which holds the text limit
 * and breaks long runs. The first limit exceeded ends the pass with nullopt, without a partial
 * page.
 */
#include "Platform/UI/QRV_HTMLPageBounds.h"

namespace QRV_HTMLPageBounds {

namespace {

bool isTableTag(const QString& name) {
    static const char* const names[] = {"table", "tr",    "td",      "th",  "tbody",
                                        "thead", "tfoot", "caption", "col", "colgroup"};
    for (const char* n : names)
        if (name == QLatin1String(n)) return true;
    return false;
}

// The value of a span attribute of a lower-cased tag, at least 1. Only its digits count, as the rich text
// reads them; a value past the cells' bound is read no further.
qint64 spanOf(const QString& tag, QLatin1String attribute) {
    qint64 largest = 1;
    // Each occurrence is tried and the largest number wins, so a repeat of the name elsewhere in
    // the tag can raise the count but not lower it.
    for (qsizetype at = tag.indexOf(attribute); at >= 0; at = tag.indexOf(attribute, at + 1)) {
        qsizetype i = at + attribute.size();
        while (i < tag.size() && tag[i].isSpace())
            ++i;
        if (i >= tag.size() || tag[i] != u'=') continue;
        ++i;
        while (i < tag.size() && (tag[i].isSpace() || tag[i] == u'"' || tag[i] == u'\''))
            ++i;
        qint64 value = 0;
        // The bound is tested before each digit, so "99999" stops at 999 and no value passes 2009;
        // the product of two spans cannot overflow.
        while (i < tag.size() && tag[i].isDigit() && value <= MaximumCells)
            value = value * 10 + tag[i++].digitValue();
        largest = std::max(largest, value);
    }
    return largest;
}

} // namespace

std::optional<QString> bounded(const QString& html, const std::atomic<bool>* cancel) {
    QString out;
    out.reserve(std::min<qsizetype>(html.size(), MaximumText * 2));
    const qsizetype n = html.size();
    qsizetype text = 0;
    int tags = 0;
    int tableDepth = 0;
    qint64 cells = 0;
    int run = 0;
    qsizetype i = 0;
    // Counts a piece as one character, whatever its length. The 65th piece in a row without a
    // break gets the zero-width space in front and starts a new run at 1. Tags leave the run
    // alone, so a long word split by inline tags is still broken.
    const auto addText = [&](QStringView piece, bool breaks) -> bool {
        if (breaks) {
            run = 0;
        } else if (++run > MaximumRun) {
            out += QChar(0x200B);
            run = 1;
        }
        out += piece;
        return ++text <= MaximumText;
    };
    while (i < n) {
        if ((i & 0xfff) == 0 && cancel && cancel->load()) return std::nullopt;
        const QChar c = html[i];
        // Must come before the tag test, which also accepts "<!" and would end the comment at its
        // first '>'. An unclosed comment drops the rest of the page.
        if (c == u'<' && html.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        const bool startsTag =
            c == u'<' && i + 1 < n &&
            (html[i + 1].isLetter() || html[i + 1] == u'/' || html[i + 1] == u'!' || html[i + 1] == u'?');
        if (!startsTag) {
            if (c == u'&') {
                // An entity is one character of the text.
                qsizetype end = i + 1;
                while (end < n && end - i <= 32 && (html[end].isLetterOrNumber() || html[end] == u'#'))
                    ++end;
                // Copied whole, so no zero-width space can fall inside it. Without the ';' the '&'
                // counts as a plain character.
                if (end < n && html[end] == u';' && end > i + 1) {
                    if (!addText(QStringView(html).mid(i, end - i + 1), false)) return std::nullopt;
                    i = end + 1;
                    continue;
                }
            }
            if (!addText(QStringView(html).mid(i, 1), c.isSpace())) return std::nullopt;
            ++i;
            continue;
        }
        // A tag, to its '>' outside quotes; an unfinished one ends the page.
        qsizetype end = i + 1;
        QChar quote;
        for (; end < n; ++end) {
            const QChar ch = html[end];
            if (!quote.isNull()) {
                if (ch == quote) quote = QChar();
            } else if (ch == u'"' || ch == u'\'') {
                quote = ch;
            } else if (ch == u'>') {
                break;
            }
        }
        if (end >= n) break;
        if (++tags > MaximumTags) return std::nullopt;
        const QString tag = html.mid(i, end - i + 1).toLower();
        const bool closing = tag.size() > 1 && tag[1] == u'/';
        qsizetype nameEnd = closing ? 2 : 1;
        while (nameEnd < tag.size() && tag[nameEnd].isLetterOrNumber())
            ++nameEnd;
        const QString name = tag.mid(closing ? 2 : 1, nameEnd - (closing ? 2 : 1));
        i = end + 1;
        if (!closing && (name == QLatin1String("script") || name == QLatin1String("style"))) {
            // Their content is no text of the page: it passes up to its end tag.
            const qsizetype close = html.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
            const qsizetype closeEnd = close < 0 ? -1 : html.indexOf(u'>', close);
            out += QStringView(html).mid(i - tag.size(), tag.size());
            if (closeEnd < 0) break;
            // The content bypasses addText, so its length is held to the limit here, for each
            // element by itself.
            if (closeEnd - i > MaximumText) return std::nullopt;
            out += QStringView(html).mid(i, closeEnd + 1 - i);
            i = closeEnd + 1;
            continue;
        }
        if (name == QLatin1String("img")) continue;
        if (isTableTag(name)) {
            bool flattened;
            // An opening tag is counted before the test and a closing one after it, so both ends
            // of a table get the same answer: the fourth level opens and closes at depth 4 and
            // loses both tags. The floor of 0 keeps stray end tags from allowing deeper nesting
            // later.
            if (name == QLatin1String("table")) {
                if (!closing) ++tableDepth;
                flattened = tableDepth > MaximumTableDepth;
                if (closing) tableDepth = std::max(0, tableDepth - 1);
            } else {
                flattened = tableDepth > MaximumTableDepth;
            }
            if (flattened) {
                // The space keeps the texts of neighbouring cells apart.
                if (!addText(u" ", true)) return std::nullopt;
                continue;
            }
            if (!closing && (name == QLatin1String("td") || name == QLatin1String("th"))) {
                // A cell of 30 columns by 5 rows adds 150; a second one makes 300 and the page is
                // refused.
                cells += spanOf(tag, QLatin1String("colspan")) * spanOf(tag, QLatin1String("rowspan"));
                if (cells > MaximumCells) return std::nullopt;
            }
        }
        out += QStringView(html).mid(i - tag.size(), tag.size());
    }
    return out;
}

} // namespace QRV_HTMLPageBounds
