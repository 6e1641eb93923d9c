// The advertisement loader: fetches the advertisement server's reply (from the address of the bundle's
// "AdvertisementPreferences.plist", or from an address the management server named), reads it into the
// advertisement record, fetches the image the record names and publishes the record in the root node as
// "ZQRAdvertisementData". The advertisement panel owns it and asks it for a fetch each time a modem
// connection comes up. Main thread only.
#pragma once

#include "HTTP/QRV_Framework_LoadURL.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

inline const QString ZQRAdvertisementPreferences_FileName = QStringLiteral("AdvertisementPreferences.plist");
inline const QString ZQRAdvertisementData_Key = QStringLiteral("ZQRAdvertisementData");
inline const QString ZQRAdvertisementDisplayDuration_Key = QStringLiteral("ZQRAdvertisementDisplayDuration");
inline const QString ZQRAdvertisingKey_URL = QStringLiteral("ZQRAdvertisingKey_URL");
inline const QString ZQRAdvertisementObjectLink_Key = QStringLiteral("ZQRAdvertisementObjectLink");
inline const QString ZQRAdvertisementObjectTitle_Key = QStringLiteral("ZQRAdvertisementObjectTitle");
inline const QString ZQRAdvertisementObjectText_Key = QStringLiteral("ZQRAdvertisementObjectText");
inline const QString ZQRAdvertisementObjectData_Key = QStringLiteral("ZQRAdvertisementObjectData");

// Reads an advertisement server reply into the record.
class ZQRAdvertisementURLParser {
public:
    virtual ~ZQRAdvertisementURLParser() = default;
    // YES when at least one value was stored.
    virtual bool ParseURL_Content(QVariantMap& record, const QByteArray& data) = 0;
};

// The reply is XML: a root whose child elements hold the fields. Only the fields the record knows become
// keys ("IMGLINK", "IMGURL", "TITLE", "IMGTEXT" under the record's names); a reply is data from the
// network, and any other element name is left out instead of becoming a key of the record.
class W9URLParser : public ZQRAdvertisementURLParser {
public:
    bool ParseURL_Content(QVariantMap& record, const QByteArray& data) override;
};

class ZQRAdvertisementLoaderClass : public QRV_Framework_LoadURL_Protocol {
public:
    // The server's reply is a short record; the advertisement a picture for a panel. Neither is read past
    // these bounds.
    static constexpr qsizetype kLargestServerAnswer = 1 << 20;
    static constexpr qsizetype kLargestAdvertisement = 8 << 20;

    ZQRAdvertisementLoaderClass();
    ~ZQRAdvertisementLoaderClass() override;
    ZQRAdvertisementLoaderClass(const ZQRAdvertisementLoaderClass&) = delete;
    ZQRAdvertisementLoaderClass& operator=(const ZQRAdvertisementLoaderClass&) = delete;

    // Reads "AdvertisementPreferences.plist" of the resources; its first "DisplayTime" goes into the record.
    void LoadPreferences();
    // The first entry's "ServerAddress", or a null string.
    QString GetServerLink() const;
    void SelectParser();
    // From the configured address (nothing without one).
    void SendAdvertisementServerRequest();
    // From the given address; replaces a reply fetch still running.
    void SendAdvertisementServerRequest(const QString& address);
    // Fetches the image the record names (nothing when it names none).
    void SendAdvRequestContent();

    void QRV_Framework_LoadURL_Data_Error(const std::shared_ptr<QRV_Framework_LoadURL>& loader,
                                          const QByteArray& data,
                                          const std::optional<QRV_Framework_Error>& error) override;

    const QVariantMap& GetAdvertisementData() const { return AdvertisementData; }

private:
    std::optional<QVariantList> Preferences;
    QVariantMap AdvertisementData;
    std::shared_ptr<QRV_Framework_LoadURL> LoaderLink;
    std::shared_ptr<QRV_Framework_LoadURL> LoaderAdvertisement;
    std::unique_ptr<ZQRAdvertisementURLParser> URLParser;
};
