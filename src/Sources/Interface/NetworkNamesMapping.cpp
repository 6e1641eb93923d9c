#include "Sources/Interface/NetworkNamesMapping.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"

#include <memory>

const QString NetworkNamesMapping_FileName = QStringLiteral("NetworkNamesMaps.plist");

namespace {

// The shortest leading part of an IMSI that is compared: a prefix shorter than this names no operator.
constexpr qsizetype kShortestPrefix = 5;

} // namespace

bool CompareIMSI(const QString& prefix, const QString& IMSI) {
    if (prefix.isNull() || IMSI.isNull()) return false;
    for (qsizetype length = IMSI.size(); length >= kShortestPrefix; --length)
        if (QStringView(IMSI).left(length) == prefix) return true;
    return false;
}

NetworkNamesMapping::NetworkNamesMapping() {
    LoadMappingFile(
        QStringLiteral("%1/%2").arg(QRV_Framework_Application_Resources(), NetworkNamesMapping_FileName));
}

NetworkNamesMapping::NetworkNamesMapping(const QString& path) {
    LoadMappingFile(path);
}

void NetworkNamesMapping::LoadMappingFile(const QString& path) {
    QString error;
    const QVariant table = QRV_PropertyList::readFile(path, &error);
    if (QRV::kindOf(table) != QRV::Kind::Array) {
        QRV_Log(QRV_Log_Error, "No network names mapping in %@: %@", path,
                table.isValid() ? QStringLiteral("not an array") : error);
        NetworksMapping.reset();
        return;
    }
    NetworksMapping = table.toList();
}

QString NetworkNamesMapping::NameForNetwork_SIM(const QString& network, const QString& SIM) {
    // Made at the first lookup and kept for the life of the process (main thread only, so no lock).
    static const std::unique_ptr<NetworkNamesMapping> shared = std::make_unique<NetworkNamesMapping>();
    return shared->GetMappingName_SIM(network, SIM);
}

QString NetworkNamesMapping::GetMappingName_SIM(const QString& network, const QString& SIM) const {
    if (!NetworksMapping || network.isNull() || SIM.isNull()) return QString();
    for (const QVariant& entry : *NetworksMapping) {
        // The table ships with the bundle, but an entry of the wrong kind is skipped, not trusted.
        if (QRV::kindOf(entry) != QRV::Kind::Dictionary) continue;
        const QVariantMap map = entry.toMap();
        const QVariant entryNetwork = map.value(QStringLiteral("Network"));
        const QVariant entrySIM = map.value(QStringLiteral("SIM"));
        const QVariant name = map.value(QStringLiteral("DisplayName"));
        if (QRV::kindOf(entryNetwork) != QRV::Kind::String || QRV::kindOf(entrySIM) != QRV::Kind::String ||
            QRV::kindOf(name) != QRV::Kind::String)
            continue;
        if (entryNetwork.toString() == network && CompareIMSI(entrySIM.toString(), SIM))
            return name.toString();
    }
    return QString();
}
