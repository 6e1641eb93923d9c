// The value at a "/"-separated path of nested dictionaries ("/Sets/0/Network"), absent where the path
// leads nowhere; for tests that read configuration stores.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

inline QVariant valueAt(const QVariant& root, const QString& path) {
    QVariant v = root;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        v = v.toMap().value(part);
    return v;
}
