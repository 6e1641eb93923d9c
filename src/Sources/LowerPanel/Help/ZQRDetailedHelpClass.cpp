/*
 * Opens the user guide when the page's button is pressed. The press goes from GUIAction to
 * ShowHelp, which asks GetHelpPath for the file of the page named in the preferences; a null path
 * leads to the framework's general help instead. The preference is read again at each press, so a
 * changed name takes effect with the next one.
 */
#include "Sources/LowerPanel/Help/ZQRDetailedHelpClass.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"

#include <QtCore/QUrl>

namespace {
const QString kDetailedHelpView = QStringLiteral("Helphelp Panel");
const QString kDetailedHelpButton = QStringLiteral("Help Menu: Help Button");
const QString kOpenHelpButton = QStringLiteral("Help: Open help Button");
const QString kHelpIndexFile = QStringLiteral("ZQR Help Indexfile");
} // namespace

ZQRDetailedHelpClass::ZQRDetailedHelpClass() : ZQRPanelClass(kDetailedHelpView, kDetailedHelpButton) {
    GrabExistingGUIObjects({kOpenHelpButton}, this);
}

ZQRDetailedHelpClass::~ZQRDetailedHelpClass() = default;

void ZQRDetailedHelpClass::GUIAction(QObject* sender) {
    // The null test comes first because the lookup can give null too, and two nulls would compare
    // equal.
    if (sender && sender == ZQR_GUIObject<QObject>(kOpenHelpButton)) ShowHelp();
}

// With the language code "en" and the name "intro" the path ends in "/en.lproj/Help/intro.html". A
// missing, empty or non-text preference leaves the path null without an error in the log; a
// refused name leaves it null and is logged.
QString ZQRDetailedHelpClass::GetHelpPath() const {
    const QVariant value =
        QRV_Framework_Preferences ? QRV_Framework_Preferences->objectForKey(kHelpIndexFile) : QVariant();
    QString path;
    // A preference a user can edit names a page, never a path: no folders, nothing hidden.
    if (value.typeId() == QMetaType::QString) {
        const QString name = value.toString();
        if (!name.isEmpty() && !name.contains(u'/') && !name.startsWith(u'.'))
            path = QRV_Framework_Application_Resources() +
                   QStringLiteral("/%1.lproj/Help/%2.html").arg(QRV_Framework_LanguageCode(), name);
        else if (!name.isEmpty())
            QRV_Log(QRV_Log_Error, "\"%@\" is no page name: %@", kHelpIndexFile, name);
    }
    QRV_Log(QRV_Log_Trace, "Help page: %@", path.isNull() ? QStringLiteral("(none)") : path);
    return path;
}

void ZQRDetailedHelpClass::ShowHelp() {
    const QString path = GetHelpPath();
    if (path.isNull()) {
        QRV_Framework_ShowHelp(QString());
        return;
    }
    // The bundle's own page, opened as it is: the browser says when it is missing, and a message when
    // there is no browser.
    QRV_Framework_OpenHelpPage(QUrl::fromLocalFile(path));
}
