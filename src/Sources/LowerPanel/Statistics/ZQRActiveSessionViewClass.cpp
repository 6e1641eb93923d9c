/*
 * Shows the figures of the running connection, or placeholders when there is none. New figures
 * come in through RefreshDataForConnections(), which decides between the two from the interface's
 * state and the set of running connections. The menu button, a changed data rate setting and a
 * changed modem lead to ResetActiveSessiondata(), which writes placeholders only while no modem is
 * connected. A running session's values are therefore not wiped between two refreshes.
 */
#include "Sources/LowerPanel/Statistics/ZQRActiveSessionViewClass.h"

#include "Core/QRV_Framework_Storage.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/LowerPanel/Statistics/ZQRSpeedFormat.h"
#include "Sources/LowerPanel/Statistics/ZQRStringSizeFormat.h"
#include "Sources/ZQRGlobals.h"
#include "Text/QRV_Framework_SizeString.h"

#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"

#include <QtCore/QLocale>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace ZQRActiveSessionViewLocal {

const QString kSessionView = QStringLiteral("Statistics Panel:Active Session View");
const QString kSessionButton = QStringLiteral("Statistics Panel:Current Session Button");
const QString kUpload = QStringLiteral("Statistics/Active/Upload");
const QString kDownload = QStringLiteral("Statistics/Active/Download");
const QString kTotal = QStringLiteral("Statistics/Active/Total");
const QString kSpeed = QStringLiteral("Statistics/Active/Speed");
const QString kMaxSpeed = QStringLiteral("Statistics/Active/MaxSpeed");
const QString kDuration = QStringLiteral("Statistics/Active/Duration");
const QString kDurationMain = QStringLiteral("Statistics/DurationMain");
const QString kDate = QStringLiteral("Statistics Panel:Date Text");
const QString kResetButton = QStringLiteral("Statistics/Active/Reset Button");
const QString kDataRate = QStringLiteral("ZQR DataRate");
const QString kModems = QStringLiteral("/Modems");
const QString kCurrentModemChanged = QStringLiteral("Current Modem Changed");
// Numbers of localized strings: this one fills the three size fields, the next one the two
// duration fields.
constexpr int kNoSessionText = 269;
constexpr int kNoDurationText = 271;

void showSessionValue(const QString& name, const QString& text) {
    if (auto* view = ZQR_GUIObject<QRV_Framework_GUI_TextView>(name)) view->setString(text);
}

// The modem interface is the active one and connected.
bool modemConnected() {
    // The result is null when the storage holds no interface or an object of another type, hence
    // the test before its state is read.
    const auto interface =
        QRV::objectAs<ZQRInterface>(QRV_Framework_Root_Storage->objectForKey(ZQR_ActiveInterface_Key));
    // Both conditions count: a connected interface of another type, or a modem that is still
    // connecting, is treated as no session.
    return interface && interface->InterfaceType() == ZQRInterface::TypeModem &&
           interface->ConnectionState() == ZQRInterface::Connected;
}

// The conversion to local time comes before the date is taken: 23:30 UTC on 4 May reads as 5 May
// in a zone one hour ahead.
QString today() {
    // The medium date style: day, abbreviated month name and year in the user's language.
    return QLocale().toString(QRV_Clock::current().now().toLocalTime().date(), QStringLiteral("d MMM yyyy"));
}

} // namespace ZQRActiveSessionViewLocal
using namespace ZQRActiveSessionViewLocal;

// The time of creation is kept as the earliest moment from which a session's duration is counted.
ZQRActiveSessionViewClass::ZQRActiveSessionViewClass()
    : ZQRPanelClass(kSessionView, kSessionButton), m_resetTime(QRV_Clock::current().now()) {
    // The speed texts carry the unit of this setting, so a change has to rewrite them even when no
    // session runs.
    if (QRV_Framework_Preferences)
        m_dataRateSubscription =
            QRV_Framework_DivertSubscription_Selector(QRV_Framework_Preferences->Subscribe(kDataRate), this,
                                                      &ZQRActiveSessionViewClass::SettingNotification);
    m_modemSubscription = QRV_Framework_DivertSubscription_Selector(
        QRV_Framework_Storage::Class_CreateNode(ZQRActiveSessionViewLocal::kModems)
            ->Subscribe(ZQRActiveSessionViewLocal::kCurrentModemChanged),
        this, &ZQRActiveSessionViewClass::SettingNotification);
    if (auto* reset = ZQR_GUIObject<QWidget>(kResetButton)) reset->hide();
}

