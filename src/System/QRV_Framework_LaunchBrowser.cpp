#include "System/QRV_Framework_LaunchBrowser.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/UI/QRV_PlatformUI.h"

bool QRV_Framework_Launch_Browser(const QUrl& url) {
    QRV_Log(QRV_Log_Calls, "%@", url.toString());
    if (url.isEmpty()) return QRV_PlatformUI::openDefaultBrowser();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        QRV_Log(QRV_Log_Error, "Refusing to open \"%@\": only http and https links are opened", url.toString());
        return false;
    }
    return QRV_PlatformUI::openURL(url);
}
