// The project's answers to the framework's windows: the remaining PIN or PUK attempts and the close
// buttons of the PIN windows, the PUK window's mismatch note, the about box and the update window's texts.
#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/UI/QRV_PlatformAlert.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGlobals.h"
#include "SubApp/Update/QRV_Framework_Update_Keys.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <limits>

namespace {

// Texts of the PIN windows.
enum {
    // These numbers are the keys QRV_Framework_GetString looks up, so each must stay in step with
    // the localized texts.
    WrongEntryText = 47,
    // The First texts are used while no attempt has failed, the Again texts afterwards. All four
    // are format strings that receive the remaining attempts, and a part in square brackets is
    // shown in red by markedHTML.
    PINFirstText = 55,
    PINAgainText = 56,
    PUKFirstText = 57,
    PUKAgainText = 58,
    // Shown when the modem gives no usable counter. These two are used as they stand, without a
    // number being formatted in.
    PINUnknownCountText = 1050,
    PUKUnknownCountText = 1051,
};

// Texts of the update window.
enum {
    // Several of these are format strings: the ignored count, the last check, the two progress
    // texts and some of the failure texts get values through QRV_Format. A translation must keep
    // their placeholders.
    ShowIgnoredText = 526,
    ShowIgnoredCountText = 527,
    LastCheckedText = 528,
    NeverCheckedText = 529,
    DownloadingItemText = 530,
    InstallingItemText = 531,
    InstallFailedText = 535,
    UpdatesAvailableText = 537,
    NoUpdatesText = 538,
    UpdatesAvailableHeadingText = 545,
    UpToDateHeadingText = 546,
    CheckFailedText = 547,
    CheckFailedNoInternetText = 548,
    CheckFailedNoServerText = 549,
    CheckFailedUnreachableText = 550,
    CheckFailedStatusText = 551,
    CheckFailedUnreadableText = 552,
    NothingListedHeadingText = 553,
};

// Why the last update check failed, in the user's words; empty for a record that names no known reason.
QString checkFailureText(const QVariantMap& failure) {
    // What the detail holds depends on the reason: a text for an unreachable server, a number for
    // a status failure. The other reasons ignore it.
    const QVariant detail = failure.value(QRV_Framework_Update_FailureDetail_Key);
    switch (QRV::toInt64(failure.value(QRV_Framework_Update_FailureReason_Key), 0)) {
    case QRV_Framework_Update_Failure_NoInternet:
        return QRV_Framework_GetString(CheckFailedNoInternetText);
    case QRV_Framework_Update_Failure_NoServer:
        return QRV_Framework_GetString(CheckFailedNoServerText);
    case QRV_Framework_Update_Failure_Unreachable:
        // A missing, empty or non-text detail becomes "?", so the sentence never has a gap where
        // the detail belongs.
        return QRV_Format(QRV_Framework_GetString(CheckFailedUnreachableText).toUtf8().constData(),
                          QRV::isString(detail) && !detail.toString().isEmpty() ? detail.toString()
                                                                                : QStringLiteral("?"));
    case QRV_Framework_Update_Failure_Status:
        return QRV_Format(QRV_Framework_GetString(CheckFailedStatusText).toUtf8().constData(),
                          int(QRV::toInt64(detail, 0)));
    case QRV_Framework_Update_Failure_Unreadable:
        return QRV_Framework_GetString(CheckFailedUnreadableText);
    default:
        // The caller takes an empty result as a sign to show no failure text at all.
        return QString();
    }
}

// A window without a text view of this name is left as it is, so callers need no check of their
// own.
void setText(const QRV_Framework_GUIObjectsRef& objects, const QString& name, const QString& text) {
    if (auto* view = objects->object<QRV_Framework_GUI_TextView>(name)) view->setString(text);
}

// A medium date and time in the user's locale, the date as "Today" or "Yesterday" when it is one of them.
QString mediumDateTime(const QDateTime& when) {
    // Converted first because the day names below compare calendar days in the user's time zone,
    // not spans of 24 hours. A check at 23:50 looked at twenty minutes later is already
    // "Yesterday".
    const QDateTime local = when.toLocalTime();
    const QLocale locale;
    // Positive for the past. A date in the future gives a negative number and so falls through to
    // the written-out date.
    const qint64 daysAgo = local.date().daysTo(QDate::currentDate());
    const QString day = daysAgo == 0   ? QStringLiteral("Today")
                        : daysAgo == 1 ? QStringLiteral("Yesterday")
                                       : locale.toString(local.date(), QStringLiteral("MMM d, yyyy"));
    return day + QStringLiteral(", ") + locale.toString(local.time(), QLocale::ShortFormat);
}

// The action of both close buttons. The project is looked up at the time of the click, with
// ZQRMain used only if the current project is not a QRV_Project.
void pinCloseAction(QObject* target, QObject* sender) {
    Q_UNUSED(target);
    // The PIN window is the framework's: it may open before the project's own window start-up ran.
    if (const auto project = std::dynamic_pointer_cast<QRV_Project>(QRV_Framework_Project::CurrentProject()))
        project->GUIActionPinControls(sender);
    else if (ZQRMain)
        ZQRMain->GUIActionPinControls(sender);
}

// The text with the part between "[" and "]" in red and the brackets gone, as HTML.
QByteArray markedHTML(const QString& text) {
    const qsizetype open = text.indexOf(u'[');
    const qsizetype close = text.indexOf(u']');
    // Without a well-ordered pair of brackets the whole text is shown in the normal colour. A
    // missing "]" gives -1, which the second test catches as well.
    if (open < 0 || close < open) return text.toHtmlEscaped().toUtf8();
    // For "You have [2] left" open is 9 and close is 11, so one character from position 10 turns
    // red and the rest continues at 12. Each piece is escaped by itself, because escaping the
    // joined text would also turn the span tag into visible characters.
    return (text.left(open).toHtmlEscaped() +
            QStringLiteral("<span style=\"color:%1\">").arg(ZQR_RedTextColor.name()) +
            text.mid(open + 1, close - open - 1).toHtmlEscaped() + QStringLiteral("</span>") +
            text.mid(close + 1).toHtmlEscaped())
        .toUtf8();
}

} // namespace

