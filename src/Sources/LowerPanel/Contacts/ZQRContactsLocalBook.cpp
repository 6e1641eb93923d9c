#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Views/QRV_Framework_CollectionView.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_PropertyListXML.h"
#include "Platform/Foundation/QRV_UserDataFile.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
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

namespace ZQRContactsLocalBookLocal {

// The most bytes one entry can take in the written book: the markup of its five keys and two
// dictionaries, the identity, and the name, number and folder name with every character as the longest
// escape ("&quot;", six bytes). A folder name is bounded by the file name it must fit (255 bytes).
constexpr qint64 kBookEntryMarkupBytes = 512;
constexpr qint64 kBookEscapeBytes = 6;
constexpr qint64 kBookFolderNameBytes = 255;
constexpr qint64 kBookMaxEntryBytes =
    kBookEntryMarkupBytes +
    kBookEscapeBytes * (ZQRContacts_MaxNameLength + ZQRContacts_MaxNumberLength + kBookFolderNameBytes);
// The largest book read or written; the property-list reader itself takes files up to 256 MiB.
constexpr qint64 kBookMaxBytes = 192LL * 1024 * 1024;
static_assert(ZQRContacts_MaxBookEntries * kBookMaxEntryBytes <= kBookMaxBytes,
              "a full book must stay readable");
// What an entry of a usual name and number takes in the written book, to size its bytes at once.
constexpr qsizetype kBookUsualEntryBytes = 256;

// The book's value: libplist's own XML form through the one-pass reader, anything else (an older or
// hand-made file) through libplist, which reads it to the same value. Invalid on a file that cannot be
// read, is larger than a book or is no property list.
QVariant readBookValue(const QString& path, QString* error) {
    const std::optional<QByteArray> data =
        QRV_PropertyList::readFileBytes(path, kBookMaxBytes, QStringLiteral("larger than a book"), error);
    if (!data) return QVariant();
    if (std::optional<QVariant> value = QRV_PropertyListXML::readDocument(data->constData(), data->size()))
        return *std::move(value);
    return QRV_PropertyList::fromData(*data, error);
}

const char* kindName(const QVariant& value) {
    switch (QRV::kindOf(value)) {
    case QRV::Kind::Absent:
        return "absent";
    case QRV::Kind::Null:
        return "null";
    case QRV::Kind::String:
        return "text";
    case QRV::Kind::Number:
        return "number";
    case QRV::Kind::Bool:
        return "boolean";
    case QRV::Kind::Date:
        return "date";
    case QRV::Kind::Data:
        return "data";
    case QRV::Kind::Array:
        return "array";
    case QRV::Kind::Dictionary:
        return "dictionary";
    case QRV::Kind::Object:
        return "object";
    case QRV::Kind::Other:
        break;
    }
    return "other";
}

// What a record that is no contact looks like, for the log: the kinds of its name and number, never their
// values (a contact's number and name are the user's own and do not go to a log file).
QString recordShape(const QVariant& record) {
    if (!QRV::isDictionary(record))
        return QStringLiteral("a %1, no dictionary").arg(QLatin1String(kindName(record)));
    const QVariantMap map = record.toMap();
    const QVariant number = map.value(QRV_Phonebook_Number_Key);
    return QStringLiteral("name: %1, number: %2%3")
        .arg(QLatin1String(kindName(map.value(QRV_Phonebook_Name_Key))), QLatin1String(kindName(number)),
             QRV::isDictionary(number)
                 ? QStringLiteral(" holding %1")
                       .arg(QLatin1String(kindName(number.toMap().value(QRV_Phonebook_Number_Key))))
                 : QString());
}

} // namespace ZQRContactsLocalBookLocal
using namespace ZQRContactsLocalBookLocal;

qint64 ZQRContacts_MaxBookBytes() {
    return kBookMaxBytes;
}

QString ZQRContacts_BoundedName(const QString& name) {
    if (name.size() <= ZQRContacts_MaxNameLength) return name;
    qsizetype length = ZQRContacts_MaxNameLength;
    if (name.at(length - 1).isHighSurrogate()) --length;
    return name.left(length);
}

