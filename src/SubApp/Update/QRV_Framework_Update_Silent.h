// The silent updater: takes the updates the server marks as silent ("Prompt" 1), downloads them as
// background traffic and installs them without asking. It restarts the program only after asking with
// the update window's restart warning; this build has no update window, so the installed updates take
// effect at the next start.
#pragma once

#include "SubApp/Update/QRV_Framework_Update_Base.h"

class QRV_Framework_Update_Silent : public QRV_Framework_Update_Base {
public:
    // Registers itself as "Silent" in "/Updater" ("Silent" there already is a programming error).
    static std::shared_ptr<QRV_Framework_Update_Silent> Create();

    bool IsOurUpdate(const QRV_Framework_StorageRef& entry) override;
    void OpenWindow(bool automatic) override;
    void RestartApplication() override;

protected:
    bool BackgroundLoading() const override { return true; }
};
