/*
 * Reads SMS rules from XML and finds the first one a message meets. Loading turns each "Match"
 * element into a map with up to four keys (sender numbers, receiving SIMs, contents, action) and
 * keeps the maps in document order; the three loaders feed one another, from file name to path to
 * element. Matching then only reads the table: a rule fits when each kind of condition it has is
 * met, and one hit within a kind is enough. The action takes no part in matching; the caller gets
 * it with the rule.
 */
#include "Modules/QRV_Framework_MatchSMS.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Debugging/QRV_Framework_Log.h"
#include "Misc/QRV_Framework_Regex.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <regex.h>

// Test networks (MCC 001) stand for the operator group's networks until the product is configured.
const QStringList QRV_Framework_MatchSMS_OperatorNetworks = {QStringLiteral("00101"),
                                                             QStringLiteral("00102")};

namespace {

const QString MatchElement = QStringLiteral("Match");
const QString NumberAttribute = QStringLiteral("Number");
const QString IMSIAttribute = QStringLiteral("IMSI");
// Conditions for a SIM carry the same prefix as a message's sources, so a plain comparison of
// beginnings is enough later.
const QString SIMPrefix = QRV_Framework_SMS_Store_SM + QLatin1Char(':');

// A rule's expression comes from a file: one that does not compile is logged and never matches, instead
// of being the programming error a pattern of the code would be.
bool regexCompiles(const QString& pattern) {
    regex_t compiled;
    const QByteArray bytes = pattern.toUtf8();
    // Only a successful regcomp leaves something to free, so this early return needs no regfree.
    if (regcomp(&compiled, bytes.constData(), REG_EXTENDED | REG_ICASE) != 0) return false;
    // The count of bracketed groups has to be read before regfree releases the expression; 31
    // groups pass, 32 do not.
    const bool fits = compiled.re_nsub <= 31;
    regfree(&compiled);
    return fits;
}

// Collects the children of one "Match" element. Repeated elements of a condition add alternatives,
// in contrast to the action; children with other names are ignored.
std::optional<QVariantMap> readRule(const QRV_Framework_XML_ElementRef& match,
                                    const QRV_Framework_MatchSMS::ActionParser& parser) {
    QStringList numbers;
    QStringList sims;
    QVariantList contents;
    QVariant action;
    for (const auto& child : match->QRV_Framework_XML_Element_GetChildren()) {
        const QString name = child->QRV_Framework_XML_Element_Name();
        if (name == QRV_Framework_MatchSMS_Key_OriginatingAddress) {
            const QString number = child->QRV_Framework_XML_Element_GetAttributeValue(NumberAttribute);
            if (!number.isNull()) numbers << number;
        } else if (name == QRV_Framework_MatchSMS_Key_ReceivingSIM) {
            const QString imsi = child->QRV_Framework_XML_Element_GetAttributeValue(IMSIAttribute);
            if (imsi.isNull()) continue;
            // These two words are kept bare, because the SIM check compares them as whole
            // conditions; anything else is taken as the beginning of an IMSI.
            if (imsi == QRV_Framework_MatchSMS_NoSIM || imsi == QRV_Framework_MatchSMS_AppDefined)
                sims << imsi;
            else
                sims << SIMPrefix + imsi;
        } else if (name == QRV_Framework_MatchSMS_Key_Content) {
            const QString regex =
                child->QRV_Framework_XML_Element_GetAttributeValue(QRV_Framework_MatchSMS_Key_Regex);
            const QString content =
                child->QRV_Framework_XML_Element_GetAttributeValue(QRV_Framework_MatchSMS_Key_Content);
            // Exactly one of the two attributes must be there: with both or neither, the null
            // tests agree and the element is skipped.
            if (regex.isNull() == content.isNull()) continue;
            if (!regex.isNull() && !regexCompiles(regex)) {
                QRV_Log(QRV_Log_Error, "Unusable expression in an SMS rule: %@", regex);
                continue;
            }
            QVariantMap condition;
            if (regex.isNull())
                condition.insert(QRV_Framework_MatchSMS_Key_Content, content);
            else
                condition.insert(QRV_Framework_MatchSMS_Key_Regex, regex);
            contents << condition;
        } else if (name == QRV_Framework_MatchSMS_Key_Action && !action.isValid()) {
            // Without a parser the XML element itself, wrapped in a variant, becomes the action.
            action = parser ? parser(child) : QRV::wrap(child);
            if (!action.isValid()) action = QRV::null(); // the first "Action" stays the rule's
        }
    }
    // A key is stored only when it has a value, as the checks read a missing key as no
    // restriction.
    QVariantMap rule;
    if (!numbers.isEmpty()) rule.insert(QRV_Framework_MatchSMS_Key_OriginatingAddress, numbers);
    if (!sims.isEmpty()) rule.insert(QRV_Framework_MatchSMS_Key_ReceivingSIM, sims);
    if (!contents.isEmpty()) rule.insert(QRV_Framework_MatchSMS_Key_Content, contents);
    // The null marker has done its work once the loop is over: a rule whose action the parser
    // turned down simply has no action key.
    if (action.isValid() && !QRV::isNull(action)) rule.insert(QRV_Framework_MatchSMS_Key_Action, action);
    // A rule with only an action is kept and fits every message, which makes it usable as a last,
    // catch-all entry.
    if (rule.isEmpty()) return std::nullopt;
    return rule;
}

} // namespace

