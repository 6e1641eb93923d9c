/*
 * Joins a contact list and a folder editor into one panel over a shared folder data source. The
 * constructor loads the folders first, gives the list to the editor, hands the editor's folder
 * view back to the list, then fills the entries. On activation the editor goes first, then the
 * list picks its folder, and the base class finishes.
 */
#include "Sources/LowerPanel/Contacts/ZQRContactsPanelClass.h"

#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/LowerPanel/Contacts/ZQRContactFolders.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsListClass.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"

#include <QtCore/QTimer>

namespace ZQRContactsPanelLocal {

const QString kCPanelPanelView = QStringLiteral("Contacts Panel");
const QString kCPanelPanelButton = QStringLiteral("Main Contacts Button");
enum { cPanelFoldersSetAsideText = 5305 };

} // namespace ZQRContactsPanelLocal
using namespace ZQRContactsPanelLocal;

ZQRContactsPanelClass::ZQRContactsPanelClass() : ZQRPanelClass(kCPanelPanelView, kCPanelPanelButton) {
    ZQRContactFoldersDataSource* folders = ZQRContactFoldersDataSource::GetInstance();
    folders->Load();
    ZQRContactsList = std::make_unique<ZQRContactsListClass>();
    ModifyContactFolders = std::make_unique<ZQRContactFoldersModifyClass>(ZQRContactsList.get());
    ZQRContactsList->SetFolderList(ModifyContactFolders->ListView());
    ZQRContactsList->UpdateEntryList();
    if (!folders->SetAsidePath().isEmpty()) {
        // Told once the window shows: the user's own folders file was kept aside, not overwritten.
        const QString text = QRV_Format(
            QRV_Framework_GetString(cPanelFoldersSetAsideText).toUtf8().constData(), folders->SetAsidePath());
        // The list is the timer's context object, so destroying it before the event loop runs
        // drops the call and the captured pointer is never used dangling.
        QTimer::singleShot(0, ZQRContactsList.get(),
                           [list = ZQRContactsList.get(), text] { list->setStatusText(text, false, true); });
    }
}

// The editor holds a raw pointer to the list, so it is destroyed first.
ZQRContactsPanelClass::~ZQRContactsPanelClass() {
    ModifyContactFolders.reset();
    ZQRContactsList.reset();
}

void ZQRContactsPanelClass::GUIAction(QObject* sender) {
    // Without the null test, a null sender would match a button lookup that found nothing.
    if (sender && sender == ZQR_GUIObject<QObject>(kCPanelPanelButton)) MakeActive();
}

void ZQRContactsPanelClass::PanelActive() {
    ModifyContactFolders->PanelActive();
    // Opened, the panel shows a folder's contacts with that folder selected.
    ZQRContactsList->SelectFolderOnOpening();
    ZQRPanelClass::PanelActive();
}
