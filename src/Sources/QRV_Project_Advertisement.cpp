// The project's side of the advertisements: the management server's messages, shown by the sliding panel
// or fetched by its loader.
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Sources/Advertisement/ZQRAdvertisementLoaderClass.h"
#include "Sources/Advertisement/ZQRAdvertisementPanelClass.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/QRV_Project.h"
#include "Sources/Requesters/ZQRSpecialSMS.h"
#include "Sources/ZQRGlobals.h"
#include "TinyXML/QRV_Framework_XML_Element.h"
#include "TinyXML/QRV_Framework_XML_Text.h"

namespace {

const QString advMessageType = QStringLiteral("MTY");
const QString advMessageURL = QStringLiteral("MURL");
const QString advWebMessageType = QStringLiteral("6");

QString advFirstText(const QRV_Framework_XML_ElementRef& element) {
    const QRV_Framework_XML_TextRef text = element->QRV_Framework_XML_Element_FirstText();
    return text ? text->QRV_Framework_XML_Text_Text() : QString();
}

} // namespace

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
    ZQRAdvertisementPanelClass* panel = AdvertisementPanel();
    if (!panel) {
        QRV_Log(QRV_Log_Milestone, "Server message: no advertisement panel to show \"%@\" in", address);
        return;
    }
    if (!webMessage) {
        panel->GetAdvertisementLoader()->SendAdvertisementServerRequest(address);
        return;
    }
    // A page from the network is shown only when it is a web page of an operator domain.
    const QUrl url = ZQRSpecialSMS::OpenableURL(address, ZQRSpecialSMS::AllowedDomains());
    if (url.isEmpty()) {
        QRV_Log(QRV_Log_Milestone, "Server message: \"%@\" is not a page that may be shown", address);
        return;
    }
    // The engine's own user agent; the mini view shows the page too.
    panel->ShowPage(url.toString(), QString(), true);
}
