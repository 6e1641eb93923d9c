// What of a web page the HTML view hands to Qt's rich text. The rich text lays a document out on the GUI
// thread, and some shapes cost it far more than their size: tables nested in tables (each level doubles
// the work), long words (a line is broken within them by trying ever shorter pieces), pictures and line
// breaks by the thousand in one paragraph, cells that span many columns and rows. A page is therefore
// reduced to a form whose layout takes a bounded time before it reaches the document, or refused when it
// cannot be.
//
// Reduced: tables nested deeper than MaximumTableDepth lose their table markup (their text stays), a run
// of text without a break opportunity gets a zero-width space every MaximumRun characters, comments and
// pictures go (a web page gets no pictures in this view anyway). Refused: more than MaximumText
// characters of text, MaximumTags tags, or table cells that cover more than MaximumCells places (a cell
// covers its column span times its row span). Scripts and style sheets pass as they are (the rich text
// runs no scripts).
#pragma once

#include <QtCore/QString>

#include <atomic>
#include <optional>

namespace QRV_HTMLPageBounds {

constexpr int MaximumTableDepth = 3;
constexpr int MaximumRun = 64;
constexpr qsizetype MaximumText = 32 * 1024;
constexpr int MaximumTags = 3000;
constexpr int MaximumCells = 200;

// The page as the document may take it, or nullopt when it is refused or the flag was raised (checked
// as the page is read, so that a caller on another thread can stop at once).
std::optional<QString> bounded(const QString& html, const std::atomic<bool>* cancel = nullptr);

} // namespace QRV_HTMLPageBounds
