// The udev rules shipped beside the device descriptions: every described USB identity has its line, so a
// modem added to a Devices.xml is not left to another modem manager or closed to the user.
#include "Devices/QRV_Framework_Devices.h"
#include "support/TestPaths.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <gtest/gtest.h>

namespace {

const QString kRules = TestPaths::sourceDir() + QStringLiteral("/resources/udev/70-ambrel-modems.rules");

QSet<QString> identitiesInRules(QString* text) {
    QFile file(kRules);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << kRules.toStdString();
    *text = QString::fromUtf8(file.readAll());
    static const QRegularExpression line(
        QStringLiteral(R"re(^ATTRS\{idVendor\}=="([0-9a-f]{4})", ATTRS\{idProduct\}=="([0-9a-f]{4})", GOTO="ambrel_modem"$)re"),
        QRegularExpression::MultilineOption);
    QSet<QString> found;
    for (auto it = line.globalMatch(*text); it.hasNext();) {
        const auto match = it.next();
        found.insert(match.captured(1) + ':' + match.captured(2));
    }
    return found;
}

TEST(UdevRules, EveryDescribedIdentityHasItsRule) {
    QString text;
    const QSet<QString> rules = identitiesInRules(&text);
    QSet<QString> described;
    QDirIterator it(TestPaths::sourceDir() + QStringLiteral("/resources"), {"Devices.xml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        QRV_Framework_Devices registry(file.absolutePath(), 10, 7);
        for (const auto& [key, watcher] : registry.Instances())
            described.insert(QString::asprintf("%04x:%04x", watcher.vendor, watcher.product));
    }
    ASSERT_FALSE(described.isEmpty());
    for (const QString& identity : described)
        EXPECT_TRUE(rules.contains(identity)) << "no rule for " << identity.toStdString();
    for (const QString& identity : rules)
        EXPECT_TRUE(described.contains(identity)) << "rule for an undescribed " << identity.toStdString();
}

TEST(UdevRules, MatchedDevicesAreIgnoredByModemManagersAndOpenToTheUser) {
    QString text;
    identitiesInRules(&text);
    // Everything after the label applies only to matched devices; the end label closes it.
    const qsizetype label = text.indexOf(QStringLiteral("\nLABEL=\"ambrel_modem\"\n"));
    const qsizetype end = text.indexOf(QStringLiteral("\nLABEL=\"ambrel_modems_end\""));
    ASSERT_GT(label, 0);
    ASSERT_GT(end, label);
    const QString body = text.mid(label, end - label);
    EXPECT_TRUE(body.contains(QStringLiteral("ENV{ID_MM_DEVICE_IGNORE}=\"1\"")));
    EXPECT_TRUE(body.contains(QStringLiteral("SUBSYSTEM==\"tty\", TAG+=\"uaccess\"")));
    // Unmatched devices jump past the body.
    EXPECT_TRUE(text.left(label).trimmed().endsWith(QStringLiteral("\nGOTO=\"ambrel_modems_end\"")));
}

} // namespace
