/*
 * Builds an HTML report on the program, the modem, the connection and the computer, and shows it,
 * prints it or saves it as a PDF. When the page becomes active it shows what is known and starts a
 * background thread for the system information; the answer is queued to the main thread, kept in
 * m_systemInfo and shown by another Update. BuildReport puts the sections together, with
 * AppendModem and UpdateSystemInfoForString adding theirs. Saving and printing to a file both
 * finish their bytes first and then pass them to QRV_UserFile::write.
 */
#include "Sources/LowerPanel/Help/ZQRStatusReportHelpClass.h"

#include "AT/QRV_Framework_Modem.h"
#include "AT/_QRV_Framework_SerialPort.h"
#include "Core/KelvaroExtensions.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Devices/QRV_Framework_Devices.h"
#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/SMS/QRV_Framework_Module_CSCA.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_UserFile.h"
#include "Platform/SystemInfo/QRV_PlatformSystemInfo.h"
#include "Platform/UI/QRV_HTMLView.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/LowerPanel/Profiles/ZQR_Profile_Editor.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextDocument>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

#include <algorithm>
#include <thread>

namespace ZQRStatusReportLocal {

const QString kReportView = QStringLiteral("Help StatusReport Panel");
const QString kReportButton = QStringLiteral("Help Menu: Status Report Button");
const QString kPrintButton = QStringLiteral("Help/StatusReport: Print Button");
const QString kSaveButton = QStringLiteral("Help/StatusReport: Save Button");
const QString kScreenView = QStringLiteral("Help:Status Report View");
const QString kPrintView = QStringLiteral("Help:Status Report View With Header");
const QString kStatusLine = QStringLiteral("Lower Panel Status Info");
const QString kSystemInfoFile = QStringLiteral("sysinfo.plist");
const QString kDataType = QStringLiteral("_dataType");
const QString kItems = QStringLiteral("_items");
const QString kDriverName = QStringLiteral("Name");
const QString kDriverVersion = QStringLiteral("Version");
const QString kBuildTime = QStringLiteral("QRV Build Time");
const QString kAddresses = QRV_Framework_Connect_IPv4Addresses_Key;
constexpr int kPDFFailedText = 4053;
constexpr int kPDFSavedText = 4054;
// The print dialog's message names the whole path; the status line, one line, only the file's name.
constexpr int kPlantedLinkText = 4071;
constexpr int kPlantedLinkStatusText = 4073;
constexpr int kReportFileNameText = 4052;

// Returned by reference so that the setter can assign to it. While it is empty,
// SaveInformationToPDF opens the file dialog; the one function serves all instances.
std::function<QString()>& saveChooser() {
    static std::function<QString()> chooser;
    return chooser;
}

// Shared by all instances like the chooser above. When set, it runs after the target has been
// checked and just before the document is printed to a file.
std::function<void()>& beforePrintingToAFile() {
    static std::function<void()> hook;
    return hook;
}

// Booleans are ruled out by name, since a true value could otherwise appear in the report as the
// number 1.
QString numberText(const QVariant& value) {
    return QRV::isNumber(value) && !QRV::isBool(value) ? QString::number(QRV::toInt64(value)) : QString();
}

// Gives texts and numbers as text and a null string for everything else, booleans included.
// Callers can pass a value of unknown type straight to rowIfAny, which then leaves the row out.
QString stringValue(const QVariant& value) {
    if (QRV::isString(value)) return value.toString();
    if (QRV::isNumber(value) && !QRV::isBool(value)) return QRV::description(value);
    return QString();
}

// A modem node value that must be a dictionary (or an array): anything else is logged and left out.
QVariantMap dictionary(const QRV_Framework_StorageRef& modem, const QString& key) {
    // A missing or null value is normal while the modem has not reported it, so it passes without
    // a log line; a value of the wrong type is logged. The caller must have checked that the modem
    // itself is not null.
    const QVariant value = modem->objectForKey(key);
    if (!value.isValid() || QRV::isNull(value)) return {};
    if (!QRV::isDictionary(value)) {
        QRV_Log(QRV_Log_Error, "\"%@\" of the modem is no dictionary, left out", key);
        return {};
    }
    return value.toMap();
}

QVariantList array(const QRV_Framework_StorageRef& modem, const QString& key) {
    const QVariant value = modem->objectForKey(key);
    if (!value.isValid() || QRV::isNull(value)) return {};
    // A list of texts is an array as well (the connection stores its addresses as one).
    if (value.metaType().id() == QMetaType::QStringList) return value.toList();
    if (!QRV::isArray(value)) {
        QRV_Log(QRV_Log_Error, "\"%@\" of the modem is no array, left out", key);
        return {};
    }
    return value.toList();
}

void rowIfAny(QString& html, int name, const QString& content) {
    // The heading of a section is written by the caller beforehand, so leaving out rows does not
    // remove it.
    if (!content.isEmpty()) ZQRStatusReportHelpClass::AppendTableRow(html, name, content);
}

// The profile the connect button would connect with: the active one the profile editor keeps, looked up
// without opening its credentials sheet. None without the editor or once the profile is deleted.
std::optional<QVariantMap> activeProfile() {
    // The editor is asked for here before its global pointer is used below. The caller gets no
    // profile, rather than an empty one, when any step fails.
    if (!QRV_Framework_Preferences || !ZQRSettings_NeededProfileEditor()) return std::nullopt;
    const QVariant id = QRV_Framework_Preferences->objectForKey(QRV_ZQR_ProfileEditor_Prefs_ActiveProfile);
    if (!QRV::isString(id)) return std::nullopt;
    return ZQRSettings_ProfileEditor->FindProfile(id.toString());
}

// Shown without the display helper's log line: the report holds the SIM's and the modem's identities,
// which reach the log only at the lowest level (each row is logged there).
void display(const QString& name, const QString& html) {
    // The named object may be either of two kinds of HTML view. When it is missing or of another
    // kind, nothing is shown.
    QObject* view = ZQR_GUIObject<QObject>(name);
    if (auto* webView = qobject_cast<QRV_Framework_Embedded_WebView*>(view))
        webView->displayText(html);
    else if (auto* htmlView = qobject_cast<QRV_HTMLView*>(view))
        htmlView->displayHTML(html);
}

void statusLine(const QString& text, const QColor& colour) {
    auto* line = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kStatusLine);
    if (!line) return;
    line->setString(text);
    line->setTextColor(colour);
    line->SetTimer(5.0, QString());
}

} // namespace ZQRStatusReportLocal
using namespace ZQRStatusReportLocal;