std::optional<QVariantList> ZQRContacts_ReadLocalBook(const QString& path, bool* damaged) {
    if (damaged) *damaged = false;
    if (path.isEmpty() || !QFile::exists(path)) return std::nullopt;
    QString error;
    const QVariant book = readBookValue(path, &error);
    if (!book.isValid() && error.isEmpty()) error = QStringLiteral("no property list");
    if (!QRV::isArray(book) || book.toList().size() > ZQRContacts_MaxBookEntries) {
        if (QRV::isArray(book)) error = QStringLiteral("more entries than a book holds");
        QRV_Log(QRV_Log_Error, "The contact book \"%@\" cannot be read: %@", path, error);
        if (damaged) *damaged = true;
        return std::nullopt;
    }
    QVariantList entries;
    const QVariantList elements = book.toList();
    entries.reserve(elements.size());
    for (qsizetype index = 0; index < elements.size(); ++index) {
        const QVariant& element = elements.at(index);
        QVariantMap entry = element.toMap();
        // A contact without a name is a contact (a number alone, as a modem's book has them). A record the
        // reader cannot take as a contact would be lost at the next save, which writes the entries read:
        // the book is kept whole instead, as one that cannot be read.
        if (!QRV::isDictionary(element) || !ZQRContacts_IsEntry(entry)) {
            QRV_Log(QRV_Log_Error, "The contact book \"%@\" cannot be read: record %d is no contact (%@)",
                    path, int(index + 1), recordShape(element));
            if (damaged) *damaged = true;
            return std::nullopt;
        }
        bool changed = false;
        if (!QRV::isString(entry.value(ZQRContacts_ContactID_Key)) ||
            entry.value(ZQRContacts_ContactID_Key).toString().isEmpty()) {
            entry.insert(ZQRContacts_ContactID_Key, ZQRContacts_NewContactID());
            changed = true;
        }
        const QString name = ZQRContacts_EntryName(entry);
        if (name.size() > ZQRContacts_MaxNameLength) {
            entry.insert(QRV_Phonebook_Name_Key, ZQRContacts_BoundedName(name));
            changed = true;
        }
        const QString number = ZQRContacts_EntryNumber(entry);
        if (number.size() > ZQRContacts_MaxNumberLength) {
            QVariantMap numberMap = entry.value(QRV_Phonebook_Number_Key).toMap();
            numberMap.insert(QRV_Phonebook_Number_Key, number.left(ZQRContacts_MaxNumberLength));
            entry.insert(QRV_Phonebook_Number_Key, numberMap);
            changed = true;
        }
        entries.append(changed ? QVariant(entry) : element);
    }
    return entries;
}

bool ZQRContacts_WriteLocalBook(const QString& path, const QVariantList& entries) {
    if (path.isEmpty()) return false;
    if (entries.size() > ZQRContacts_MaxBookEntries) {
        QRV_Log(QRV_Log_Error, "Not writing the contact book \"%@\": %d entries, at most %d fit", path,
                int(entries.size()), int(ZQRContacts_MaxBookEntries));
        return false;
    }
    // libplist's bytes, printed in one pass; what that printer does not take, libplist prints.
    QByteArray data;
    data.reserve(entries.size() * kBookUsualEntryBytes + 1024);
    bool ok = QRV_PropertyListXML::appendDocument(data, entries);
    if (!ok) data = QRV_PropertyList::toData(entries, QRV_PropertyList::Format::XML, &ok);
    if (!ok || data.size() > ZQRContacts_MaxBookBytes()) {
        QRV_Log(QRV_Log_Error, "Failed to make the contact book \"%@\"", path);
        return false;
    }
    // The old book is replaced only by one that reads back whole.
    const auto readsBack = [&entries](const QString& written) {
        bool damaged = false;
        const std::optional<QVariantList> back = ZQRContacts_ReadLocalBook(written, &damaged);
        return back.has_value() && !damaged && back->size() == entries.size();
    };
    if (!QRV_UserDataFile::write(path, data, 0600, readsBack)) {
        QRV_Log(QRV_Log_Error, "Failed to write the contact book \"%@\"", path);
        return false;
    }
    return true;
}

QString ZQRContacts_SetBookAside(const QString& path) {
    const QString aside = QRV_UserDataFile::setAside(path, {path + QStringLiteral(".unreadable"), true});
    if (aside.isNull())
        QRV_Log(QRV_Log_Error, "The unreadable contact book \"%@\" could not be set aside", path);
    else
        QRV_Log(QRV_Log_Error, "The unreadable contact book \"%@\" was kept as \"%@\"", path, aside);
    return aside;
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

void ZQRContacts_ScrollToTop(QRV_Framework_CollectionView* view) {
    for (QWidget* parent = view ? view->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
            scroll->verticalScrollBar()->setValue(0);
            return;
        }
    }
}

void ZQRContacts_ShowInItems(QRV_Framework_CollectionView* view, const QVariantList& entries) {
    if (!view) return;
    // The list starts again with its first page, so it shows its top: left where it was scrolled to in a
    // longer list, it would show the empty space below the page.
    ZQRContacts_ScrollToTop(view);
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
                QRV_Log(QRV_Log_Error, "Ignoring a record that is no contact in the phonebook \"%@\" (%@)",
                        book.value(QRV_Phonebook_Source_Key), recordShape(*entry));
                return false;
            }
            return filter(book, entry);
        }));
}
