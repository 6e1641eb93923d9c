/*
 * Reads a modem's phonebooks over AT commands, ties them to the device or SIM they belong to, and
 * stores them at the modem's node. A CSCS notification starts the reading: the storages are listed
 * and filtered, then fetched one by one in slices, sorted by name and published together. The
 * source text built from the book's identifier, IMEI and IMSI links a book to its modem, and later
 * checks rebuild that text from a modem's current values and compare. The same thread answers the
 * commands for building and changing phonebooks. The running instance and the cached storage
 * information are shared under the global mutex.
 */
#include "Modules/Phonebook/QRV_Framework_Phonebook.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"
#include "Modules/QRV_Framework_Encoding.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_WaitDevice.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace QRV_Phonebook_Thread {
namespace {

const QString kModemsPath = QStringLiteral("/Modems");
const QString kCSCS = QStringLiteral("CSCS");

struct StorageRow {
    int sortOrder;
    const char* identifier;
    bool editable;
    int location;
    int textNumber;
};

constexpr StorageRow kStorageInfo[] = {
    {0, "Address Book", false, 4, -943}, {1, "LocalPC", true, 3, -906}, {5, "SM", true, 1, -901},
    {10, "ME", true, 2, -904},           {20, "ON", false, 1, -903},    {30, "EN", false, 1, -902},
    {40, "FD", false, 1, -905},
};

// Call lists and other books that are no phonebooks of the user's.
const QSet<QString> kExcluded = {QStringLiteral("DC"), QStringLiteral("LD"), QStringLiteral("MC"),
                                 QStringLiteral("MT"), QStringLiteral("RC"), QStringLiteral("TA")};

// Both members are read and written under QRV_Framework_GlobalMutex. state() hands out the
// reference without locking, so the caller has to hold the mutex.
struct ThreadState {
    std::shared_ptr<QRV_Framework_Phonebook> instance;
    std::map<QString, QVariantMap> storageInfos;
};

ThreadState& state() {
    static ThreadState s;
    return s;
}

// Answers a null string for no modem, no value or a value that is no string. Callers test isNull,
// so a null result means that the identity is unknown.
QString nodeText(const QRV_Framework_StorageRef& modem, const QString& key) {
    const QVariant value = modem ? modem->objectForKey(key) : QVariant();
    return QRV::isString(value) ? value.toString() : QString();
}

} // namespace
} // namespace QRV_Phonebook_Thread

namespace PT = QRV_Phonebook_Thread;

// --- Storage information ------------------------------------------------------------------------------

QRV_Framework_StorageRef QRV_Framework_Phonebook_SpecialPhonebooks() {
    return QRV_Framework_Storage::Class_CreateNode(QLatin1Char('/') +
                                                   QRV_Framework_Phonebook_SpecialPhonebooks_Name);
}

// Answers from the cache when it can. Otherwise the information is built and kept, so the
// localized name stays the one of the first query. An identifier outside the table gets no "Sort
// Order", which the sort function relies on.
QVariantMap QRV_Framework_Phonebook_GetStorageInfo(const QString& identifier) {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    auto& infos = PT::state().storageInfos;
    const auto found = infos.find(identifier);
    if (found != infos.end()) return found->second;
    QVariantMap info{{QRV_Phonebook_ID_Key, identifier}};
    const auto row =
        std::find_if(std::begin(PT::kStorageInfo), std::end(PT::kStorageInfo),
                     [&](const PT::StorageRow& r) { return identifier == QLatin1String(r.identifier); });
    if (row != std::end(PT::kStorageInfo)) {
        info.insert(QStringLiteral("Name"), QRV_Framework_GetString(row->textNumber));
        info.insert(QStringLiteral("Location"), qint64(row->location));
        info.insert(QStringLiteral("Sort Order"), qint64(row->sortOrder));
        if (row->editable) info.insert(QStringLiteral("Editable"), true);
    } else {
        info.insert(QStringLiteral("Name"),
                    QRV_Format(QRV_Framework_GetString(-900).toUtf8().constData(), identifier));
        info.insert(QStringLiteral("Location"), qint64(QRV_Framework_Phonebook_Location_Unknown));
    }
    infos.emplace(identifier, info);
    return info;
}

