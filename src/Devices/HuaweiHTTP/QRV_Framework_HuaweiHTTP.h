// The calls through which modules talk to a web-interface modem: plain functions that work on the calling
// thread's current modem (QRV_Framework_SetModem) and wait for the answer, like the AT command calls.
//
//   const auto request = std::make_shared<QRV_Framework_XML_Element>(QStringLiteral("request"));
//   QRV_Framework_HuaweiHTTP_AddChildInteger(request, QStringLiteral("OperateType"), 0);
//   if (QRV_Framework_HuaweiHTTP_RunCommand_OK(QStringLiteral("api/pin/operate"), request)) ...
//   if (auto response = QRV_Framework_HuaweiHTTP_RunCommand_Response(QStringLiteral("api/pin/status"))) ...
//
// An answer counts only when its root element is "response"; the device's "error" answers and anything
// else count as no answer. No call waits without bound: the modem thread answers every request within its
// time-outs, and nil when it quits.
#pragma once

#include "Core/QRV_Framework_Thread.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QString>

#include <vector>

// The current modem's "Modem Device" record's "HuaweiHTTP Thread": nullptr for an AT modem and without a
// current modem. Modules tell the two kinds of modem apart with it.
QRV_Framework_ThreadRef QRV_Framework_GetHuaweiHTTP_Thread();

// Sends the request (a GET without content, a POST of a document whose root is the content) and answers
// the root element of the answer, whatever its name; nullptr without a web-interface modem and when the
// request failed.
QRV_Framework_XML_ElementRef
QRV_Framework_HuaweiHTTP_RunCommand(const QString& resource,
                                    const QRV_Framework_XML_ElementRef& content = nullptr);
// The answer's root when it is named "response", else nullptr. Logs the exchange (masked) at the modem
// traffic level.
QRV_Framework_XML_ElementRef
QRV_Framework_HuaweiHTTP_RunCommand_Response(const QString& resource,
                                             const QRV_Framework_XML_ElementRef& content = nullptr);
// YES when the "response" element's text is exactly "OK".
bool QRV_Framework_HuaweiHTTP_RunCommand_OK(const QString& resource,
                                            const QRV_Framework_XML_ElementRef& content = nullptr);

// The elements a path of element names ("SimState", "Profiles/Profile") reaches below the node, in
// document order. A malformed path (an empty step, a step that is no element name) is logged as an error
// and reaches nothing.
std::vector<QRV_Framework_XML_ElementRef>
QRV_Framework_HuaweiHTTP_GetChildren(const QRV_Framework_XML_ElementRef& node, const QString& path);
// The text of the first element the path reaches: a null QString when none does (or node is nullptr), an
// empty one for an element without text.
QString QRV_Framework_HuaweiHTTP_GetChildValue(const QRV_Framework_XML_ElementRef& node, const QString& path);

// Appends a child element with the name and text (the number's decimal text) and answers it.
QRV_Framework_XML_ElementRef
QRV_Framework_HuaweiHTTP_AddChildString(const QRV_Framework_XML_ElementRef& element, const QString& name,
                                        const QString& text);
QRV_Framework_XML_ElementRef
QRV_Framework_HuaweiHTTP_AddChildInteger(const QRV_Framework_XML_ElementRef& element, const QString& name,
                                         qint64 number);
// A new "request" element, the root of every write.
QRV_Framework_XML_ElementRef QRV_Framework_HuaweiHTTP_MakeRequest();

// Masked XML text of an element for the log ("(none)" for nullptr).
QString QRV_Framework_HuaweiHTTP_LogText(const QRV_Framework_XML_ElementRef& element);
