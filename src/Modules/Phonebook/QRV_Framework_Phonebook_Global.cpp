/*
 * Merges the books of all sources into one map, filled from saved files at the start and then from
 * storage notifications, which NewPhonebook saves and takes over. Two indexes, by number and by
 * name, are rebuilt when a book changes and answer the lookups. Map and indexes share one mutex,
 * which is released before anything is published. Create loads the files before it subscribes, and
 * registers the object so that the free functions reach it through Current.
 */
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Files.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/Phonebook/QRV_Framework_AddressBook.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Text/QRV_Framework_PhoneNumber.h"
#include "Widgets/QRV_Framework_Phonebook_LookupNumber.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cstring>

namespace QRV_Phonebook_Global {
namespace {

const QString kFilePrefix = QStringLiteral("Phonebook ");
const QString kFileSuffix = QStringLiteral(".plist");

// Held weakly, so the registration does not keep the phonebook alive; once its owners let go,
// Current gives nullptr.
std::weak_ptr<QRV_Framework_Phonebook_Global>& current() {
    static std::weak_ptr<QRV_Framework_Phonebook_Global> global;
    return global;
}

// Numbers that are the same phone number share at least their last five characters (the shorter one
// may lose only an empty or "0" head, and both have six or more), and equal texts share them anyway.
QString numberKey(const QString& number) {
    // A number shorter than five characters is its own key. +4930123456 and 030123456 both give
    // 23456 and meet in one bucket, where LookupNumber makes the full comparison.
    return number.right(5);
}

QString entryNumber(const QVariantMap& entry) {
    return entry.value(QRV_Phonebook_Number_Key).toMap().value(QRV_Phonebook_Number_Key).toString();
}

} // namespace
} // namespace QRV_Phonebook_Global

namespace PG = QRV_Phonebook_Global;

std::shared_ptr<QRV_Framework_Phonebook_Global> QRV_Framework_Phonebook_Global::Create() {
    std::shared_ptr<QRV_Framework_Phonebook_Global> global(new QRV_Framework_Phonebook_Global());
    if (!global->LoadPhonebooks()) return nullptr;
    global->InitAddressBook();
    global->InitPCPhonebook();
    global->PhonebookChanged();
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        PG::current() = global;
    }
    // The function captures nothing and asks for the current phonebook at each call, so it stays
    // valid after this object is gone and then finds nothing.
    QRV_Framework_Phonebook_SetLookupFunction([](const QString& number, const QRV_Framework_StorageRef&) {
        const auto phonebook = QRV_Framework_Phonebook_Global::Current();
        return phonebook ? phonebook->LookupNumber(number) : QVariant();
    });
    // A raw pointer, because a shared one inside the subscriptions this object owns would keep it
    // alive for good. The destructor therefore drops the subscriptions first.
    QRV_Framework_Phonebook_Global* self = global.get();
    const auto divert = [self](const QRV_Framework_Storage_SubscriptionRef& subscription) {
        subscription->SetInvocation(
            [self](const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
                self->QRV_Framework_Storage_NotificationFor_Value(node, element, value);
            });
        return subscription;
    };
    global->Subscriptions.push_back(divert(QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems"))
                                               ->SubscribeForChildren(QRV_Framework_Phonebook_Key)));
    global->Subscriptions.push_back(divert(
        QRV_Framework_Phonebook_SpecialPhonebooks()->SubscribeForChildren(QRV_Framework_Phonebook_Key)));
    return global;
}

// Loads nothing, so the folder stays unset and NewPhonebook returns at once, while AddNewBook and
// the lookups work without a file.
std::shared_ptr<QRV_Framework_Phonebook_Global> QRV_Framework_Phonebook_Global::_CreateInMemory() {
    return std::shared_ptr<QRV_Framework_Phonebook_Global>(new QRV_Framework_Phonebook_Global());
}

QRV_Framework_Phonebook_Global::~QRV_Framework_Phonebook_Global() {
    Subscriptions.clear();
    AddressBook.reset();
}

std::shared_ptr<QRV_Framework_Phonebook_Global> QRV_Framework_Phonebook_Global::Current() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return PG::current().lock();
}

