// The import of a contacts file into a local folder, done away from the window's thread: the file is read
// in pieces, its contacts are checked against the folder's book and against each other, and the book
// with the new contacts is written and read back. A large file takes seconds; the window keeps answering
// meanwhile and shows how far the import has come.
//
// The work touches no window, no storage node and no class-wide state of the panel: it gets the folder's
// book as it was when the import began and answers the book to keep. The panel keeps the folder from
// being changed while an import into it runs.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <atomic>

// The entries in the order the contacts list shows them: by name in plain text order (stable; descending
// when asked), with per entry its name and number as the search looks at them ("name\nnumber").
struct ZQRContacts_ListOrder {
    QVariantList entries;
    QStringList searchKeys;
    bool descending = false;
};
ZQRContacts_ListOrder ZQRContacts_SortForList(const QVariantList& entries, bool descending);

// A contacts file is a few hundred kilobytes at most; a bound keeps a wrong choice from filling memory.
inline constexpr qint64 ZQRContactsImport_MaxFileBytes = 64 * 1024 * 1024;

struct ZQRContactsImport_Request {
    QString path;            // the contacts file
    QString folder;          // the local folder the contacts go to
    QString bookPath;        // that folder's book
    QVariantList book;       // the folder's book as it is, without a new contact's placeholder
    bool descending = false; // the list's order, for the book's entries in it
};

// Shared between the import and the window while the import runs.
struct ZQRContactsImport_Progress {
    std::atomic<qint64> bytesRead{0};
    // YES once the file is read and the book is being written: it can no longer be stopped.
    std::atomic<bool> saving{false};
    // Set by the window: the import stops before it writes anything.
    std::atomic<bool> stop{false};
};

struct ZQRContactsImport_Result {
    enum class Outcome {
        Imported,   // contacts were added and the book written (book holds it)
        NothingNew, // the file was read; nothing was added and nothing written
        Unreadable, // the file cannot be read, or is no UTF-8
        TooLarge,   // the file is larger than ZQRContactsImport_MaxFileBytes
        Malformed,  // a quoted field never closed (malformedLine)
        NotWritten, // the book with the new contacts could not be written and read back; the old one stays
        Stopped,    // stopped by the user before anything was written
    };
    Outcome outcome = Outcome::Unreadable;
    qint64 malformedLine = 0;
    int added = 0;
    int duplicates = 0;     // lines already in the book or earlier in the file
    qsizetype contacts = 0; // contacts the file held (within what was kept)
    int skipped = 0;        // lines without a name or a phone number's length
    qint64 overBound = 0;   // contacts that did not fit into the book
    int namesShortened = 0;
    QVariantList book;           // Imported: the book as written
    ZQRContacts_ListOrder shown; // Imported: the book in the list's order (sorting 50,000 takes a while)
};

// Runs the import on the calling thread (any thread), reporting through progress.
ZQRContactsImport_Result ZQRContactsImport_Run(const ZQRContactsImport_Request& request,
                                               ZQRContactsImport_Progress& progress);
