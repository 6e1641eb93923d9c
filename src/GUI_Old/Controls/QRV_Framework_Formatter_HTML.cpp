#include "GUI_Old/Controls/QRV_Framework_Formatter_HTML.h"

#include "Core/KelvaroExtensions.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Format.h"

#include <array>
#include <utility>
#include <vector>

namespace QRV_Framework_Formatter_HTML_Detail {

// Link prefixes in the order they are tried; a tie at one position goes to the earlier.
const std::array<QLatin1StringView, 3> WebLinksArray = {
    QLatin1StringView("http://"), QLatin1StringView("https://"), QLatin1StringView("www.")};

const QLatin1StringView AnchorFormat("<a href=\"%1\" target=\"_blank\">%2</a> ");

// Walks the text as the formatter reads it: white space (line ends included) before a piece or a link
// is passed over.
class Scanner {
public:
    explicit Scanner(const QString& text) : m_text(text) {}

    void skipWhiteSpace() {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    bool isAtEnd() {
        skipWhiteSpace();
        return m_pos >= m_text.size();
    }
    // The link prefix at the position (as written), consumed; nothing when none stands there.
    std::optional<QString> scanPrefix() {
        skipWhiteSpace();
        for (QLatin1StringView prefix : WebLinksArray) {
            if (QStringView(m_text).mid(m_pos).startsWith(prefix, Qt::CaseInsensitive)) {
                const QString found = m_text.mid(m_pos, prefix.size());
                m_pos += prefix.size();
                return found;
            }
        }
        return std::nullopt;
    }
    // The characters up to the next white space or tag (possibly none), consumed; no white space is
    // skipped first. In HTML a "<" is never part of an address: an address set in bold ends at its "</b>".
    QString scanToWhiteSpace() {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && !m_text[m_pos].isSpace() && m_text[m_pos] != u'<')
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }
    // The text up to the nearest link prefix (or the end), consumed.
    QString scanToNearestLink() {
        skipWhiteSpace();
        qsizetype nearest = m_text.size();
        for (QLatin1StringView prefix : WebLinksArray) {
            const qsizetype at = m_text.indexOf(prefix, m_pos, Qt::CaseInsensitive);
            if (at >= 0 && at < nearest) nearest = at;
        }
        const QString piece = m_text.mid(m_pos, nearest - m_pos);
        m_pos = nearest;
        return piece;
    }
    // The character at the position, or none at the end.
    QChar current() const { return m_pos < m_text.size() ? m_text[m_pos] : QChar(); }

private:
    const QString& m_text;
    qsizetype m_pos = 0;
};

QString CheckFormat(const QString& link) {
    return link.startsWith(QLatin1String("www.")) ? QStringLiteral("http://") + link : link;
}

bool IsWebAddress(const QString& address) {
    return address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The characters an address written in HTML stands for: the entities of escaped text and numeric
// character references decoded, anything else as it is.
QString decodeHTMLText(const QString& html) {
    static const std::array<std::pair<QLatin1StringView, QChar>, 5> named = {{
        {QLatin1StringView("&amp;"), u'&'},
        {QLatin1StringView("&lt;"), u'<'},
        {QLatin1StringView("&gt;"), u'>'},
        {QLatin1StringView("&quot;"), u'"'},
        {QLatin1StringView("&apos;"), u'\''},
    }};
    QString out;
    out.reserve(html.size());
    for (qsizetype i = 0; i < html.size();) {
        if (html[i] != u'&') {
            out += html[i++];
            continue;
        }
        bool decoded = false;
        for (const auto& [entity, character] : named) {
            if (QStringView(html).mid(i).startsWith(entity, Qt::CaseInsensitive)) {
                out += character;
                i += entity.size();
                decoded = true;
                break;
            }
        }
        if (!decoded && QStringView(html).mid(i).startsWith(u"&#")) {
            const qsizetype end = html.indexOf(u';', i);
            const bool hex = i + 2 < html.size() && (html[i + 2] == u'x' || html[i + 2] == u'X');
            bool ok = false;
            const uint code =
                end > i ? html.mid(i + (hex ? 3 : 2), end - i - (hex ? 3 : 2)).toUInt(&ok, hex ? 16 : 10) : 0;
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t character = code;
                out += QString::fromUcs4(&character, 1);
                i = end + 1;
                decoded = true;
            }
        }
        if (!decoded) out += html[i++];
    }
    return out;
}

void SplitInHTMLLines(QString& html, const QString& piece) {
    const QStringList lines = piece.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        QRV_Log(QRV_Log_Trace, "%@", lines[i]);
        html += i + 1 < lines.size() ? QStringLiteral("<div>%1</div>").arg(line) : line;
        QRV_Log(QRV_Log_Trace, "%@", html);
    }
}

