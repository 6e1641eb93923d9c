// Completing URLs that a user typed, and finding web links in text (messages, news).
#pragma once

#include "Widgets/QRV_AttributedString.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>

// The keys of a found-link record: the link as a QUrl, and its place in the text as a list of two
// numbers, start and length (UTF-16 units).
extern const QString QRV_Framework_String_FindLinks_URL;     // "URL"
extern const QString QRV_Framework_String_FindLinks_Range;   // "Range"

// Port arguments of QRV_Framework_URL_Guess besides 1 to 65535.
inline constexpr quint32 QRV_Framework_URL_RemovePort = 0;
inline constexpr quint32 QRV_Framework_URL_KeepPort = 0xFFFFFFFFu;

// The URL the text stands for: as typed when it has a scheme and a host, else with "http://" in front;
// an empty URL when neither works. Port 0 removes any port, 1 to 65535 sets it, 0xFFFFFFFF keeps what
// was typed; any other port is a programming error.
QUrl QRV_Framework_URL_Guess(const QString& text, quint32 port);

// The web links in the text: runs of the characters U+0021 to U+009E at least 10 long that begin with
// "http://", "https://" or "www." (any case), without the punctuation ",.;:?!" at their ends; a "www."
// link gets "http://" in front. Every link found is an http or https URL. An empty list when there is
// none.
QVariantList QRV_Framework_String_FindLinks(const QString& text);

// The text with each found link marked as a link over its range (ranges outside the text are passed
// over).
QRV_AttributedString QRV_Framework_String_AddLinks(const QString& text, const QVariantList& links);
