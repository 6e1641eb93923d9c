// A per-test environment: a temporary HOME, XDG_CONFIG_HOME and QRV_PLATFORM_ROOT, and
// QRV_PLATFORM=sim, for the lifetime of the object. The previous values come back and the folders
// are removed when it goes. tests/run-test gives each test executable such an environment already;
// this fixture gives one to each test, so tests of one executable do not see each other's files.
//
// Use it from the test's thread only, before starting threads that read the environment.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantMap>

class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    bool isValid() const { return m_root.isValid(); }
    QString root() const { return m_root.path(); }
    QString home() const;
    QString configHome() const;
    QString platformRoot() const;

    // A minimal bundle "<root>/<name>.app/Contents" with Info.plist (the given keys plus
    // CFBundleIdentifier, CFBundleName and CFBundleExecutable when not given), MacOS/ and Resources/.
    // Answers the bundle's path, or an empty string when it could not be written. It does not become
    // the main bundle: pass the path to QRV_Bundle::setMainBundlePath for that.
    QString makeBundle(const QVariantMap& info = QVariantMap(), const QString& name = QStringLiteral("Test"));

private:
    QTemporaryDir m_root;
    QList<QPair<QByteArray, QByteArray>> m_saved; // name, previous value
    QList<QByteArray> m_wasUnset;
};
