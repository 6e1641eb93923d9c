// The help panel's user-guide page: its button opens the guide in the user's browser. With the preference
// "ZQR Help Indexfile" (a page name) it is that page of the bundle's help folder in the user's language
// ("<resources>/<language>.lproj/Help/<name>.html"), else the help book's start page.
//
// Main thread only.
#pragma once

#include "Sources/ZQRPanelClass.h"

class ZQRDetailedHelpClass : public ZQRPanelClass {
    Q_OBJECT
public:
    ZQRDetailedHelpClass();
    ~ZQRDetailedHelpClass() override;

    void GUIAction(QObject* sender) override;
    // The page of "ZQR Help Indexfile", or a null string without the preference (or with a name that
    // is no plain file name).
    QString GetHelpPath() const;
    void ShowHelp() override;
};
