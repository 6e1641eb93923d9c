/*
 * Keeps a text beside a list of runs whose lengths add up to the text's length. Edits cut the runs
 * at both ends of a range, so that they then change or remove whole runs. Readers that need
 * positions go through runs(), which works out the starts and joins equal neighbours; HTML and
 * cursor output are both built from it. The bracket helpers at the end use the public edits alone.
 */
#include "Widgets/QRV_AttributedString.h"

#include "Core/KelvaroExtensions.h"

#include <QtGui/QTextCursor>

#include <algorithm>

QRV_AttributedString::QRV_AttributedString(const QString& text) : m_text(text) {
    if (!m_text.isEmpty()) m_runs.append(Run{0, m_text.size(), QTextCharFormat()});
}

// Walks the runs adding up lengths, since their stored starts are not kept current. With one run
// of 10, pos 4 leaves lengths 4 and 6 and returns 1. A pos on a boundary splits nothing, and the
// end of the text gives the run count.
qsizetype QRV_AttributedString::splitAt(qsizetype pos) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        Run& run = m_runs[i];
        if (start == pos) return i;
        if (pos < start + run.length) {
            Run tail{0, start + run.length - pos, run.format};
            // Shortened before the insertion, which may move the list's storage and invalidate the
            // reference.
            run.length = pos - start;
            m_runs.insert(i + 1, tail);
            return i + 1;
        }
        start += run.length;
    }
    return m_runs.size();
}

void QRV_AttributedString::addAttributes(const QTextCharFormat& attributes, qsizetype start, qsizetype length) {
    start = std::clamp<qsizetype>(start, 0, m_text.size());
    // The length counts from the clipped start: in a text of 5, start 2 with length 100 ends at 5.
    // A negative length gives an empty range.
    const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), start, m_text.size());
    if (start == end) return;
    // The start is split first: a later split at the end inserts behind it and leaves first valid.
    // For range 2 to 4 of a single run of 6, the runs become 2, 2, 2 with first 1 and last 2.
    const qsizetype first = splitAt(start);
    const qsizetype last = splitAt(end);
    // Merging overwrites just the properties that are set in attributes; the run's others stay.
    for (qsizetype i = first; i < last; ++i) m_runs[i].format.merge(attributes);
}

void QRV_AttributedString::addAttribute(int property, const QVariant& value, qsizetype start, qsizetype length) {
    QTextCharFormat format;
    format.setProperty(property, value);
    addAttributes(format, start, length);
}

void QRV_AttributedString::addLink(const QUrl& url, qsizetype start, qsizetype length) {
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(url.toString(QUrl::FullyEncoded));
    addAttributes(format, start, length);
}

void QRV_AttributedString::deleteCharacters(qsizetype start, qsizetype length) {
    start = std::clamp<qsizetype>(start, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), start, m_text.size());
    if (start == end) return;
    const qsizetype first = splitAt(start);
    const qsizetype last = splitAt(end);
    // Runs and text lose the same characters, which keeps the lengths in step with the text.
    m_runs.remove(first, last - first);
    m_text.remove(start, end - start);
}

QTextCharFormat QRV_AttributedString::attributesAt(qsizetype index) const {
    qsizetype start = 0;
    for (const Run& run : m_runs) {
        if (index >= start && index < start + run.length) return run.format;
        start += run.length;
    }
    return QTextCharFormat();
}

QUrl QRV_AttributedString::linkAt(qsizetype index) const {
    const QTextCharFormat format = attributesAt(index);
    if (!format.isAnchor() || format.anchorHref().isEmpty()) return QUrl();
    // Strict parsing gives an invalid URL for a malformed reference instead of repairing it.
    return QUrl(format.anchorHref(), QUrl::StrictMode);
}

QList<QRV_AttributedString::Run> QRV_AttributedString::runs() const {
    QList<Run> out;
    qsizetype start = 0;
    for (const Run& run : m_runs) {
        if (run.length == 0) continue;
        // Splits can leave neighbours with equal formats; they are joined here in the copy, while
        // the stored runs stay split.
        if (!out.isEmpty() && out.last().format == run.format) {
            out.last().length += run.length;
        } else {
            out.append(Run{start, run.length, run.format});
        }
        start += run.length;
    }
    return out;
}

namespace {

bool isWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

QString QRV_AttributedString::toHtml() const {
    QString html;
    html.reserve(m_text.size() + m_text.size() / 4);
    for (const Run& run : runs()) {
        const QTextCharFormat& format = run.format;
        QString open;
        // Opening tags are appended and closing tags prepended, so they nest: a bold link gives a,
        // b, text, then the ends of b and a.
        QString close;
        if (format.isAnchor()) {
            const QUrl url(format.anchorHref(), QUrl::StrictMode);
            if (isWebLink(url)) {
                open += QStringLiteral("<a href=\"") + QRV_Framework_EscapeHTML(url.toString(QUrl::FullyEncoded)) +
                        QStringLiteral("\">");
                close.prepend(QStringLiteral("</a>"));
            }
        }
        if (format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() >= QFont::DemiBold) {
            open += QStringLiteral("<b>");
            close.prepend(QStringLiteral("</b>"));
        }
        if (format.hasProperty(QTextFormat::FontItalic) && format.fontItalic()) {
            open += QStringLiteral("<i>");
            close.prepend(QStringLiteral("</i>"));
        }
        if (format.hasProperty(QTextFormat::TextUnderlineStyle) && format.fontUnderline()) {
            open += QStringLiteral("<u>");
            close.prepend(QStringLiteral("</u>"));
        }
        if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().color().isValid()) {
            // A colour name is made by Qt ("#rrggbb"), never taken from the text.
            open += QStringLiteral("<span style=\"color:") + format.foreground().color().name() + QStringLiteral("\">");
            close.prepend(QStringLiteral("</span>"));
        }
        QString text = QRV_Framework_EscapeHTML(m_text.mid(run.start, run.length));
        // Replaced after the escaping, which would otherwise turn the line break tag into visible
        // text.
        text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        html += open + text + close;
    }
    return html;
}

void QRV_AttributedString::insertInto(QTextCursor& cursor) const {
    // Each insertion moves the cursor behind the new text, so the runs follow one another.
    for (const Run& run : runs()) cursor.insertText(m_text.mid(run.start, run.length), run.format);
}

void QRV_Framework_AddSubstringAttributes(QRV_AttributedString& text, const QTextCharFormat& attributes) {
    const qsizetype open = text.string().indexOf(QLatin1Char('['));
    const qsizetype close = text.string().indexOf(QLatin1Char(']'));
    if (open < 0 || close < 0 || close < open) return;
    // The later bracket goes first, so that open still points at its own. "a[bc]d" has them at 1
    // and 4, becomes "abcd", and the attributes cover 2 characters from 1. An empty pair is
    // removed without adding attributes.
    text.deleteCharacters(close, 1);
    text.deleteCharacters(open, 1);
    text.addAttributes(attributes, open, close - open - 1);
}

void QRV_Framework_AddSubstringAttribute(QRV_AttributedString& text, int property, const QVariant& value) {
    QTextCharFormat format;
    format.setProperty(property, value);
    QRV_Framework_AddSubstringAttributes(text, format);
}
