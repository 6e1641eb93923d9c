// The preferences that the settings panels show, as a user who never changed them reads them: the
// built bundle's preference defaults, through the user defaults of a fresh home.
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/ForkedRun.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

enum class SettingsDefaultKind { Boolean, Integer, Text };

struct SettingsDefaultRow {
    const char* key;
    SettingsDefaultKind kind;
    QVariant value;
};

// What each preference reads before the user has set it.
const SettingsDefaultRow kSettingsDefaultRows[] = {
    {"ZQR Mobile Network Technology", SettingsDefaultKind::Integer, qint64(0)},
    // Roaming costs money: not allowed, and the user is asked before a connection abroad.
    {"ZQR Allow Roaming", SettingsDefaultKind::Boolean, false},
    {"ZQR Roaming Alert", SettingsDefaultKind::Boolean, true},
    // Any network in reach counts as one to connect to: nothing is joined before the user asks for it.
    {"ZQRPreferences_AutoConnect", SettingsDefaultKind::Integer, qint64(0)},
    // No launcher agent is installed until the user asks for one.
    {"QRV Launcher Mode", SettingsDefaultKind::Integer, qint64(0)},
    {"QRV Enable Auto Update", SettingsDefaultKind::Boolean, true},
    {"ZQR AlwaysInFront", SettingsDefaultKind::Boolean, false},
    {"ZQR Play Sounds", SettingsDefaultKind::Boolean, false},
    // Mirrors "ZQR Play Sounds" once the display settings are made; the same before that.
    {"QRV SMS Beep", SettingsDefaultKind::Boolean, false},
    {"ZQR DataRate", SettingsDefaultKind::Integer, qint64(0)},
    {"ZQR SMS Validity Period", SettingsDefaultKind::Integer, qint64(25)},
    {"ZQR SMS Request Status Reports", SettingsDefaultKind::Boolean, false},
    // The statistics panel shows its home and roaming periods (and so the day the month starts).
    {"ZQR Monthly Statistics", SettingsDefaultKind::Boolean, true},
    {"ZQR Roaming Statistics", SettingsDefaultKind::Boolean, true},
    {"QRV Reachability Host", SettingsDefaultKind::Text, QStringLiteral("www.example.com")},
};

// Reads every key of the table through the standard user defaults of a child process whose
// configuration folder is the given empty one, and answers what it read (absent keys are left out).
QVariantMap readSettingsDefaultsInFreshHome(const QString& config, QString* storePath) {
    QTemporaryDir out;
    const QString answers = out.filePath(QStringLiteral("answers.plist"));
    const ForkedRun run = ForkedRun::run([&] {
        setenv("XDG_CONFIG_HOME", QFile::encodeName(config).constData(), 1);
        QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
        QRV_UserDefaults& defaults = QRV_UserDefaults::standard();
        QVariantMap read;
        for (const SettingsDefaultRow& row : kSettingsDefaultRows) {
            const QVariant value = defaults.objectForKey(QString::fromUtf8(row.key));
            if (value.isValid()) read.insert(QString::fromUtf8(row.key), value);
        }
        read.insert(QStringLiteral(" store"), defaults.filePath());
        if (!QRV_PropertyList::writeFile(answers, read)) std::_Exit(3);
    });
    EXPECT_TRUE(run.exited && run.exitCode == 0) << run.standardError.toStdString();
    QVariantMap read = QRV_PropertyList::readFile(answers).toMap();
    *storePath = read.take(QStringLiteral(" store")).toString();
    return read;
}

} // namespace

TEST(SettingsDefaults, AFreshHomeReadsTheBundleDefaultOfEverySetting) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QString storePath;
    const QVariantMap read = readSettingsDefaultsInFreshHome(config.path(), &storePath);
    // The store is the user's own one in the fresh folder, and reading it wrote nothing there.
    EXPECT_EQ(QFileInfo(storePath).path(), QDir(config.path()).path());
    EXPECT_FALSE(QFile::exists(storePath));
    for (const SettingsDefaultRow& row : kSettingsDefaultRows) {
        SCOPED_TRACE(row.key);
        const QVariant value = read.value(QString::fromUtf8(row.key));
        ASSERT_TRUE(value.isValid()) << "no default in the bundle";
        switch (row.kind) {
        case SettingsDefaultKind::Boolean:
            EXPECT_TRUE(QRV::isBool(value)) << QRV::description(value).toStdString();
            break;
        case SettingsDefaultKind::Integer:
            // Read as an index or a bit set: a number, not a boolean.
            EXPECT_TRUE(QRV::isNumber(value) && !QRV::isBool(value)) << QRV::description(value).toStdString();
            break;
        case SettingsDefaultKind::Text:
            EXPECT_TRUE(QRV::isString(value)) << QRV::description(value).toStdString();
            break;
        }
        EXPECT_TRUE(QRV::equal(value, row.value)) << QRV::description(value).toStdString();
    }
}

TEST(SettingsDefaults, AValueTheUserStoredWinsUntilItIsGone) {
    // A user who turned roaming on and the alert off, in the preferences file of an earlier run.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QString storePath;
    readSettingsDefaultsInFreshHome(config.path(), &storePath);
    ASSERT_TRUE(QRV_PropertyList::writeFile(
        storePath,
        QVariantMap{{"ZQR Allow Roaming", true}, {"ZQR Roaming Alert", false}, {"ZQR DataRate", qint64(3)}}));
    const QVariantMap read = readSettingsDefaultsInFreshHome(config.path(), &storePath);
    EXPECT_TRUE(QRV::equal(read.value("ZQR Allow Roaming"), true));
    EXPECT_TRUE(QRV::equal(read.value("ZQR Roaming Alert"), false));
    EXPECT_TRUE(QRV::equal(read.value("ZQR DataRate"), qint64(3)));
    // The keys the user left alone still read their defaults.
    EXPECT_TRUE(QRV::equal(read.value("ZQR SMS Validity Period"), qint64(25)));

    ASSERT_TRUE(QRV_PropertyList::writeFile(storePath, QVariantMap{{"ZQR DataRate", qint64(3)}}));
    const QVariantMap after = readSettingsDefaultsInFreshHome(config.path(), &storePath);
    EXPECT_TRUE(QRV::equal(after.value("ZQR Allow Roaming"), false));
    EXPECT_TRUE(QRV::equal(after.value("ZQR Roaming Alert"), true));
}
