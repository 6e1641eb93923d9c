/*
 * Turns loosely typed text into a URL, finds web links in running text and marks them in an
 * attributed string. QRV_Framework_String_FindLinks() returns maps holding a URL and a range of
 * start and length, and QRV_Framework_String_AddLinks() reads the same two keys. The ranges count
 * positions in the text that was searched, so both calls need the same text.
 */
#include "Widgets/QRV_Framework_URLGuessing.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Format.h"

const QString QRV_Framework_String_FindLinks_URL = QStringLiteral("URL");
const QString QRV_Framework_String_FindLinks_Range = QStringLiteral("Range");

namespace {

bool hasSchemeAndHost(const QUrl& url) {
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

} // namespace

QUrl QRV_Framework_URL_Guess(const QString& text, quint32 port) {
    QRV_AssertObject(port == QRV_Framework_URL_KeepPort || port <= 65535, QRV::number(quint64(port)));
    QUrl url(text, QUrl::StrictMode);
    // "example.com:8080" needs this second try as well: its first parse takes "example.com" for
    // the scheme and finds no host.
    if (!hasSchemeAndHost(url)) url = QUrl(QStringLiteral("http://") + text, QUrl::StrictMode);
    if (!hasSchemeAndHost(url)) {
        QRV_Log(QRV_Log_Calls, "%@ -> %@", text, QString());
        return QUrl();
    }

    if (port != QRV_Framework_URL_KeepPort) {
        const QString full = url.toString(QUrl::FullyEncoded);
        const QString scheme = url.scheme();
        const QString afterScheme = full.mid(scheme.size() + 1);
        // An IPv6 address stands in brackets in the text but not in host().
        QString host = url.host(QUrl::FullyEncoded);
        if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
        const QString prefix = QStringLiteral("//") + host;
        if (afterScheme.startsWith(prefix)) {
            QString rest = afterScheme.mid(prefix.size());
            bool rebuild = true;
            if (rest.startsWith(QLatin1Char(':'))) {
                qsizetype digits = 1;
                // isDigit() also accepts digits of other scripts, hence the additional ASCII
                // bound.
                while (digits < rest.size() && rest.at(digits).isDigit() && rest.at(digits).unicode() < 128)
                    ++digits;
                if (digits == 1) {
                    rebuild = false; // ":" without a number: leave the URL as it is
                } else {
                    rest = rest.mid(digits);
                }
            }
            if (rebuild) {
                const QString rebuilt = port == 0 ? QRV_Format("%@://%@%@", scheme, host, rest)
                                                  : QRV_Format("%@://%@:%u%@", scheme, host, port, rest);
                const QUrl candidate(rebuilt, QUrl::StrictMode);
                // If the rebuilt text does not parse, the URL keeps the port it had.
                if (hasSchemeAndHost(candidate)) url = candidate;
            }
        }
    }
    // Links come from messages too: only at the debug level.
    QRV_Log(QRV_Log_Calls, "%@ -> %@", text, url.toString(QUrl::FullyEncoded));
    return url;
}

namespace {

bool isLinkCharacter(QChar c) {
    // Spaces and line breaks end a run, and so does everything above 0x9E, such as a no-break
    // space or "é".
    return c.unicode() >= 0x21 && c.unicode() <= 0x9E;
}

bool isTrimmedPunctuation(QChar c) {
    switch (c.unicode()) {
    case ',':
    case '.':
    case ';':
    case ':':
    case '?':
    case '!':
        return true;
    default:
        return false;
    }
}

} // namespace

QVariantList QRV_Framework_String_FindLinks(const QString& text) {
    QVariantList links;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        while (i < size && !isLinkCharacter(text.at(i)))
            ++i;
        const qsizetype start = i;
        while (i < size && isLinkCharacter(text.at(i)))
            ++i;
        const qsizetype runLength = i - start;
        if (runLength < 10) continue;
        const QStringView run = QStringView(text).mid(start, runLength);
        const bool www = run.startsWith(u"www.", Qt::CaseInsensitive);
        if (!www && !run.startsWith(u"http://", Qt::CaseInsensitive) &&
            !run.startsWith(u"https://", Qt::CaseInsensitive))
            continue;
        qsizetype first = 0;
        qsizetype last = runLength;
        while (first < last && isTrimmedPunctuation(run.at(first)))
            ++first;
        while (last > first && isTrimmedPunctuation(run.at(last - 1)))
            --last;
        const QString linkText = run.mid(first, last - first).toString();
        const QUrl url(www ? QStringLiteral("http://") + linkText : linkText, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            continue;
        links.append(QVariantMap{{QRV_Framework_String_FindLinks_URL, url},
                                 {QRV_Framework_String_FindLinks_Range,
                                  QVariantList{quint64(start + first), quint64(last - first)}}});
    }
    return links;
}

QRV_AttributedString QRV_Framework_String_AddLinks(const QString& text, const QVariantList& links) {
    QRV_AttributedString attributed(text);
    for (const QVariant& item : links) {
        const QVariantMap link = item.toMap();
        const QUrl url = link.value(QRV_Framework_String_FindLinks_URL).toUrl();
        const QVariantList range = link.value(QRV_Framework_String_FindLinks_Range).toList();
        if (!url.isValid() || range.size() != 2) continue;
        const qint64 start = QRV::toInt64(range.at(0), -1);
        const qint64 length = QRV::toInt64(range.at(1), -1);
        // Subtracting instead of adding start and length avoids overflow with huge values. In a
        // text of 3 characters, start 2 with length 2 is skipped because only 1 remains.
        if (start < 0 || length <= 0 || start > text.size() || length > text.size() - start) continue;
        attributed.addLink(url, start, length);
    }
    return attributed;
}