// The source "SM: SIM 001010123456789" becomes "Phonebook SM: SIM 001010123456789.plist", as
// space, colon and hyphen are kept. An empty folder or source gives a null path.
QString QRV_Framework_Phonebook_Global::FilePathForSource(const QString& folder, const QString& source) {
    if (folder.isEmpty() || source.isEmpty()) return QString();
    return EncodedFilePath(folder, PG::kFilePrefix, source, " :-", PG::kFileSuffix);
}

// Encodes the UTF-8 bytes one by one: letters, digits and the characters in plain stay, others
// become a percent sign and two hex digits, so A/B gives A%2FB. A percent sign not in plain
// becomes %25, which keeps different texts from sharing a name.
QString QRV_Framework_Phonebook_Global::EncodedFilePath(const QString& folder, const QString& prefix,
                                                        const QString& text, const char* plain,
                                                        const QString& suffix) {
    QString name = prefix;
    for (const char c : text.toUtf8()) {
        // The zero byte is excluded by hand, since strchr also finds the terminator of plain and
        // would keep it.
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          (c != 0 && std::strchr(plain, c));
        if (kept)
            name.append(QLatin1Char(c));
        else
            name.append(QLatin1Char('%') + QString::number(static_cast<unsigned char>(c), 16)
                                               .rightJustified(2, QLatin1Char('0'))
                                               .toUpper());
    }
    name += suffix;
    // Common file systems allow 255 bytes for a name, and each encoded byte takes three of them.
    if (name.toUtf8().size() > 255) return QString();
    const QString path = QDir(folder).filePath(name);
    // The name can hold no separator; the check keeps it so should the encoding ever change.
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) != QDir::cleanPath(QDir(folder).absolutePath()))
        return QString();
    return path;
}

bool QRV_Framework_Phonebook_Global::LoadPhonebooks() {
    Folder = QRV_Framework_UserFilePath();
    if (Folder.isNull()) return false;
    const std::optional<QStringList> files = QRV_Framework_ReadDir(Folder);
    if (!files) return false;
    std::lock_guard<std::mutex> guard(Mutex);
    for (const QString& path : *files) {
        const QString name = QFileInfo(path).fileName();
        if (!name.startsWith(PG::kFilePrefix) || !name.endsWith(PG::kFileSuffix)) continue;
        QString error;
        const QVariant book = QRV_PropertyList::readFile(path, &error);
        // One damaged file costs only its own book.
        if (!QRV::isDictionary(book) || !QRV::isString(book.toMap().value(QRV_Phonebook_Source_Key))) {
            QRV_Log(QRV_Log_Error, "Skipping the unreadable phonebook file \"%@\" %@", path, error);
            continue;
        }
        const QVariantMap map = book.toMap();
        // The source inside the file is the key, not the file name; of two files with the same
        // source the one read later wins.
        Phonebook[map.value(QRV_Phonebook_Source_Key).toString()] = map;
    }
    RebuildIndexLocked();
    return true;
}

void QRV_Framework_Phonebook_Global::InitPCPhonebook() {
    const QRV_Framework_StorageRef node = QRV_Framework_Phonebook_SpecialPhonebooks()->GetNode(
        QRV_Framework_Phonebook_LocalPC, true, std::nullopt, false);
    QVariantMap book;
    {
        std::lock_guard<std::mutex> guard(Mutex);
        auto found = Phonebook.find(QRV_Framework_Phonebook_LocalPC);
        if (found == Phonebook.end())
            found = Phonebook
                        .emplace(QRV_Framework_Phonebook_LocalPC,
                                 QVariantMap{{QRV_Phonebook_ID_Key, QRV_Framework_Phonebook_LocalPC},
                                             {QRV_Phonebook_Source_Key, QRV_Framework_Phonebook_LocalPC}})
                        .first;
        // Copied under the mutex and published after its release, since a handler of the
        // publication may take the same mutex, which is not recursive.
        book = found->second;
    }
    // Set before publishing: the handler skips the next notification of this node and clears the
    // flag, so the book just taken from the map is not written back.
    InitializingPC = true;
    node->setObject(QVariantMap{{QRV_Framework_Phonebook_LocalPC, book}}, QRV_Framework_Phonebook_Key);
}