// Books with a sort order come before those without, then the lower number wins, then the name
// regardless of case. "SM" with 5 thus precedes "ME" with 10, and an identifier outside the table
// follows "FD" with 40.
bool QRV_Framework_Phonebook_StorageSortFunction(const QString& a, const QString& b) {
    const QVariantMap ia = QRV_Framework_Phonebook_GetStorageInfo(a);
    const QVariantMap ib = QRV_Framework_Phonebook_GetStorageInfo(b);
    const QVariant oa = ia.value(QStringLiteral("Sort Order")), ob = ib.value(QStringLiteral("Sort Order"));
    if (oa.isValid() != ob.isValid()) return oa.isValid();
    if (oa.isValid() && QRV::toInt64(oa) != QRV::toInt64(ob)) return QRV::toInt64(oa) < QRV::toInt64(ob);
    return ia.value(QStringLiteral("Name"))
               .toString()
               .compare(ib.value(QStringLiteral("Name")).toString(), Qt::CaseInsensitive) < 0;
}

QStringList QRV_Framework_Phonebook_GetStorages(const QVariantMap& books) {
    QStringList identifiers = books.keys();
    std::stable_sort(identifiers.begin(), identifiers.end(), QRV_Framework_Phonebook_StorageSortFunction);
    return identifiers;
}

QString QRV_Framework_Phonebook_DisplayName(const QVariantMap& book) {
    const QVariantMap info =
        QRV_Framework_Phonebook_GetStorageInfo(book.value(QRV_Phonebook_ID_Key).toString());
    const int location = int(QRV::toInt64(info.value(QStringLiteral("Location"))));
    // Locations 1 to 4 pick the strings -999 to -996, so "SM" at location 1 uses -999. With
    // another location the name stands alone.
    const QString pattern =
        location >= 1 && location <= 4 ? QRV_Framework_GetString(-1000 + location) : QStringLiteral("%@");
    return QRV_Format(pattern.toUtf8().constData(), info.value(QStringLiteral("Name")));
}

// Tests the identity keys the book carries against the given modem, or the current one when node
// is null. A book with neither key passes on whatever modem is there, and a book with both must
// match on both.
bool QRV_Framework_Phonebook_CheckPhone(const QVariantMap& book, const QRV_Framework_StorageRef& node) {
    const QRV_Framework_StorageRef modem = node ? node : QRV_Framework_GetModem();
    if (book.contains(QRV_Phonebook_SIM_Key)) {
        const QString imsi = PT::nodeText(modem, QRV_Framework_SIM_CIMI_Key);
        // An unknown IMSI fails before the comparison, so the placeholder "Invalid" that AddSource
        // writes does not make two unknown SIMs a match.
        if (imsi.isNull() || imsi != book.value(QRV_Phonebook_SIM_Key).toString()) return false;
    }
    if (book.contains(QRV_Phonebook_Modem_Key)) {
        const QString imei = PT::nodeText(modem, QRV_Framework_Modem_IMEI_Key);
        if (imei.isNull() || imei != book.value(QRV_Phonebook_Modem_Key).toString()) return false;
    }
    return true;
}

// Builds the source the book would have on this modem and compares whole texts, so another SIM or
// device behind the same identifier answers NO.
bool QRV_Framework_Phonebook_CheckPhone_Source(const QString& source, const QRV_Framework_StorageRef& modem) {
    const QVariantMap info = QRV_Framework_Phonebook_GetInfoForSource(source);
    const QString identifier = info.value(QRV_Phonebook_ID_Key).toString();
    if (identifier.isEmpty()) return false;
    QVariantMap book;
    QRV_Framework_Phonebook::AddSource(book, identifier, modem);
    return book.value(QRV_Phonebook_Source_Key).toString() == source;
}