ZQRStatusReportHelpClass::ZQRStatusReportHelpClass() : ZQRPanelClass(kReportView, kReportButton) {
    GrabExistingGUIObjects({kPrintButton, kSaveButton}, this);
}

// The system information may still be on its way. Its queued answer holds a weak reference to this
// flag and gives up when the flag is false or gone.
ZQRStatusReportHelpClass::~ZQRStatusReportHelpClass() {
    *m_alive = false;
}

void ZQRStatusReportHelpClass::SetSaveChooserForTesting(std::function<QString()> chooser) {
    saveChooser() = std::move(chooser);
}

void ZQRStatusReportHelpClass::SetBeforePrintingToAFileForTesting(std::function<void()> hook) {
    beforePrintingToAFile() = std::move(hook);
}

void ZQRStatusReportHelpClass::GUIAction(QObject* sender) {
    if (!sender) return;
    if (sender == ZQR_GUIObject<QObject>(kPrintButton))
        PrintInformation();
    else if (sender == ZQR_GUIObject<QObject>(kSaveButton))
        SaveInformationToPDF();
}

// Shows the report with what is known now, so the page need not wait for the system information;
// its section follows with a second Update. The modem values are read again at each activation.
void ZQRStatusReportHelpClass::PanelActive() {
    Update();
    GatherSystemInformation();
    ZQRPanelClass::PanelActive();
}

