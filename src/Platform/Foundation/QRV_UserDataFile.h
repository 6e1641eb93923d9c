// The user's own data files (contacts books, the folders file, messages, profiles, the connection history,
// the preferences): how each is read, kept aside when it cannot be read, and written.
//
// A file that cannot be read, or that holds records its reader does not take, is never written over: the
// next write would lose what the reader could not make sense of. It is kept beside itself under a name no
// earlier file has (moved out of the way, or copied when the reader keeps what it could read and the file
// is to stay as the user left it), and the caller tells the user where. A new version replaces the file
// only atomically and, where the caller can check it, once the written copy reads back.
//
// Nothing here logs: the preferences use it, and the log reads them.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace QRV_UserDataFile {

enum class Keep {
    Move, // the file goes out of the way: the caller starts afresh
    Copy, // a copy is kept and the file stays as it is
};

// Where a file is kept: the first free one of "<stem>", "<stem>-2", "<stem>-3", ... or, numbered from
// one, of "<stem>-1", "<stem>-2", ...
struct Aside {
    QString stem;
    bool numberedFromOne = false;
    Keep keep = Keep::Move;
};

// "yyyyMMdd-HHmmss" of the clock's present time, local or UTC, for a stem that says when.
QString stamp(bool localTime);

// Keeps the file under the first free name of the aside: moved as a hard link then an unlink (a rename where
// the file system has no hard links), or copied into a new file made for it (mode 0600); an existing name is
// never replaced. The new name, or a null text with errno's number in error (ENOENT: the file is gone).
QString setAside(const QString& path, const Aside& aside, int* error = nullptr);

enum class Reading {
    Missing, // no such file: nothing to read
    Whole,   // the reader took every record
    Damaged, // the file cannot be read, or holds records the reader did not take
};
struct Read {
    Reading reading = Reading::Missing;
    // A damaged file's name aside; null when it could not be kept (then it must not be written over).
    QString aside;
    int error = 0; // errno of a failed set-aside
};
// Reads the file with the reader (it answers whether it took the file whole) and keeps a damaged file
// aside as told before answering.
Read read(const QString& path, const std::function<bool(const QString& path)>& reader, const Aside& aside);

// Writes the data over the file atomically with the mode; with readsBack, only once the written copy
// passes it (given the copy's path). errno tells why it failed.
bool write(const QString& path, const QByteArray& data, int mode,
           const std::function<bool(const QString& written)>& readsBack = nullptr);

} // namespace QRV_UserDataFile