// --- The thread -----------------------------------------------------------------------------------------

std::shared_ptr<QRV_Framework_Phonebook> QRV_Framework_Phonebook::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return PT::state().instance;
}

bool QRV_Framework_Phonebook::QRV_Framework_Init() {
    QRV_Assert(!Instance());
    QRV_Framework_Phonebook_SpecialPhonebooks();
    auto thread = std::make_shared<QRV_Framework_Phonebook>();
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        // The instance is set before the launch, so code on the new thread can already find it
        // through Instance(). This guard ends first, leaving the mutex free for that thread; a
        // failed launch takes the instance back.
        PT::state().instance = thread;
    }
    if (thread->QRV_Framework_Thread_Launch()) return true;
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    PT::state().instance.reset();
    return false;
}

void QRV_Framework_Phonebook::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Phonebook");
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_Phonebook::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

// Takes the instance out under the mutex, but quits and waits without it, so the ending thread can
// still take the mutex. The local pointer keeps the object alive until it has stopped running.
void QRV_Framework_Phonebook::_Reset() {
    std::shared_ptr<QRV_Framework_Phonebook> thread;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        thread = std::exchange(PT::state().instance, nullptr);
    }
    if (!thread) return;
    thread->QRV_Framework_Thread_Quit();
    while (thread->QRV_Framework_Thread_IsRunning())
        QThread::msleep(5);
}

void QRV_Framework_Phonebook::QRV_Framework_Thread_PrepareRun() {
    GlobalPhonebook = QRV_Framework_Phonebook_Global::Create();
    const QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_CreateNode(PT::kModemsPath);
    Subscriptions.push_back(modems->SubscribeForChildren(PT::kCSCS));
}

void QRV_Framework_Phonebook::QRV_Framework_Thread_Cleanup() {
    Subscriptions.clear();
    GlobalPhonebook.reset();
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_Phonebook::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    if (element != PT::kCSCS || !node) return;
    // UpdateModemPhonebook and the reading below it ask QRV_Framework_GetModem() for their modem,
    // so the notifying node has to be made current for the whole call.
    QRV_Framework_ScopedModem current(node);
    UpdateModemPhonebook();
}

bool QRV_Framework_Phonebook::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    if (QRV_Framework_Thread::QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
    const QVariantMap command = QRV_Framework_Thread_PackageCommand(package);
    const QString name = command.value(QStringLiteral("Command")).toString();
    if (name == QLatin1String("BuildPhonebook")) {
        QRV_Log(QRV_Log_Calls, "%@", name);
        QVariantMap reply;
        const auto filter =
            QRV::objectAs<QRV_Framework_Phonebook_Filter>(command.value(QStringLiteral("Filter")));
        if (GlobalPhonebook && filter)
            reply.insert(QStringLiteral("Phonebook"), GlobalPhonebook->BuildPhonebook(filter));
        // The reply goes out even without a phonebook or a usable filter; it then lacks the
        // "Phonebook" key, and the sender still gets an answer.
        QRV_Framework_Thread_SendReply(reply, package);
        return true;
    }
    if (name == QLatin1String("ChangeEntry")) {
        ExecuteChangeEntry(package, command);
        return true;
    }
    return false;
}

// --- Reading --------------------------------------------------------------------------------------------

void QRV_Framework_Phonebook::UpdateModemPhonebook() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    QRV_Assert(modem);
    if (!modem->objectForKey(PT::kCSCS).isValid()) return;
    QRV_Framework_WaitDevice_Phonebook(true);
    modem->setObject(ReadPhonebook(), QRV_Framework_Phonebook_Key);
}

