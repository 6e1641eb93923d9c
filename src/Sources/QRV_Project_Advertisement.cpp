// The project's side of the advertisements: the loader and the management server's messages.
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/Advertisement/ZQRAdvertisementLoaderClass.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/QRV_Project.h"
#include "Sources/Requesters/ZQRSpecialSMS.h"
#include "Sources/ZQRGlobals.h"
#include "TinyXML/QRV_Framework_XML_Element.h"
#include "TinyXML/QRV_Framework_XML_Text.h"

#include <QtWidgets/QWidget>

namespace {

const QString advMessageType = QStringLiteral("MTY");
const QString advMessageURL = QStringLiteral("MURL");
const QString advWebMessageType = QStringLiteral("6");
const QString advMiniWebViewKey = QStringLiteral("ZQR ShowWebViewInMiniVersion");
const QString advLinkToOpenKey = QStringLiteral("ZQR LinkToOpenForSpecialSMS");
const QString advPanelOpenKey = QStringLiteral("ZQR AdvertisementPanelOpen");

QString advFirstText(const QRV_Framework_XML_ElementRef& element) {
    const QRV_Framework_XML_TextRef text = element->QRV_Framework_XML_Element_FirstText();
    return text ? text->QRV_Framework_XML_Text_Text() : QString();
}

} // namespace

ZQRAdvertisementLoaderClass* QRV_Project::GetAdvertisementLoader() {
    if (!m_advertisementLoader) m_advertisementLoader = std::make_unique<ZQRAdvertisementLoaderClass>();
    return m_advertisementLoader.get();
}

void QRV_Project::QRV_Framework_ConnectionTracking_ProcessXML(const QRV_Framework_XML_ElementRef& answer) {
    if (!answer || !ZQRModem || !ZQRModem->IsConnected()) return;
    bool webMessage = false;
    QString address;
    for (const QRV_Framework_XML_ElementRef& child : answer->QRV_Framework_XML_Element_GetChildren()) {
        const QString name = child->QRV_Framework_XML_Element_Name();
        if (name == advMessageType) {
            const QString type = advFirstText(child);
            QRV_Log(QRV_Log_Trace, "Server message type \"%@\"", type);
            if (type.isEmpty() || type == advWebMessageType) webMessage = true;
        } else if (name == advMessageURL) {
            address = advFirstText(child);
        }
    }
    if (address.isEmpty()) return;
    if (!webMessage) {
        GetAdvertisementLoader()->SendAdvertisementServerRequest(address);
        return;
    }
    // A page from the network is shown only when it is a web page of an operator domain.
    const QUrl url = ZQRSpecialSMS::OpenableURL(address, ZQRSpecialSMS::AllowedDomains());
    if (url.isEmpty()) {
        QRV_Log(QRV_Log_Milestone, "Server message: \"%@\" is not a page that may be shown", address);
        return;
    }
    if (QObject* webView = GUIObjects ? GUIObjects->object(QStringLiteral("Web Browser View")) : nullptr)
        webView->setProperty("customUserAgent", QString());
    QRV_Framework_Root_Storage->setObject(QRV::number(1), advMiniWebViewKey);
    if (auto* slide = ZQR_GUIObject<QWidget>(QStringLiteral("add slide right"))) slide->setHidden(false);
    QRV_Framework_Root_Storage->setObject(url.toString(), advLinkToOpenKey);
    QRV_Framework_Root_Storage->setObject(QRV::number(1), advPanelOpenKey);
}
