// Display names of networks that depend on the SIM in use: the operator shows a network under a name of
// its choosing for its own SIMs (a sub-brand on the home network, the home brand on a partner network).
// The table is the bundle's "NetworkNamesMaps.plist": an array of {"Network" (the network's numeric code,
// compared exactly), "SIM" (an IMSI prefix of at least 5 digits), "DisplayName"}, tried in file order;
// the first entry that fits wins. A missing or malformed file gives an empty table: every lookup answers
// nothing and the callers show the names the modem reports. The file is read once per process.
//
// Main thread only.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <optional>

// YES exactly when the prefix has at least 5 characters and the IMSI begins with it: the IMSI and each of
// its leading parts, down to 5 characters, are compared with the prefix as a whole. NO when either is
// null.
bool CompareIMSI(const QString& prefix, const QString& IMSI);

class NetworkNamesMapping {
public:
    // Reads the bundle's table.
    NetworkNamesMapping();
    // Reads the table of the file (tests).
    explicit NetworkNamesMapping(const QString& path);

    // The display name of the network for the SIM, from the process-wide table (read at the first call);
    // null when nothing fits.
    static QString NameForNetwork_SIM(const QString& network, const QString& SIM);

    // The DisplayName of the first entry whose "Network" is the network and whose "SIM" is a prefix of the
    // SIM's IMSI; null without a table, for a null argument, or when nothing fits.
    QString GetMappingName_SIM(const QString& network, const QString& SIM) const;
    // Whether a table was read.
    bool hasMapping() const { return NetworksMapping.has_value(); }

private:
    void LoadMappingFile(const QString& path);

    std::optional<QVariantList> NetworksMapping;
};

// "NetworkNamesMaps.plist"
extern const QString NetworkNamesMapping_FileName;