void QRV_Framework_Phonebook_Global::InitAddressBook() {
    const QRV_Framework_StorageRef node = QRV_Framework_Phonebook_SpecialPhonebooks()->GetNode(
        QRV_Framework_Phonebook_AddressBook, true, std::nullopt, false);
    AddressBook = QRV_Framework_AddressBook::InitWithStorage(node, QRV_Contacts::create());
}

void QRV_Framework_Phonebook_Global::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    if (element != QRV_Framework_Phonebook_Key || !node) return;
    // Reads the node again instead of using the passed value, so a late notification still takes
    // over the newest books.
    const QVariant books = node->objectForKey(QRV_Framework_Phonebook_Key);
    if (InitializingPC && node->GetNodeName() == QRV_Framework_Phonebook_LocalPC &&
        node->GetParent() == QRV_Framework_Phonebook_SpecialPhonebooks()) {
        InitializingPC = false;
        return;
    }
    // A value that is no dictionary, such as a removed one, changes nothing, so books already
    // merged stay available.
    if (QRV::isDictionary(books)) NewPhonebook(books.toMap());
}

// Replaces only the books in the notification; others keep their last state. Values that are no
// dictionary or have no source are passed over.
void QRV_Framework_Phonebook_Global::NewPhonebook(const QVariantMap& books) {
    if (Folder.isNull()) return;
    bool handled = false;
    for (auto it = books.cbegin(); it != books.cend(); ++it) {
        if (!QRV::isDictionary(it.value())) continue;
        const QVariantMap book = it.value().toMap();
        const QString source = book.value(QRV_Phonebook_Source_Key).toString();
        if (source.isEmpty()) continue;
        // The address book is not saved; the other sources get a file only its owner can read. A
        // failed write is logged and the book is still merged.
        if (source != QRV_Framework_Phonebook_AddressBook) {
            const QString path = FilePathForSource(Folder, source);
            if (path.isNull())
                QRV_Log(QRV_Log_Error, "No phonebook file for the source \"%@\"", source);
            else if (!QRV_PropertyList::writeFile(path, book, QRV_PropertyList::Format::XML, 0600))
                QRV_Log(QRV_Log_Error, "Failed to write %@", path);
        }
        AddNewBook(book);
        handled = true;
    }
    if (handled) PhonebookChanged();
}

void QRV_Framework_Phonebook_Global::AddNewBook(const QVariantMap& book) {
    std::lock_guard<std::mutex> guard(Mutex);
    Phonebook[book.value(QRV_Phonebook_Source_Key).toString()] = book;
    RebuildIndexLocked();
}

// The value is the present time; setting it tells those who watch this key that the books changed.
// Callers do this with the mutex released.
void QRV_Framework_Phonebook_Global::PhonebookChanged() {
    QRV_Framework_Root_Storage->setObject(QRV_Clock::current().now(), QRV_Framework_Phonebook_Key);
}

// The caller holds the mutex. Both indexes store copies of the entries, so replacing a book leaves
// no dangling reference, but each change of Phonebook needs a new call.
void QRV_Framework_Phonebook_Global::RebuildIndexLocked() {
    NumberIndex.clear();
    NameIndex.clear();
    for (const auto& [source, book] : Phonebook) {
        const QVariantList entries = book.value(QRV_Phonebook_Entries_Key).toList();
        for (const QVariant& value : entries) {
            const QVariantMap entry = value.toMap();
            const QString number = PG::entryNumber(entry);
            if (!number.isEmpty()) NumberIndex[PG::numberKey(number)].push_back(entry);
            const QVariant name = entry.value(QRV_Phonebook_Name_Key);
            // LookupName folds case in the same way; the two must stay alike or names are no
            // longer found.
            if (QRV::isString(name)) NameIndex[name.toString().toCaseFolded()].push_back(entry);
        }
    }
}