void ZQRStatusReportHelpClass::GatherSystemInformation() {
    // One collection runs at a time, and a result that is not empty is kept for the life of the
    // page. An empty result clears m_gathering as well, so the next activation tries again.
    if (m_gathering || !m_systemInfo.isEmpty()) return;
    m_gathering = true;
    // The thread just carries these two along; they are looked at on the main thread. Capturing
    // the bare page would leave a dangling pointer if it were destroyed meanwhile.
    std::weak_ptr<bool> alive = m_alive;
    QPointer<ZQRStatusReportHelpClass> self(this);
    // The files of /proc and /sys are read off the main thread; the answer comes back through the event
    // loop (the application object is the context, as the panel may be gone by then).
    std::thread([alive, self] {
        QVariantList information = QRV_PlatformSystemInfo::gather();
        if (!QCoreApplication::instance()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, self, information = std::move(information)] {
                // The page is alive only if the flag still exists, is true and the guarded pointer
                // is set. This runs on the main thread, where the page lives, so it cannot be
                // destroyed between this test and the lines below.
                const auto living = alive.lock();
                if (!living || !*living || !self) return;
                self->m_gathering = false;
                self->m_systemInfo = information;
                // The file is an extra copy that its owner alone can read and write (mode 0600).
                // The report uses m_systemInfo, so a failed write is logged and the rows appear
                // all the same.
                const QString file = QRV_Framework_UserFilePath(kSystemInfoFile);
                if (!file.isNull() &&
                    !QRV_PropertyList::writeFile(file, information, QRV_PropertyList::Format::XML, 0600))
                    QRV_Log(QRV_Log_Error, "\"%@\" could not be written", file);
                // Does nothing when the user has moved to another page; the next activation shows
                // the new rows then. The signal is sent in both cases.
                self->Update();
                emit self->systemInformationReady();
            },
            Qt::QueuedConnection);
    }).detach();
}

void ZQRStatusReportHelpClass::Update() {
    // A hidden page builds no report; it is brought up to date when it becomes active.
    if (!IsActive()) return;
    display(kScreenView, BuildReport(false));
    UpdateHeader();
}

// Has no test for an active page, unlike Update, because PrintInformation relies on it to fill the
// print view right before printing.
void ZQRStatusReportHelpClass::UpdateHeader() {
    display(kPrintView, BuildReport(true));
}

// The heading spans both columns of the table. It is escaped here, so callers pass plain text and
// must not escape it first.
void ZQRStatusReportHelpClass::AddInformationForHeader(QString& html, const QString& heading) {
    // A six-digit grey and a normal size: five digits read as black, and size 7 fills the view.
    html += QStringLiteral("<tr bgcolor=#777777><th align=\"left\" colspan=\"2\">");
    html += QStringLiteral("<FONT COLOR=\"white\" SIZE=\"3\" FACE=\"Verdana\"><B>");
    html += QRV_Framework_EscapeHTML(heading);
    html += QStringLiteral("</B></font></th></tr>");
}

// The content is escaped here but the name goes in as HTML, so a caller must escape the name
// itself. Passing a name such as "A & B" unescaped would put a bare "&" into the markup, while
// escaping the content beforehand would show "&amp;" to the reader.
void ZQRStatusReportHelpClass::AppendTableRow(QString& html, const QString& name, const QString& content) {
    html += QStringLiteral("<tr bgcolor=#D4D4D4>");
    html += QStringLiteral("<td align=\"left\">");
    html += name;
    html += QStringLiteral("&nbsp;");
    html += QStringLiteral("</td>");
    html += QStringLiteral("<td align=\"left\">");
    html += QStringLiteral("&nbsp;");
    html += QRV_Framework_EscapeHTML(content);
    html += QStringLiteral("</td>");
    html += QStringLiteral("</tr>");
    QRV_Log(QRV_Log_Calls, "%@:%@", name, content);
}

// Takes the number of a localised text and escapes that text, which meets the rule of the overload
// above.
void ZQRStatusReportHelpClass::AppendTableRow(QString& html, int name, const QString& content) {
    AppendTableRow(html, QRV_Framework_EscapeHTML(QRV_Framework_GetString(name)), content);
}

// One stored manufacturer value is replaced by a name to show; others pass unchanged, and a
// missing one gives a null string. AppendModem also matches the drivers against this replaced
// name.
QString ZQRStatusReportHelpClass::GetCGMI(const QRV_Framework_StorageRef& modem) {
    const QString manufacturer = stringValue(modem->objectForKey(QRV_Framework_Modem_CGMI_Key));
    return manufacturer == QLatin1String("MTK1") ? QStringLiteral("D-Link") : manufacturer;
}

