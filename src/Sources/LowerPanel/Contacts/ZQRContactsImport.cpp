/*
 * Sorts a book for showing and runs the import of a contacts file from opening it to writing the
 * merged book. The file goes piece by piece into the CSV reader; the contacts that come out are
 * compared with the book and with one another, and the new ones are appended to a copy of the
 * book. Only when something was added is that copy written, and after that it is sorted for the
 * list. The caller shares a progress object with the run: the run reports bytes and the start of
 * saving in it and looks there for a request to stop.
 */
#include "Sources/LowerPanel/Contacts/ZQRContactsImport.h"

#include "Core/QRV_Framework_Log.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsCSV.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"

#include <QtCore/QFile>
#include <QtCore/QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace ZQRContactsImportLocal {

// The file is read in pieces of this size; between them a stop is seen.
constexpr qint64 kImportPieceBytes = 1024 * 1024;

// The control character between the parts keeps "ab" with "1" apart from "a" with "b1".
QString importKey(const QString& name, const QString& number) {
    return name + QChar(0x1F) + number;
}

} // namespace ZQRContactsImportLocal
using namespace ZQRContactsImportLocal;

ZQRContacts_ListOrder ZQRContacts_SortForList(const QVariantList& entries, bool descending) {
    // The names are taken out once: a comparison of two entries must not unpack two dictionaries.
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        keys.emplace_back(ZQRContacts_EntryName(entries.at(i).toMap()), i);
    // Entries of equal name keep the book's order in both directions, so descending is not simply
    // ascending reversed.
    std::stable_sort(keys.begin(), keys.end(), [descending](const auto& a, const auto& b) {
        const int order = QString::compare(a.first, b.first);
        return descending ? order > 0 : order < 0;
    });
    ZQRContacts_ListOrder sorted;
    sorted.descending = descending;
    sorted.entries.reserve(entries.size());
    sorted.searchKeys.reserve(entries.size());
    for (const auto& key : keys) {
        const QVariant& entry = entries.at(key.second);
        sorted.entries.append(entry);
        // Added in step with the entries, as the list finds an entry's key by its index. The line
        // feed keeps a search from matching across the end of a name and the start of the number.
        sorted.searchKeys.append(key.first + QLatin1Char('\n') + ZQRContacts_EntryNumber(entry.toMap()));
    }
    return sorted;
}

ZQRContactsImport_Result ZQRContactsImport_Run(const ZQRContactsImport_Request& request,
                                               ZQRContactsImport_Progress& progress) {
    using Outcome = ZQRContactsImport_Result::Outcome;
    ZQRContactsImport_Result result;
    QFile file(request.path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.outcome = Outcome::Unreadable;
        return result;
    }
    if (file.size() > ZQRContactsImport_MaxFileBytes) {
        result.outcome = Outcome::TooLarge;
        return result;
    }

    // The reader keeps no more contacts than a book holds: its memory is bounded whatever the file holds.
    ZQRContactsCSV_Reader reader(ZQRContacts_MaxBookEntries);
    qint64 done = 0;
    bool failed = false;
    while (reader.canContinue()) {
        if (progress.stop.load()) {
            result.outcome = Outcome::Stopped;
            return result;
        }
        const QByteArray piece = file.read(kImportPieceBytes);
        // An empty piece means the end of the file or a read error, and only the file's error
        // state tells them apart.
        if (piece.isEmpty()) {
            failed = file.error() != QFile::NoError;
            break;
        }
        done += piece.size();
        // The file may have grown since it was measured.
        if (done > ZQRContactsImport_MaxFileBytes) {
            result.outcome = Outcome::TooLarge;
            return result;
        }
        reader.feed(piece);
        progress.bytesRead.store(done);
    }
    ZQRContactsCSV_ReadResult read = reader.finish();
    if (failed || !read.readable) {
        result.outcome = Outcome::Unreadable;
        return result;
    }
    if (read.malformedLine > 0) {
        result.outcome = Outcome::Malformed;
        result.malformedLine = read.malformedLine;
        return result;
    }

    // Duplicates (same name and number) are looked for in the folder's book and in the file itself.
    QVariantList book = request.book;
    QSet<QString> known;
    known.reserve(book.size() + qsizetype(read.contacts.size()));
    for (const QVariant& value : std::as_const(book)) {
        const QVariantMap entry = value.toMap();
        known.insert(importKey(ZQRContacts_EntryName(entry), ZQRContacts_EntryNumber(entry)));
    }
    // Two losses go into this count: contacts the reader did not keep, and below those the book
    // has no room for.
    result.overBound = read.notKept;
    for (const ZQRContactsCSV_Contact& contact : read.contacts) {
        QString key = importKey(contact.name, contact.number);
        // Looked up before the bound is tested, so with a full book a contact already in it counts
        // as a duplicate and not as left over.
        if (known.contains(key)) {
            ++result.duplicates;
            continue;
        }
        if (book.size() >= ZQRContacts_MaxBookEntries) {
            ++result.overBound;
            continue;
        }
        // From here on the same contact further down in the file is a duplicate too.
        known.insert(std::move(key));
        QVariantMap entry = ZQRContacts_MakeEntry(contact.name, contact.number);
        entry.insert(QRV_Phonebook_Source_Key, request.folder);
        entry.insert(ZQRContacts_ContactID_Key, ZQRContacts_NewContactID());
        book.append(entry);
        ++result.added;
    }
    result.contacts = qsizetype(read.contacts.size());
    result.skipped = read.skipped;
    result.namesShortened = read.namesShortened;
    // The parsed contacts and the keys are no longer needed and make room before the book is
    // written and sorted.
    read.contacts.clear();
    known.clear();
    QRV_Log(QRV_Log_Trace,
            "Import of \"%@\": %d added, %d already there, %d lines skipped, %d over the bound, %d names cut",
            request.path, result.added, result.duplicates, result.skipped, int(result.overBound),
            result.namesShortened);
    if (result.added == 0) {
        result.outcome = Outcome::NothingNew;
        return result;
    }
    // The last look at the request to stop: one that comes after this has no effect on the run.
    if (progress.stop.load()) {
        result.outcome = Outcome::Stopped;
        return result;
    }
    progress.saving.store(true);
    // The old book stays unless the new one was written and read back whole.
    if (!ZQRContacts_WriteLocalBook(request.bookPath, book)) {
        result.outcome = Outcome::NotWritten;
        return result;
    }
    result.outcome = Outcome::Imported;
    // Sorted before the book is moved out below; the other way round the sort would get an emptied
    // list.
    result.shown = ZQRContacts_SortForList(book, request.descending);
    result.book = std::move(book);
    return result;
}
