// Opening the user's web browser.
#pragma once

#include <QtCore/QUrl>

// Opens the link in the default browser; only http and https links are opened (anything else is
// refused and logged). With an empty URL starts the default browser without a page.
bool QRV_Framework_Launch_Browser(const QUrl& url = QUrl());

// Tells the user that no browser could open the link (a help page: names its file; an empty URL: the
// default browser), in a message over the active window that does not wait for an answer. The application
// installs it as the UI service's handler of links that could not be opened.
void QRV_Framework_Launch_Browser_Failed(const QUrl& url);
