// Special messages of the operator (a data-limit notice, say): rules from the bundle's XML file
// "SpecialContacts.plist" recognise them by sender and text, and the data-limit alert
// ("Requesters/DataLimit.plist") shows a matching message with a Buy button when it names a page.
//
// A rule is a dictionary with "Originating-Address" (sender numbers, whole strings) and "Content"
// (dictionaries with "Regex", POSIX extended and case-insensitive; "empty!" matches every text); a
// message must fit both lists, an empty list fits every message. Rules are tried in file order.
//
// A link in a message is opened only when it is http or https ("www." gets "http://") and its host is
// one of the operator's domains in "SpecialSMSLinks.plist" (or a name below one); any other link is left
// in the text and no Buy button is offered. Main thread only, apart from the table being read-only once
// built.
#pragma once

#include "Widgets/QRV_Framework_GUIHelpers.h"

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <memory>
#include <vector>

// The content marker of an empty or missing "Regex": every text fits.
inline const QString ZQRSpecialSMS_EmptyMarker = QStringLiteral("empty!");

// Appends the value to the list under the key, making the list when it is missing; an invalid value adds
// nothing.
void AddMatch(QVariantMap& rule, const QString& key, const QVariant& value);

class ZQRSpecialSMS : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    ZQRSpecialSMS() = default;
    ~ZQRSpecialSMS() override;

    // The table from "<bundle>/Contents/Resources/<file name>"; nullptr when the file cannot be read or
    // holds no usable rule. The file's path and each rule part are logged.
    static std::unique_ptr<ZQRSpecialSMS> InitWithTable(const QString& fileName);
    // The same from a path.
    static std::unique_ptr<ZQRSpecialSMS> InitWithFile(const QString& path);

    // The first rule the message (an SMSMessage record) fits, or nullptr.
    const QVariantMap* MatchSMS(const QVariantMap& message) const;
    static bool CheckSMS_forMatch(const QVariantMap& message, const QVariantMap& rule);
    // A sender record that is not a dictionary fits no list of numbers.
    static bool CheckSMS_forOriginatingAddress(const QVariantMap& message, const QStringList& numbers);
    static bool CheckSMS_forContent(const QVariantMap& message, const QVariantList& contents);

    // The data-limit alert for a matching message with a text; nothing otherwise.
    void MatchFilterSMS(const QVariantMap& message);

    // The first of "http://", "https://" and "www." (tried in this order) that occurs decides; the link
    // runs to the next white space or the end of the text and loses one final full stop. A null string
    // without a marker.
    static QString GetURLIfPresentinSMS(const QString& text);
    // From the first start marker (included) up to the first following end marker (excluded); an empty
    // start starts at the beginning, an empty end runs to the end, an end that does not occur gives "".
    static QString parseString_From_To(const QString& text, const QString& start, const QString& end);
    static QString GetContentRemovingTheLink(const QString& text, const QString& link);
    // The link as the address to open ("www." gets "http://"), or an empty URL when it is not http or
    // https or its host is not among the domains.
    static QUrl OpenableURL(const QString& link, const QStringList& domains);
    // The domains of "SpecialSMSLinks.plist" ("Domains"), lower case; none when the file is missing.
    static QStringList AllowedDomains();

    void GUIAction(QObject* sender) override { DataLimitGUIAction(sender); }
    void DataLimitGUIAction(QObject* sender);
    // Opens the link of the last matched message: the browser in the mini view (or without the sliding
    // web panel), else the sliding panel through the root keys. Then the alert closes.
    void OnBuyButtonclicked();
    void CloseDataLimitAlert();

    const std::vector<QVariantMap>& Rules() const { return m_rules; }
    // The link of the last matched message that may be opened (empty without one).
    const QString& LinkToOpen() const { return m_linkToOpen; }
    const QRV_Framework_GUIObjectsRef& DataLimitObjects() const { return m_objects; }

private:
    std::vector<QVariantMap> m_rules;
    QStringList m_domains;
    QString m_linkToOpen;
    QRV_Framework_GUIObjectsRef m_objects;
};
