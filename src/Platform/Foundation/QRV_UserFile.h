// Files the user names in a save or print dialog (a report as PDF, an export as CSV): where the dialog
// starts, and writing the file so that nobody else's link decides where the bytes go.
//
// A folder others can write (/tmp, a shared folder) may hold a link another user put there under the name
// the user is about to choose, or under the name of a folder on the way ("/tmp/shared" leading to the
// user's private folder); written through, it would overwrite the user's own files or create new ones
// wherever it points (a start-up entry in the user's home). Such a link is refused wherever it stands on
// the path. The user's own links (and root's) are followed. The name is walked one component at a time
// through the folders it opened, and the new content is written as a hidden copy in the folder the walk
// ended in and renamed over the name there, both relative to that open folder: a link planted or a folder
// swapped between the check and the write is replaced or not looked at, never written through.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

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

// Writes the data to the file the user chose, replacing it whole (an existing file of the user's keeps its
// mode; a new one, or one another user made, gets the usual mode for the user's umask). Links, as the name
// or among its folders, are followed only when the user or root made them or nobody else can write their
// folder. A refusal names the link in link (the chosen name itself, or a folder on its way).
Outcome write(const QString& path, const QByteArray& data, QString* error = nullptr, QString* link = nullptr);

// The refusal of write() without writing: Refused when the name, a folder on its way, or a link it leads
// through is a link another user made in a folder others can write; Written otherwise (the name may be
// written).
Outcome check(const QString& path, QString* error = nullptr, QString* link = nullptr);

// Runs the hook in write() between the walk and the writing (nothing to run it: an empty function), so a
// test can swap what the walk saw.
void setAfterCheckForTesting(std::function<void()> hook);

} // namespace QRV_UserFile
