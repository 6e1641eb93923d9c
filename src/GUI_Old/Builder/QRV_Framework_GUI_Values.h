// The short texts in which GUI plists carry their values: sizes, locations (with per-kind variants),
// colours, font sizes and alignments. Pure functions: no widgets and no state, so each form is tested by
// a table. A text that does not parse answers an absent value; nothing here is fatal, because a
// description's values are read each time they are used.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QColor>

#include <functional>
#include <optional>

// The GUI kind that selects location variants; 0 in this system, and nothing changes it.
extern const int QRV_Framework_GUI_Kind;

// A size text: a real number, then "x" (or, without "x", optionally ","), then a real number; blanks
// around the parts are skipped. Both numbers are required. Anything but a string is no size.
std::optional<QSizeF> QRV_Framework_GetSize(const QVariant& text);

// A plain location text: a real number, optionally ",", a real number.
std::optional<QPointF> QRV_Framework_GUI_ParseLocation(const QString& text);
// A location text with or without variants. A text holding ":" is a variant list: variants separated by
// ";", each "<kind>:<location>"; the first whose kind equals the given one is used (a kind that is no
// number counts as 0, a variant without ":" is passed over, no match is no location).
std::optional<QPointF> ParseLocation(const QVariant& text, int kind = QRV_Framework_GUI_Kind);

// A colour text, the palette lookup supplied by the caller: "RGBA", an optional ":", red, green and blue
// (each optionally followed by ":"), then an optional alpha, all integers from 0 to 255 (a larger value
// counts as 255, a negative one as 0); or "System" and a colour name of letters only. Nothing is logged.
using QRV_SystemColorLookup = std::function<std::optional<QColor>(const QString& name)>;
std::optional<QColor> QRV_Framework_GUI_ParseColor(const QString& text,
                                                   const QRV_SystemColorLookup& systemColor);
// The colours of the system palette by name ("controlColor", "windowBackgroundColor", "textColor", ...,
// and the fixed ones "blackColor" to "clearColor"), from the application's current palette.
std::optional<QColor> QRV_Framework_GUI_SystemColor(const QString& name);
// The builder's colour parser over the system palette; logs "Invalid color spec %@" (Trace) for a text
// that is neither form. A null or non-string value answers no colour without a log line.
std::optional<QColor> QRV_Framework_GetColorFromString(const QVariant& text);

// A font size value: a number gives its integer value; a text that begins (after blanks) with an integer
// gives it, or with "px" after it (blanks allowed) the integer part of systemFontSize / 16 x it.
// Anything else, and an absent value, give 0 (the font's standard size).
int QRV_Framework_GUI_FontSize(const QVariant& value, double systemFontSize);

// The text alignments of the system: left 0, right 1, centre 2.
enum class QRV_TextAlignment { Left = 0, Right = 1, Center = 2 };
// "Left", "Right" or "Center" in any case; anything else is no alignment.
std::optional<QRV_TextAlignment> QRV_Framework_GUI_ParseAlignment(const QString& text);
Qt::Alignment QRV_Framework_GUI_QtAlignment(QRV_TextAlignment alignment);
