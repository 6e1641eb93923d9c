// Files the user names in a save or print dialog (a report as PDF, an export as CSV): where the dialog
// starts, and writing the file so that nobody else's link decides where the bytes go.
//
// A folder others can write (/tmp, a shared folder) may hold a link another user put there under the name
// the user is about to choose; written through, it would overwrite the user's own files or create new ones
// wherever it points (a start-up entry in the user's home). Such a link is refused. The user's own links
// (and root's) are followed as before. The new content is written beside the final target and renamed over
// it, so that a link planted between the check and the write is replaced, never written through.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace QRV_UserFile {

// The folder a save or print dialog starts in: the user's Documents folder when it exists, the home
// folder otherwise.
QString dialogFolder();
// The dialog's first choice: the file name in dialogFolder() (the folder alone for an empty name).
QString dialogStart(const QString& fileName);

enum class Outcome {
    Written,
    Refused, // the name is a link another user made in a folder others can write: nothing was written
    Failed,  // the folder cannot be written, the name is a folder, ... (error says why)
};

// Writes the data to the file the user chose, replacing it whole (an existing file keeps its mode, a new
// one gets the usual mode for the user's umask). Links are followed only when the user or root made
// them or nobody else can write their folder.
Outcome write(const QString& path, const QByteArray& data, QString* error = nullptr);

// The refusal of write() without writing: Refused when the name, or a link it leads through, is a link
// another user made in a folder others can write; Written otherwise (the name may be written).
Outcome check(const QString& path, QString* error = nullptr);

} // namespace QRV_UserFile
