/*
 * Fetches an advertisement in two transfers and publishes the result. The server's reply is parsed
 * into the AdvertisementData record, the record's image link starts the second transfer, and the
 * decoded image completes the record before it goes into the root storage. Both transfers end in
 * the same callback, which tells them apart by comparing the loader with the two members. The
 * record is kept between fetches, so the display time from the preferences stays in it and a new
 * reply overwrites just the fields it carries.
 */
#include "Sources/Advertisement/ZQRAdvertisementLoaderClass.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "TinyXML/QRV_Framework_XML_Document.h"
#include "TinyXML/QRV_Framework_XML_Element.h"
#include "TinyXML/QRV_Framework_XML_Text.h"

#include <QtCore/QFile>
#include <QtGui/QImage>

namespace {

const QString advServerAddress = QStringLiteral("ServerAddress");
const QString advDisplayTime = QStringLiteral("DisplayTime");

// The reply's field names and the record keys they become.
QString advRecordKeyOf(const QString& element) {
    // The two link fields are easily confused: IMGLINK is the address opened by a click on the
    // picture, IMGURL the address the picture is loaded from. Names are compared with their case,
    // and a null string tells the caller that the field is unknown.
    if (element == QLatin1String("IMGLINK")) return ZQRAdvertisingKey_URL;
    if (element == QLatin1String("IMGURL")) return ZQRAdvertisementObjectLink_Key;
    if (element == QLatin1String("TITLE")) return ZQRAdvertisementObjectTitle_Key;
    if (element == QLatin1String("IMGTEXT")) return ZQRAdvertisementObjectText_Key;
    return QString();
}

} // namespace

// Reads exactly two levels below the root: items, then their fields. All items write into the same
// record, so with two items that both carry TITLE the later one wins.
bool W9URLParser::ParseURL_Content(QVariantMap& record, const QByteArray& data) {
    if (data.isEmpty()) return false;
    const QRV_Framework_XML_ElementRef root =
        QRV_Framework_XML_Document_LoadFromString(QString::fromUtf8(data));
    if (!root) return false;
    bool stored = false;
    for (const QRV_Framework_XML_ElementRef& item : root->QRV_Framework_XML_Element_GetChildren()) {
        for (const QRV_Framework_XML_ElementRef& field : item->QRV_Framework_XML_Element_GetChildren()) {
            const QString key = advRecordKeyOf(field->QRV_Framework_XML_Element_Name());
            if (key.isNull()) {
                QRV_Log(QRV_Log_Trace, "Advertisement reply: \"%@\" is not a field of the record",
                        field->QRV_Framework_XML_Element_Name());
                continue;
            }
            const QRV_Framework_XML_TextRef text = field->QRV_Framework_XML_Element_FirstText();
            // A field without text leaves the value of an earlier reply in place and does not
            // count as stored.
            if (!text) continue;
            record.insert(key, text->QRV_Framework_XML_Text_Text());
            stored = true;
        }
    }
    // One stored field is enough for true, even a TITLE alone. The caller then requests the image
    // from whatever link the record holds, which may come from an earlier reply.
    return stored;
}

ZQRAdvertisementLoaderClass::ZQRAdvertisementLoaderClass() {
    LoadPreferences();
    SelectParser();
}

ZQRAdvertisementLoaderClass::~ZQRAdvertisementLoaderClass() {
    // The loaders call back into this object; none may outlive it with a transfer running.
    if (LoaderLink) LoaderLink->Reset();
    if (LoaderAdvertisement) LoaderAdvertisement->Reset();
}

void ZQRAdvertisementLoaderClass::LoadPreferences() {
    // Cleared first, so that a missing or unreadable file leaves no old server address behind for
    // GetServerLink.
    Preferences.reset();
    const QString path =
        QRV_Framework_Application_Resources() + QLatin1Char('/') + ZQRAdvertisementPreferences_FileName;
    if (!QFile::exists(path)) {
        QRV_Log(QRV_Log_Milestone, "No advertisement configuration at \"%@\"", path);
        return;
    }
    QString error;
    const QVariant value = QRV_PropertyList::readFile(path, &error);
    if (!QRV::isArray(value)) {
        QRV_Log(QRV_Log_Error, "Unable to read \"%@\": %@", path, error);
        return;
    }
    Preferences = value.toList();
    // The settings are taken from the first entry of the array; further entries are not looked at
    // here.
    if (Preferences->isEmpty() || !QRV::isDictionary(Preferences->first())) return;
    const QVariant displayTime = Preferences->first().toMap().value(advDisplayTime);
    if (displayTime.isValid()) AdvertisementData.insert(ZQRAdvertisementDisplayDuration_Key, displayTime);
}

