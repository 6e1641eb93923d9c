/*
 * Recognises special messages by rules from an XML file and shows them in an alert, with a button
 * for their link when its host is allowed. Loading turns each Match element into a map of sender
 * and content lists and reads the allowed domains once. MatchFilterSMS then tests a message
 * against the rules in file order, fills the alert and remembers the link. The buttons act on that
 * remembered link, which is checked against the domains both when the alert is filled and when it
 * is opened.
 */
#include "Sources/Requesters/ZQRSpecialSMS.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Modules/QRV_Framework_MatchSMS.h"
#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/Advertisement/ZQRAdvertisementPanelClass.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGlobals.h"
#include "System/QRV_Framework_LaunchBrowser.h"
#include "Text/QRV_Framework_Regex.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <regex.h>

namespace {

// The sender and content names serve twice: as element names in the rules file and as the keys of
// the rule map that CheckSMS_forMatch reads.
const QString specialMatchElement = QStringLiteral("Match");
const QString specialOriginatingAddress = QStringLiteral("Originating-Address");
const QString specialContent = QStringLiteral("Content");
const QString specialRegex = QStringLiteral("Regex");
const QString specialNumberAttribute = QStringLiteral("Number");
const QString specialLinksFile = QStringLiteral("SpecialSMSLinks.plist");

const QString specialAlertWindow = QStringLiteral("DataLimit Alert Window");
const QString specialAlertText = QStringLiteral("DataLimit Alert Text");
const QString specialBuyButton = QStringLiteral("DataLimit Alert: Buy Button");
const QString specialOkButton = QStringLiteral("DataLimit Alert: Ok Button");
const QString specialCloseButton = QStringLiteral("DataLimit Alert: Close Button");

const QString specialLinkKey = QStringLiteral("ZQR LinkToOpenForSpecialSMS");
const QString specialMobileUserAgent = QStringLiteral("Mozilla/5.0 (Linux; U; Android 2.3.3)");

// An expression comes from a bundle file: one that does not compile is logged and left out, instead of
// being the programming error a pattern of the code would be.
bool specialregexCompiles(const QString& pattern) {
    regex_t compiled;
    const QByteArray bytes = pattern.toUtf8();
    // A failed regcomp leaves nothing to release, so only the path below calls regfree.
    if (regcomp(&compiled, bytes.constData(), REG_EXTENDED | REG_ICASE) != 0) return false;
    // The compiled pattern reports its number of parenthesised groups: one with 31 is accepted,
    // one with 32 is left out although it compiles. The count has to be read before regfree.
    const bool fits = compiled.re_nsub <= 31;
    regfree(&compiled);
    return fits;
}

// Repeated children of one kind gather in a list under their element name, and children with other
// names are ignored. The result is empty when no child gave a usable condition.
QVariantMap specialreadRule(const QRV_Framework_XML_ElementRef& match) {
    QVariantMap rule;
    for (const auto& child : match->QRV_Framework_XML_Element_GetChildren()) {
        const QString name = child->QRV_Framework_XML_Element_Name();
        if (name == specialOriginatingAddress) {
            const QString number = child->QRV_Framework_XML_Element_GetAttributeValue(specialNumberAttribute);
            if (number.isNull()) continue;
            QRV_Log(QRV_Log_Trace, "Special SMS sender %@", number);
            AddMatch(rule, specialOriginatingAddress, number);
        } else if (name == specialContent) {
            QString regex = child->QRV_Framework_XML_Element_GetAttributeValue(specialRegex);
            // A missing or empty expression becomes the marker, which CheckSMS_forContent accepts
            // without running a regular expression.
            if (regex.isEmpty()) regex = ZQRSpecialSMS_EmptyMarker;
            if (regex != ZQRSpecialSMS_EmptyMarker && !specialregexCompiles(regex)) {
                QRV_Log(QRV_Log_Error, "Unusable expression in a special SMS rule: %@", regex);
                continue;
            }
            QRV_Log(QRV_Log_Trace, "Special SMS content %@", regex);
            AddMatch(rule, specialContent, QVariantMap{{specialRegex, regex}});
        }
    }
    return rule;
}

bool specialisBlank(QChar c) {
    return c.isSpace() || c == QChar(0x00A0);
}

} // namespace

// Appends to the list under the key. A key not yet present yields an empty list, so the first
// value starts one: adding "100" and then "200" leaves a list of both, in that order.
void AddMatch(QVariantMap& rule, const QString& key, const QVariant& value) {
    if (!value.isValid()) return;
    QVariantList list = rule.value(key).toList();
    list << value;
    rule.insert(key, list);
}

ZQRSpecialSMS::~ZQRSpecialSMS() = default;

std::unique_ptr<ZQRSpecialSMS> ZQRSpecialSMS::InitWithTable(const QString& fileName) {
    return InitWithFile(
        QStringLiteral("%1/Contents/Resources/%2").arg(QRV_Framework_Application_Root(), fileName));
}