ZQRActiveSessionViewClass::~ZQRActiveSessionViewClass() = default;

void ZQRActiveSessionViewClass::GUIAction(QObject* sender) {
    ZQRPanelClass::GUIAction(sender);
}

// Opening the view during a session keeps the values already shown; without one it refreshes the
// placeholders and the date.
void ZQRActiveSessionViewClass::PanelButtonPressed() {
    MakeActive();
    ResetActiveSessiondata();
}

// Serves both subscriptions. The arguments are ignored because the outcome depends only on the
// interface's present state.
void ZQRActiveSessionViewClass::SettingNotification(const QRV_Framework_StorageRef&, const QString&,
                                                    const QVariant&) {
    ResetActiveSessiondata();
}

void ZQRActiveSessionViewClass::ResetActiveSessiondata() {
    // While connected, the fields belong to RefreshDataForConnections(), and placeholders written
    // here would blank a running session until its next call.
    if (modemConnected()) return;
    ShowNoSession();
}

void ZQRActiveSessionViewClass::ShowNoSession() {
    const QString none = QRV_Framework_GetString(kNoSessionText);
    for (const QString& name : {kUpload, kDownload, kTotal})
        showSessionValue(name, none);
    // The one form of every speed text: "0.0" in the unit of the current setting.
    showSessionValue(kSpeed, SpeedText(0.0));
    showSessionValue(kMaxSpeed, SpeedText(0.0));
    const QString noDuration = QRV_Framework_GetString(kNoDurationText);
    showSessionValue(kDuration, noDuration);
    // The duration appears in two text views, which are written together here and in the refresh
    // so that they agree.
    showSessionValue(kDurationMain, noDuration);
    showSessionValue(kDate, today());
}

// The sorted list must run from oldest to newest, since its last entry is taken as the current
// connection. The running set holds the same identifiers.
void ZQRActiveSessionViewClass::RefreshDataForConnections(const ZQRConnectionRecords& records,
                                                          const QStringList& sorted,
                                                          const QSet<QString>& running) {
    // The interface is asked first, so an entry still marked as running is not shown once the
    // modem is disconnected.
    if (!modemConnected()) {
        ResetActiveSessiondata();
        return;
    }
    // The history may end a connection before the interface reports the disconnect, and announce a new
    // one only after the interface reports it connected: in both gaps no session runs, and the newest
    // stored connection is an ended one.
    if (sorted.isEmpty() || !running.contains(sorted.last())) {
        // Called directly because ResetActiveSessiondata() returns at once while the modem is
        // connected, which would leave the ended session's figures on screen. The empty test in
        // the condition also has to come first, as last() needs an entry.
        ShowNoSession();
        return;
    }
    const ZQRConnectionRecord record = records.value(sorted.last());
    showSessionValue(kUpload, ZQR_StringFromSize(double(record.bytesOut), ZQR_SizeMode_Binary));
    showSessionValue(kDownload, ZQR_StringFromSize(double(record.bytesIn), ZQR_SizeMode_Binary));
    // Summed in 64 bits; the double is only for the text.
    showSessionValue(kTotal,
                     ZQR_StringFromSize(double(record.bytesIn + record.bytesOut), ZQR_SizeMode_Binary));
    // Counts from the later of the two moments, in milliseconds. With a start of 1,000,000, a
    // reset time of 1,060,000 and an end of 1,090,000, counting begins at 1,060,000 and gives 30
    // seconds.
    const qint64 from = std::max(record.start, m_resetTime.toMSecsSinceEpoch());
    // A clock set back may put the end before the start: no negative duration.
    const double seconds = std::max<qint64>(0, record.end - from) / 1000.0;
    // The division by 1000.0 keeps fractions, so 1,500 milliseconds arrive here as 1.5 seconds.
    const QString duration = QRV_Framework_StringFromDuration(seconds);
    showSessionValue(kDuration, duration);
    showSessionValue(kDurationMain, duration);
    showSessionValue(kDate, today());
}
