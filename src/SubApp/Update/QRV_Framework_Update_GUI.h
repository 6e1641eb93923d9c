// The window updater: shows the optional and mandatory updates of "/Updater" in the update window of
// "Updater.plist", lets the user ignore them, bring them back, ask for a check and install the chosen
// ones, with a progress sheet while a run is active and a failure sheet after a failed one.
//
// A mandatory update ("Prompt" 2, or 3 once its ultimatum has passed) can be neither ignored nor closed
// away. Which rows are selected does not decide that: the window stays open while any shown update is
// mandatory and not yet installed, so deselecting its row does not let the user close it.
//
// Ignoring reports tracking code 1 for each ignored update, closing the window code 2 for each update it
// showed. Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "SubApp/Update/QRV_Framework_Update_Base.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>

class QAbstractItemView;
class QWidget;
class QRV_Framework_Update_GUI_Owner;
class QRV_Framework_Update_GUI_Rows;

class QRV_Framework_Update_GUI : public QRV_Framework_Update_Base {
public:
    // Registers itself as "GUI" in "/Updater"; nullptr when "Updater.plist" is missing ("GUI" there
    // already is a programming error). The window is loaded when first needed (opened, a failure to show,
    // its objects asked for), brought up to date as it is loaded; until then the list is kept without it.
    static std::shared_ptr<QRV_Framework_Update_GUI> Create();
    // The window objects of the registered window updater (loaded now if they were not), or nullptr.
    static QRV_Framework_GUIObjectsRef GetGUIObjects();

    QRV_Framework_Update_GUI();
    ~QRV_Framework_Update_GUI() override;

    bool LoadGUI();
    // Also subscribes to "Last Checked".
    void SubscribeWindow();

    bool IsOurUpdate(const QRV_Framework_StorageRef& entry) override;
    void RefreshUpdateList() override;
    void RefreshGUI() override;
    void ReloadUpdateList() override;
    void OpenWindow(bool automatic) override;
    QStringList GetUpdatesToInstall() override;
    void StartUpdateSheet() override;
    void EndUpdateSheet() override;
    void ReportDownloadProgress() override;
    void ReportInstallProrgress() override;
    void UpdateFailed(int operation) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    void RefreshShownUpdatesList();
    void UpdateButtonStates();
    // Bit 1: the selected rows may be ignored; bit 2: the window may be closed.
    int AllowIgnoreClose() const;
    static bool IsUltimatumExpired(const QRV_Framework_StorageRef& entry);
    int CountInstallableUpdates(const QList<int>& rows) const;
    QList<int> GetInstallableUpdates() const;
    QList<int> SelectedRows() const;
    void IgnoreUpdates();
    void UnignoreUpdates();
    void CheckNow();
    void FailedUpdateConfirmed();
    void GUIAction(QObject* sender);
    bool windowShouldClose(QWidget* window) const;
    void windowWillClose(QWidget* window);

    // The text of a cell ("Description", "Title", "Status", "Size"); empty outside the rows.
    QString CellText(int row, const QString& column) const;

    const QStringList& ShownUpdates() const { return ShownAvailableUpdates; }
    const QSet<QString>& Ignored() const { return IgnoredUpdates; }
    bool CloseAllowed() const { return CloseIsAllowed; }

private:
    friend class QRV_Framework_Update_GUI_Owner;
    QWidget* Window() const;
    QAbstractItemView* Table() const;
    void EndSheet(const QString& name);

    // The window objects, loaded now if they were not (once).
    const QRV_Framework_GUIObjectsRef& Objects();

    QRV_Framework_GUIObjectsRef GUIObjects;
    bool GUILoadTried = false;
    QRV_Framework_Update_GUI_Owner* Owner = nullptr;
    QRV_Framework_Update_GUI_Rows* Rows = nullptr;
    QStringList ShownAvailableUpdates;
    QStringList AllAvailableUpdates;
    QSet<QString> IgnoredUpdates;
    bool CloseIsAllowed = true;
    bool DelayedPopup = false;
};

// Opens the update window on request (main thread only); nothing without a window updater.
void QRV_Framework_Update_Show();
// Opens it and checks for updates now, as its "Check Now" button does (the settings' "Check now...").
void QRV_Framework_Update_ShowAndCheck();
