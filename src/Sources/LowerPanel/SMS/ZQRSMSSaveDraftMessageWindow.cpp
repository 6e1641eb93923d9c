#include "Sources/LowerPanel/SMS/ZQRSMSSaveDraftMessageWindow.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "Project/QRV_Framework_Project.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtWidgets/QWidget>

#include <algorithm>

ZQRSMSSaveDraftMessageDelegate::~ZQRSMSSaveDraftMessageDelegate() = default;

ZQRSMSSaveDraftMessageWindow::ZQRSMSSaveDraftMessageWindow(ZQRSMSSaveDraftMessageDelegate* delegate)
    : m_Delegate(delegate) {}

ZQRSMSSaveDraftMessageWindow::~ZQRSMSSaveDraftMessageWindow() {
    if (!m_GUIObjects) return;
    // The sheet is a window of its own: it goes with the prompt.
    if (auto* sheet = m_GUIObjects->object<QWidget>(SheetName)) sheet->deleteLater();
}

void ZQRSMSSaveDraftMessageWindow::SaveToDraft() {
    if (!m_Delegate) return;
    m_Delegate->ZQRSMSSaveDraftMessage();
    m_Delegate->ZQRSMSCloseNewSMS();
}

void ZQRSMSSaveDraftMessageWindow::LoadGUI() {
    if (m_GUIObjects) return;
    m_GUIObjects = QRV_Framework_SkinnedGUI_Create(FileName);
    if (!m_GUIObjects) {
        QRV_Log(QRV_Log_Error, "The draft prompt %@ cannot be built", FileName);
        return;
    }
    GrabGUIControl(OKButton);
    GrabGUIControl(CancelButton);
}

QObject* ZQRSMSSaveDraftMessageWindow::GrabGUIControl(const QString& name) {
    QObject* object = m_GUIObjects ? m_GUIObjects->object(name) : nullptr;
    if (!object) return nullptr;
    QRV_Framework_GUI_SetTarget(object, this);
    QRV_Framework_GUI_SetAction(object, &QRV_Framework_GUIAction);
    return object;
}

void ZQRSMSSaveDraftMessageWindow::OpenSaveDraftMessageWindow() {
    LoadGUI();
    auto* sheet = m_GUIObjects ? m_GUIObjects->object<QWidget>(SheetName) : nullptr;
    if (!sheet) return;
    const auto project = QRV_Framework_Project::CurrentProject();
    QWidget* window = project ? project->QRV_Framework_Project_Get_MainWindow() : nullptr;
    QRV_AssertObject(window != nullptr,
                     QStringLiteral("Sources/LowerPanel/SMS/ZQRSMSSaveDraftMessageWindow"));
    // A sheet blocks the main window, over it.
    sheet->setWindowModality(Qt::ApplicationModal);
    QRV_Framework_OpenOver(sheet, window);
}

void ZQRSMSSaveDraftMessageWindow::CloseSaveDraftMessageWindow() {
    if (m_GUIObjects && m_GUIObjects->object<QWidget>(SheetName)) SheetDidEnd(0);
}

void ZQRSMSSaveDraftMessageWindow::SheetDidEnd(int returnCode) {
    QRV_Log(QRV_Log_Trace, "The draft prompt ends (%d)", returnCode);
    if (auto* sheet = m_GUIObjects ? m_GUIObjects->object<QWidget>(SheetName) : nullptr) sheet->hide();
}

void ZQRSMSSaveDraftMessageWindow::GUIAction(QObject* sender) {
    if (!sender || !m_GUIObjects) return;
    if (sender == m_GUIObjects->object(OKButton)) {
        SaveToDraft();
        CloseSaveDraftMessageWindow();
    } else if (sender == m_GUIObjects->object(CancelButton)) {
        CloseSaveDraftMessageWindow();
        if (m_Delegate) m_Delegate->ZQRSMSCloseNewSMS();
    }
}
