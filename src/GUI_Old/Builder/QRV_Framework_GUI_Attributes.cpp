/*
 * Turns the keys of a description into fonts, colours, pixmaps, sizes and positions, and applies
 * some of them to widgets. GetAttribute looks in the description first and then through the
 * attribute sets pushed by the enclosing windows and views, so the readers built on it inherit
 * values, whereas GetMyObjectColor, IsSubtype and LocalizedString see the description's own keys
 * alone. The attribute stack and the font settings are statics shared by all builds and have no
 * lock, so each push needs its pop. Image names are looked up among the prefetched images before
 * the resources are searched.
 */
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Prefetch.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Toolkit/QRV_FitsContent.h"
#include "GUI_Old/Toolkit/QRV_Window.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <vector>

namespace {

// The back of the vector is the innermost set. The reference gives the functions below the one
// shared stack, not a copy.
std::vector<QVariantMap>& attributeStack() {
    static std::vector<QVariantMap> stack;
    return stack;
}

// An empty defaultFont stands for the application's own font. Ignored names are compared exactly,
// including case, unlike the search among the installed families in GetFont.
struct FontSettings {
    QString defaultFont;
    QStringList ignored;
};

FontSettings& fontSettings() {
    static FontSettings settings;
    return settings;
}

// What the prefetch hands over is returned as it is, even a null pixmap; the file search runs when
// the prefetch has no entry for the name.
QPixmap loadImage(const QString& name) {
    if (name.isEmpty()) return QPixmap();
    if (std::optional<QPixmap> ahead = QRV_Framework_GUI_Prefetch_TakeImage(name)) return *ahead;
    const QString path = QRV_Framework_GUI_ImageFile(name);
    if (path.isEmpty()) return QPixmap();
    QPixmap image(path);
    // A file being replaced by an update may fail to load once.
    if (image.isNull()) image.load(path);
    return image;
}

} // namespace

QString QRV_Framework_GUI_ImageFile(const QString& name) {
    if (name.isEmpty()) return QString();
    const QString found = QRV_Framework_FilePathString(QStringLiteral("Images/") + name);
    return found.isEmpty() ? QString() : QRV_Framework_ResourceBranchName(found);
}

// Pushes an empty set when there are no attributes, so a creator can pop unconditionally after
// building the contents.
void QRV_Framework_SkinnedGUI_PushAttributes(const QVariantMap& description) {
    const QVariant attributes = QRV_Framework_GUI_objectForKey(description, QStringLiteral("Attributes"));
    attributeStack().push_back(QRV::isDictionary(attributes) ? attributes.toMap() : QVariantMap());
}

QList<QVariantMap> QRV_Framework_SkinnedGUI_AttributeStack() {
    return QList<QVariantMap>(attributeStack().begin(), attributeStack().end());
}

// Drops whatever is on the stack. A caller that needs the present stack again has to copy it with
// QRV_Framework_SkinnedGUI_AttributeStack first.
void QRV_Framework_SkinnedGUI_SetAttributeStack(const QList<QVariantMap>& stack) {
    attributeStack().assign(stack.begin(), stack.end());
}

void QRV_Framework_SkinnedGUI_PopAttributes() {
    // Popping an empty vector is undefined behaviour, so the balance is checked beforehand.
    QRV_Assert(!attributeStack().empty());
    attributeStack().pop_back();
}

int QRV_Framework_SkinnedGUI_AttributeDepth() {
    return int(attributeStack().size());
}

namespace QRV_SkinnedGUI {

// The innermost set that has the key wins and sets without it are passed over. With "Font Size" 11
// in a window's set, nothing in a view's and 9 in the description, the answer is 9; without the 9
// it is 11.
QVariant GetAttribute(const QVariantMap& description, const QString& key, const QVariant& defaultValue) {
    QVariant value = QRV_Framework_GUI_objectForKey(description, key);
    if (value.isValid()) return value;
    const auto& stack = attributeStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        value = QRV_Framework_GUI_objectForKey(*it, key);
        if (value.isValid()) return value;
    }
    return defaultValue;
}