// Reads the storages one after the other. One that fails is left out and the rest go on; when the
// list itself cannot be had, the result is an empty map, which then replaces the stored one.
QVariantMap QRV_Framework_Phonebook::ReadPhonebook() {
    QVariantMap books;
    const std::optional<QSet<QString>> storages = FindStorages();
    if (!storages) return books;
    QStringList sorted(storages->begin(), storages->end());
    sorted.sort();
    for (const QString& identifier : std::as_const(sorted)) {
        std::optional<QVariantMap> book = ReadPhonebook(identifier);
        if (!book) continue;
        SortPhonebook(*book);
        books.insert(identifier, *book);
    }
    return books;
}

std::optional<QSet<QString>> QRV_Framework_Phonebook::FindStorages() {
    const auto lines = QRV_Framework_Modem_RunCommand_Response("AT+CPBS=?", 1);
    if (!lines) return std::nullopt;
    const std::optional<QSet<QString>> storages = QRV_Framework_Phonebook_ParseStorages(lines->first());
    if (!storages) {
        QRV_Log(QRV_Log_Error, "Unreadable phonebook storages: %@", lines->first());
        return std::nullopt;
    }
    return FilterStorages(*storages);
}

QSet<QString> QRV_Framework_Phonebook::FilterStorages(QSet<QString> storages) {
    storages -= PT::kExcluded;
    const auto quirk = QRV_Framework_Device_Base::QRV_Framework_CheckQuirk_Device(
        nullptr, QStringLiteral("BrokenPhonebooks"));
    if (quirk)
        for (const auto& child : quirk->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Phonebook"))) {
            const QString name = child->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Name"));
            if (name.isNull() || !storages.contains(name)) continue;
            QRV_Log(QRV_Log_Trace, "Skipping phonebook %@ due to device quirk", name);
            storages.remove(name);
        }
    return storages;
}