// Asks the filter about the book first, with a null entry, so a rejected book is not walked. The
// filter runs under the mutex and must not call back into this object's lookups, which would lock
// it again.
QVariantList QRV_Framework_Phonebook_Global::BuildPhonebook(
    const std::shared_ptr<QRV_Framework_Phonebook_Filter>& filter) {
    QVariantList result;
    std::lock_guard<std::mutex> guard(Mutex);
    for (const auto& [source, book] : Phonebook) {
        if (!filter->accept(book, nullptr)) continue;
        for (const QVariant& value : book.value(QRV_Phonebook_Entries_Key).toList()) {
            const QVariantMap entry = value.toMap();
            if (filter->accept(book, &entry)) result.append(entry);
        }
    }
    return result;
}

// The source is there even for an unknown book. Other keys appear only when the book has them, so
// ChangeModemEntry takes a missing length as no limit.
QVariantMap QRV_Framework_Phonebook_Global::GetInfoForSource(const QString& source) {
    QVariantMap info{{QRV_Phonebook_Source_Key, source}};
    {
        std::lock_guard<std::mutex> guard(Mutex);
        const auto found = Phonebook.find(source);
        if (found != Phonebook.end()) {
            for (const QString& key : {QRV_Phonebook_ID_Key, QRV_Phonebook_Modem_Key, QRV_Phonebook_SIM_Key,
                                       QRV_Phonebook_TextLength_Key, QRV_Phonebook_NumberLength_Key,
                                       QRV_Phonebook_EntriesUsed_Key, QRV_Phonebook_EntriesTotal_Key})
                if (found->second.contains(key)) info.insert(key, found->second.value(key));
            // Without a stored count the number of entries stands in, such as 3 for a local book
            // of three.
            if (!info.contains(QRV_Phonebook_EntriesUsed_Key) &&
                found->second.contains(QRV_Phonebook_Entries_Key))
                info.insert(QRV_Phonebook_EntriesUsed_Key,
                            qint64(found->second.value(QRV_Phonebook_Entries_Key).toList().size()));
        }
    }
    QRV_Log(QRV_Log_Trace, "%@", info);
    return info;
}

QVariant QRV_Framework_Phonebook_Global::LookupNumber(const QString& number) {
    if (number.isEmpty()) return QVariant();
    std::lock_guard<std::mutex> guard(Mutex);
    const auto found = NumberIndex.constFind(PG::numberKey(number));
    if (found == NumberIndex.cend()) return QVariant();
    // Equal last characters only make a candidate; the first entry that passes the full comparison
    // is returned.
    for (const QVariantMap& entry : *found)
        if (QRV_Framework_SamePhoneNumber(PG::entryNumber(entry), number)) return entry;
    return QVariant();
}

QVariant QRV_Framework_Phonebook_Global::LookupName(const QString& name) {
    if (name.isEmpty()) return QVariant();
    std::lock_guard<std::mutex> guard(Mutex);
    const auto found = NameIndex.constFind(name.toCaseFolded());
    if (found == NameIndex.cend() || found->empty()) return QVariant();
    // Of several entries with the same name, the first put into the index is returned.
    return found->front();
}

QVariant QRV_Framework_Phonebook_LookupName(const QString& name, const QRV_Framework_StorageRef&) {
    const auto phonebook = QRV_Framework_Phonebook_Global::Current();
    return phonebook ? phonebook->LookupName(name) : QVariant();
}

QVariantMap QRV_Framework_Phonebook_GetInfoForSource(const QString& source) {
    const auto phonebook = QRV_Framework_Phonebook_Global::Current();
    return phonebook ? phonebook->GetInfoForSource(source) : QVariantMap();
}

std::optional<QVariantList>
QRV_Framework_GlobalPhonebook_Build(const QRV_Framework_Phonebook_Filter::Function& filter) {
    const auto thread = QRV_Framework_Phonebook::Instance();
    if (!thread) return std::nullopt;
    // The filter travels as a shared pointer inside the command, and the call waits for the reply.
    // No value means no thread or no usable reply; an empty list means nothing matched.
    const QVariant reply = thread->QRV_Framework_Thread_RunCommand(
        {{QStringLiteral("Command"), QStringLiteral("BuildPhonebook")},
         {QStringLiteral("Filter"), QRV::wrap(std::make_shared<QRV_Framework_Phonebook_Filter>(filter))}});
    const QVariant phonebook = reply.toMap().value(QStringLiteral("Phonebook"));
    if (!QRV::isArray(phonebook)) return std::nullopt;
    return phonebook.toList();
}
