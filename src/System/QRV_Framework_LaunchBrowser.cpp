/*
 * Passes web links to the platform's browser call and, separately, shows a message when no browser
 * could be opened. The launch function only returns false on a refusal; it does not show the
 * message itself. The message picks its text by the kind of URL: empty, local file or other.
 */
#include "System/QRV_Framework_LaunchBrowser.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Log.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/UI/QRV_PlatformUI.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace {

constexpr int NoBrowserForHelpText = 4072;
constexpr int NoBrowserForPageText = 4090;
constexpr int NoBrowserText = 4091;

} // namespace

bool QRV_Framework_Launch_Browser(const QUrl& url) {
    QRV_Log(QRV_Log_Calls, "%@", url.toString());
    if (url.isEmpty()) return QRV_PlatformUI::openDefaultBrowser();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        QRV_Log(QRV_Log_Error, "Refusing to open \"%@\": only http and https links are opened",
                url.toString());
        return false;
    }
    return QRV_PlatformUI::openURL(url);
}

void QRV_Framework_Launch_Browser_Failed(const QUrl& url) {
    // Widgets need a QApplication; with a plain QCoreApplication, or none, the cast gives null and
    // nothing is shown.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // The address or file can be selected and copied, so the user can still open it by hand.
    QString text;
    if (url.isEmpty())
        text = QRV_Framework_GetString(NoBrowserText);
    else if (url.isLocalFile())
        text = QRV_Format(QRV_Framework_GetString(NoBrowserForHelpText).toUtf8().constData(),
                          QDir::toNativeSeparators(url.toLocalFile()));
    else
        text = QRV_Format(QRV_Framework_GetString(NoBrowserForPageText).toUtf8().constData(), url.toString());
    auto* box = new QMessageBox(QMessageBox::Warning, QRV_Framework_ApplicationInfo.DisplayName, text,
                                QMessageBox::Ok, QApplication::activeWindow());
    box->setObjectName(QStringLiteral("No Browser Message"));
    // open() returns at once, so nobody here is left to delete the box; it deletes itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->open();
}