void QRV_Project::QRV_Framework_Project_PINWindow_WillOpen_Mode(const QRV_Framework_GUIObjectsRef& objects,
                                                                int mode) {
    if (!objects) return;
    // Mode 1 is the PUK window; any other value is treated as the PIN window.
    const bool puk = mode == 1;
    // Kept beyond this call: GUIActionPinControls reads it to tell which window's Cancel button to
    // press.
    m_pinStateText = puk ? QStringLiteral("PUK State") : QStringLiteral("PIN State");
    const QString errorName = puk ? QStringLiteral("PUK Error") : QStringLiteral("PIN Error");
    // The current modem comes first; the framework's modem is the fallback while the current one
    // has no storage.
    const QRV_Framework_StorageRef modem =
        CurrentModem().Storage ? CurrentModem().Storage : QRV_Framework_GetModem();
    const QVariant record =
        modem ? modem->objectForKey(puk ? QRV_Framework_SIM_PUKCount_Key : QRV_Framework_SIM_PINCount_Key)
              : QVariant();
    QString state;
    bool used = false;
    // Both numbers are required. A record holding only one of them counts as unknown rather than
    // being completed with a guess.
    if (QRV::isDictionary(record) && QRV::isNumber(record.toMap().value(QRV_Framework_PINCount_Max_Key)) &&
        QRV::isNumber(record.toMap().value(QRV_Framework_PINCount_Used_Key))) {
        const qint64 max = QRV::toInt64(record.toMap().value(QRV_Framework_PINCount_Max_Key), 0);
        const qint64 usedCount = QRV::toInt64(record.toMap().value(QRV_Framework_PINCount_Used_Key), 0);
        used = usedCount > 0;
        // A count the modem got wrong never shows a negative number of attempts.
        const qint64 remaining = std::max<qint64>(0, max - usedCount);
        // With a maximum of 3 and 1 used, the Again text is chosen and gets 2; with none used, the
        // First text gets 3.
        const int number = puk ? (used ? PUKAgainText : PUKFirstText) : (used ? PINAgainText : PINFirstText);
        state = QRV_Format(QRV_Framework_GetString(number).toUtf8().constData(), remaining);
    } else {
        // The counters come from the modem: without them the window still asks, without a count.
        QRV_Log(QRV_Log_Error, "No attempt counter for the %s window", puk ? "PUK" : "PIN");
        state = QRV_Framework_GetString(puk ? PUKUnknownCountText : PINUnknownCountText);
    }
    if (auto* view = objects->object<QRV_Framework_GUI_TextView>(m_pinStateText))
        view->QRV_Framework_GUI_TextView_SetHTML(markedHTML(state));
    // Written in both cases, so a note from an earlier opening is cleared. Without a counter, used
    // is still false and no wrong entry is claimed.
    if (auto* error = objects->object<QRV_Framework_GUI_TextView>(errorName))
        error->setString(used ? QRV_Framework_GetString(WrongEntryText) : QStringLiteral(""));
}

