/*
 * Sends web-interface requests through the current modem's thread and handles the XML that travels
 * with them. The run calls are layered: the plain one finds the thread and waits for the reply,
 * the next logs the exchange and admits only a "response" root, and the last reduces that to
 * whether its text is "OK". The other helpers walk an answer by path, append children to a request
 * and produce masked log text.
 */
#include "Devices/HuaweiHTTP/QRV_Framework_HuaweiHTTP.h"

#include "AT/DeviceRecord.h"
#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_CommandPackage.h"
#include "Core/QRV_Framework_Log.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <QtCore/QStringList>

namespace {

const QString kResponse = QStringLiteral("response");

// Lets "SimState" and "sim_2" through, refuses "2G" and "a:b". The empty test comes first because
// step[0] needs a character.
bool isElementName(const QString& step) {
    if (step.isEmpty() || !(step[0].isLetter() || step[0] == QLatin1Char('_'))) return false;
    for (const QChar c : step)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') ||
              c == QLatin1Char('.')))
            return false;
    return true;
}

} // namespace

QRV_Framework_ThreadRef QRV_Framework_GetHuaweiHTTP_Thread() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return nullptr;
    const auto record = QRV::objectAs<DeviceRecord>(modem->objectForKey(QStringLiteral("Modem Device")));
    if (!record) return nullptr;
    return QRV::objectAs<QRV_Framework_Thread>(record->value(QStringLiteral("HuaweiHTTP Thread")));
}

QRV_Framework_XML_ElementRef
QRV_Framework_HuaweiHTTP_RunCommand(const QString& resource, const QRV_Framework_XML_ElementRef& content) {
    const QRV_Framework_ThreadRef thread = QRV_Framework_GetHuaweiHTTP_Thread();
    if (!thread) return nullptr;
    QVariantMap command{{QStringLiteral("Command"), QStringLiteral("RESTful Command")},
                        {QStringLiteral("RESTful Resource"), resource}};
    if (content) command.insert(QStringLiteral("RESTful Content"), QRV::wrap(content));
    const QVariant reply = thread->QRV_Framework_Thread_RunCommand(command);
    if (!reply.isValid() || QRV::isNull(reply)) return nullptr;
    const auto root = QRV::objectAs<QRV_Framework_XML_Element>(reply);
    // An absent or null reply is an ordinary failure and has returned by now; any other reply must
    // hold an element.
    QRV_AssertObject(root, reply);
    return root;
}

QRV_Framework_XML_ElementRef
QRV_Framework_HuaweiHTTP_RunCommand_Response(const QString& resource,
                                             const QRV_Framework_XML_ElementRef& content) {
    QRV_Framework_XML_ElementRef answer = QRV_Framework_HuaweiHTTP_RunCommand(resource, content);
    // The arguments of QRV_Log are evaluated before its own level test, so this check spares
    // serializing both documents when the level is off. Logging comes before the name test below,
    // so "error" answers are logged too.
    if (QRV_Framework_Log_Wanted(QRV_Log_ATCommands)) {
        QRV_Log(QRV_Log_ATCommands, "%@ (%@) -> %@", resource, QRV_Framework_HuaweiHTTP_LogText(content),
                QRV_Framework_HuaweiHTTP_LogText(answer));
    }
    if (!answer || answer->QRV_Framework_XML_Element_Name() != kResponse) return nullptr;
    return answer;
}

bool QRV_Framework_HuaweiHTTP_RunCommand_OK(const QString& resource,
                                            const QRV_Framework_XML_ElementRef& content) {
    const QRV_Framework_XML_ElementRef response =
        QRV_Framework_HuaweiHTTP_RunCommand_Response(resource, content);
    if (!response) return false;
    const QRV_Framework_XML_TextRef text = response->QRV_Framework_XML_Element_FirstText();
    return text && text->QRV_Framework_XML_Text_Text() == QLatin1String("OK");
}

std::vector<QRV_Framework_XML_ElementRef>
QRV_Framework_HuaweiHTTP_GetChildren(const QRV_Framework_XML_ElementRef& node, const QString& path) {
    if (!node) return {};
    // An empty path splits into one empty step and "a//b" has one in the middle, so both are
    // refused. The whole path is checked before the walk begins, so a bad last step yields no
    // partial result.
    const QStringList steps = path.split(QLatin1Char('/'));
    for (const QString& step : steps) {
        if (!isElementName(step)) {
            QRV_Log(QRV_Log_Error, "Not a path of element names: \"%@\"", path);
            return {};
        }
    }
    // Each step replaces the level by the matching children of its elements: for
    // "Profiles/Profile", one Profiles element with three Profile children gives levels of 1, 1
    // and 3 elements. Once a level is empty it stays empty.
    std::vector<QRV_Framework_XML_ElementRef> level{node};
    for (const QString& step : steps) {
        std::vector<QRV_Framework_XML_ElementRef> next;
        for (const QRV_Framework_XML_ElementRef& element : level) {
            for (QRV_Framework_XML_ElementRef& child : element->QRV_Framework_XML_Element_GetChildren(step))
                next.push_back(std::move(child));
        }
        level = std::move(next);
    }
    return level;
}

QString QRV_Framework_HuaweiHTTP_GetChildValue(const QRV_Framework_XML_ElementRef& node,
                                               const QString& path) {
    const std::vector<QRV_Framework_XML_ElementRef> found = QRV_Framework_HuaweiHTTP_GetChildren(node, path);
    if (found.empty()) return QString();
    // Only the first match is read, even when it has no text and a later one does.
    const QRV_Framework_XML_TextRef text = found.front()->QRV_Framework_XML_Element_FirstText();
    return text ? text->QRV_Framework_XML_Text_Text() : QStringLiteral("");
}

QRV_Framework_XML_ElementRef
QRV_Framework_HuaweiHTTP_AddChildString(const QRV_Framework_XML_ElementRef& element, const QString& name,
                                        const QString& text) {
    QRV_Assert(element);
    auto child = std::make_shared<QRV_Framework_XML_Element>(name);
    // An empty text adds no text node, so the child stays a bare element.
    if (!text.isEmpty())
        child->QRV_Framework_XML_Element_AddChild(std::make_shared<QRV_Framework_XML_Text>(text));
    element->QRV_Framework_XML_Element_AddChild(child);
    return child;
}

QRV_Framework_XML_ElementRef
QRV_Framework_HuaweiHTTP_AddChildInteger(const QRV_Framework_XML_ElementRef& element, const QString& name,
                                         qint64 number) {
    return QRV_Framework_HuaweiHTTP_AddChildString(element, name, QString::number(number));
}

QRV_Framework_XML_ElementRef QRV_Framework_HuaweiHTTP_MakeRequest() {
    return std::make_shared<QRV_Framework_XML_Element>(QStringLiteral("request"));
}

// Masking works on the serialized bytes before they become a string; simplified() then folds line
// breaks and runs of spaces so that the document fits on one log line.
QString QRV_Framework_HuaweiHTTP_LogText(const QRV_Framework_XML_ElementRef& element) {
    if (!element) return QStringLiteral("(none)");
    const std::optional<QByteArray> text = QRV_Framework_XML_Serialize(element);
    return text ? QString::fromUtf8(QRV_Framework_Log_MaskXML(*text)).simplified()
                : QStringLiteral("(not XML)");
}
