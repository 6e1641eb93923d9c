// The help panel behind the main window's help button: three pages with their own buttons, the user
// guide (ZQRDetailedHelpClass), the diagnostics (ZQRDiagnosticHelpClass) and the status report
// (ZQRStatusReportHelpClass). The guide's page shows first.
//
// Main thread only.
#pragma once

#include "Sources/ZQRPanelClass.h"

#include <memory>

class ZQRDetailedHelpClass;
class ZQRDiagnosticHelpClass;
class ZQRStatusReportHelpClass;

class ZQRHelpPanelClass : public ZQRPanelClass {
    Q_OBJECT
public:
    ZQRHelpPanelClass();
    ~ZQRHelpPanelClass() override;

    void GUIAction(QObject* sender) override;

    ZQRDetailedHelpClass* DetailedHelp() const { return m_detailedHelp.get(); }
    ZQRDiagnosticHelpClass* Diagnostics() const { return m_diagnostics.get(); }
    ZQRStatusReportHelpClass* StatusReport() const { return m_statusReport.get(); }

private:
    std::unique_ptr<ZQRStatusReportHelpClass> m_statusReport;
    std::unique_ptr<ZQRDiagnosticHelpClass> m_diagnostics;
    std::unique_ptr<ZQRDetailedHelpClass> m_detailedHelp;
};
