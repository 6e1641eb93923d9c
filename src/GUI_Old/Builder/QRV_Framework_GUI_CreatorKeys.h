// How the creators read the keys of a description: with this platform's prefix first (see
// QRV_Framework_GUI_objectForKey). Shared by the creator files only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QVariantMap>

namespace QRV_CreatorKeys {

inline QVariant key(const QVariantMap& description, const char* name) {
    return QRV_Framework_GUI_objectForKey(description, QLatin1String(name));
}

// The key's text, a null string when it holds none.
inline QString text(const QVariantMap& description, const char* name) {
    const QVariant value = key(description, name);
    return QRV::isString(value) ? value.toString() : QString();
}

// The localized text of the key, a null string without one.
inline QString localized(const QVariantMap& description, const char* name) {
    return QRV_SkinnedGUI::LocalizedString(description, QLatin1String(name));
}

} // namespace QRV_CreatorKeys
