// Opening the user's web browser.
#pragma once

#include <QtCore/QUrl>

// Opens the link in the default browser; only http and https links are opened (anything else is
// refused and logged). With an empty URL starts the default browser without a page.
bool QRV_Framework_Launch_Browser(const QUrl& url = QUrl());