// Returns null both for an unreadable file and for one without a usable rule, so a returned table
// holds at least one rule.
std::unique_ptr<ZQRSpecialSMS> ZQRSpecialSMS::InitWithFile(const QString& path) {
    QRV_Log(QRV_Log_Trace, "Special SMS rules from %@", path);
    const auto top = QRV_Framework_XML_Document_LoadFromFile(path);
    if (!top) {
        QRV_Log(QRV_Log_Error, "Unable to read the special SMS rules %@", path);
        return nullptr;
    }
    auto table = std::make_unique<ZQRSpecialSMS>();
    for (const auto& match : top->QRV_Framework_XML_Element_GetChildren(specialMatchElement)) {
        QVariantMap rule = specialreadRule(match);
        // A rule without any condition would say nothing about which messages it is meant for, so
        // it is not kept.
        if (!rule.isEmpty()) table->m_rules.push_back(std::move(rule));
    }
    if (table->m_rules.empty()) return nullptr;
    table->m_domains = AllowedDomains();
    return table;
}

// The first matching rule in file order wins. The pointer leads into the table's own rules, so it
// must not be used after the table is destroyed.
const QVariantMap* ZQRSpecialSMS::MatchSMS(const QVariantMap& message) const {
    for (const QVariantMap& rule : m_rules)
        if (CheckSMS_forMatch(message, rule)) return &rule;
    return nullptr;
}

// Both conditions must hold, and the content is examined only once the sender has matched. A
// condition absent from the rule arrives as an empty list.
bool ZQRSpecialSMS::CheckSMS_forMatch(const QVariantMap& message, const QVariantMap& rule) {
    return CheckSMS_forOriginatingAddress(message, rule.value(specialOriginatingAddress).toStringList()) &&
           CheckSMS_forContent(message, rule.value(specialContent).toList());
}

// The same sender rule as the SMS store's special-message table (a sender of another shape is no match).
bool ZQRSpecialSMS::CheckSMS_forOriginatingAddress(const QVariantMap& message, const QStringList& numbers) {
    return QRV_Framework_MatchSMS::CheckSMS_forOriginatingAddress(message, numbers);
}

// The entries are alternatives, so one match is enough. With no entries a message passes even
// without text; with entries, a message whose text is not a string fails, even against the marker.
bool ZQRSpecialSMS::CheckSMS_forContent(const QVariantMap& message, const QVariantList& contents) {
    if (contents.isEmpty()) return true;
    const QVariant text = message.value(QRV_Framework_SMS_UserData_Key);
    if (!QRV::isString(text)) return false;
    for (const QVariant& entry : contents) {
        const QString regex = entry.toMap().value(specialRegex).toString();
        if (regex == ZQRSpecialSMS_EmptyMarker) return true;
        if (!QRV_Framework_Regex_Match_CString(regex.toUtf8().constData(), text.toString()).isEmpty())
            return true;
    }
    return false;
}

// The result includes the start marker but not the end marker: "abc[x]d" with "[" and "]" is found
// at 3 and 5 and gives "[x". A missing start gives a null string, a missing end an empty but
// non-null one.
QString ZQRSpecialSMS::parseString_From_To(const QString& text, const QString& start, const QString& end) {
    qsizetype from = 0;
    if (!start.isEmpty()) {
        from = text.indexOf(start);
        if (from < 0) return QString();
    }
    if (end.isEmpty()) return text.mid(from);
    // The search begins after the start marker, so the same marker can be used for both ends.
    const qsizetype to = text.indexOf(end, from + start.size());
    if (to < 0) return QStringLiteral("");
    return text.mid(from, to - from);
}

QString ZQRSpecialSMS::GetURLIfPresentinSMS(const QString& text) {
    for (const char* marker : {"http://", "https://", "www."}) {
        const qsizetype from = text.indexOf(QLatin1String(marker));
        if (from < 0) continue;
        // The link ends at any white space (a newline too) or with the text.
        qsizetype to = from;
        while (to < text.size() && !specialisBlank(text.at(to)))
            ++to;
        QString link = text.mid(from, to - from);
        // A full stop that closes the sentence is not part of the link; just one is removed.
        if (link.endsWith(u'.')) link.chop(1);
        return link;
    }
    return QString();
}

QString ZQRSpecialSMS::GetContentRemovingTheLink(const QString& text, const QString& link) {
    if (link.isEmpty()) return text;
    // Works on a copy and removes each occurrence of the link. The blanks around it stay, so a
    // link between two words leaves two spaces.
    QString result = text;
    return result.remove(link);
}

// Entries are trimmed and put in lower case because OpenableURL compares them with a lower-case
// host. An unreadable file gives an empty list, with which no link can be opened.
QStringList ZQRSpecialSMS::AllowedDomains() {
    const QVariant file = QRV_PropertyList::readFile(
        QStringLiteral("%1/Contents/Resources/%2").arg(QRV_Framework_Application_Root(), specialLinksFile));
    QStringList domains;
    if (!QRV::isDictionary(file)) {
        QRV_Log(QRV_Log_Error, "No operator domains (%@): links of special messages are not opened",
                specialLinksFile);
        return domains;
    }
    for (const QVariant& domain : file.toMap().value(QStringLiteral("Domains")).toList())
        if (QRV::isString(domain) && !domain.toString().trimmed().isEmpty())
            domains << domain.toString().trimmed().toLower();
    return domains;
}