// The model is replaced only when the manufacturer matches too, so the same model text from
// another maker stays as it is. The stored manufacturer is read here and not GetCGMI's result, in
// which the value compared with has already been replaced.
QString ZQRStatusReportHelpClass::GetCGMM(const QRV_Framework_StorageRef& modem) {
    const QString model = stringValue(modem->objectForKey(QRV_Framework_Modem_CGMM_Key));
    const QString manufacturer = stringValue(modem->objectForKey(QRV_Framework_Modem_CGMI_Key));
    return model == QLatin1String("MTK2") && manufacturer == QLatin1String("MTK1") ? QStringLiteral("DWM-15X")
                                                                                   : model;
}

// Changes nothing in the page and can be called at any time; it reads the modem, the preferences
// and m_systemInfo as they are now. The print version differs from the one on screen by two title
// lines at the top.
QString ZQRStatusReportHelpClass::BuildReport(bool printReport) const {
    QString html =
        QStringLiteral("<html><style type=\"text/css\">"
                       "TD{font-family: Arial; font-size: 8pt;}TABLE{width:380} b{font-size: 8pt;}"
                       "td.left{width:190;vertical-align:top}td.right{width:190;vertical-align:top}"
                       "</style><table width=\"100%\">");
    if (printReport) {
        AddInformationForHeader(html, QRV_Framework_GetString(428));
        AddInformationForHeader(html, QRV_Framework_GetString(429));
    }
    AddInformationForHeader(html, QRV_Framework_GetString(430));
    rowIfAny(html, 431, stringValue(QRV_Bundle::infoValue(QStringLiteral("CFBundleShortVersionString"))));
    // Shown in UTC, so one build has the same time on every computer: a build made at 23:30 in a
    // zone two hours ahead reads 21:30. The layout follows the user's locale, and a value that is
    // no date gives no row.
    const QVariant built = QRV_Bundle::infoValue(kBuildTime);
    if (QRV::isDate(built))
        AppendTableRow(
            html, 433,
            QLocale().toString(built.toDateTime().toTimeZone(QTimeZone::utc()), QLocale::ShortFormat) +
                QStringLiteral(" UTC"));
    // Without an active profile the empty map yields an empty name, and the row is left out.
    rowIfAny(html, 435,
             stringValue(activeProfile().value_or(QVariantMap()).value(QRV_Framework_Proflle_Name_Key)));
    AppendModem(html);
    UpdateSystemInfoForString(html);
    html += QStringLiteral("</table></span></body></html>");
    return html;
}

