// HTML in which web addresses become links, for the popup windows' "HTML:" texts.
//
// The text formatted here is the application's own (a text of its tables, used as a format): its markup
// takes effect. What comes from outside (a phone number, a date, a message) enters it only as an
// argument of QRV_Framework_FormatHTML, which escapes every character of the argument, so markup in it
// shows as text. An anchor is written only for an address that is http or https ("www." gets "http://"
// in front); any other address stays text. Addresses are read as HTML (an argument's "&amp;" is the "&"
// of the address) and written into the anchor escaped, so none can leave its attribute. The font name
// is quoted, since it may hold blanks.
#pragma once

#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtGui/QTextDocumentFragment>

#include <optional>

// The HTML for the text in the font: the head with the font, the text's pieces (a piece's lines but the
// last each in a "<div>"), an anchor for each web address, the tail. A null string when the text is empty
// or holds only white space.
QString formatHTML_Links(const QString& text, const QFont& font);

// The formatted text of formatHTML_Links, ready for a text view; nothing when the text gives no HTML.
// (The text is HTML; see QRV_Framework_FormatHTML for putting outside text into it.)
std::optional<QTextDocumentFragment> QRV_Framework_FormatHTMLString(const QString& text, const QFont& font);

// The application's own format (printf rules plus "%@", as QRV_Format) with each argument's text HTML-
// escaped: an "HTML:" text for a popup in which the arguments, which come from outside, show exactly as
// they are. The format's own markup is kept.
QString QRV_Framework_FormatHTML(const QString& format, const QStringList& arguments);