// Returns the address to open, or an empty URL as the refusal; callers test for that with isEmpty.
QUrl ZQRSpecialSMS::OpenableURL(const QString& link, const QStringList& domains) {
    QString address = link;
    // Without a scheme the text would parse as a plain path and fail the scheme test below.
    if (address.startsWith(QLatin1String("www."))) address.prepend(QStringLiteral("http://"));
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // User information is refused because text in front of an @ can be mistaken for the host.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        !url.userInfo().isEmpty())
        return QUrl();
    const QString host = url.host().toLower();
    if (host.isEmpty()) return QUrl();
    // The added dot makes the suffix end at a label boundary: the domain "b.c" admits "b.c" and
    // "a.b.c", but not "ab.c".
    for (const QString& domain : domains)
        if (host == domain || host.endsWith(QLatin1Char('.') + domain)) return url;
    return QUrl();
}

// A message that matches no rule, or has no text, leaves an alert already on screen untouched.
void ZQRSpecialSMS::MatchFilterSMS(const QVariantMap& message) {
    if (!MatchSMS(message)) return;
    const QVariant text = message.value(QRV_Framework_SMS_UserData_Key);
    if (!QRV::isString(text)) return;

    // Built at the first match and reused afterwards. If building fails the pointer stays null, so
    // the next matching message tries again.
    if (!m_objects) {
        m_objects = QRV_Framework_SkinnedGUI_Create(QStringLiteral("Requesters/DataLimit.plist"));
        if (!m_objects) {
            QRV_Log(QRV_Log_Error, "The data-limit alert cannot be built");
            return;
        }
        QRV_Framework_SkinnedGUI_SetTargets(m_objects, this, &QRV_Framework_GUIAction);
    }

    const QString link = GetURLIfPresentinSMS(text.toString());
    QString shown = text.toString();
    // Cleared before the new link is judged, so that the Buy button can never lead to the link of
    // an earlier message.
    m_linkToOpen.clear();
    if (!link.isEmpty() && !OpenableURL(link, m_domains).isEmpty()) {
        m_linkToOpen = link;
        // The button takes the place of an accepted link, so it is cut from the text; a link that
        // was not accepted stays readable there.
        shown = GetContentRemovingTheLink(shown, link);
        QRV_Framework_Root_Storage->setObject(link, specialLinkKey);
    } else if (!link.isEmpty()) {
        // The host only: the rest of a link in a message may carry a code or the subscriber's details.
        QRV_Log(QRV_Log_Error, "Not offering the link of a special message to \"%@\"", QUrl(link).host());
    }
    // The widgets are reused, so visibility is set for each message, in both directions.
    if (auto* buy = m_objects->object<QWidget>(specialBuyButton)) buy->setHidden(m_linkToOpen.isEmpty());
    if (auto* ok = m_objects->object<QWidget>(specialOkButton)) ok->setHidden(false);
    if (auto* view = m_objects->object<QRV_Framework_GUI_TextView>(specialAlertText)) view->setString(shown);
    if (auto* window = m_objects->object<QWidget>(specialAlertWindow)) {
        window->show();
        // An alert that is already open may lie behind other windows.
        window->raise();
    }
}

void ZQRSpecialSMS::DataLimitGUIAction(QObject* sender) {
    if (!m_objects || !sender) return;
    if (sender == m_objects->object(specialBuyButton))
        OnBuyButtonclicked();
    else if (sender == m_objects->object(specialOkButton) || sender == m_objects->object(specialCloseButton))
        CloseDataLimitAlert();
}

void ZQRSpecialSMS::OnBuyButtonclicked() {
    if (m_linkToOpen.isEmpty()) return;
    // Checked again here: nothing but an allowed web page is ever opened.
    const QUrl url = OpenableURL(m_linkToOpen, m_domains);
    // The early returns leave the alert open; it closes only after a page has been handed on.
    if (url.isEmpty()) return;
    ZQRAdvertisementPanelClass* panel = ZQRMain ? ZQRMain->AdvertisementPanel() : nullptr;
    if (QRV_Project::ExtendedMainActive() && panel) {
        // The page as a phone's browser would get it; the mini view does not show it.
        panel->ShowPage(url.toString(), specialMobileUserAgent, false);
    } else {
        // The mini view, or a main window without the sliding web panel: the user's browser.
        QRV_Framework_Launch_Browser(url);
    }
    CloseDataLimitAlert();
}

// Closes the window but keeps the GUI objects and the remembered link; the next matching message
// replaces the link.
void ZQRSpecialSMS::CloseDataLimitAlert() {
    if (!m_objects) return;
    if (auto* window = m_objects->object<QWidget>(specialAlertWindow)) window->close();
}