// Reads one book in passes. The modem lock is taken anew per pass and given up after about a
// second, so other users of the modem get their turn; next carries the position over. As they may
// change the modem's settings meanwhile, each pass selects the storage and the encoding again. A
// failed selection, encoding or range query drops the whole book, including entries already read.
std::optional<QVariantMap> QRV_Framework_Phonebook::ReadPhonebook(const QString& identifier) {
    QVariantMap book;
    AddSource(book, identifier, QRV_Framework_GetModem());
    const int charset = QRV_Framework_SelectBestEncoding();
    const QString source = book.value(QRV_Phonebook_Source_Key).toString();
    // Locations in 64 bits: a modem may claim them up to 2^31 - 1, and the range arithmetic must not wrap.
    qint64 first = 0, last = 0, next = 0, slice = SliceSize;
    std::optional<qint64> total;
    bool ok = true;
    bool firstPass = true;
    QVariantList entries;
    // Tells a book that was read and is empty from one where no range could be read; the latter
    // gets no entries key.
    bool haveEntries = false;
    while (ok && (firstPass || next <= last)) {
        firstPass = false;
        QRV_Framework_Modem_ScopedLock lock;
        const qint64 started = QRV_Clock::current().monotonicMs();
        ok = QRV_Framework_Modem_RunCommand_Simple("AT+CPBS=\"" + identifier.toLatin1() + '"');
        if (!ok) break;
        if (const auto lines = QRV_Framework_Modem_RunCommand_Response("AT+CPBS?", 1))
            if (const auto counts = QRV_Framework_Phonebook_ParseCounts(lines->first())) {
                book.insert(QRV_Phonebook_EntriesUsed_Key, qint64(counts->used));
                book.insert(QRV_Phonebook_EntriesTotal_Key, qint64(counts->total));
                total = counts->total;
            }
        ok = charset != QRV_Framework_Encoding_None && QRV_Framework_Modem_SetEncoding(charset);
        if (!ok) break;
        // Both still 0 means that the range has not been asked for; later passes reuse it. Here ok
        // turns false first and true again only when a range was parsed, so a modem that gives no
        // usable range ends the reading.
        if (first == 0 && last == 0) {
            ok = false;
            if (const auto lines = QRV_Framework_Modem_RunCommand_Response("AT+CPBR=?", 1))
                if (const auto range = QRV_Framework_Phonebook_ParseRange(lines->first())) {
                    first = range->first;
                    last = range->last;
                    if (range->numberLength >= 0)
                        book.insert(QRV_Phonebook_NumberLength_Key, qint64(range->numberLength));
                    if (range->textLength >= 0)
                        book.insert(QRV_Phonebook_TextLength_Key, qint64(range->textLength));
                    ok = true;
                }
            if (!ok) break;
            last = BoundedLast(first, last, total);
        }
        next = std::max(next, first);
        bool readOne = false;
        while (ok && next <= last) {
            // Every slice reads at least one range, so a slow modem still makes progress.
            if (readOne && QRV_Clock::current().monotonicMs() - started >= 1000) break;
            readOne = true;
            // With a slice of 10 and locations 1 to 25 the ranges are 1-10, 11-20 and 21-25.
            const qint64 end = std::min(next + slice - 1, last);
            const auto reply = QRV_Framework_Modem_Send(QByteArray("AT+CPBR=") + QByteArray::number(next) +
                                                        ',' + QByteArray::number(end));
            if (!reply.isOK()) {
                // Error 25 with a slice of two or more sets the slice to 1 and leaves next as it
                // is, so the same locations are tried singly and one bad entry costs no
                // neighbours. If 11-20 fails that way, 11 is read next, and the slice stays 1 for
                // the rest of the book. Other failures skip the range and go on at 21, without
                // failing the book.
                if (slice < 2 || QRV_Framework_Modem_LastCME() != 25) {
                    next = end + 1;
                } else {
                    slice = 1;
                }
                continue;
            }
            haveEntries = true;
            for (const QByteArray& line : reply.informationLines()) {
                std::optional<QVariantMap> entry = QRV_Framework_Phonebook_ProcessEntry(line);
                // The order matters: the line must parse before its name and number are converted
                // in place, and the name is read in the encoding set in this pass. An entry that
                // fails a step is dropped alone.
                if (!entry || !QRV_Framework_Phonebook_ConvertEntryName(*entry, charset) ||
                    !QRV_Framework_Phonebook_ConvertEntryNumber(*entry))
                    continue;
                entry->insert(QRV_Phonebook_Source_Key, source);
                entries.append(*entry);
            }
            next = end + 1;
        }
    }
    if (!ok) return std::nullopt;
    if (haveEntries) book.insert(QRV_Phonebook_Entries_Key, entries);
    if (!book.contains(QRV_Phonebook_EntriesUsed_Key) && haveEntries)
        book.insert(QRV_Phonebook_EntriesUsed_Key, qint64(entries.size()));
    return book;
}

// Limits the last location to a count that fits the book and never raises it. From 1-2147483647
// with a total of 250 it makes 1 + 250 - 1 = 250; a range of 1-100 with the same total stays at
// 100. A total of 0 counts as not told.
qint64 QRV_Framework_Phonebook::BoundedLast(qint64 first, qint64 last, std::optional<qint64> total) {
    // Some modems claim a range far beyond their book ("+CPBR: (1-2147483647)"); read as many locations as
    // the book has, or, when the modem does not tell, no more than any real book holds.
    const qint64 count = total && *total > 0 ? *total : MaxLocationsUntold;
    const qint64 bounded = std::min(last, first + count - 1);
    if (bounded < last)
        QRV_Log(QRV_Log_Trace, "Phonebook range %lld-%lld read up to %lld", first, last, bounded);
    return bounded;
}

