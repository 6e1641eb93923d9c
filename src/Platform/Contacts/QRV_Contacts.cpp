/*
 * Turns a stored phone label into display text, picks the backend for the current platform and
 * implements the simulated address book. That book is read anew from a property list on each
 * people() call and keeps no copy, so a caller that watch() tells of a change calls people() again
 * to get the new content.
 */
#include "Platform/Contacts/QRV_Contacts.h"

#include "Platform/Foundation/QRV_PlatformLog.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QFileInfo>
#include <QtCore/QFileSystemWatcher>

QString QRV_Contacts::labelText(const QString& label) {
    static const QList<std::pair<const char*, const char*>> texts = {
        {"CELL", "Mobile"}, {"WORK", "Work"},   {"HOME", "Home"}, {"FAX", "Fax"},     {"PAGER", "Pager"},
        {"CAR", "Car"},     {"VOICE", "Voice"}, {"MAIN", "Main"}, {"OTHER", "Other"}, {"ISDN", "ISDN"},
    };
    QStringList parts;
    for (const QString& part : label.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString upper = part.trimmed().toUpper();
        // VOICE adds nothing beside another part, so it is dropped as soon as the label has a
        // comma: "WORK,VOICE" gives "Work", while "voice" alone gives "Voice". "VOICE," leaves no
        // parts at all and ends as "Other".
        if (upper == QLatin1String("VOICE") && label.contains(QLatin1Char(','))) continue;
        // A part the table does not know keeps its own spelling, trimmed.
        QString text = part.trimmed();
        for (const auto& [key, shown] : texts)
            if (upper == QLatin1String(key)) text = QString::fromLatin1(shown);
        parts << text;
    }
    return parts.isEmpty() ? QStringLiteral("Other") : parts.join(QLatin1Char(' '));
}

std::unique_ptr<QRV_Contacts> QRV_Contacts::create() {
    return QRV_PlatformIsSim() ? QRV_Contacts_CreateSim() : QRV_Contacts_CreateLinux();
}

namespace QRV_ContactsSimBackend {
namespace {

class SimContacts : public QRV_Contacts {
public:
    std::optional<QList<QRV_ContactPerson>> people() override {
        const QString path = QRV_SystemPath(QStringLiteral("/etc/qrv-sim/Contacts.plist"));
        QList<QRV_ContactPerson> result;
        // A missing file is an empty book; only a file that exists but holds no array gives
        // nullopt.
        if (!QFileInfo::exists(path)) return result;
        const QVariant list = QRV_PropertyList::readFile(path);
        if (!QRV::isArray(list)) {
            QRV_PlatformLog(QRV_Log_Error, "Unreadable simulated address book %s", qPrintable(path));
            return std::nullopt;
        }
        for (const QVariant& value : list.toList()) {
            const QVariantMap person = value.toMap();
            QRV_ContactPerson p{person.value(QStringLiteral("First")).toString(),
                                person.value(QStringLiteral("Last")).toString(),
                                {}};
            for (const QVariant& phone : person.value(QStringLiteral("Phones")).toList())
                p.phones.append({phone.toMap().value(QStringLiteral("Label")).toString(),
                                 phone.toMap().value(QStringLiteral("Value")).toString()});
            result.append(p);
        }
        return result;
    }
    bool watch(std::function<void()> changed) override {
        const QString folder = QRV_SystemPath(QStringLiteral("/etc/qrv-sim"));
        m_watcher = std::make_unique<QFileSystemWatcher>();
        // The folder is watched and not the file, because a watch on a file is lost when the file
        // is replaced. Other files added or removed there therefore also run changed.
        if (!QFileInfo(folder).isDir() || !m_watcher->addPath(folder)) return false;
        QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged,
                         [changed](const QString&) { changed(); });
        return true;
    }

private:
    std::unique_ptr<QFileSystemWatcher> m_watcher;
};

} // namespace
} // namespace QRV_ContactsSimBackend

std::unique_ptr<QRV_Contacts> QRV_Contacts_CreateSim() {
    return std::make_unique<QRV_ContactsSimBackend::SimContacts>();
}
