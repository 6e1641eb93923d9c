// A table of rules that recognise special messages by their sender, their text and the SIM or device
// they arrived on. Rules come from an XML file in the bundle's resources:
//
//   <Rules>
//     <Match>
//       <Originating-Address Number="..."/>      any number of them; the sender must be one of them
//       <Receiving-SIM IMSI="no SIM | app-defined | IMSI prefix"/>
//       <Content Regex="..."/> or <Content Content="..."/>   exactly one attribute each
//       <Action .../>                            the first one is the rule's action
//     </Match>
//   </Rules>
//
// Each rule is a dictionary with "Originating-Address", "Receiving-SIM", "Content" (arrays, in file order)
// and "Action". Rules are tried in file order, so the first rule of the file that fits wins.
#pragma once

#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <vector>

inline const QString QRV_Framework_MatchSMS_Key_OriginatingAddress = QStringLiteral("Originating-Address");
inline const QString QRV_Framework_MatchSMS_Key_ReceivingSIM = QStringLiteral("Receiving-SIM");
inline const QString QRV_Framework_MatchSMS_Key_Content = QStringLiteral("Content");
inline const QString QRV_Framework_MatchSMS_Key_Action = QStringLiteral("Action");
inline const QString QRV_Framework_MatchSMS_Key_Regex = QStringLiteral("Regex");
inline const QString QRV_Framework_MatchSMS_NoSIM = QStringLiteral("no SIM");
inline const QString QRV_Framework_MatchSMS_AppDefined = QStringLiteral("app-defined");

// The network codes (MCC and MNC) of the operator group's networks, for "app-defined" SIM conditions.
extern const QStringList QRV_Framework_MatchSMS_OperatorNetworks;

class QRV_Framework_MatchSMS;
using QRV_Framework_MatchSMSRef = std::shared_ptr<QRV_Framework_MatchSMS>;

class QRV_Framework_MatchSMS {
public:
    // Turns an "Action" element into the rule's action.
    using ActionParser = std::function<QVariant(const QRV_Framework_XML_ElementRef& action)>;

    // Reads "<bundle>/Contents/Resources/<file name>"; nothing when the file cannot be read or holds no
    // rule. Without a parser the "Action" element itself (a live object) is the action.
    static QRV_Framework_MatchSMSRef InitWithTable(const QString& fileName, const ActionParser& parser = {});
    // The same from a file's path or a parsed document (its top element).
    static QRV_Framework_MatchSMSRef InitWithFile(const QString& path, const ActionParser& parser = {});
    static QRV_Framework_MatchSMSRef InitWithElement(const QRV_Framework_XML_ElementRef& top,
                                                     const ActionParser& parser = {});

    // The first rule the message (an SMSMessage record) satisfies, or nullptr. The rule belongs to the table.
    const QVariantMap* MatchSMS(const QVariantMap& message) const;
    // Sender, text and receiving SIM, tested in this order.
    static bool CheckSMS_forMatch(const QVariantMap& message, const QVariantMap& rule);
    static bool CheckSMS_forOriginatingAddress(const QVariantMap& message, const QStringList& numbers);
    static bool CheckSMS_forContent(const QVariantMap& message, const QVariantList& conditions);
    static bool CheckSMS_forReceivingSIM(const QVariantMap& message, const QStringList& conditions);

    const std::vector<QVariantMap>& Rules() const { return MatchTable; }

private:
    std::vector<QVariantMap> MatchTable;
};
