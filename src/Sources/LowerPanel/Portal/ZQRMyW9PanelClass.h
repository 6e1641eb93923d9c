// The self-care panel: three links to the operator's portal (free units left, more data packages, roaming
// information). The edition of the build (Info.plist "ZQR Edition") decides their form: "marvesta" and
// "ortavin" have buttons that open the pages in the browser ("marvesta" without the roaming one), every
// other edition shows link texts, rebuilt each time the panel opens so that a changed address shows.
// A preference, when set, replaces a link's default address (a text of the Strings table).
//
// Main thread only.
#pragma once

#include "Sources/ZQRPanelClass.h"

#include <QtCore/QString>

class ZQRMyW9PanelClass : public ZQRPanelClass {
    Q_OBJECT
public:
    enum Link : int { FreeUnits = 0, MorePackages = 1, Roaming = 2 };
    enum Form : int { Buttons, ButtonsWithoutRoaming, Texts };

    ZQRMyW9PanelClass();
    ~ZQRMyW9PanelClass() override;

    void MakeActive() override;
    void LoadLinks();
    void GUIAction(QObject* sender) override;

    // The form of the links for an edition name (compared without regard to case).
    static Form FormForEdition(const QString& edition);
    // The build's edition.
    static QString Edition();
    // The address of a link as the link text shows it, or as its button opens it.
    static QString LinkAddress(Link link, bool forButton);
    // The HTML of a link text: the address escaped and quoted, the label escaped. An address that is
    // not http or https gives the label alone, without a link.
    static QString LinkHTML(const QString& address, const QString& label);

protected:
    // A click on a link of a link text opens it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowForm();
    void Open(Link link);
};