QString ZQRAdvertisementLoaderClass::GetServerLink() const {
    if (!Preferences || Preferences->isEmpty() || !QRV::isDictionary(Preferences->first())) return QString();
    const QVariant address = Preferences->first().toMap().value(advServerAddress);
    return QRV::isString(address) ? address.toString() : QString();
}

void ZQRAdvertisementLoaderClass::SelectParser() {
    URLParser = std::make_unique<W9URLParser>();
}

void ZQRAdvertisementLoaderClass::SendAdvertisementServerRequest() {
    const QString address = GetServerLink();
    if (address.isEmpty()) return;
    SelectParser();
    SendAdvertisementServerRequest(address);
}

void ZQRAdvertisementLoaderClass::SendAdvertisementServerRequest(const QString& address) {
    // A running transfer is stopped before its pointer is replaced. The callback ignores a loader
    // that matches neither member.
    if (LoaderLink) LoaderLink->Reset();
    LoaderLink = QRV_Framework_LoadURL::initWithDelegate(this);
    // The size bound has to be in place before LoadURL starts the transfer.
    LoaderLink->SetLargestSize(kLargestServerAnswer);
    if (!LoaderLink->LoadURL(address, QByteArray(), true)) {
        QRV_Log(QRV_Log_Error, "Advertisement server address \"%@\" is not a web address", address);
        // A refused address leaves no loader behind, so the next request and the destructor have
        // nothing to reset.
        LoaderLink.reset();
    }
}

void ZQRAdvertisementLoaderClass::SendAdvRequestContent() {
    const QVariant link = AdvertisementData.value(ZQRAdvertisementObjectLink_Key);
    if (!QRV::isString(link)) return;
    if (LoaderAdvertisement) LoaderAdvertisement->Reset();
    LoaderAdvertisement = QRV_Framework_LoadURL::initWithDelegate(this);
    LoaderAdvertisement->SetLargestSize(kLargestAdvertisement);
    if (!LoaderAdvertisement->LoadURL(link.toString(), QByteArray(), true)) {
        QRV_Log(QRV_Log_Error, "Advertisement content \"%@\" is not a web address", link.toString());
        LoaderAdvertisement.reset();
    }
}

void ZQRAdvertisementLoaderClass::QRV_Framework_LoadURL_Data_Error(
    const std::shared_ptr<QRV_Framework_LoadURL>& loader, const QByteArray& data,
    const std::optional<QRV_Framework_Error>& error) {
    // A failed transfer hands on the bytes it had; a cut-off reply or image is never taken as content.
    if (loader && loader == LoaderLink) {
        // The member is emptied before the outcome is looked at, so it is free again after a
        // failure as well as after a success.
        LoaderLink.reset();
        if (error) {
            QRV_Log(QRV_Log_Milestone, "Advertisement reply failed: %@", error->description());
            return;
        }
        if (URLParser && URLParser->ParseURL_Content(AdvertisementData, data)) SendAdvRequestContent();
    } else if (loader && loader == LoaderAdvertisement) {
        LoaderAdvertisement.reset();
        if (error) {
            QRV_Log(QRV_Log_Milestone, "Advertisement content failed: %@", error->description());
            return;
        }
        // The image format is recognised from the data itself. When decoding fails, nothing is
        // published and the record already in the root storage stays as it was.
        const QImage image = QImage::fromData(data);
        if (image.isNull()) {
            QRV_Log(QRV_Log_Error, "Advertisement content is not an image (%d bytes)", int(data.size()));
            return;
        }
        AdvertisementData.insert(ZQRAdvertisementObjectData_Key, image);
        // Removed first so that the subscribers hear of it even when the record compares equal.
        QRV_Framework_Root_Storage->removeObjectForKey(ZQRAdvertisementData_Key);
        QRV_Framework_Root_Storage->setObject(AdvertisementData, ZQRAdvertisementData_Key);
    }
}
