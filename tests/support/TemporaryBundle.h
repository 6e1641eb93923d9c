// A throw-away application bundle for tests: "<TMPDIR>/…/Test.app/Contents/Info.plist" with the keys a
// test needs, made the main bundle. Also writes the user defaults file of that bundle
// ("$XDG_CONFIG_HOME/<identifier>.plist") directly, as a user editing it would.
#pragma once

#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantMap>

class TemporaryBundle {
public:
    // info: Info.plist keys (strings and integers); "CFBundleIdentifier" defaults to a unique one.
    explicit TemporaryBundle(QVariantMap info = {});

    QString path() const;        // <...>/Test.app
    QString identifier() const;
    // The user defaults file of this bundle.
    QString userDefaultsPath() const;
    // Replaces the user defaults file by these values (strings, integers, booleans, reals).
    void writeUserDefaults(const QVariantMap& values) const;
    void removeUserDefaults() const;

    // An XML property list of a flat dictionary (strings, integers, booleans, reals).
    static QByteArray plist(const QVariantMap& values);

private:
    QTemporaryDir m_dir;
    QString m_identifier;
};