void ZQRStatusReportHelpClass::AppendModem(QString& html) const {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    // Without a modem the report goes straight on to the system information.
    if (!modem) return;
    const QString manufacturer = GetCGMI(modem);
    if (!manufacturer.isEmpty()) {
        QVariantList drivers = QRV_Framework_BundledDriverInfo();
        const auto nameOf = [](const QVariant& driver) {
            return stringValue(driver.toMap().value(kDriverName));
        };
        // The loop below stops at its first match, so this order decides between several. With the
        // drivers "bcd" and "Abc" and the manufacturer "ABCD", both names occur in it and "Abc" is
        // taken. Upper and lower case do not count, and equal names keep the order of the bundle's
        // list.
        std::stable_sort(drivers.begin(), drivers.end(), [&](const QVariant& a, const QVariant& b) {
            return nameOf(a).compare(nameOf(b), Qt::CaseInsensitive) < 0;
        });
        const QString lower = manufacturer.toLower();
        for (const QVariant& driver : drivers) {
            const QString name = nameOf(driver).toLower();
            // An empty name would be found at position 0 of every text and match any modem, so it
            // counts as not found. Otherwise the name may stand anywhere: "acme" is found in "the
            // acme company" at 4.
            const qsizetype at = name.isEmpty() ? -1 : lower.indexOf(name);
            QRV_Log(QRV_Log_Trace,
                    "Status Report - Manufacturer - %@,ManufacturerTmp - %@, Range.location - %d", lower,
                    name, int(at));
            // One driver also belongs to a manufacturer whose text does not contain the driver's
            // name, so that pair is tested by itself.
            if (at >= 0 ||
                (name == QLatin1String("alcatel") && lower.contains(QLatin1String("tct mobile")))) {
                AddInformationForHeader(html, QRV_Framework_GetString(444));
                // The driver's name is plain text from the bundle and goes into the name column,
                // so it is escaped here.
                AppendTableRow(html, QRV_Framework_EscapeHTML(nameOf(driver)),
                               QRV_Format(QRV_Framework_GetString(449).toUtf8().constData(),
                                          stringValue(driver.toMap().value(kDriverVersion))));
                break;
            }
        }
    }
    // Stands after the driver section on purpose of order: the driver needs just the manufacturer,
    // while the rows below need an initialised modem. A missing flag counts as not initialised.
    if (!QRV::toBool(modem->objectForKey(QRV_Framework_Modem_Initialized_Key), false)) return;
    AddInformationForHeader(html, QRV_Framework_GetString(434));
    rowIfAny(html, 437, manufacturer);
    rowIfAny(html, 438, GetCGMM(modem));
    rowIfAny(html, 439, stringValue(modem->objectForKey(QRV_Framework_Modem_CGMR_Key)));
    rowIfAny(html, 440, stringValue(modem->objectForKey(QRV_Framework_Modem_IMEI_Key)));
    // An object of another type, or none, gives a null port and no row.
    if (const auto port = QRV::objectAs<_QRV_Framework_SerialPort>(
            modem->objectForKey(QRV_Framework_Connect_ModemPort_Key)))
        rowIfAny(html, 441, port->QRV_Framework_SerialPort_Path());
    rowIfAny(html, 443, stringValue(modem->objectForKey(QRV_Framework_Modem_SerialNumber_Key)));
    rowIfAny(html, 447, manufacturer);

    AddInformationForHeader(html, QRV_Framework_GetString(450));
    rowIfAny(html, 451, stringValue(modem->objectForKey(QRV_Framework_SIM_CIMI_Key)));
    // Written without rowIfAny: a missing flag reads as false and selects text 454, so this
    // section has at least one row.
    AppendTableRow(
        html, 452,
        QRV_Framework_GetString(
            QRV::toBool(modem->objectForKey(QRV_Framework_SIM_PINEnabled_Key), false) ? 453 : 454));
    // A missing or malformed dictionary comes back empty, its lookup yields nothing and the row is
    // left out. The operator's name below works the same way.
    rowIfAny(
        html, 456,
        stringValue(dictionary(modem, QRV_Framework_ModemStorage_CSCA_Key).value(QStringLiteral("Number"))));

    AddInformationForHeader(html, QRV_Framework_GetString(457));
    rowIfAny(
        html, 458,
        stringValue(
            dictionary(modem, QRV_Framework_Network_COPS_Key).value(QRV_Framework_Operator_DisplayName_Key)));
    const QVariant dBm =
        dictionary(modem, QRV_Framework_Network_CSQ_Key).value(QRV_Framework_SignalStrength_dBm_Key);
    // The type is tested and not the value, so a strength of 0 would be shown as well. A stored
    // -73 reads "-73 dBm".
    if (QRV::isNumber(dBm) && !QRV::isBool(dBm))
        AppendTableRow(html, 459, QRV_Format("%d dBm", QRV::toInt64(dBm)));
    // The protocol name comes from the active interface in the root storage, not from the modem's
    // node.
    if (const auto interface =
            QRV::objectAs<ZQRModemClass>(QRV_Framework_Root_Storage->objectForKey(ZQR_ActiveInterface_Key)))
        rowIfAny(html, 460, interface->NetworkProtocolName());

    // While a connection is up (it has an address) its own profile; otherwise the one the next connection
    // would use. The modem keeps the last connection's profile after it ended, even once it is deleted.
    const QVariantList addresses = array(modem, kAddresses);
    const QVariantMap profile = !addresses.isEmpty() ? dictionary(modem, QRV_Framework_Connect_Profile_Key)
                                                     : activeProfile().value_or(QVariantMap());
    // A profile is stored data, so an entry of the wrong type is treated like a missing one.
    const QVariant gprsValue = profile.value(QRV_Framework_Profile_GPRS_Key);
    const QVariantMap gprs = QRV::isDictionary(gprsValue) ? gprsValue.toMap() : QVariantMap();
    // Returns before the heading when there is nothing to put under it. Either part is enough: an
    // address without a profile still gets its row, and so does a profile without a connection.
    if (gprs.isEmpty() && addresses.isEmpty()) return;
    AddInformationForHeader(html, QRV_Framework_GetString(461));
    rowIfAny(html, 462, stringValue(gprs.value(QRV_Framework_Profile_GPRS_APN_Key)));
    rowIfAny(html, 463, stringValue(gprs.value(QRV_Framework_Profile_GPRS_User_Key)));
    const QVariant dns = gprs.value(QRV_Framework_Profile_GPRS_DNS_Key);
    // The list is tested before its first entry is taken, as an empty list has none. Further name
    // servers, like further addresses below, are not shown.
    if (QRV::isArray(dns) && !dns.toList().isEmpty()) rowIfAny(html, 467, stringValue(dns.toList().first()));
    if (!addresses.isEmpty()) rowIfAny(html, 466, stringValue(addresses.first()));
}

