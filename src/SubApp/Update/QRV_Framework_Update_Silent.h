// The silent updater: takes the updates the server marks as silent ("Prompt" 1), downloads them as
// background traffic and installs them without asking. It restarts the program only after asking with
// the restart warning of the update window's file; without that window, or when the user chooses
// "Later", the installed updates take effect at the next start.
#pragma once

#include "SubApp/Update/QRV_Framework_Update_Base.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <memory>

class QRV_Framework_Update_Silent : public QRV_Framework_Update_Base {
public:
    // Registers itself as "Silent" in "/Updater" ("Silent" there already is a programming error).
    static std::shared_ptr<QRV_Framework_Update_Silent> Create();

    bool IsOurUpdate(const QRV_Framework_StorageRef& entry) override;
    void OpenWindow(bool automatic) override;
    void RestartApplication() override;
    // The restart warning's buttons: restart now (after the normal quit), or at the next start.
    void DoItButton(QObject* sender);
    void LaterButton(QObject* sender);

protected:
    bool BackgroundLoading() const override { return true; }

private:
    // The target of the restart warning's buttons.
    class Warning : public QRV_Framework_GUIOwner {
    public:
        explicit Warning(QRV_Framework_Update_Silent* silent) : m_silent(silent) {}
        void GUIAction(QObject* sender) override;

    private:
        QRV_Framework_Update_Silent* m_silent;
    };
    std::unique_ptr<Warning> m_warning;
};