void QRV_Project::QRV_Framework_Project_PINWindow_Loaded(const QRV_Framework_GUIObjectsRef& objects) {
    // Stored before the null check, so a null reference also drops the objects of the previous
    // window.
    m_pinObjects = objects;
    if (!objects) return;
    for (const char* close : {"closebuttonPUKSheet", "closebuttonPINSheet"}) {
        QObject* button = objects->object(QString::fromLatin1(close));
        if (!button) continue;
        // The button serves as its own target merely to fill the place; pinCloseAction ignores it.
        QRV_Framework_GUI_SetTarget(button, button);
        QRV_Framework_GUI_SetAction(button, &pinCloseAction);
    }
}

void QRV_Project::GUIActionPinControls(QObject* sender) {
    Q_UNUSED(sender);
    if (!m_pinObjects) return;
    // Decided at the click, by the mode that opened last. Before any opening the state text is
    // empty and the PIN button is chosen.
    const QString cancel = m_pinStateText == QLatin1String("PUK State")
                               ? QStringLiteral("PUK Entry: Cancel Button")
                               : QStringLiteral("PIN Entry: Cancel Button");
    // Clicking the real button runs whatever Cancel does, so the two ways out stay the same. Qt
    // ignores the click if that button is disabled.
    if (auto* button = m_pinObjects->object<QAbstractButton>(cancel)) button->click();
}

void QRV_Project::QRV_Framework_Project_PINWindow_EntryUpdate_Mode_Validation(
    const QRV_Framework_GUIObjectsRef& objects, int mode, int validation) {
    if (!objects || mode != 1) return;
    // Only bit 0x800 counts: 0x801 shows the note, 0x001 hides it again. Running on each update
    // lets the note vanish once the bit clears.
    if (auto* mismatch = objects->object<QWidget>(QStringLiteral("PUK Entry: Mismatch Message")))
        mismatch->setHidden(!(validation & 0x800));
}

void QRV_Project::QRV_Framework_Project_ModifyAbout(QVariantMap* options) {
    // The map is changed in place: insert replaces a value already under the same key, and other
    // entries stay untouched.
    if (!options) return;
    options->insert(QStringLiteral("ApplicationName"), QRV_Framework_GetString(577));
    options->insert(QStringLiteral("ApplicationVersion"), QRV_Framework_GetString(578));
    options->insert(QStringLiteral("Version"), QStringLiteral(""));
    options->insert(QStringLiteral("Copyright"), QRV_Framework_GetString(579));
}

void QRV_Project::QRV_Framework_Uninstall_Completed(bool succeeded) {
    const QString message = QRV_Framework_GetString(succeeded ? 542 : 543);
    QRV_Log(QRV_Log_Milestone, "Uninstall completed: %@", message);
    // Nobody could answer an alert on a virtual display: the log says it there.
    if (QRV_PlatformAlert::display() != QRV_PlatformAlert::Display::Screen) return;
    QMessageBox box(QMessageBox::Information, QRV_Framework_ApplicationInfo.DisplayName, message);
    box.addButton(QRV_Framework_GetString(544), QMessageBox::AcceptRole);
    // Runs its own event loop and returns only after the box is closed, so the caller waits here.
    box.exec();
}

