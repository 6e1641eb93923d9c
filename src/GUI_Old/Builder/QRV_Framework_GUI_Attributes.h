// What a GUI build reads from descriptions beyond their own keys: the attribute stack through which
// windows, views and popups hand fonts, colours and images down to their children, the image lookup
// with its placeholder, fonts with the application's default, sizes and locations applied to views.
// Main thread only; the stack and the font settings belong to the builder.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUI_Values.h"

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPixmap>

#include <functional>
#include <optional>

class QObject;

// --- The attribute stack ------------------------------------------------------------------------------
// Pushes the description's "Attributes" (platform-prefixed lookup), or an empty set when it has none.
void QRV_Framework_SkinnedGUI_PushAttributes(const QVariantMap& description);
// Removes the top entry; popping an empty stack is a fatal internal error.
void QRV_Framework_SkinnedGUI_PopAttributes();
int QRV_Framework_SkinnedGUI_AttributeDepth();
// The whole stack, bottom first, and its replacement (a part built later sees the stack it was left with).
QList<QVariantMap> QRV_Framework_SkinnedGUI_AttributeStack();
void QRV_Framework_SkinnedGUI_SetAttributeStack(const QList<QVariantMap>& stack);

// The builder's readers of descriptions, by the system's names.
namespace QRV_SkinnedGUI {
// The key of the description itself, else of the attribute sets from the top of the stack down, else
// the default.
QVariant GetAttribute(const QVariantMap& description, const QString& key,
                      const QVariant& defaultValue = QVariant());
// The attribute (or the default text) as a colour, when it parses.
std::optional<QColor> GetAttributeColor(const QVariantMap& description, const QString& key,
                                        const QVariant& defaultValue = QVariant());
// Hands the colour of the attribute to the setter when one results; answers whether it did.
bool SetColorAttribute(const QVariantMap& description, const QString& key,
                       const std::function<void(const QColor&)>& setter,
                       const QVariant& defaultValue = QVariant());
// The image named by the attribute, or a null pixmap without one.
QPixmap GetAttributeImage(const QVariantMap& description, const QString& key);
// The colour of the description's own key.
std::optional<QColor> GetMyObjectColor(const QVariantMap& description, const QString& key);
// The font of the attributes under the name and size keys (see GetFont).
std::optional<QFont> GetMyObjectFont(const QVariantMap& description, const QString& nameKey,
                                     const QString& sizeKey);
// Sets the font of the attributes "Font Name" and "Font Size" on a widget, when one results.
void SetFont(const QVariantMap& description, QObject* object);
// YES when the description's "SubType" is the text; with a null text, YES when it has none.
bool IsSubtype(const QVariantMap& description, const QString& subType = QString());
// A localized text of the description (null when absent or not a text).
QString LocalizedString(const QVariantMap& description, const QString& key);
} // namespace QRV_SkinnedGUI

// --- Fonts -------------------------------------------------------------------------------------------
// The system font's standard size, in points (one point is one device-independent pixel here).
double QRV_Framework_GUI_SystemFontSize();
// The font used when a description names none (logs "DefaultFontName: %@"); initially the system font.
void QRV_Framework_GUI_SetDefaultFont(const QString& name);
// Font names that count as not given.
void QRV_Framework_GUI_IgnoreFont(const QString& name);
// A font of the name (an ignored or absent name: the default font, else the system font;
// "System:WindowTitle": the title-bar font) and size (0: the standard size). A name no installed font
// has gives no font and logs "Font \"%@\" not found" (Trace).
std::optional<QFont> GetFont(const QString& name, int size);

// --- Images ------------------------------------------------------------------------------------------
// The file of the image "Images/<name>" among the bundle's resources (by the language order, then
// unlocalized, the resource branch's copy first), or an empty string. Any thread once the framework is set
// up.
QString QRV_Framework_GUI_ImageFile(const QString& name);
// The image "Images/<name>" among the bundle's resources (by the language order, then unlocalized, one
// retry), or a null pixmap; nothing is logged.
QPixmap QRV_Framework_GetImage_Internal(const QString& name);
// As above, but a missing image logs "Unable to load image: %@" (Trace) and answers a transparent
// placeholder of 10 x 10. A null name answers a null pixmap.
QPixmap QRV_Framework_GetImage(const QString& name);
// The image drawn over the colour, filling its whole size; the image itself without a colour.
QPixmap FillImageBackground(const QPixmap& image, const std::optional<QColor>& color);

// --- Sizes, locations, alignment ---------------------------------------------------------------------
// Sizes a view: with a valid size text the frame takes it (its origin stays), otherwise the view fits
// its content where it can. Answers whether a size was set. A non-view is a format error of the build.
bool QRV_Framework_SizeMyObject(QObject* object, const QVariant& sizeText);
// Sizes a view to fit its content (the views of the toolkit that can, by their sizeHint otherwise).
void QRV_Framework_SizeToFit(QObject* object);
// Places a view by the description's "Location" (variants allowed); an action label is moved by it
// from where its creator put it. Without a valid "Location" nothing changes. A "Location" on a non-view
// is a format error of the build.
void SetObjectLocation(QObject* object, const QVariantMap& description);

// The value is an alignment text or a dictionary whose "Alignment" is one (any other kind of value is a
// format error of the build). The default when it is missing or not one of the three words.
QRV_TextAlignment QRV_Framework_GetMyObjectAlignment(const QVariant& value,
                                                     QRV_TextAlignment defaultAlignment);
