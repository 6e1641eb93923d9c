#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Views/QRV_Framework_CollectionView.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

QString ZQRContacts_LocalBookPath(const QString& folderName, const QString& userFolder) {
    if (folderName.isEmpty()) return QString();
    const QString folder = userFolder.isNull() ? QRV_Framework_UserFilePath() : userFolder;
    if (folder.isEmpty()) return QString();
    const QString path = QRV_Framework_Phonebook_Global::EncodedFilePath(folder, ZQRContacts_PhonebookPrefix,
                                                                         folderName, " -_");
    if (path.isEmpty())
        QRV_Log(QRV_Log_Error, "The contact folder name \"%@\" is too long for a file", folderName);
    return path;
}

bool ZQRContacts_IsEntry(const QVariantMap& entry) {
    const QVariant name = entry.value(QRV_Phonebook_Name_Key);
    const QVariant number = entry.value(QRV_Phonebook_Number_Key);
    return (!name.isValid() || QRV::isString(name)) && QRV::isDictionary(number) &&
           QRV::isString(number.toMap().value(QRV_Phonebook_Number_Key));
}

QString ZQRContacts_NewContactID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString ZQRContacts_EntryNumber(const QVariantMap& entry) {
    return entry.value(QRV_Phonebook_Number_Key).toMap().value(QRV_Phonebook_Number_Key).toString();
}

QString ZQRContacts_EntryName(const QVariantMap& entry) {
    return entry.value(QRV_Phonebook_Name_Key).toString();
}

QVariantMap ZQRContacts_MakeEntry(const QString& name, const QString& number) {
    return {{QRV_Phonebook_Name_Key, name},
            {QRV_Phonebook_Number_Key, QVariantMap{{QRV_Phonebook_Number_Key, number}}}};
}

QString ZQRContacts_EntryIdentity(const QVariantMap& entry) {
    const QString id = entry.value(ZQRContacts_ContactID_Key).toString();
    if (!id.isEmpty()) return id;
    if (entry.contains(QRV_Phonebook_Index_Key))
        return entry.value(QRV_Phonebook_Source_Key).toString() + QLatin1Char('#') +
               QString::number(QRV::toInt64(entry.value(QRV_Phonebook_Index_Key)));
    return ZQRContacts_EntryName(entry) + QChar(0x1F) + ZQRContacts_EntryNumber(entry);
}

std::optional<QVariantList> ZQRContacts_ReadLocalBook(const QString& path) {
    if (path.isEmpty() || !QFile::exists(path)) return std::nullopt;
    QString error;
    const QVariant book = QRV_PropertyList::readFile(path, &error);
    if (!QRV::isArray(book)) {
        QRV_Log(QRV_Log_Error, "The contact book \"%@\" cannot be read: %@", path, error);
        return std::nullopt;
    }
    QVariantList entries;
    const QVariantList elements = book.toList();
    entries.reserve(elements.size());
    for (const QVariant& element : elements) {
        const QVariantMap entry = element.toMap();
        const bool valid = QRV::isDictionary(element) && QRV::isString(entry.value(QRV_Phonebook_Name_Key)) &&
                           ZQRContacts_IsEntry(entry);
        if (!valid) {
            QRV_Log(QRV_Log_Error, "Ignoring a record that is no contact in \"%@\": %@", path, element);
            continue;
        }
        if (!QRV::isString(entry.value(ZQRContacts_ContactID_Key)) ||
            entry.value(ZQRContacts_ContactID_Key).toString().isEmpty()) {
            QVariantMap named = entry;
            named.insert(ZQRContacts_ContactID_Key, ZQRContacts_NewContactID());
            entries.append(named);
        } else {
            entries.append(element);
        }
    }
    return entries;
}

bool ZQRContacts_WriteLocalBook(const QString& path, const QVariantList& entries) {
    if (path.isEmpty()) return false;
    if (!QRV_PropertyList::writeFile(path, entries, QRV_PropertyList::Format::XML, 0600)) {
        QRV_Log(QRV_Log_Error, "Failed to write the contact book \"%@\"", path);
        return false;
    }
    return true;
}

void ZQRContacts_ShowMoreOnScrolling(QRV_Framework_CollectionView* view, QObject* context,
                                     std::function<void()> more) {
    if (!view) return;
    for (QWidget* parent = view->parentWidget(); parent; parent = parent->parentWidget()) {
        auto* scroll = qobject_cast<QScrollArea*>(parent);
        if (!scroll) continue;
        QScrollBar* bar = scroll->verticalScrollBar();
        QObject::connect(bar, &QScrollBar::valueChanged, context, [bar, more = std::move(more)](int value) {
            if (value >= bar->maximum() - bar->pageStep() / 2) more();
        });
        return;
    }
}

void ZQRContacts_ShowInItems(QRV_Framework_CollectionView* view, const QVariantList& entries) {
    if (!view) return;
    const QList<QRV_Framework_CollectionView_Item*> items = view->items();
    if (items.isEmpty() || items.size() != entries.size()) {
        view->setContent({});
        view->setContent(entries);
        return;
    }
    view->SetSelectionIndexes_NoNotification({});
    for (qsizetype i = 0; i < items.size(); ++i)
        items.at(i)->setRepresentedObject(entries.at(i));
}

std::optional<QVariantList> ZQRContacts_BuildPhonebook(
    const std::function<bool(const QVariantMap& book, const QVariantMap* entry)>& filter) {
    const auto phonebook = QRV_Framework_Phonebook_Global::Current();
    if (!phonebook) return std::nullopt;
    return phonebook->BuildPhonebook(std::make_shared<QRV_Framework_Phonebook_Filter>(
        [&filter](const QVariantMap& book, const QVariantMap* entry) {
            if (entry && !ZQRContacts_IsEntry(*entry)) {
                QRV_Log(QRV_Log_Error, "Ignoring a record that is no contact in the phonebook \"%@\": %@",
                        book.value(QRV_Phonebook_Source_Key), *entry);
                return false;
            }
            return filter(book, entry);
        }));
}
