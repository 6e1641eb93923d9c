// The help panel's status report for support: the program's version and build time, the active profile,
// the driver package of the plugged modem, the modem's identity, the SIM, the network, the connection
// profile and addresses, and the computer (QRV_PlatformSystemInfo). The report is HTML, rebuilt from the
// current state each time the page is shown, in two views: the screen's and, with two heading lines more,
// the one that is printed or saved as PDF.
//
// The computer's description is gathered once, on a thread of its own, the first time the page shows;
// until it arrives the report has no computer section. It is also kept in the user file "sysinfo.plist".
// Every value is HTML-escaped, so that markup in a modem's answer shows as text. Values of the wrong
// kind in the modem node are logged and left out.
//
// Main thread only (apart from the gathering thread, which touches nothing of the panel).
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Sources/ZQRPanelClass.h"

#include <QtCore/QVariantList>

#include <functional>
#include <memory>

class ZQRStatusReportHelpClass : public ZQRPanelClass {
    Q_OBJECT
public:
    ZQRStatusReportHelpClass();
    ~ZQRStatusReportHelpClass() override;

    void GUIAction(QObject* sender) override;
    void PanelActive() override;
    void Update();
    void UpdateHeader();
    // The report's HTML; printReport adds the two heading lines.
    QString BuildReport(bool printReport) const;
    // The print dialog; printing to a file offers reportFileName() in the Documents folder (else home),
    // and a file that is a link another user planted in a shared folder is refused in the status line.
    void PrintInformation();
    // Asks for a file (reportFileName() in the user's Documents folder, else home) and writes the PDF
    // there; YES when written. A failed or refused write is told in the main window's status line.
    bool SaveInformationToPDF();
    // Writes the print report as PDF to the path, atomically and never through a link another user
    // planted in a shared folder, as the file's name or as a folder on its way (refusedLink then names
    // it); NO when it could not be written.
    bool WritePDF(const QString& path, QString* refusedLink = nullptr) const;
    // The name the report is offered under: "<title>.pdf".
    static QString reportFileName();

    static void AppendTableRow(QString& html, const QString& name, const QString& content);
    static void AppendTableRow(QString& html, int name, const QString& content);
    static void AddInformationForHeader(QString& html, const QString& heading);
    static QString GetCGMI(const QRV_Framework_StorageRef& modem);
    static QString GetCGMM(const QRV_Framework_StorageRef& modem);

    // Tests: the save dialog's answer (a null string for Cancel) instead of the dialog.
    static void SetSaveChooserForTesting(std::function<QString()> chooser);
    // Tests: called when the report is about to be printed to the file the print dialog named.
    static void SetBeforePrintingToAFileForTesting(std::function<void()> hook);
    // The computer's description once it has arrived (empty before).
    const QVariantList& SystemInformation() const { return m_systemInfo; }

signals:
    // The computer's description has arrived and the report was rebuilt with it.
    void systemInformationReady();

private:
    void GatherSystemInformation();
    void UpdateSystemInfoForString(QString& html) const;
    void AppendModem(QString& html) const;

    QVariantList m_systemInfo;
    bool m_gathering = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
