// The help button: opens the application's help at its anchor. It is its own target, and the target
// routing leaves it so; its key equivalent is "Help" (command-?).
#pragma once

#include "GUI_Old/Buttons/QRV_Framework_Button.h"

#include <QtCore/QUrl>

class QRV_Framework_Button_Help : public QRV_Framework_Button {
    Q_OBJECT
public:
    explicit QRV_Framework_Button_Help(QWidget* parent = nullptr);
    ~QRV_Framework_Button_Help() override;

    // A null anchor opens the help book's start page.
    void QRV_Framework_Button_Help_Set_Anchor(const QString& anchor) { m_anchor = anchor; }
    QString anchor() const { return m_anchor; }

    // The button's action: shows the help at the sender's anchor.
    static void QRV_Framework_Button_Help_Action(QObject* target, QObject* sender);
    // Shows the help at the anchor; of a "prefix:name" anchor only the name counts.
    static void QRV_Framework_Button_Help_Display(const QString& anchor);

private:
    QString m_anchor;
};

// Opens the application's help book (named by the bundle's "CFBundleHelpBookName") at the anchor, or at
// its start page for a null anchor. Without a help book nothing opens (logged at level Trace: a bundle
// may come without help, and its help buttons are then disabled).
void QRV_Framework_ShowHelp(const QString& anchor);

// Opens a page of the help (a local file) in the user's browser; when no browser can be opened, a message
// over the active window says so and names the page's file (false).
bool QRV_Framework_OpenHelpPage(const QUrl& page);

// The help book's start page ("<book>/index.html" among the resources, by the language order), or a null
// string when the bundle names no book or the book has no start page.
QString QRV_Framework_HelpStartPage();

// The page of the help book that holds the anchor (an element with that id), or the start page.
QString QRV_Framework_HelpPageForAnchor(const QString& startPage, const QString& anchor);