std::optional<QColor> GetAttributeColor(const QVariantMap& description, const QString& key,
                                        const QVariant& defaultValue) {
    // The default takes the same path as a found value, so it is given as colour text. The search
    // ends at the first valid value: text there that does not parse gives no colour, and outer
    // sets are not tried.
    const QVariant text = GetAttribute(description, key, defaultValue);
    if (!text.isValid()) return std::nullopt;
    return QRV_Framework_GetColorFromString(text);
}

bool SetColorAttribute(const QVariantMap& description, const QString& key,
                       const std::function<void(const QColor&)>& setter, const QVariant& defaultValue) {
    if (!setter) return false;
    const auto color = GetAttributeColor(description, key, defaultValue);
    if (!color) return false;
    setter(*color);
    return true;
}

// A name whose image is missing gives the placeholder of QRV_Framework_GetImage, while a missing
// or non-text attribute gives a null pixmap.
QPixmap GetAttributeImage(const QVariantMap& description, const QString& key) {
    const QVariant name = GetAttribute(description, key);
    return QRV::isString(name) ? QRV_Framework_GetImage(name.toString()) : QPixmap();
}

// Not inherited: a "BackgroundColor" set on a container through this reader does not spread to its
// children.
std::optional<QColor> GetMyObjectColor(const QVariantMap& description, const QString& key) {
    const QVariant text = QRV_Framework_GUI_objectForKey(description, key);
    if (!text.isValid()) return std::nullopt;
    return QRV_Framework_GetColorFromString(text);
}

// Name and size are looked up separately, so a description may give its own size and take the name
// from an outer set. A value that is no text counts as no name and leads to the default font.
std::optional<QFont> GetMyObjectFont(const QVariantMap& description, const QString& nameKey,
                                     const QString& sizeKey) {
    const QVariant name = GetAttribute(description, nameKey);
    const int size =
        QRV_Framework_GUI_FontSize(GetAttribute(description, sizeKey), QRV_Framework_GUI_SystemFontSize());
    return GetFont(QRV::isString(name) ? name.toString() : QString(), size);
}

void SetFont(const QVariantMap& description, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return;
    if (const auto font =
            GetMyObjectFont(description, QStringLiteral("Font Name"), QStringLiteral("Font Size")))
        widget->setFont(*font);
}

bool IsSubtype(const QVariantMap& description, const QString& subType) {
    const QVariant value = QRV_Framework_GUI_objectForKey(description, QStringLiteral("SubType"));
    // Null and empty differ here: a null text asks for the absence of the key, an empty one for a
    // "SubType" that is itself an empty text.
    if (subType.isNull()) return !value.isValid();
    return QRV::isString(value) && value.toString() == subType;
}

QString LocalizedString(const QVariantMap& description, const QString& key) {
    const QVariant value = QRV_Framework_GUI_objectForKey(description, key);
    return QRV::isString(value) ? QRV_Framework_LocalizedString(value.toString()) : QString();
}

} // namespace QRV_SkinnedGUI

double QRV_Framework_GUI_SystemFontSize() {
    return 13;
}

void QRV_Framework_GUI_SetDefaultFont(const QString& name) {
    QRV_Log(QRV_Log_Trace, "DefaultFontName: %@", name);
    fontSettings().defaultFont = name;
}

void QRV_Framework_GUI_IgnoreFont(const QString& name) {
    if (!name.isNull()) fontSettings().ignored.append(name);
}

// An ignored name is cleared first and so falls through to the default font; the default itself is
// not checked against the ignored names. Sizes are set in pixels, and a size of 0 or less becomes
// 13.
std::optional<QFont> GetFont(const QString& givenName, int size) {
    QString name = givenName;
    if (fontSettings().ignored.contains(name)) name.clear();
    if (name.isEmpty()) name = fontSettings().defaultFont;
    const int pixels = size > 0 ? size : int(QRV_Framework_GUI_SystemFontSize());
    if (name.isEmpty()) {
        QFont font = QGuiApplication::font();
        font.setPixelSize(pixels);
        return font;
    }
    // Has to come before the family check, which would report this special name as not found.
    if (name == QLatin1String("System:WindowTitle")) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        font.setPixelSize(pixels);
        return font;
    }
    if (!QFontDatabase::families().contains(name, Qt::CaseInsensitive)) {
        QRV_Log(QRV_Log_Trace, "Font \"%@\" not found", name);
        return std::nullopt;
    }
    QFont font(name);
    font.setPixelSize(pixels);
    return font;
}

