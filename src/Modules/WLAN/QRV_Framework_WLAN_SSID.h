// SSIDs as storage names and texts. An SSID is up to 32 arbitrary octets from the air; it never becomes a
// storage path as it is. A child of "/WLAN/Scanned Networks" and an element of "/WLAN/Passwords" are named
// by the SSID's octets with "%", "/" and every octet outside printable ASCII written "%XX", and the empty
// SSID named "%" (which no other SSID gives): two SSIDs never share a name, and the name is never empty
// and holds no "/".
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

// The storage name of the SSID.
QString QRV_Framework_WLAN_SSIDName(const QByteArray& ssid);
// The SSID of a storage name; absent for a name that no SSID gives.
std::optional<QByteArray> QRV_Framework_WLAN_SSIDOfName(const QString& name);
// The text shown for the SSID: its UTF-8 text, or, for octets that are no UTF-8, their ISO Latin 1 text.
QString QRV_Framework_WLAN_SSIDText(const QByteArray& ssid);
// The octets of an SSID given as a value: data as it is, a text as UTF-8; absent for anything else and
// for more than 32 octets.
std::optional<QByteArray> QRV_Framework_WLAN_SSIDOfValue(const QVariant& value);
// The value that names the SSID in "QRV Framework WLAN Connect to SSID" and in the calls: its text when the
// octets are UTF-8 (the text gives them back), else the data.
QVariant QRV_Framework_WLAN_SSIDValue(const QByteArray& ssid);
