// The phone table of the bundle ("UQEPhones.xml"): the product family's identity number of a modem,
// found by the model and manufacturer the modem reports. Read at first use; any thread may ask.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

inline const QString QRV_Framework_UQEPhone_UQEID_Key = QStringLiteral("UQE ID");
inline const QString QRV_Framework_UQEPhone_CGMM_Key = QStringLiteral("CGMM");
inline const QString QRV_Framework_UQEPhone_CGMI_Key = QStringLiteral("CGMI");

// The identity number of a device that is not in the table.
constexpr qint64 QRV_Framework_UQEPhone_Unlisted = 999999;

// The record for the model and manufacturer (either may be null): the table's record, or a record of
// the given names with "UQE ID" 999999, which is then kept for later lookups of the same pair.
QVariantMap _QRV_Framework_GetUQEPhone(const QString& model, const QString& manufacturer);

// The table key of a pair: "<model>|<manufacturer>", "<none>" standing for a missing one.
QString _QRV_Framework_UQEPhoneKey(const QString& model, const QString& manufacturer);

// Reads a phone table file into a map from key to record; empty when missing, unreadable or foreign
// (root not "PHONES"). UTF-8, else Windows-1251.
QVariantMap _QRV_Framework_ReadPhoneTable(const QString& path);