QPixmap QRV_Framework_GetImage_Internal(const QString& name) {
    return loadImage(name);
}

QPixmap QRV_Framework_GetImage(const QString& name) {
    // An empty name that is not null passes this test, finds no image and ends with the
    // placeholder and the log line.
    if (name.isNull()) return QPixmap();
    QPixmap image = loadImage(name);
    if (!image.isNull()) return image;
    QRV_Log(QRV_Log_Trace, "Unable to load image: %@", name);
    QPixmap placeholder(10, 10);
    placeholder.fill(Qt::transparent);
    return placeholder;
}

QPixmap FillImageBackground(const QPixmap& image, const std::optional<QColor>& color) {
    if (image.isNull() || !color) return image;
    QPixmap filled(image.size());
    // Must be set before painting. A 40 x 40 pixmap of ratio 2 covers 20 x 20 units; on a target
    // left at ratio 1 it would fill just a quarter of the pixels.
    filled.setDevicePixelRatio(image.devicePixelRatio());
    filled.fill(*color);
    QPainter painter(&filled);
    painter.drawPixmap(0, 0, image);
    return filled;
}

void QRV_Framework_SizeToFit(QObject* object) {
    if (auto* fits = dynamic_cast<QRV_FitsContent*>(object)) {
        fits->sizeToFit();
        return;
    }
    auto* view = qobject_cast<QWidget*>(object);
    if (view && view->sizeHint().isValid()) QRV_Geometry::setFrameSize(view, QSizeF(view->sizeHint()));
}

bool QRV_Framework_SizeMyObject(QObject* object, const QVariant& sizeText) {
    auto* view = qobject_cast<QWidget*>(object);
    // A QRV_Window can pass the widget cast, so it is ruled out separately. The answer false
    // therefore covers both this error and a view that was fitted to its content.
    if (!view || qobject_cast<QRV_Window*>(view)) {
        QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Size for an object that is no view"), sizeText);
        return false;
    }
    if (const auto size = QRV_Framework_GetSize(sizeText)) {
        QRV_Geometry::setFrameSize(view, *size);
        return true;
    }
    QRV_Framework_SizeToFit(view);
    return false;
}

void SetObjectLocation(QObject* object, const QVariantMap& description) {
    const QVariant text = QRV_Framework_GUI_objectForKey(description, QStringLiteral("Location"));
    if (!text.isValid()) return;
    auto* view = qobject_cast<QWidget*>(object);
    if (!view || qobject_cast<QRV_Window*>(view)) {
        QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Location for an object that is no view"), text);
        return;
    }
    const auto location = ParseLocation(text);
    if (!location) return;
    // An action label adds the location to its present origin: at (10, 4) with a location of (5,
    // 3) it moves to (15, 7), where another view would go to (5, 3). Applying the description
    // twice would move the label twice.
    if (CheckActionLabel(view))
        QRV_Geometry::setFrameOrigin(view, QRV_Geometry::frame(view).topLeft() + *location);
    else
        QRV_Geometry::setFrameOrigin(view, *location);
}

QRV_TextAlignment QRV_Framework_GetMyObjectAlignment(const QVariant& value,
                                                     QRV_TextAlignment defaultAlignment) {
    if (!value.isValid()) return defaultAlignment;
    QVariant text = value;
    // A dictionary without a usable "Alignment" gives the default silently; a format error is
    // reported for a value that is neither text nor dictionary.
    if (QRV::isDictionary(value)) {
        text = QRV_Framework_GUI_objectForKey(value.toMap(), QStringLiteral("Alignment"));
    } else if (!QRV::isString(value)) {
        QRV_Framework_SkinnedGUI_FormatError(QStringLiteral("Alignment that is neither text nor dictionary"),
                                             value);
        return defaultAlignment;
    }
    if (!QRV::isString(text)) return defaultAlignment;
    return QRV_Framework_GUI_ParseAlignment(text.toString()).value_or(defaultAlignment);
}
