// UI services of the host: opening links in the user's web browser. Two backends, chosen by
// QRV_PLATFORM: "linux" hands links to the desktop (QDesktopServices, which needs a QGuiApplication);
// "sim" only records what was asked for, so that a test can read it.
#pragma once

#include <QtCore/QList>
#include <QtCore/QUrl>

namespace QRV_PlatformUI {

// Opens the link with the desktop's default application for it. Callers decide which schemes they
// allow; this layer opens what it is given. False when the desktop refused or there is no display.
bool openURL(const QUrl& url);

// Starts the default web browser without a page.
bool openDefaultBrowser();

// The sim backend's record: every link asked for, in order; an empty QUrl stands for
// openDefaultBrowser(). Thread-safe. Where the simulated system's folder exists ($QRV_PLATFORM_ROOT
// /etc/qrv-sim), each link is also added as a line to its file "Opened URLs.txt", so that a test that runs
// the program as a process of its own sees what a click opened.
QList<QUrl> simOpenedURLs();
void simClearOpenedURLs();

} // namespace QRV_PlatformUI