void ZQRStatusReportHelpClass::UpdateSystemInfoForString(QString& html) const {
    // Until the collection has delivered something, the report ends without this heading.
    if (m_systemInfo.isEmpty()) return;
    AddInformationForHeader(html, QRV_Framework_GetString(468));
    // Pairs the number of a localised label with the key of a collected value. The rows appear in
    // the order of the tables, whatever the order of the collected data.
    struct Row {
        int name;
        const char* key;
    };
    static const Row hardware[] = {{469, "machine_name"},       {470, "machine_model"},
                                   {472, "cpu_type"},           {473, "current_processor_speed"},
                                   {474, "packages"},           {475, "number_processors"},
                                   {476, "l2_cache"},           {477, "physical_memory"},
                                   {480, "bus_speed"},          {471, "boot_rom_version"},
                                   {478, "SMC_version_system"}, {479, "serial_number"}};
    static const Row software[] = {{486, "os_version"}, {485, "kernel_version"},         {484, "boot_volume"},
                                   {483, "boot_mode"},  {487, "local_host_name"},        {488, "user_name"},
                                   {489, "secure_vm"},  {482, "64bit_kernel_and_kexts"}, {490, "uptime"}};
    static const Row firewall[] = {{493, "spfirewall_globalstate"},
                                   {494, "spfirewall_loggingenabled"},
                                   {495, "spfirewall_stealthenabled"}};
    // Takes each table by reference to its array type, so the loop knows its length; the three
    // tables have 12, 9 and 3 entries. A value that is neither text nor number gives no row.
    const auto rows = [&html](const QVariantMap& item, const auto& table) {
        for (const Row& row : table) {
            const QVariant value = item.value(QString::fromLatin1(row.key));
            const QString text = QRV::isString(value) ? value.toString() : numberText(value);
            rowIfAny(html, row.name, text);
        }
    };
    for (const QVariant& entry : m_systemInfo) {
        if (!QRV::isDictionary(entry)) continue;
        const QVariantMap section = entry.toMap();
        const QVariant items = section.value(kItems);
        // Uses the first item of a section. A missing, empty or wrongly typed list gives an empty
        // map, so the section's heading may stand without collected rows under it.
        const QVariantMap item =
            QRV::isArray(items) && !items.toList().isEmpty() && QRV::isDictionary(items.toList().first())
                ? items.toList().first().toMap()
                : QVariantMap();
        // The type selects the table, and a section of an unknown type is passed over. Hardware
        // adds no heading of its own, since the general one is already written above.
        const QString type = stringValue(section.value(kDataType));
        if (type == QLatin1String("SPHardwareDataType")) {
            rows(item, hardware);
        } else if (type == QLatin1String("SPSoftwareDataType")) {
            AddInformationForHeader(html, QRV_Framework_GetString(481));
            rows(item, software);
            // Comes from Qt and not from the collected data, so it appears even when the section
            // has no items. A German locale reads "Deutsch (de_DE)".
            const QLocale locale;
            AppendTableRow(html, 491,
                           locale.nativeLanguageName() + QStringLiteral(" (") + locale.name() + u')');
        } else if (type == QLatin1String("SPFirewallDataType")) {
            AddInformationForHeader(html, QRV_Framework_GetString(492));
            rows(item, firewall);
        }
    }
}

