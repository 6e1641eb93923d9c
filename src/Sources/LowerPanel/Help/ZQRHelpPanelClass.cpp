/*
 * Builds the three pages of the help panel and makes the panel active when the main help button is
 * pressed. The constructor creates the pages before it names the guide as the first one, and the
 * panel owns them, so they go when it goes.
 */
#include "Sources/LowerPanel/Help/ZQRHelpPanelClass.h"

#include "Sources/LowerPanel/Help/ZQRDetailedHelpClass.h"
#include "Sources/LowerPanel/Help/ZQRDiagnosticHelpClass.h"
#include "Sources/LowerPanel/Help/ZQRStatusReportHelpClass.h"
#include "Sources/ZQRGlobals.h"

namespace {
const QString kHelpPanelView = QStringLiteral("Help Panel");
const QString kHelpPanelButton = QStringLiteral("Main Help Button");
} // namespace

ZQRHelpPanelClass::ZQRHelpPanelClass() : ZQRPanelClass(kHelpPanelView, kHelpPanelButton) {
    m_statusReport = std::make_unique<ZQRStatusReportHelpClass>();
    m_diagnostics = std::make_unique<ZQRDiagnosticHelpClass>();
    m_detailedHelp = std::make_unique<ZQRDetailedHelpClass>();
    m_detailedHelp->ShowAsFirstPage();
}

ZQRHelpPanelClass::~ZQRHelpPanelClass() = default;

void ZQRHelpPanelClass::GUIAction(QObject* sender) {
    if (sender && sender == ZQR_GUIObject<QObject>(kHelpPanelButton)) MakeActive();
}
