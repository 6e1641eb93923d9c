/*
 * Builds one message bubble and keeps it current: text with links, date, delivery status and
 * buttons. Init chooses a template by message type, creates the parts, fills them and then
 * subscribes to the stored elements that may change. The text is measured at its present width,
 * and its height plus the base height noted in InitGUI gives the bubble's height, from which the
 * other parts are placed. When a new text changes that height, the parent thread view is told to
 * lay out again. The status is worked out from the stored record alone, and replies, forwards,
 * drafts and deletions go to the current conversation host.
 */
#include "Sources/LowerPanel/Conversations/ZQRSMS_MessageDisplay.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadDisplay.h"
#include "Sources/ZQRGlobals.h"
#include "System/QRV_Framework_LaunchBrowser.h"
#include "Text/QRV_Framework_Calendar.h"
#include "Widgets/QRV_Framework_URLGuessing.h"

#include <QtCore/QLocale>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace ZQRSMS_MessageDisplayLocal {

const QString kBubbleTemplateFile = QStringLiteral("LowerPanel/SMS/MessageDisplay/MessageBubble.plist");
// These names must match the "Name" entries of the template. A part that is not found is skipped
// without a message, so a renamed element simply stops being updated.
const QString kBubbleContent = QStringLiteral("SMS Content");
const QString kBubbleDate = QStringLiteral("SMS Date");
const QString kBubbleStatus = QStringLiteral("SMS Status");
const QString kBubbleDeliveredDate = QStringLiteral("SMS Delivered Date");
const QString kBubbleLower = QStringLiteral("Lower");
const QString kBubbleUpper = QStringLiteral("Upper");
const QString kBubbleBackgroundBox = QStringLiteral("Background Box");
const QString kBubbleReplyButton = QStringLiteral("Reply Button");
const QString kBubbleReceivedButtons = QStringLiteral("Received Buttons");
const QString kBubbleDeleteButton = QStringLiteral("Delete SMS Button");
const QString kBubbleForwardButton = QStringLiteral("Forward Button");

// Numbers of localised strings. Those for reply, failure, delivered date, and day and time are
// used as format strings, so each translation must keep the placeholders that fit the arguments
// passed here.
constexpr int kBubbleTextReply = 320;
constexpr int kBubbleTextQueued = 322;
constexpr int kBubbleTextDelivered = 323;
constexpr int kBubbleTextWaiting = 324;
constexpr int kBubbleTextFailed = 325;
constexpr int kBubbleTextDraft = 326;
constexpr int kBubbleTextDeliveredDate = 327;
constexpr int kBubbleTextProductName = 577;
constexpr int kBubbleTextToday = 5000;
constexpr int kBubbleTextYesterday = 5001;
constexpr int kBubbleTextDayAndTime = 5002;

// Each symbol becomes a single QChar, so a replacement must fit in one UTF-16 unit.
constexpr char16_t kBubbleSymbolDraft = 0x270D;
constexpr char16_t kBubbleSymbolQueued = 0x2708;
constexpr char16_t kBubbleSymbolFailed = 0x26A0;
constexpr char16_t kBubbleSymbolSent = 0x2713;

// Own messages stand a little to the right of received ones, so the two sides read apart at a glance.
constexpr double kBubbleOwnIndent = 22.0;

QColor bubbleColorOr(const QColor& color, Qt::GlobalColor fallback) {
    return color.isValid() ? color : QColor(fallback);
}