// Prints the document of the print view. A printer gets it directly; a file is first printed in a
// temporary folder, read back and then written to the chosen place. The target is checked when OK
// is pressed, again after the dialog has closed, and once more by the write itself.
void ZQRStatusReportHelpClass::PrintInformation() {
    auto* view = ZQR_GUIObject<QRV_HTMLView>(kPrintView);
    if (!view) return;
    // The view's document is what gets printed, so it is rebuilt first; otherwise the paper could
    // show older modem values.
    UpdateHeader();
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, view->window());
    // Printing to a file offers the report's name in the Documents folder (else the home folder), not a
    // nameless file in the program's working folder.
    auto* fileName = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    // The field belongs to Qt's dialog and is found by its object name. A dialog without such a
    // field is used as it is.
    if (fileName) fileName->setText(QRV_UserFile::dialogStart(reportFileName()));
    // The dialog tries the file it is to print to when OK is pressed (it opens it for appending, which
    // through a planted dangling link makes a file where the link points): a planted link is refused
    // before that, and the dialog stays open for another name.
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    // The handler is put in only if Qt's own connection was there and has been removed. When that
    // fails, OK works as Qt made it and the check after the dialog still applies.
    if (fileName && buttons &&
        QObject::disconnect(buttons, SIGNAL(accepted()), &dialog, SLOT(_q_checkFields()))) {
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, fileName] {
            QString file = fileName->text();
            // A relative name is checked in the home folder: "report.pdf" becomes the home path
            // followed by "/report.pdf". This changes the copy used for the check and leaves the
            // field as typed.
            if (QDir::isRelativePath(file)) file = QDir::homePath() + QLatin1Char('/') + file;
            // A disabled field takes no part in the print job, so its text is not checked.
            if (fileName->isEnabled() && QRV_UserFile::check(file) == QRV_UserFile::Outcome::Refused) {
                QMessageBox::warning(
                    &dialog, dialog.windowTitle(),
                    QRV_Format(QRV_Framework_GetString(kPlantedLinkText).toUtf8().constData(),
                               QDir::toNativeSeparators(file)));
                return;
            }
            // Called by name because the slot is private to Qt. It does what OK did before the
            // disconnect; without this call the button would have no effect and the dialog could
            // not be accepted.
            QMetaObject::invokeMethod(&dialog, "_q_checkFields");
        });
    }
    if (dialog.exec() != QDialog::Accepted) return;
    const QString file = printer.outputFileName();
    QString why;
    QString link;
    // The status line names the link the user must avoid: the file's name, or a folder on its way.
    if (!file.isEmpty() && QRV_UserFile::check(file, &why, &link) == QRV_UserFile::Outcome::Refused) {
        // Reached when the handler above was not installed or the file system has changed since.
        // Nothing has been printed or written at this point.
        QRV_Log(QRV_Log_Error, "Not printing to %@: %@", file, why);
        statusLine(QRV_Format(QRV_Framework_GetString(kPlantedLinkStatusText).toUtf8().constData(),
                              QFileInfo(link).fileName()),
                   ZQR_RedTextColor);
        return;
    }
    // An empty name means that a real printer was chosen, so there is no file to look after.
    if (file.isEmpty()) {
        view->document()->print(&printer);
        return;
    }
    // Qt's printer would open the file itself, after the checks above, and follow a link planted in
    // between. It prints into a folder of this user's own instead (made for this print, readable by nobody
    // else), and the file goes where the user chose as every saved file does: beside it, renamed over it.
    const QTemporaryDir own;
    const QString printed = own.filePath(QStringLiteral("report.pdf"));
    // Stays empty when the folder could not be made, the printing failed or the result could not
    // be read. One test below covers all three.
    QByteArray data;
    if (own.isValid()) {
        // Read before the new name is set and put back after it, because QPrinter may change the
        // format to suit the suffix of the file name.
        const QPrinter::OutputFormat format = printer.outputFormat();
        printer.setOutputFileName(printed);
        printer.setOutputFormat(format);
        if (beforePrintingToAFile()) beforePrintingToAFile()();
        view->document()->print(&printer);
        QFile output(printed);
        if (output.open(QIODevice::ReadOnly)) data = output.readAll();
    }
    // Empty data is not passed on, so a failed print does not replace an existing file with an
    // empty one.
    const QRV_UserFile::Outcome outcome =
        data.isEmpty() ? QRV_UserFile::Outcome::Failed : QRV_UserFile::write(file, data, &why, &link);
    // A successful print shows nothing in the status line, unlike a successful save.
    if (outcome == QRV_UserFile::Outcome::Written) return;
    // The write was not called in this case and gave no reason, so the log gets one here.
    if (data.isEmpty()) why = QStringLiteral("nothing was printed");
    QRV_Log(QRV_Log_Error, "Not printed to %@: %@", file, why);
    // A refusal names the link that caused it, by its last part; any other failure names the file
    // the user chose, with its whole path.
    if (outcome == QRV_UserFile::Outcome::Refused)
        statusLine(QRV_Format(QRV_Framework_GetString(kPlantedLinkStatusText).toUtf8().constData(),
                              QFileInfo(link).fileName()),
                   ZQR_RedTextColor);
    else
        statusLine(QRV_Format(QRV_Framework_GetString(kPDFFailedText).toUtf8().constData(),
                              QDir::toNativeSeparators(file)),
                   ZQR_RedTextColor);
}

