/*
 * Points the process's environment at folders inside one QTemporaryDir and puts the old values
 * back on destruction. The constructor saves each variable before overwriting it, and the path
 * methods all derive from m_root, so they agree with what was exported. makeBundle writes into the
 * same root, so its bundles disappear with the object.
 */
#include "support/TestEnvironment.h"

#include "Platform/Foundation/QRV_PropertyList.h"

#include <QtCore/QDir>

namespace {

const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "QRV_PLATFORM_ROOT", "QRV_PLATFORM"};

} // namespace

TestEnvironment::TestEnvironment()
{
    // Returning before anything is saved leaves both lists empty, so the destructor then changes
    // nothing.
    if (!m_root.isValid()) return;
    QDir dir(m_root.path());
    dir.mkpath(QStringLiteral("home"));
    dir.mkpath(QStringLiteral("config"));
    dir.mkpath(QStringLiteral("root"));
    for (const char* name : kVariables) {
        // Unset is kept apart from empty: a variable that did not exist must be removed later, not
        // restored as "".
        if (qEnvironmentVariableIsSet(name)) m_saved.append({name, qgetenv(name)});
        else m_wasUnset.append(name);
    }
    qputenv("HOME", home().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configHome().toLocal8Bit());
    qputenv("QRV_PLATFORM_ROOT", platformRoot().toLocal8Bit());
    qputenv("QRV_PLATFORM", "sim");
}

TestEnvironment::~TestEnvironment()
{
    for (const auto& [name, value] : std::as_const(m_saved)) qputenv(name.constData(), value);
    for (const QByteArray& name : std::as_const(m_wasUnset)) qunsetenv(name.constData());
    // QTemporaryDir removes the folders.
}

QString TestEnvironment::home() const { return m_root.path() + QStringLiteral("/home"); }

QString TestEnvironment::configHome() const { return m_root.path() + QStringLiteral("/config"); }

QString TestEnvironment::platformRoot() const { return m_root.path() + QStringLiteral("/root"); }

QString TestEnvironment::makeBundle(const QVariantMap& info, const QString& name)
{
    const QString bundle = m_root.path() + QLatin1Char('/') + name + QStringLiteral(".app");
    QDir dir;
    if (!dir.mkpath(bundle + QStringLiteral("/Contents/MacOS")) || !dir.mkpath(bundle + QStringLiteral("/Contents/Resources")))
        return QString();
    QVariantMap plist = info;
    // Keys the caller gave win; otherwise the name "Test" yields the identifier
    // "org.example.test".
    if (!plist.contains(QStringLiteral("CFBundleIdentifier")))
        plist.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.") + name.toLower());
    if (!plist.contains(QStringLiteral("CFBundleName"))) plist.insert(QStringLiteral("CFBundleName"), name);
    if (!plist.contains(QStringLiteral("CFBundleExecutable"))) plist.insert(QStringLiteral("CFBundleExecutable"), name);
    if (!QRV_PropertyList::writeFile(bundle + QStringLiteral("/Contents/Info.plist"), plist)) return QString();
    return bundle;
}