// Mixes each channel linearly: 0 gives the first colour, 1 the second and 0.75 three quarters of
// the way. Both are converted to RGB first, so that their channels can be compared.
QColor bubbleBlend(const QColor& from, const QColor& to, double fraction) {
    const QColor a = from.toRgb(), b = to.toRgb();
    auto mix = [fraction](double x, double y) { return x + (y - x) * fraction; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

QString bubbleText(int number) {
    return QRV_Framework_GetString(number);
}

template <class... A> QString bubbleFormat(int number, const A&... args) {
    // The temporary UTF-8 buffer lives until the end of this full expression, which covers the
    // whole formatting call.
    return QRV_Format(bubbleText(number).toUtf8().constData(), args...);
}

// The window description every bubble is built from, read on first use.
const QVariantMap& bubbleTemplate() {
    static QVariantMap element;
    static std::once_flag once;
    std::call_once(once, [] {
        const QString path = QRV_Bundle::resourcesPath() + QStringLiteral("/GUI/") + kBubbleTemplateFile;
        const QVariant elements = _QRV_Framework_ReadGUIPList(path);
        const QVariantList list = elements.toList();
        // The file must hold an array with exactly one dictionary. The size is tested before
        // first() is called, as first() needs a list that is not empty.
        QRV_AssertObject(QRV::isArray(elements) && list.size() == 1 && QRV::isDictionary(list.first()),
                         elements);
        element = list.first().toMap();
    });
    return element;
}

// The description without the named elements, wherever they stand.
QVariantMap bubbleWithout(const QVariantMap& element, const QStringList& names) {
    static const QString contentsKey = QStringLiteral("Contents");
    static const QString nameKey = QStringLiteral("Name");
    QVariantMap result = element;
    const QVariant contents = element.value(contentsKey);
    // An element without a "Contents" array is a leaf and comes back unchanged.
    if (!QRV::isArray(contents)) return result;
    QVariantList kept;
    for (const QVariant& child : contents.toList()) {
        if (!QRV::isDictionary(child)) {
            kept.append(child);
            continue;
        }
        const QVariantMap map = child.toMap();
        // Skipping a named element drops everything inside it too; only the children that are kept
        // are searched further.
        if (names.contains(map.value(nameKey).toString())) continue;
        kept.append(bubbleWithout(map, names));
    }
    result.insert(contentsKey, kept);
    return result;
}

// A bubble is made with the parts its side shows only: a text view or a button costs more to make than
// the rest of the bubble, and a received message never shows a status, nor the user's own a reply.
const QVariantMap& bubbleTemplate(bool own) {
    // Both variants are cut from the full template on the first call and then kept, so later
    // bubbles only read them.
    static const QVariantMap received =
        bubbleWithout(bubbleTemplate(), {kBubbleStatus, kBubbleDeliveredDate});
    static const QVariantMap sent = bubbleWithout(bubbleTemplate(), {kBubbleReceivedButtons});
    return own ? sent : received;
}

void bubbleAction(QObject* target, QObject* sender) {
    if (auto* bubble = qobject_cast<ZQRSMS_MessageDisplay*>(target)) bubble->GUIAction(sender);
}

void bubbleReply(QObject* target, QObject*) {
    if (auto* bubble = qobject_cast<ZQRSMS_MessageDisplay*>(target)) bubble->Reply();
}

} // namespace ZQRSMS_MessageDisplayLocal
using namespace ZQRSMS_MessageDisplayLocal;

// --- Status ------------------------------------------------------------------------------------------------

ZQRSMS_MessageStatus ZQRSMS_MessageStatus::ForMessage(const QVariantMap& message) {
    ZQRSMS_MessageStatus status;
    const QColor black = bubbleColorOr(ZQR_BlackTextColor, Qt::black);
    const QColor red = bubbleColorOr(ZQR_RedTextColor, Qt::red);
    const QColor green = bubbleColorOr(ZQR_GreenTextColor, Qt::darkGreen);
    const qint64 failCount = QRV::toInt64(message.value(QRV_Framework_SMS_SendFailCount_Key), 0);
    // Shared by two cases: a message not sent after at least one failed try, and a sent one with a
    // failed part. The tool tip shows the stored fail count in both.
    auto failed = [&] {
        status.state = Failed;
        status.symbol = QChar(kBubbleSymbolFailed);
        status.color = red;
        status.toolTip = bubbleFormat(kBubbleTextFailed, failCount);
    };
    switch (QRV::toInt64(message.value(QRV_Framework_SMS_Type_Key), -1)) {
    case QRV_Framework_SMS_Type_Draft:
        status.state = Draft;
        status.symbol = QChar(kBubbleSymbolDraft);
        status.color = black;
        status.toolTip = bubbleText(kBubbleTextDraft);
        break;
    case QRV_Framework_SMS_Type_Outgoing: {
        // Without a send date the fail count decides: 0 means still queued, 1 or more means
        // failed.
        if (!QRV::isDate(message.value(QRV_Framework_SMS_Sent_Key))) {
            if (failCount < 1) {
                status.state = Queued;
                status.symbol = QChar(kBubbleSymbolQueued);
                status.color = red;
                status.toolTip = bubbleText(kBubbleTextQueued);
            } else {
                failed();
            }
            break;
        }
        const QVariantList references = message.value(QRV_Framework_SMS_MessageReferences_Key).toList();
        int delivered = 0;
        bool waiting = false;
        // There is one reference for each part of the message: 0 or above still waits for its
        // report, -1 is delivered, and anything lower has failed. A single failed part decides the
        // whole message, so -1, -3, 5 returns Failed at the second entry. An unreadable entry
        // counts as 0, thus as waiting.
        for (const QVariant& reference : references) {
            const qint64 value = QRV::toInt64(reference, 0);
            if (value >= 0) {
                waiting = true;
            } else if (value == -1) {
                ++delivered;
            } else {
                failed();
                return status;
            }
        }
        // With references -1, -1, 7, -1 the fraction is 3 / 4 = 0.75, so the symbol is three
        // quarters of the way from red to green while the state is Waiting. An empty list counts
        // as fully delivered, which also avoids a division by zero.
        status.deliveredFraction = references.isEmpty() ? 1.0 : double(delivered) / double(references.size());
        status.symbol = QChar(kBubbleSymbolSent);
        status.color = bubbleBlend(red, green, status.deliveredFraction);
        if (waiting) {
            status.state = Waiting;
            status.toolTip = bubbleText(kBubbleTextWaiting);
        } else {
            status.state = Delivered;
            status.toolTip = bubbleText(kBubbleTextDelivered);
            const QVariant date = message.value(QRV_Framework_SMS_DischargeTimestamp_Key);
            // Set only when no part is waiting or failed, so callers can test this date alone and
            // need not look at the state.
            if (QRV::isDate(date)) status.deliveredDate = date.toDateTime();
        }
        break;
    }
    // Received messages and unknown types keep the status as it was constructed.
    default:
        break;
    }
    return status;
}

// --- Dates -------------------------------------------------------------------------------------------------

QString ZQRSMS_MessageDisplay::FormatDate(const QDateTime& date) {
    return FormatDate(date, QRV_Clock::current().now());
}

// Takes the present time as an argument, so the choice between today, yesterday and a written date
// can be checked with fixed values. Days are compared in local time: at UTC+2 a message of 23:30
// UTC on 3 May belongs to 4 May, 01:30. An invalid date gives a null string.
QString ZQRSMS_MessageDisplay::FormatDate(const QDateTime& date, const QDateTime& now) {
    if (!date.isValid()) return QString();
    const QDateTime local = date.toLocalTime();
    const QDate day = local.date();
    const QDate today = now.toLocalTime().date();
    const QLocale locale;
    // Hours and minutes: the seconds some locales' short format carries say nothing about a message.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // "HH:mm:ss" becomes "HH:mm"; a format that writes its seconds in another way stays as it is.
    timeFormat.remove(QLatin1String(":ss"));
    const QString time = locale.toString(local.time(), timeFormat);
    // Qt has no relative date style: today and yesterday are named, every other day is written out.
    if (day == today) return bubbleFormat(kBubbleTextDayAndTime, bubbleText(kBubbleTextToday), time);
    // Calendar days count, not 24 hours: a message of 23:59 is "yesterday" two minutes later.
    if (day == today.addDays(-1))
        return bubbleFormat(kBubbleTextDayAndTime, bubbleText(kBubbleTextYesterday), time);
    return bubbleFormat(kBubbleTextDayAndTime, locale.toString(day, QLocale::ShortFormat), time);
}

// --- The bubble --------------------------------------------------------------------------------------------

ZQRSMS_MessageDisplay::ZQRSMS_MessageDisplay(const QRV_Framework_StorageRef& message)
    : m_message(message), m_gui(std::make_shared<QRV_Framework_GUIObjects>()) {}

// Notifications are diverted to this object, so its subscriptions are dropped while it is still
// whole.
ZQRSMS_MessageDisplay::~ZQRSMS_MessageDisplay() {
    m_subscriptions.clear();
}

// The order matters: the parts must exist before InitGUI looks them up, and InitGUI must note the
// base height before ShowMessage changes the frame. A message of unknown type gets the full
// template with the parts of both sides.
void ZQRSMS_MessageDisplay::Init() {
    const int type = MessageType();
    if (type == QRV_Framework_SMS_Type_Received)
        InitFromPList(bubbleTemplate(false), m_gui);
    else if (type == QRV_Framework_SMS_Type_Draft || type == QRV_Framework_SMS_Type_Outgoing)
        InitFromPList(bubbleTemplate(true), m_gui);
    else
        InitFromPList(bubbleTemplate(), m_gui);
    InitGUI();
    ShowMessage();
    // The subscriptions bring the same on their first notifications; the bubble is right from the start.
    RefreshDate();
    RefreshStatus();
    AddSubscriptions();
}

// Copies the elements under the node's lock, so that callers read one consistent state and hold no
// lock while they format it. Without a message the map is empty.
QVariantMap ZQRSMS_MessageDisplay::Record() const {
    if (!m_message) return {};
    std::lock_guard lock(m_message->ElementLock());
    return m_message->GetElements();
}

// Null for a part the chosen template leaves out, which is normal: a received bubble has no
// status, for instance. Callers therefore test the result.
template <class T> T* ZQRSMS_MessageDisplay::Object(const QString& name) const {
    return m_gui ? m_gui->object<T>(name) : nullptr;
}

// A missing message or type gives -1, the same default that ForMessage uses.
int ZQRSMS_MessageDisplay::MessageType() const {
    return int(
        QRV::toInt64(m_message ? m_message->objectForKey(QRV_Framework_SMS_Type_Key) : QVariant(), -1));
}

void ZQRSMS_MessageDisplay::InitGUI() {
    // The common action is set first, so that Reply's own target and action, set just below,
    // replace it.
    QRV_Framework_SkinnedGUI_SetTargets(m_gui, this, &bubbleAction);
    // The description gives Reply its own action ("Function"), which leads here.
    if (auto* reply = Object<QObject>(kBubbleReplyButton)) {
        QRV_Framework_GUI_SetTarget(reply, this);
        QRV_Framework_GUI_SetAction(reply, &bubbleReply);
    }
    // Taken from the untouched description: LayOut adds the text height to this height, and
    // FitWidth never makes the bubble wider than this width. Read any later, the height would
    // already include a text.
    m_baseHeight = QRV_Geometry::frame(this).height();
    m_describedWidth = QRV_Geometry::frame(this).width();
    auto* content = Object<QRV_Framework_GUI_TextView>(kBubbleContent);
    if (content) {
        // A long number or link has no word boundary: it breaks at the edge instead of running past it.
        content->setSelectable(true);
        content->editor()->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Mouse events over the text go to the viewport, not to the bubble, so link clicks have to
        // be caught there.
        content->viewport()->installEventFilter(this);
    }
    const int type = MessageType();
    if (type == QRV_Framework_SMS_Type_Received) {
        setRightTip(true);
        static const QHash<QString, QColor> productColors = {
            {QStringLiteral("marvesta"), QColor::fromRgbF(0.6f, 0, 0, 1)},
            {QStringLiteral("selmorin"), QColor::fromRgbF(0.6f, 0, 0, 1)},
            {QStringLiteral("ortavin"), QColor::fromRgbF(0.6f, 0, 0, 1)},
            {QStringLiteral("travodel"), QColor::fromRgbF(0, 163 / 255.f, 223 / 255.f, 1)},
            {QStringLiteral("tovrel"), QColor::fromRgbF(85 / 255.f, 0.6f, 2 / 255.f, 1)},
        };
        // The product name is lower-cased before the lookup, so the keys above must be lower case.
        // A name that is not listed keeps the bubble's default colour.
        const auto found = productColors.constFind(bubbleText(kBubbleTextProductName).toLower());
        if (found != productColors.cend()) setColor(*found);
    } else if (type == QRV_Framework_SMS_Type_Draft || type == QRV_Framework_SMS_Type_Outgoing) {
        setColor(QColor::fromRgbF(50 / 255.f, 50 / 255.f, 50 / 255.f, 1));
        setBackgroundColor(QColor(241, 245, 249));
        setRightTip(false);
        // Only the origin moves here. FitWidth subtracts the x position from the column width, so
        // the indent does not push the bubble past the column.
        QRV_Geometry::setFrameOrigin(this,
                                     QRV_Geometry::frame(this).topLeft() + QPointF(kBubbleOwnIndent, 0));
        auto* status = Object<QWidget>(kBubbleStatus);
        if (content && status) {
            // The text starts where the status symbol ends and keeps its right edge. With a status
            // from 0 to 20 and a text from 5 to 200, the text then runs from 20 to 200. This must
            // come before the text is measured, as a narrower text wraps into more lines.
            const QRectF statusFrame = QRV_Geometry::frame(status);
            QRectF frame = QRV_Geometry::frame(content);
            const double right = frame.right();
            frame.setLeft(statusFrame.right());
            frame.setRight(right);
            QRV_Geometry::setFrame(content, frame);
        }
        // Clicks on a draft's text reach the bubble, so that a double click opens it.
        if (content && type == QRV_Framework_SMS_Type_Draft)
            content->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

// Fills the bubble from the store and lays it out; runs from Init and again when the stored text
// changes. The result tells whether the bubble's height changed, which the notification method
// uses to decide on a new layout of the thread.
bool ZQRSMS_MessageDisplay::ShowMessage() {
    const bool changed = LayOut(true);
    if (MessageType() == QRV_Framework_SMS_Type_Received) {
        RefreshDate();
        if (auto* reply = Object<QWidget>(kBubbleReplyButton)) {
            const QString sender = ZQRSMS_ConversationHost::Current().NumberForKey(
                Record(), QRV_Framework_SMS_OriginatingAddress_Key);
            // Without a sender there is nobody to answer, so the button is disabled and its tip is
            // empty.
            reply->setEnabled(!sender.isEmpty());
            const QString tip = sender.isEmpty() ? QString() : bubbleFormat(kBubbleTextReply, sender);
            // The sender's name comes from outside: never shown as rich text.
            reply->setToolTip(Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal)
                                                       : tip);
        }
        // Showing is what marks a message as read: filling a received bubble already sets the flag
        // in the store, without a click.
        if (m_message) m_message->setNewBool(true, QRV_Framework_SubApp_SMS_Read);
    }
    return changed;
}

// Adapts the bubble to the column and returns whether its height changed with the new line breaks.
// It can be called again at each resize, since the limits come from the described width and not
// from the last one.
bool ZQRSMS_MessageDisplay::FitWidth(double columnWidth) {
    const QRectF frame = QRV_Geometry::frame(this);
    // Narrower than this, the rows' buttons and the date would stand on each other.
    constexpr double kNarrowest = 120.0;
    // With a described width of 300 and x = 32, a column of 250 gives 218, one of 100 gives the
    // minimum of 120, and one of 500 gives 300. The inner min keeps the lower limit from exceeding
    // the upper one, which std::clamp requires, when the description itself is narrower than 120.
    const double width =
        std::clamp(columnWidth - frame.x(), std::min(kNarrowest, m_describedWidth), m_describedWidth);
    const double delta = width - frame.width();
    // Differences below half a unit are ignored, so rounding does not cause a new text layout.
    if (std::abs(delta) < 0.5) return false;
    QRV_Geometry::setFrameSize(this, QSizeF(width, frame.height()));
    // The rows and the texts follow the bubble's right edge; the buttons stay at its right end.
    for (const QString& name : {kBubbleBackgroundBox, kBubbleLower, kBubbleUpper, kBubbleContent, kBubbleDate,
                                kBubbleDeliveredDate}) {
        if (auto* view = Object<QWidget>(name)) {
            const QRectF f = QRV_Geometry::frame(view);
            // Each part changes by the same difference as the bubble, which keeps its margins; the
            // lower limit of 1 prevents an empty or negative width.
            QRV_Geometry::setFrameSize(view, QSizeF(std::max(1.0, f.width() + delta), f.height()));
        }
    }
    // The button group keeps its size and only moves, by the same difference.
    if (auto* buttons = Object<QWidget>(kBubbleReceivedButtons))
        QRV_Geometry::setFrameOrigin(buttons, QRV_Geometry::frame(buttons).topLeft() + QPointF(delta, 0));
    // The text is the same: it only wraps anew.
    return LayOut(false);
}

// Sets the bubble's height from its text and then places the parts that depend on it. With fill
// the text is read again from the store; without it the present text is only measured, which is
// enough after a change of width.
bool ZQRSMS_MessageDisplay::LayOut(bool fill) {
    const double h = (fill ? UpdateContent() : ContentHeight()) + m_baseHeight;
    QRectF frame = QRV_Geometry::frame(this);
    bool changed = false;
    // A difference of up to 1 is left alone, so small variations in the measured height do not set
    // off a new layout of the whole thread.
    if (std::abs(frame.height() - h) > 1.0) {
        frame.setHeight(h);
        QRV_Geometry::setFrame(this, frame);
        changed = true;
    }
    // Read back from the frame, because a small difference above leaves the old height in force
    // and the parts must fit the real one.
    const double H = QRV_Geometry::frame(this).height();
    if (auto* lower = Object<QWidget>(kBubbleLower)) {
        // The lower part and the background keep their origin and stretch to H, while the upper
        // part keeps its height and moves to end at H. With H = 100, a lower part at y = 20
        // becomes 80 high, and an upper part 18 high goes to y = 82.
        const QRectF f = QRV_Geometry::frame(lower);
        QRV_Geometry::setFrame(lower, QRectF(f.x(), f.y(), f.width(), H - f.y()));
    }
    if (auto* upper = Object<QWidget>(kBubbleUpper)) {
        const QRectF f = QRV_Geometry::frame(upper);
        QRV_Geometry::setFrame(upper, QRectF(f.x(), H - f.height(), f.width(), f.height()));
    }
    if (auto* background = Object<QWidget>(kBubbleBackgroundBox)) {
        const QRectF f = QRV_Geometry::frame(background);
        QRV_Geometry::setFrame(background, QRectF(f.x(), f.y(), f.width(), H - f.y()));
    }
    return changed;
}

// Replaces the shown text with the stored one, marks the links in it and returns the height it
// needs. A body that is missing or not a string counts as no text, and ContentHeight then gives
// its minimum.
double ZQRSMS_MessageDisplay::UpdateContent() {
    auto* content = Object<QRV_Framework_GUI_TextView>(kBubbleContent);
    const QVariant userData =
        m_message ? m_message->objectForKey(QRV_Framework_SMS_UserData_Key) : QVariant();
    if (content && QRV::isString(userData)) {
        const QString body = userData.toString();
        const QVariantList links = QRV_Framework_String_FindLinks(body);
        QRV_AttributedString attributed = QRV_Framework_String_AddLinks(body, links);
        QTextCharFormat linkLook;
        linkLook.setFontUnderline(true);
        linkLook.setForeground(QColor(37, 99, 235));
        for (const QVariant& link : links) {
            const QVariantList range = link.toMap().value(QRV_Framework_String_FindLinks_Range).toList();
            // A link whose range is not a pair of numbers only misses the underline and colour;
            // the text itself is still shown.
            if (range.size() == 2)
                attributed.addAttributes(linkLook, range[0].toLongLong(), range[1].toLongLong());
        }
        QTextDocument* document = content->document();
        document->clear();
        QTextCursor cursor(document);
        attributed.insertInto(cursor);
        m_hasText = true;
    } else {
        m_hasText = false;
    }
    return ContentHeight();
}

// Measures the present text and gives the text view that height. It reads nothing from the store,
// so FitWidth can use it for wrapping alone.
double ZQRSMS_MessageDisplay::ContentHeight() {
    auto* content = Object<QRV_Framework_GUI_TextView>(kBubbleContent);
    double height = 0;
    if (content && m_hasText) {
        QTextDocument* document = content->document();
        // The width must be set before the size is asked for, because the line breaks decide the
        // height.
        document->setTextWidth(QRV_Geometry::frame(content).width());
        height = document->documentLayout()->documentSize().height();
    }
    // An empty message still takes 10 units, so its bubble does not collapse.
    height = std::max(height, 10.0);
    if (content) {
        const QRectF f = QRV_Geometry::frame(content);
        QRV_Geometry::setFrame(content, QRectF(f.x(), f.y(), f.width(), height));
    }
    return height;
}

void ZQRSMS_MessageDisplay::RefreshDate() {
    const QVariantMap record = Record();
    QVariant date = record.value(QRV_Framework_SMS_Sent_Key);
    // A message without a send date, such as a received one or a draft, shows the service centre's
    // time stamp instead.
    if (!QRV::isDate(date)) date = record.value(QRV_Framework_SMS_ServiceCenterTimestamp_Key);
    // Returning here loses no delivery date: ForMessage gives one only for a message that has a
    // send date.
    if (!QRV::isDate(date)) return;
    if (auto* view = Object<QRV_Framework_GUI_TextView>(kBubbleDate))
        view->setString(FormatDate(date.toDateTime()));
    const ZQRSMS_MessageStatus status = ZQRSMS_MessageStatus::ForMessage(record);
    if (status.deliveredDate.isValid())
        if (auto* view = Object<QRV_Framework_GUI_TextView>(kBubbleDeliveredDate))
            view->setString(bubbleFormat(kBubbleTextDeliveredDate, FormatDate(status.deliveredDate)));
}

void ZQRSMS_MessageDisplay::RefreshStatus() {
    const QVariantMap record = Record();
    const ZQRSMS_MessageStatus status = ZQRSMS_MessageStatus::ForMessage(record);
    // Messages without a status, such as received ones, leave the status parts untouched.
    if (status.state == ZQRSMS_MessageStatus::None) return;
    if (auto* view = Object<QRV_Framework_GUI_TextView>(kBubbleStatus)) {
        view->setString(QString(status.symbol));
        view->setTextColor(status.color);
        view->setToolTip(status.toolTip);
    }
    if (status.deliveredDate.isValid())
        if (auto* view = Object<QRV_Framework_GUI_TextView>(kBubbleDeliveredDate))
            view->setString(bubbleFormat(kBubbleTextDeliveredDate, FormatDate(status.deliveredDate)));
}

// Follows only what can change after the bubble is shown: time stamp and text for a draft; send
// date, fail count and references for an outgoing message. Received messages need no subscription.
// The delivery date has none of its own and is read again whenever one of the outgoing elements
// changes.
void ZQRSMS_MessageDisplay::AddSubscriptions() {
    if (!m_message) return;
    QStringList elements;
    switch (MessageType()) {
    case QRV_Framework_SMS_Type_Draft:
        elements = {QRV_Framework_SMS_ServiceCenterTimestamp_Key, QRV_Framework_SMS_UserData_Key};
        break;
    case QRV_Framework_SMS_Type_Outgoing:
        elements = {QRV_Framework_SMS_Sent_Key, QRV_Framework_SMS_SendFailCount_Key,
                    QRV_Framework_SMS_MessageReferences_Key};
        break;
    default:
        return;
    }
    for (const QString& element : elements)
        m_subscriptions.push_back(m_message->Subscribe(element));
    QRV_Framework_DivertSubscriptions(m_subscriptions, this);
}

void ZQRSMS_MessageDisplay::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                        const QString& element,
                                                                        const QVariant&) {
    // Notifications for other nodes, or without an element name, do not concern this bubble.
    if (node != m_message || element.isNull()) return;
    if (element == QRV_Framework_SMS_Sent_Key || element == QRV_Framework_SMS_SendFailCount_Key ||
        element == QRV_Framework_SMS_ServiceCenterTimestamp_Key ||
        element == QRV_Framework_SMS_MessageReferences_Key) {
        RefreshDate();
        RefreshStatus();
    } else if (element == QRV_Framework_SMS_UserData_Key) {
        // Bubbles stand below one another, so the thread needs a new layout only if this one's
        // height changed.
        if (!ShowMessage()) return;
        QWidget* parent = parentWidget();
        // A bubble that is not in a view yet, or was taken out by Remove, has nothing around it to
        // lay out.
        if (!parent) return;
        auto* view = qobject_cast<ZQRSMS_ThreadDisplay*>(parent);
        // Inside a view, the parent must be the thread display itself; a container put between
        // them would break this.
        QRV_AssertObject(view != nullptr, QVariant());
        view->UpdateLayout();
    }
}

// Ends the notifications first and then takes the bubble out of its view. The object is not
// deleted: without a parent, Qt no longer destroys it with the view, so the caller has to.
void ZQRSMS_MessageDisplay::Remove() {
    m_subscriptions.clear();
    setParent(nullptr);
}

void ZQRSMS_MessageDisplay::GUIAction(QObject* sender) {
    // A null sender has to be turned away: looking up a part the template left out may also give
    // null, and the two would then compare equal.
    if (!sender || !m_gui) return;
    if (sender == m_gui->object(kBubbleDeleteButton))
        Delete();
    else if (sender == m_gui->object(kBubbleForwardButton))
        Forward();
}

// Deletes at once, without opening the delete box; the first ClearDelete drops a request still
// open for something else. This class does not know how to delete, so the cast looks for a
// subclass that is also a delete target, such as ZQRSMS_MessageDisplayUI; without one nothing is
// deleted.
void ZQRSMS_MessageDisplay::Delete() {
    ZQRSMS_ConversationHost& host = ZQRSMS_ConversationHost::Current();
    host.ClearDelete();
    if (auto* target = dynamic_cast<ZQRSMS_ConversationDeleteTarget*>(this))
        target->ZQRSMS_Delete_Perform({});
    // Goes through the host reference fetched above and touches no member, as the deletion may
    // already have taken this bubble out of the view.
    host.ClearDelete();
}

void ZQRSMS_MessageDisplay::Reply() {
    // Only a received message has a sender to answer, and the user's own bubbles are built without
    // the received buttons.
    QRV_Assert(MessageType() == QRV_Framework_SMS_Type_Received);
    ZQRSMS_ConversationHost::Current().OpenReply(m_message);
}

void ZQRSMS_MessageDisplay::Forward() {
    QRV_Assert(MessageType() == QRV_Framework_SMS_Type_Received);
    ZQRSMS_ConversationHost::Current().OpenForward(m_message);
}

// A double click opens a draft for editing. Its text view lets mouse events through, so this also
// works on the text; other messages keep the base class's behaviour.
void ZQRSMS_MessageDisplay::mouseDoubleClickEvent(QMouseEvent* event) {
    if (MessageType() == QRV_Framework_SMS_Type_Draft) {
        ZQRSMS_ConversationHost::Current().OpenExisting(m_message);
        event->accept();
        return;
    }
    QRV_Framework_BubbleBox::mouseDoubleClickEvent(event);
}

bool ZQRSMS_MessageDisplay::eventFilter(QObject* watched, QEvent* event) {
    // Links open on a click (a release without a drag over the text): http and https only, through the
    // browser launcher; everything else stays text.
    auto* content = Object<QRV_Framework_GUI_TextView>(kBubbleContent);
    // hasEditor is tested before the editor is used below, and only a release over the text itself
    // counts.
    if (content && content->hasEditor() && watched == content->viewport() &&
        event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QString anchor = content->editor()->anchorAt(mouse->position().toPoint());
        // The anchor is empty away from a link. A selection means the user dragged to mark text,
        // so the release must not open anything.
        if (!anchor.isEmpty() && !content->editor()->textCursor().hasSelection()) {
            const QUrl url(anchor);
            if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                QRV_Framework_Launch_Browser(url);
        }
    }
    // The event is passed on even after a link was opened, so the text view still sees the release
    // and can end its own mouse handling.
    return QRV_Framework_BubbleBox::eventFilter(watched, event);
}

// --- The conversation view's bubble ----------------------------------------------------------------------

ZQRSMS_MessageDisplayUI* ZQRSMS_MessageDisplayUI::InitWithSMS(const QRV_Framework_StorageRef& message) {
    // Construction and Init are separate steps: Init runs on the finished object, whose
    // subscriptions may call back into it. The caller takes over the new bubble.
    auto* bubble = new ZQRSMS_MessageDisplayUI(message);
    bubble->Init();
    return bubble;
}

void ZQRSMS_MessageDisplayUI::ZQRSMS_Delete_Perform(const QVariantMap&) {
    // The request is ignored, as the bubble stands for exactly one message, which the host finds
    // by its node name.
    if (Message()) ZQRSMS_ConversationHost::Current().DeleteMessage(Message()->GetNodeName());
}

void ZQRSMS_MessageDisplayUI::mousePressEvent(QMouseEvent* event) {
    // A press anywhere on the bubble withdraws an open delete request. The event is accepted here,
    // so it does not travel on to the thread view behind.
    ZQRSMS_ConversationHost::Current().ClearDelete();
    event->accept();
}
