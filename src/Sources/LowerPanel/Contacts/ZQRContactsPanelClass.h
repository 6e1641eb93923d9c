// The contacts panel: one of the main window's lower panels, with the folder list on its left and the
// contacts list on its right. The folder data source is loaded when the panel is made.
//
// Main thread only.
#pragma once

#include "Sources/ZQRPanelClass.h"

#include <memory>

class ZQRContactFoldersModifyClass;
class ZQRContactsListClass;

class ZQRContactsPanelClass : public ZQRPanelClass {
    Q_OBJECT
public:
    ZQRContactsPanelClass();
    ~ZQRContactsPanelClass() override;

    void GUIAction(QObject* sender) override;
    void PanelActive() override;
    ZQRContactsListClass* GetContactsList() const { return ZQRContactsList.get(); }
    ZQRContactFoldersModifyClass* GetFolders() const { return ModifyContactFolders.get(); }

private:
    std::unique_ptr<ZQRContactsListClass> ZQRContactsList;
    std::unique_ptr<ZQRContactFoldersModifyClass> ModifyContactFolders;
};