QRV_Framework_MatchSMSRef QRV_Framework_MatchSMS::InitWithTable(const QString& fileName,
                                                                const ActionParser& parser) {
    return InitWithFile(QRV_Framework_Application_Root() + QStringLiteral("/Contents/Resources/") + fileName,
                        parser);
}

QRV_Framework_MatchSMSRef QRV_Framework_MatchSMS::InitWithFile(const QString& path,
                                                               const ActionParser& parser) {
    const auto top = QRV_Framework_XML_Document_LoadFromFile(path);
    if (!top) {
        QRV_Log(QRV_Log_Error, "Unable to read the SMS rules %@", path);
        return nullptr;
    }
    return InitWithElement(top, parser);
}

// Rules that come out empty are dropped, and a table without rules is given back as null, so a
// table that exists has at least one rule. Only the file loader logs, and only when the document
// cannot be read.
QRV_Framework_MatchSMSRef QRV_Framework_MatchSMS::InitWithElement(const QRV_Framework_XML_ElementRef& top,
                                                                  const ActionParser& parser) {
    if (!top) return nullptr;
    auto table = std::make_shared<QRV_Framework_MatchSMS>();
    for (const auto& match : top->QRV_Framework_XML_Element_GetChildren(MatchElement))
        if (auto rule = readRule(match, parser)) table->MatchTable.push_back(std::move(*rule));
    if (table->MatchTable.empty()) return nullptr;
    return table;
}

// Earlier rules win, so special ones belong before general ones. The result points into the table:
// it must not be used after the table is gone, and null means that no rule fits.
const QVariantMap* QRV_Framework_MatchSMS::MatchSMS(const QVariantMap& message) const {
    for (const QVariantMap& rule : MatchTable)
        if (CheckSMS_forMatch(message, rule)) return &rule;
    return nullptr;
}

// A missing key yields an empty list here, which each check answers with true.
bool QRV_Framework_MatchSMS::CheckSMS_forMatch(const QVariantMap& message, const QVariantMap& rule) {
    return CheckSMS_forOriginatingAddress(
               message, rule.value(QRV_Framework_MatchSMS_Key_OriginatingAddress).toStringList()) &&
           CheckSMS_forContent(message, rule.value(QRV_Framework_MatchSMS_Key_Content).toList()) &&
           CheckSMS_forReceivingSIM(message,
                                    rule.value(QRV_Framework_MatchSMS_Key_ReceivingSIM).toStringList());
}

bool QRV_Framework_MatchSMS::CheckSMS_forOriginatingAddress(const QVariantMap& message,
                                                            const QStringList& numbers) {
    if (numbers.isEmpty()) return true;
    const QVariant sender = message.value(QRV_Framework_SMS_OriginatingAddress_Key);
    if (!QRV::isDictionary(sender)) return false;
    const QVariant number = sender.toMap().value(QRV_Framework_SMS_Address_Number_Key);
    if (!QRV::isString(number)) return false;
    // Numbers are compared as exact text, without normalising: a rule for "+49123" does not fit a
    // sender given as "0049123".
    return numbers.contains(number.toString());
}

bool QRV_Framework_MatchSMS::CheckSMS_forContent(const QVariantMap& message, const QVariantList& conditions) {
    if (conditions.isEmpty()) return true;
    const QVariant text = message.value(QRV_Framework_SMS_UserData_Key);
    if (!QRV::isString(text)) return false;
    for (const QVariant& condition : conditions) {
        const QVariantMap entry = condition.toMap();
        const QVariant regex = entry.value(QRV_Framework_MatchSMS_Key_Regex);
        if (QRV::isString(regex)) {
            // The temporary UTF-8 bytes live until the end of the whole expression, so the pointer
            // is valid throughout the call. A result that is not empty counts as a match.
            if (!QRV_Framework_Regex_Match_CString(regex.toString().toUtf8().constData(), text.toString())
                     .isEmpty())
                return true;
        } else if (text.toString().compare(entry.value(QRV_Framework_MatchSMS_Key_Content).toString(),
                                           Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Tests each source against each condition. SIM conditions are beginnings: one made from "00101"
// fits the source of any SIM whose IMSI starts with 00101, while a full IMSI picks out a single
// card.
bool QRV_Framework_MatchSMS::CheckSMS_forReceivingSIM(const QVariantMap& message,
                                                      const QStringList& conditions) {
    if (conditions.isEmpty()) return true;
    const QStringList sources = message.value(QRV_Framework_SMS_Sources_Key).toStringList();
    bool noSIM = false;
    for (const QString& source : sources) {
        for (const QString& condition : conditions) {
            if (condition == QRV_Framework_MatchSMS_AppDefined) {
                if (!source.startsWith(SIMPrefix)) continue;
                const QString imsi = source.mid(SIMPrefix.size());
                // With the prefix cut off, 001021234567890 starts with "00102" and fits. If no
                // network fits, the loop goes on to the remaining conditions.
                for (const QString& network : QRV_Framework_MatchSMS_OperatorNetworks)
                    if (imsi.startsWith(network)) return true;
            } else if (condition == QRV_Framework_MatchSMS_NoSIM) {
                // Only noted here, because one source cannot settle it: a later one may still be a
                // SIM, or may meet another condition.
                noSIM = true;
            } else if (source.startsWith(condition)) {
                return true;
            }
        }
    }
    if (!noSIM) return false;
    // A single SIM source is enough to refute the condition, even when other sources are not SIMs.
    for (const QString& source : sources)
        if (source.startsWith(SIMPrefix)) return false;
    return true;
}
