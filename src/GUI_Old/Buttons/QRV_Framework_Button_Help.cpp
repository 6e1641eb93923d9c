#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_Keys.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/UI/QRV_PlatformUI.h"

#include <QtWidgets/QApplication>

QRV_Framework_Button_Help::QRV_Framework_Button_Help(QWidget* parent) : QRV_Framework_Button(parent) {
    QRV_Framework_Keys_SetKeyEquivalent(this, QStringLiteral("Help"));
    setTarget(this);
    setAction(&QRV_Framework_Button_Help_Action);
}

QRV_Framework_Button_Help::~QRV_Framework_Button_Help() = default;

void QRV_Framework_Button_Help::QRV_Framework_Button_Help_Action(QObject*, QObject* sender) {
    if (auto* button = qobject_cast<QRV_Framework_Button_Help*>(sender))
        QRV_Framework_Button_Help_Display(button->anchor());
}

void QRV_Framework_Button_Help::QRV_Framework_Button_Help_Display(const QString& anchor) {
    QString name = anchor;
    if (const qsizetype colon = name.indexOf(u':'); colon >= 0) name = name.mid(colon + 1);
    QRV_Log(QRV_Log_Trace, "Anchor \"%@\"", name);
    QRV_Framework_ShowHelp(name);
}

QString QRV_Framework_HelpPageForAnchor(const QString& startPage, const QString& anchor) {
    // An anchor names a place on one page of the book: the page whose markup holds id="anchor". The
    // pages are the book's own small files, read in name order; the start page when none holds it.
    if (anchor.isEmpty()) return startPage;
    const QDir book = QFileInfo(startPage).dir();
    const QByteArray needle = "id=\"" + anchor.toUtf8() + '"';
    for (const QString& name : book.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
        QFile file(book.filePath(name));
        if (file.open(QIODevice::ReadOnly) && file.read(1 << 20).contains(needle)) return book.filePath(name);
    }
    return startPage;
}

QString QRV_Framework_HelpStartPage() {
    // The help book is a folder of HTML pages among the resources (per language); its start page is
    // "index.html", and an anchor is a place on it.
    const QString book = QRV_Bundle::infoValue(QStringLiteral("CFBundleHelpBookName")).toString();
    const QString page =
        book.isEmpty() ? QString() : QRV_Framework_FilePathString(book + QStringLiteral("/index.html"));
    return page.isEmpty() ? QString() : page;
}

void QRV_Framework_ShowHelp(const QString& anchor) {
    // The page opens in the desktop's viewer.
    const QString page = QRV_Framework_HelpStartPage();
    if (page.isNull()) {
        QRV_Log(QRV_Log_Trace, "No help book \"%@\" in the bundle",
                QRV_Bundle::infoValue(QStringLiteral("CFBundleHelpBookName")).toString());
        return;
    }
    QUrl url = QUrl::fromLocalFile(QRV_Framework_HelpPageForAnchor(page, anchor));
    if (!anchor.isEmpty()) url.setFragment(anchor);
    QRV_Framework_OpenHelpPage(url);
}

bool QRV_Framework_OpenHelpPage(const QUrl& page) {
    QRV_Log(QRV_Log_Trace, "Opening the help page %@", page.toString());
    // Without a browser the user is told so by the message of every link that cannot be opened, which
    // names the page's file.
    return QRV_PlatformUI::openURL(page);
}
