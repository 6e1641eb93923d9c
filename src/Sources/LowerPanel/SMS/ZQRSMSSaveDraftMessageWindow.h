// The draft prompt of the compose view: saves an unfinished message as a draft and closes the compose
// page, either at once (SaveToDraft, when the user leaves the page) or after asking with a sheet on the
// main window ("LowerPanel/SMS/SaveDraftMessage.plist": Save keeps the draft, Discard closes the page
// without it).
//
// Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

// What the prompt asks of the compose view.
class ZQRSMSSaveDraftMessageDelegate {
public:
    virtual ~ZQRSMSSaveDraftMessageDelegate();
    virtual void ZQRSMSSaveDraftMessage() = 0;
    virtual void ZQRSMSCloseNewSMS() = 0;
};

class ZQRSMSSaveDraftMessageWindow : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    static inline const QString FileName = QStringLiteral("LowerPanel/SMS/SaveDraftMessage.plist");
    static inline const QString SheetName = QStringLiteral("Save Draft Message Window");
    static inline const QString OKButton = QStringLiteral("SaveDraftMessage: OK Button");
    static inline const QString CancelButton = QStringLiteral("SaveDraftMessage: Cancel Button");

    explicit ZQRSMSSaveDraftMessageWindow(ZQRSMSSaveDraftMessageDelegate* delegate);
    ~ZQRSMSSaveDraftMessageWindow() override;

    // Saves the draft and closes the compose page, without asking.
    void SaveToDraft();
    // Shows the sheet (loading its file on first use); nothing when the file holds no sheet. A project
    // without a main window is a fatal internal error.
    void OpenSaveDraftMessageWindow();
    void CloseSaveDraftMessageWindow();
    void GUIAction(QObject* sender) override;
    void SheetDidEnd(int returnCode);

    const QRV_Framework_GUIObjectsRef& objects() const { return m_GUIObjects; }

private:
    void LoadGUI();
    QObject* GrabGUIControl(const QString& name);

    QRV_Framework_GUIObjectsRef m_GUIObjects;
    ZQRSMSSaveDraftMessageDelegate* m_Delegate = nullptr;
};
