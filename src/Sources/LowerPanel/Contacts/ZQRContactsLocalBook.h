// The application's own contact books, one per local contact folder, kept in the user's folder as
// "Phonebook_" followed by the folder name (an XML property list whose root is an array of entries).
//
// Folder names come from a file the user can edit, so a name never acts as a path: every character other
// than an ASCII letter, digit, blank, "-" or "_" is written as "%XX" of its UTF-8 bytes ("%" included),
// which keeps "PC" as "Phonebook_PC", lets non-ASCII names have files of their own that never collide,
// and leaves no separator or ".." in the name.
//
// Entries carry a stable identity of their own ("Contact ID"), given when a book is read or an entry is
// made, so that the list finds an entry again after the book was sorted, filtered or reloaded.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

inline const QString ZQRContacts_PhonebookPrefix = QStringLiteral("Phonebook_");
inline const QString ZQRContacts_ContactID_Key = QStringLiteral("Contact ID");

// What one contact holds: a phonebook's names and numbers are far shorter. Longer names are cut (reading a
// book, importing, typing); a longer number is no phone number and is not taken.
inline constexpr qsizetype ZQRContacts_MaxNameLength = 128;
inline constexpr qsizetype ZQRContacts_MaxNumberLength = 64;
// The one bound of a local book, for the import, the book written and its reader alike: a book of this
// many entries of the longest names and numbers still lies within what the reader takes
// (ZQRContacts_MaxBookBytes), so every book written reads back.
inline constexpr qsizetype ZQRContacts_MaxBookEntries = 50'000;
qint64 ZQRContacts_MaxBookBytes();

// The name cut to ZQRContacts_MaxNameLength (never inside a surrogate pair).
QString ZQRContacts_BoundedName(const QString& name);

// The file of the folder's book in the user folder, or a null text (no user folder, a name too long for
// a file, or a path that would leave the folder).
QString ZQRContacts_LocalBookPath(const QString& folderName, const QString& userFolder = QString());

// The book's entries; absent when the file is missing or cannot be read as an array of at most
// ZQRContacts_MaxBookEntries entries (damaged tells which: YES when the file is there). An element that is
// no entry (ZQRContacts_IsEntry) makes the whole book one that cannot be read, since writing the others
// back would lose it; an entry without a name is read as it is. Entries without an identity get one; names
// are cut to the bound.
std::optional<QVariantList> ZQRContacts_ReadLocalBook(const QString& path, bool* damaged = nullptr);
// Writes the book atomically (mode 0600: it holds the user's contacts). The new file replaces the old one
// only once it has been read back as a book of as many entries; NO when that failed (more entries than
// the bound, a write error, a file that did not read back), and the old file is as it was.
bool ZQRContacts_WriteLocalBook(const QString& path, const QVariantList& entries);
// Moves an unreadable book aside to a free name beside it ("<file>.unreadable-<n>", never replacing a
// file): the new name, or a null text when it could not be moved.
QString ZQRContacts_SetBookAside(const QString& path);

// YES for a record that is a contact: a text or no "Name", and a "Number" dictionary with a text "Number".
bool ZQRContacts_IsEntry(const QVariantMap& entry);
// A new identity for an entry.
QString ZQRContacts_NewContactID();
// The identity of an entry: its "Contact ID", else its source and location in a modem book, else its
// name and number.
QString ZQRContacts_EntryIdentity(const QVariantMap& entry);
// The entry's number text ("Number" of its "Number").
QString ZQRContacts_EntryNumber(const QVariantMap& entry);
QString ZQRContacts_EntryName(const QVariantMap& entry);
// {"Name": name, "Number": {"Number": number}}.
QVariantMap ZQRContacts_MakeEntry(const QString& name, const QString& number);

// The entries of the merged phonebook that the filter accepts (asked per book with no entry, then per
// entry), read on the calling thread under the merged phonebook's own lock: the panels never wait for the
// phonebook thread, which may be reading a modem's book for seconds. Absent without a merged phonebook.
std::optional<QVariantList> ZQRContacts_BuildPhonebook(
    const std::function<bool(const QVariantMap& book, const QVariantMap* entry)>& filter);

class QRV_Framework_CollectionView;
// Shows the entries in the collection view, scrolled to its top. Making an item builds its whole view, so
// when the view has as many items already they take the new entries in place (with no selection) instead.
void ZQRContacts_ShowInItems(QRV_Framework_CollectionView* view, const QVariantList& entries);
// Scrolls the scroll view around the collection view to its top.
void ZQRContacts_ScrollToTop(QRV_Framework_CollectionView* view);

class QObject;
// Calls `more` (in `context`) whenever the scroll area around the view comes within half a page of its end:
// the lists make their items a page at a time.
void ZQRContacts_ShowMoreOnScrolling(QRV_Framework_CollectionView* view, QObject* context,
                                     std::function<void()> more);
