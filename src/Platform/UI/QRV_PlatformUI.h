// UI services of the host: opening links in the user's web browser. Opening a page is no device: the
// "linux" and "sim" backends (QRV_PLATFORM) both hand links to the desktop, so a simulated run (scripts/run)
// opens them as the real program does. The desktop's opener is xdg-open, started with an argument vector
// and watched to its end; without it, QDesktopServices (both need a QGuiApplication).
//
// Tests see what would be opened without starting a browser: in the sim backend, with QRV_SIM_OPENED_URLS
// set (the test programs' confinement sets it for every test program and what it starts), links are
// recorded instead of opened.
#pragma once

#include <QtCore/QList>
#include <QtCore/QUrl>

namespace QRV_PlatformUI {

// Opens the link with the desktop's default application for it. Callers decide which schemes they
// allow; this layer opens what it is given. False when nothing could be started (no opener, no display).
// On the main thread.
bool openURL(const QUrl& url);

// Starts the default web browser without a page.
bool openDefaultBrowser();

// Told on the main thread of every link that could not be opened, at once (openURL answered false) or
// when the desktop's opener ended in failure later; an empty QUrl stands for the default browser. The
// program's GUI installs it to say so to the user; nullptr removes it.
using NotOpenedHandler = void (*)(const QUrl& url);
void setNotOpenedHandler(NotOpenedHandler handler);

// The record of links recorded instead of opened (QRV_SIM_OPENED_URLS), in order; an empty QUrl stands
// for openDefaultBrowser(). Thread-safe. Each link is also added as a line to the file the variable names,
// when its folder exists, so that a test that runs the program as a process of its own sees what a click
// opened.
QList<QUrl> simOpenedURLs();
void simClearOpenedURLs();

} // namespace QRV_PlatformUI