void AppendAnchor(QString& html, const QString& link, QChar following) {
    // The link is a piece of the HTML text: it is its own label, and its address is what it stands for.
    QString label = link;
    // Without the block a line feed right after a link would not show.
    if (following == u'\n') label = QStringLiteral("<div>%1</div>").arg(label);
    const QString address = CheckFormat(decodeHTMLText(link));
    if (IsWebAddress(address))
        html += QString(AnchorFormat).arg(address.toHtmlEscaped(), label);
    else
        html += label + u' ';
}

} // namespace QRV_Framework_Formatter_HTML_Detail

QString formatHTML_Links(const QString& text, const QFont& font) {
    using namespace QRV_Framework_Formatter_HTML_Detail;
    QRV_Log(QRV_Log_Trace, "   <<<<<   %@   <<<<<", text);
    if (text.trimmed().isEmpty()) return QString();

    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><font face=\"%1\"><div>")
                             .arg(font.family().toHtmlEscaped());
    QString html = head;
    Scanner scanner(text);
    auto appendLink = [&](const QString& prefix) {
        const QString link = prefix + scanner.scanToWhiteSpace();
        AppendAnchor(html, link, scanner.current());
    };
    if (const auto prefix = scanner.scanPrefix()) appendLink(*prefix);
    while (!scanner.isAtEnd()) {
        SplitInHTMLLines(html, scanner.scanToNearestLink());
        if (const auto prefix = scanner.scanPrefix()) appendLink(*prefix);
    }
    html += QStringLiteral("</div></font>");
    QRV_Log(QRV_Log_Trace, "   >>>>>   %@   >>>>>", html);
    return html;
}

std::optional<QTextDocumentFragment> QRV_Framework_FormatHTMLString(const QString& text, const QFont& font) {
    const QString html = formatHTML_Links(text, font);
    if (html.isNull()) return std::nullopt;
    QRV_Log(QRV_Log_Trace, "%@", html);
    // Qt's reader runs text that follows a block inside a block into that block's line; the blocks inside
    // become line breaks, so that each line shows on a line of its own (a "<div>" of the application's
    // own text as well).
    const qsizetype bodyStart = html.indexOf(QLatin1String("<div>")) + 5;
    const qsizetype bodyEnd = html.lastIndexOf(QLatin1String("</div>"));
    QString body = html.mid(bodyStart, bodyEnd - bodyStart);
    body.replace(QLatin1String("<div>"), QLatin1String(""))
        .replace(QLatin1String("</div>"), QLatin1String("<br/>"));
    return QTextDocumentFragment::fromHtml(html.left(bodyStart) + body + html.mid(bodyEnd));
}

QString QRV_Framework_FormatHTML(const QString& format, const QStringList& arguments) {
    std::vector<QRV_FormatArg> escaped;
    escaped.reserve(std::size_t(arguments.size()));
    for (const QString& argument : arguments)
        escaped.emplace_back(QRV_Framework_EscapeHTML(argument));
    const QByteArray utf8 = format.toUtf8();
    return QRV_FormatV(utf8.constData(), escaped.data(), escaped.size());
}