// The suggested name for both printing to a file and saving.
QString ZQRStatusReportHelpClass::reportFileName() {
    return QRV_Framework_GetString(kReportFileNameText) + QStringLiteral(".pdf");
}

// Builds its own document from a new report, so it depends neither on the print view nor on the
// page being active. It returns true once the file is in place.
bool ZQRStatusReportHelpClass::WritePDF(const QString& path, QString* refusedLink) const {
    // Cleared at the start so that the caller can take a non-empty text as a refusal, whatever it
    // held before.
    if (refusedLink) refusedLink->clear();
    QTextDocument document;
    document.setHtml(BuildReport(true));
    QByteArray pdf;
    {
        // The PDF is made in memory, so the target stays untouched while the document is laid out.
        // The block ends the writer and the buffer before the bytes are used.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(QRV_Framework_GetString(428));
        writer.setCreator(QRV_Framework_GetString(-100));
        writer.setPageSize(QPageSize(QPageSize::A4));
        document.print(&writer);
    }
    // The user's folder may be shared: the file is written beside the target and renamed over it, never
    // through a link someone else put there.
    QString error;
    QString link;
    const QRV_UserFile::Outcome outcome = QRV_UserFile::write(path, pdf, &error, &link);
    if (outcome == QRV_UserFile::Outcome::Written) return true;
    QRV_Log(QRV_Log_Error, "\"%@\" could not be written: %@", path, error);
    // Filled for a refusal alone; after any other failure it stays empty, and the caller shows the
    // general message.
    if (refusedLink && outcome == QRV_UserFile::Outcome::Refused) *refusedLink = link;
    return false;
}

// Returns true only when the file was written. A cancelled dialog gives false and no message,
// while a failed write gives false and a red status line.
bool ZQRStatusReportHelpClass::SaveInformationToPDF() {
    QString path;
    if (saveChooser()) {
        path = saveChooser()();
    } else {
        // The dialog belongs to the window of the report's view, or stands alone when there is no
        // such view.
        QFileDialog dialog(ZQR_GUIObject<QWidget>(kScreenView) ? ZQR_GUIObject<QWidget>(kScreenView)->window()
                                                               : nullptr);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("PDF (*.pdf)"));
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        dialog.setDirectory(QRV_UserFile::dialogFolder());
        dialog.selectFile(reportFileName());
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    // A cancelled dialog and a chooser that gives no path both end here.
    if (path.isEmpty()) return false;
    // Covers a chooser's path and a name typed with another ending: "report" becomes "report.pdf",
    // while "report.PDF" stays as it is because case is ignored.
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
    QString refusedLink;
    const bool written = WritePDF(path, &refusedLink);
    // Tested before the general message, since a refused write is a failed one too and would
    // otherwise be reported without naming the link.
    if (!refusedLink.isEmpty()) {
        statusLine(QRV_Format(QRV_Framework_GetString(kPlantedLinkStatusText).toUtf8().constData(),
                              QFileInfo(refusedLink).fileName()),
                   ZQR_RedTextColor);
        return false;
    }
    statusLine(
        QRV_Format(QRV_Framework_GetString(written ? kPDFSavedText : kPDFFailedText).toUtf8().constData(),
                   QDir::toNativeSeparators(path)),
        written ? ZQR_BlackTextColor : ZQR_RedTextColor);
    return written;
}
