// Reading a window set ahead of its build. A start's main window set is read (a property list of some
// hundred kilobytes) and its images decoded (a hundred PNG files) on a thread of its own while the main
// thread goes on setting up: the build then takes the file's contents once they are read, and each image
// that is ready; an image not yet begun is decoded by whichever thread comes to it first, so the two share
// the work and the build never waits for more than the one image being decoded. What is read ahead is
// exactly what the build would have read itself (the same path, the same decoding); anything else, and
// everything once that build has ended, goes the usual way.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QPixmap>

#include <optional>

// Begins reading the window set "GUI/<fileName>" and decoding the images of its parts built at once (not
// those of deferred views). Main thread, after the framework's set-up (the resource paths are known). A
// second call while one runs is ignored.
void QRV_Framework_SkinnedGUI_Prefetch(const QString& fileName);

// The file's contents read ahead for the path, once read (waits for the reading): nothing when no reading
// ahead began for that path. Taken once.
std::optional<QVariant> QRV_Framework_GUI_Prefetch_TakeFile(const QString& path);

// The image of that name decoded ahead: waits while it is being decoded; nothing when it was not begun
// (then the caller decodes it, and the reading thread leaves it) or nothing is read ahead.
std::optional<QPixmap> QRV_Framework_GUI_Prefetch_TakeImage(const QString& name);

// Ends the reading ahead for that file (waits for the thread, drops what was not taken). The build of the
// file calls it when it is done; the program's end too (any file).
void QRV_Framework_GUI_Prefetch_End(const QString& fileName = QString());
