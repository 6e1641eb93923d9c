// Plain text turned into HTML in which web addresses become links, for the popup windows' "HTML:" texts.
//
// The texts formatted here come from outside (received messages, server messages): every character of
// them is escaped, so markup in a text shows as text; only the anchors made for its web addresses are
// markup. An anchor is written only for an address that is http or https ("www." gets "http://" in
// front); any other address stays text. The font name is quoted, since it may hold blanks.
#pragma once

#include <QtGui/QFont>
#include <QtGui/QTextDocumentFragment>

#include <optional>

// The HTML for the text in the font: the head with the font, the text's pieces (a piece's lines but the
// last each in a "<div>"), an anchor for each web address, the tail. A null string when the text is empty
// or holds only white space.
QString formatHTML_Links(const QString& text, const QFont& font);

// The formatted text of formatHTML_Links, ready for a text view; nothing when the text gives no HTML.
std::optional<QTextDocumentFragment> QRV_Framework_FormatHTMLString(const QString& text, const QFont& font);