void QRV_Framework_Phonebook::SortPhonebook(QVariantMap& book) {
    if (!book.contains(QRV_Phonebook_Entries_Key)) return;
    QVariantList entries = book.value(QRV_Phonebook_Entries_Key).toList();
    // Names compare by character code, so "Z" comes before "a"; equal names keep the order in
    // which they were read.
    std::stable_sort(entries.begin(), entries.end(), [](const QVariant& a, const QVariant& b) {
        return a.toMap().value(QRV_Phonebook_Name_Key).toString() <
               b.toMap().value(QRV_Phonebook_Name_Key).toString();
    });
    book.insert(QRV_Phonebook_Entries_Key, entries);
}

// Gives the book its ID, its identity keys and its source. A SIM location gets the SIM key, a
// device location the modem key, PC and address book neither; other locations, such as the unknown
// one, get both, because the book may depend on either.
void QRV_Framework_Phonebook::AddSource(QVariantMap& book, const QString& identifier,
                                        const QRV_Framework_StorageRef& modem) {
    book.insert(QRV_Phonebook_ID_Key, identifier);
    const int location = int(
        QRV::toInt64(QRV_Framework_Phonebook_GetStorageInfo(identifier).value(QStringLiteral("Location"))));
    const auto text = [&](const QString& key) {
        const QString value = PT::nodeText(modem, key);
        return value.isNull() ? QStringLiteral("Invalid") : value;
    };
    const bool sim = location != QRV_Framework_Phonebook_Location_Device &&
                     location != QRV_Framework_Phonebook_Location_PC &&
                     location != QRV_Framework_Phonebook_Location_AddressBook;
    const bool device = location != QRV_Framework_Phonebook_Location_SIM &&
                        location != QRV_Framework_Phonebook_Location_PC &&
                        location != QRV_Framework_Phonebook_Location_AddressBook;
    if (device) book.insert(QRV_Phonebook_Modem_Key, text(QRV_Framework_Modem_IMEI_Key));
    if (sim) book.insert(QRV_Phonebook_SIM_Key, text(QRV_Framework_SIM_CIMI_Key));
    // Has to come last, as the source is put together from the keys inserted above.
    book.insert(QRV_Phonebook_Source_Key, StorageForPhonebook(book));
}

// A book "ME" gives "ME: Device " plus the IMEI; one tied to both adds ": SIM " plus the IMSI.
// Sources are compared as whole texts, so the order and wording of the parts matter.
QString QRV_Framework_Phonebook::StorageForPhonebook(const QVariantMap& book) {
    QString source = book.value(QRV_Phonebook_ID_Key).toString();
    if (book.contains(QRV_Phonebook_Modem_Key))
        source += QStringLiteral(": Device ") + book.value(QRV_Phonebook_Modem_Key).toString();
    if (book.contains(QRV_Phonebook_SIM_Key))
        source += QStringLiteral(": SIM ") + book.value(QRV_Phonebook_SIM_Key).toString();
    return source;
}

QRV_Framework_StorageRef QRV_Framework_Phonebook::FindModemForSource(const QVariantMap& info) {
    const QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_GetNode(PT::kModemsPath);
    if (!modems) return nullptr;
    QStringList names;
    {
        std::lock_guard<std::recursive_mutex> guard(modems->NodeLock());
        // The names are copied under the node's lock and walked without it, so a modem may vanish
        // in between; hence the null test after GetNode.
        names = modems->GetChildrenKeys();
    }
    const QString source = info.value(QRV_Phonebook_Source_Key).toString();
    const QString identifier = info.value(QRV_Phonebook_ID_Key).toString();
    if (identifier.isEmpty()) return nullptr;
    for (const QString& name : std::as_const(names)) {
        const QRV_Framework_StorageRef modem = modems->GetNode(name);
        if (!modem) continue;
        QVariantMap book;
        AddSource(book, identifier, modem);
        if (book.value(QRV_Phonebook_Source_Key).toString() != source) continue;
        QRV_Log(QRV_Log_Trace, "Source \"%@\" is on modem %@", source, name);
        return modem;
    }
    return nullptr;
}