void QRV_Project::QRV_Framework_Update_RefreshGUI_Info(const QRV_Framework_GUIObjectsRef& objects,
                                                       const QVariantMap& info) {
    if (!objects) return;
    // A missing or non-list entry gives an empty list, hence 0 and the text without a number.
    const int ignored = int(info.value(QStringLiteral("Ignored")).toList().size());
    const QString unignore =
        ignored > 0 ? QRV_Format(QRV_Framework_GetString(ShowIgnoredCountText).toUtf8().constData(), ignored)
                    : QRV_Framework_GetString(ShowIgnoredText);
    if (auto* button = objects->object<QRV_Button>(QStringLiteral("Updates Unignore Button")))
        button->setTitle(unignore);
    const auto updater = QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath);
    // A missing node or key gives an invalid value, which reads as never checked without logging
    // an error.
    const QVariant lastChecked =
        updater ? updater->objectForKey(QRV_Framework_Update_LastChecked_Key) : QVariant();
    // "Updates.xml" is a file on disk: a value there that is no date reads as never checked.
    if (lastChecked.isValid() && !QRV::isDate(lastChecked))
        QRV_Log(QRV_Log_Error, "The update list's last check is no date: %@", lastChecked);
    const QString when = QRV::isDate(lastChecked) ? mediumDateTime(lastChecked.toDateTime())
                                                  : QRV_Framework_GetString(NeverCheckedText);
    setText(objects, QStringLiteral("Last Checked"),
            QRV_Format(QRV_Framework_GetString(LastCheckedText).toUtf8().constData(), when));
    const bool available = !info.value(QStringLiteral("Available")).toList().isEmpty();
    const QVariant failure = info.value(QStringLiteral("Check Failure"));
    // The heading says what the list shows: up to date only after a check that got an answer.
    const bool answered = QRV::isDate(lastChecked) && !failure.isValid();
    // Available updates win over everything else: with updates listed and a failed check, the
    // heading still announces them while the failure text appears separately.
    setText(objects, QStringLiteral("Updates Title Text"),
            QRV_Framework_GetString(available  ? UpdatesAvailableHeadingText
                                    : answered ? UpToDateHeadingText
                                               : NothingListedHeadingText));
    setText(objects, QStringLiteral("Update message"),
            QRV_Framework_GetString(available ? UpdatesAvailableText : NoUpdatesText));
    // Stays empty without a failure or with an unknown reason, and is still written below so that
    // an older message and its tooltip disappear.
    QString failed;
    if (QRV::isDictionary(failure)) {
        const QString why = checkFailureText(failure.toMap());
        if (!why.isEmpty())
            failed = QRV_Format(QRV_Framework_GetString(CheckFailedText).toUtf8().constData(), why);
    }
    setText(objects, QStringLiteral("Update Check Failure"), failed);
    if (auto* view = objects->object<QWidget>(QStringLiteral("Update Check Failure")))
        view->setToolTip(failed);
}

void QRV_Project::QRV_Framework_Update_ProgressGUI_Operation_Info(const QRV_Framework_GUIObjectsRef& objects,
                                                                  int operation, const QVariantMap& info) {
    // 0 is downloading, 1 is installing.
    QRV_Assert(operation == 0 || operation == 1);
    if (!objects) return;
    const qint64 max = QRV::toInt64(info.value(QStringLiteral("Max Size")), 0);
    // The inner maximum keeps the upper bound from falling below 0, since std::clamp requires
    // ordered bounds. A current size above the maximum shows as a full bar.
    const qint64 current = std::clamp<qint64>(QRV::toInt64(info.value(QStringLiteral("Current Size")), 0), 0,
                                              std::max<qint64>(max, 0));
    if (auto* bar = objects->object<QProgressBar>(QStringLiteral("Update progress"))) {
        if (max > 0) {
            // The bar counts in int: an archive above 2 GiB is shown in proportion.
            const qint64 scale = max > std::numeric_limits<int>::max() ? max / 1000000 + 1 : 1;
            bar->setRange(0, int(max / scale));
            bar->setValue(int(current / scale));
        } else {
            bar->setRange(0, 0); // indeterminate: the bar animates by itself
        }
    }
    // "Current" counts from 0, the text from 1: 0 with a count of 3 is shown as item 1 of 3.
    const qint64 item = QRV::toInt64(info.value(QStringLiteral("Current")), 0) + 1;
    const qint64 count = QRV::toInt64(info.value(QStringLiteral("Count")), 0);
    setText(objects, QStringLiteral("Update progress text"),
            QRV_Format(QRV_Framework_GetString(operation == 0 ? DownloadingItemText : InstallingItemText)
                           .toUtf8()
                           .constData(),
                       item, count));
}

void QRV_Project::QRV_Framework_Update_FailedGUI_Operation_Info(const QRV_Framework_GUIObjectsRef& objects,
                                                                int operation, const QVariantMap& info) {
    Q_UNUSED(info);
    QRV_Assert(operation == 0 || operation == 1);
    if (!objects) return;
    // A failed download writes an empty text instead of skipping the view, so the note of an
    // earlier failed installation does not remain.
    setText(objects, QStringLiteral("Update Failed Info"),
            operation == 0 ? QStringLiteral("") : QRV_Framework_GetString(InstallFailedText));
}
