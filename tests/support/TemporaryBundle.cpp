/*
 * Lays out a minimal bundle in a temporary folder, writes its Info.plist and makes it the
 * process's main bundle. Both that file and the user defaults are produced by plist, and the
 * identifier links the two, since it names the defaults file. The defaults lie in the user's
 * configuration folder, outside the temporary one, so they outlast this object unless
 * removeUserDefaults is called.
 */
#include "support/TemporaryBundle.h"

#include "Platform/Foundation/QRV_Bundle.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUuid>

namespace {

// Keys and string values both pass through here, because a bare "&" or "<" would make the property
// list invalid XML: "a&b" is written as "a&amp;b".
QByteArray xmlEscaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// Read anew on each call, so changing XDG_CONFIG_HOME moves the defaults path of an existing
// object as well. An empty variable counts as unset.
QString configHome() {
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty()) return QString::fromLocal8Bit(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

void writeTemporaryBundleFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // qFatal ends the process, so a test doesn't run on with a missing file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

} // namespace

TemporaryBundle::TemporaryBundle(QVariantMap info) {
    // A fresh UUID gives each bundle a defaults file of its own. A caller that passes a fixed
    // identifier shares that file with every bundle of the same name.
    if (!info.contains(QStringLiteral("CFBundleIdentifier")))
        info.insert(QStringLiteral("CFBundleIdentifier"),
                    QStringLiteral("org.example.test-") + QUuid::createUuid().toString(QUuid::Id128));
    m_identifier = info.value(QStringLiteral("CFBundleIdentifier")).toString();
    QDir(m_dir.path()).mkpath(QStringLiteral("Test.app/Contents/Resources"));
    // Written before the bundle becomes the main one, so its keys are in place by the time the
    // process looks there.
    writeTemporaryBundleFile(path() + QStringLiteral("/Contents/Info.plist"), plist(info));
    QRV_Bundle::setMainBundlePath(path());
}

QString TemporaryBundle::path() const {
    return m_dir.path() + QStringLiteral("/Test.app");
}

QString TemporaryBundle::identifier() const {
    return m_identifier;
}

QString TemporaryBundle::userDefaultsPath() const {
    return configHome() + QLatin1Char('/') + m_identifier + QStringLiteral(".plist");
}

void TemporaryBundle::writeUserDefaults(const QVariantMap& values) const {
    // The configuration folder may not exist yet in a test environment, and opening a file doesn't
    // create its folder.
    QDir().mkpath(configHome());
    writeTemporaryBundleFile(userDefaultsPath(), plist(values));
}

void TemporaryBundle::removeUserDefaults() const {
    // Removing a file that was never written does no harm; the result is ignored.
    QFile::remove(userDefaultsPath());
}

QByteArray TemporaryBundle::plist(const QVariantMap& values) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n<dict>\n";
    // The map iterates in key order, so equal values give identical bytes.
    for (auto it = values.begin(); it != values.end(); ++it) {
        out += "\t<key>" + xmlEscaped(it.key()) + "</key>\n\t";
        const QVariant& v = it.value();
        // Chosen by the variant's stored type, not by what it could convert to: the string "1"
        // stays a string and true becomes a boolean, not the integer 1.
        switch (v.typeId()) {
        case QMetaType::Bool:
            out += v.toBool() ? "<true/>" : "<false/>";
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            out += "<integer>" + QByteArray::number(v.toLongLong()) + "</integer>";
            break;
        case QMetaType::Double:
            out += "<real>" + QByteArray::number(v.toDouble()) + "</real>";
            break;
        case QMetaType::QString:
            out += "<string>" + xmlEscaped(v.toString()) + "</string>";
            break;
        default:
            // Written as text, an array or a date would arrive as an empty or different string.
            qFatal("TemporaryBundle writes flat dictionaries only; \"%s\" is a %s", qPrintable(it.key()),
                   v.typeName());
        }
        out += "\n";
    }
    out += "</dict>\n</plist>\n";
    return out;
}
