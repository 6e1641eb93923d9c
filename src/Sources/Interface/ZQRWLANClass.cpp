/*
 * Turns the WLAN module's storage keys into the answers, the sorted network list and the joins
 * that the main window asks for. A scan report sets off a query for the known networks; its reply
 * replaces the known states and the joined names, rebuilds the stored list, and refreshes the
 * window when the top entry changed. State, current network, traffic and the user's choice arrive
 * through the same notification method. init() has to run first, as it makes the subscriptions and
 * turns scanning on. The SSID helpers at the top let networks be compared by octets instead of by
 * how their text looks.
 */
#include "Sources/Interface/ZQRWLANClass.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/WLAN/QRV_Framework_WLAN.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Modules/WLAN/QRV_Framework_WLAN_SSID.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Sources/Interface/ZQRWLANDisplaySelection.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGlobals.h"

#include <QtWidgets/QLineEdit>

#include <algorithm>

const QString ZQR_NetworksList_Key = QStringLiteral("ZQR Networks List");
const QString ZQR_WLANScanCurrentSelection_Key = QStringLiteral("ZQRWLANScanCurrentSelectionKey");

namespace ZQRWLANClassLocal {

// InstallDebugging hands this key to the debugger's text field and GetPreferredSSID reads the
// entry back with it, so both must use the same text.
const QString kHotspotSSIDOption = QStringLiteral("Hotspot SSID");
const QString kHotspotSSIDTitle = QStringLiteral("ZQR Hotspot SSID");
const QString kDefaultHotspotSSID = QStringLiteral("ORVIK");
// Key in the module's reply under which storage names are mapped to a yes/no flag; see
// QueryKnownNetworks.
const QString kJoinedBefore = QStringLiteral("Joined Before");

// Lookup names for the widget getters at the end; each has to match the name the widget is
// registered under.
const QString kWlanSwitchView = QStringLiteral("Wlan Switch View");
const QString kMiniWlanSwitchView = QStringLiteral("Mini Wlan Switch View");
const QString kSliderSwitchWLAN = QStringLiteral("SliderSwitchWLAN");
const QString kMiniSliderSwitchWLAN = QStringLiteral("Mini SliderSwitchWLAN");
const QString kWLANSwitchButton = QStringLiteral("Switch Modem-Wifi Button");
const QString kWLANMiniSwitchButton = QStringLiteral("Mini Switch Modem-Wifi Button");

// TrafficStats answers under the spaced names and reads the module's record under the unspaced
// ones. The start time has the same name on both sides.
const QString kWLANTrafficStartTime = QStringLiteral("Start Time");
const QString kWLANTrafficBytesIn = QStringLiteral("Bytes In");
const QString kWLANTrafficBytesOut = QStringLiteral("Bytes Out");
const QString kWLANBytesIn = QStringLiteral("BytesIn");
const QString kWLANBytesOut = QStringLiteral("BytesOut");

constexpr int kWLANTextUnknownName = 201;
constexpr int kWLANTextDisplayName = 202;
constexpr int kTextWLAN = 204;
// Values of the module's state key that this code tells apart. Their numeric order matters:
// Available() tests for "inactive or higher" and asserts that nothing lies above "connected".
constexpr int kWLANStateOff = 1;
constexpr int kStateInactive = 2;
constexpr int kStateAssociating = 5;
constexpr int kStateAuthenticating = 6;
constexpr int kStateConnected = 7;
// The modem interface's "registered" state, which the status line shows as ready to connect.
constexpr int kWLANInterfaceReady = 6;

// Looked up anew at each use instead of being kept in a member. The answers that read through it
// treat a null node like a missing value.
QRV_Framework_StorageRef wlanStorageNode() {
    return QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node);
}

// A copy of a node's elements, taken under its element lock.
QVariantMap elementsOf(const QRV_Framework_StorageRef& node) {
    // The return value is built before the guard is destroyed, so the copy is complete while the
    // lock is still held and the caller can read it without locking.
    std::lock_guard<std::recursive_mutex> lock(node->ElementLock());
    return node->GetElements();
}

// Rank of a known-network state in the display order (lower first).
int rankOf(int state) {
    // Indexed by the known-network state: none gives 0, needs consent 2, readable 3, open 1, other
    // 1. Networks in states 1, 3 and 0 are therefore listed in the order 0, 3, 1. Open and other
    // share a rank, so between them the SSID decides.
    static const int ranks[] = {0, 2, 3, 1, 1};
    QRV_AssertObject(state >= 0 && state <= 4, qint64(state));
    // The clamp keeps the index inside the table even if execution goes on after the assertion: a
    // state of 9 would be ranked like 4.
    return ranks[std::clamp(state, 0, 4)];
}

} // namespace ZQRWLANClassLocal
using namespace ZQRWLANClassLocal;

// --- SSIDs -------------------------------------------------------------------------------------------

std::optional<QByteArray> ZQRWLANClass_SSIDOctets(const QVariant& ssid) {
    return QRV_Framework_WLAN_SSIDOfValue(ssid);
}

QVariant ZQRWLANClass_SSIDValue(const QByteArray& octets) {
    return QRV_Framework_WLAN_SSIDValue(octets);
}

QString ZQRWLANClass_SSIDStorageName(const QVariant& ssid) {
    const auto octets = ZQRWLANClass_SSIDOctets(ssid);
    // A value without usable octets gives a null name, which ZQRWLANClass_ScannedNode turns into
    // "not found".
    return octets ? QRV_Framework_WLAN_SSIDName(*octets) : QString();
}

QString ZQRWLANClass_SSIDDisplayText(const QVariant& ssid) {
    const auto octets = ZQRWLANClass_SSIDOctets(ssid);
    // Null and not just empty: DisplayName and HasNetworkToOffer test the name with isNull to
    // learn that there is no network.
    if (!octets) return QString();
    QString text = QRV_Framework_WLAN_SSIDText(*octets);
    // Characters are replaced one for one, so the length stays the same: "A", line feed, "B"
    // becomes "A", U+FFFD, "B". The line and paragraph separators are tested by themselves because
    // Unicode does not class them as control characters.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QChar::ReplacementCharacter;
    return text;
}

QRV_Framework_StorageRef ZQRWLANClass_ScannedNode(const QVariant& ssid) {
    const QString name = ZQRWLANClass_SSIDStorageName(ssid);
    const QRV_Framework_StorageRef scanned =
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_ScannedNetworks_Node);
    // The name is tested before the lookup, so an unusable SSID never asks the node for a child
    // with an empty name.
    if (name.isEmpty() || !scanned) return nullptr;
    return scanned->GetNode(name);
}

bool ZQRWLANClass_SameSSID(const QVariant& a, const QVariant& b) {
    const auto octetsA = ZQRWLANClass_SSIDOctets(a);
    const auto octetsB = ZQRWLANClass_SSIDOctets(b);
    // Two unusable values do not count as the same network; without the presence tests, two absent
    // results would compare equal.
    return octetsA && octetsB && *octetsA == *octetsB;
}

// Has to stay a strict ordering, as std::stable_sort relies on it: the same SSID with the same
// state gives NO in both directions. Rank goes before text, so an open "b" (rank 1) precedes an
// "a" that needs consent (rank 2), while within one rank "Zed" precedes "abc".
bool ZQRWLANClass_NetworksListCompare(const QVariant& a, int stateA, const QVariant& b, int stateB) {
    const auto octetsA = ZQRWLANClass_SSIDOctets(a);
    const auto octetsB = ZQRWLANClass_SSIDOctets(b);
    // Both optionals are dereferenced below, so the caller has to pass usable SSIDs.
    // UpdateNetworksList does so by building its values from octets.
    QRV_AssertObject(octetsA.has_value(), a);
    QRV_AssertObject(octetsB.has_value(), b);
    const int rankA = rankOf(stateA), rankB = rankOf(stateB);
    if (rankA != rankB) return rankA < rankB;
    // Plain string order by character code ("A" before "a"); octets that are no UTF-8 by their Latin-1
    // text, and the octets decide between equal texts.
    const int byText = QRV_Framework_WLAN_SSIDText(*octetsA).compare(QRV_Framework_WLAN_SSIDText(*octetsB));
    if (byText != 0) return byText < 0;
    // Different octets can share a text: C3 A9 is "é" as UTF-8, and the lone octet E9 is "é" as
    // Latin-1. Comparing the octets puts C3 A9 first and keeps the order of such a pair fixed.
    return *octetsA < *octetsB;
}

// --- Object --------------------------------------------------------------------------------------------

ZQRWLANClass::ZQRWLANClass() = default;
// Defined here because the unique_ptr member needs the complete ZQRWLANDisplaySelection to delete
// it, and the header only declares that class.
ZQRWLANClass::~ZQRWLANClass() = default;

// The object must already be owned by a shared_ptr when this runs, because InstallDebugging takes
// shared_from_this(). That rules out doing this work in the constructor.
void ZQRWLANClass::init() {
    ZQRInterface::init();
    InstallDebugging();
    const QRV_Framework_StorageRef wlan =
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node, true, std::nullopt, false);
    const QRV_Framework_StorageRef scanned = QRV_Framework_Storage::Class_GetNode(
        QRV_Framework_WLAN_ScannedNetworks_Node, true, std::nullopt, false);
    // The network list's own key is left out on purpose: this class writes it, and a subscription
    // would bring each rebuild back here as a notification.
    for (const QString& key : {QRV_Framework_WLAN_CurrentNetwork_Key, QRV_Framework_WLAN_State_Key,
                               QRV_Framework_WLAN_Traffic_Key, ZQR_WLANScanCurrentSelection_Key})
        Subscriptions.push_back(wlan->Subscribe(key));
    Subscriptions.push_back(scanned->Subscribe(QRV_Framework_WLAN_LastScan_Key));
    // Directs the subscriptions gathered above to this object's notification method, so a new one
    // has to be added before this call.
    QRV_Framework_DivertSubscriptions(Subscriptions, this);
    // Set only once the subscriptions are in place, so that the first scan report already finds
    // its listener.
    wlan->setObject(QRV::boolean(true), QRV_Framework_WLAN_EnableScan_Key);
    // Null until this point, which is why GetDisplayNetwork tests the pointer before asking it.
    m_displaySelection = std::make_unique<ZQRWLANDisplaySelection>(this);
}

void ZQRWLANClass::InstallDebugging() {
    const auto debugger = QRV_Framework_Debugger::Debugger();
    if (!debugger) return;
    // The debugger's field may outlive this object. With a weak reference the callback neither
    // keeps the interface alive nor calls into a destroyed one.
    std::weak_ptr<QRV_Object> weak = shared_from_this();
    QLineEdit* field = debugger->AddTextentry(kHotspotSSIDTitle, kHotspotSSIDOption, 150, [weak](QObject*) {
        if (const auto self = std::static_pointer_cast<ZQRWLANClass>(weak.lock())) self->HotspotSSIDChanged();
    });
    // Shows in the empty field the name that applies when nothing is entered.
    if (field) field->setPlaceholderText(kDefaultHotspotSSID);
}

void ZQRWLANClass::HotspotSSIDChanged() {
    QRV_Assert(QRV_Framework_IsMainThread());
    UpdateNetworksList();
}

QString ZQRWLANClass::GetPreferredSSID() {
    // Read at each call, so an edit in the debugger counts from the next question on. An empty
    // entry means "not set".
    const QString option = QRV_Framework_Debugger_GetString(kHotspotSSIDOption);
    return option.isEmpty() ? kDefaultHotspotSSID : option;
}

bool ZQRWLANClass::IsOrvik(const QString& ssid) {
    // The comparison is exact and case-sensitive: with the default in force, "orvik" does not
    // match.
    return !ssid.isNull() && ssid == GetPreferredSSID();
}

// --- Answers ---------------------------------------------------------------------------------------------

int ZQRWLANClass::State() {
    const QRV_Framework_StorageRef wlan = wlanStorageNode();
    const QVariant state = wlan ? wlan->objectForKey(QRV_Framework_WLAN_State_Key) : QVariant();
    // A missing node or a value that is no number becomes 0, which Available() answers with NO and
    // ConnectionState() with Disconnected.
    return QRV::isNumber(state) ? int(QRV::toInt64(state)) : 0;
}

int ZQRWLANClass::ConnectionState() {
    // States 2 to 4 count as Disconnected here although Available() says YES for them: a usable
    // WLAN need not have a connection.
    switch (State()) {
    case kStateAssociating:
    case kStateAuthenticating:
        return Connecting;
    case kStateConnected:
        return Connected;
    default:
        return Disconnected;
    }
}

int ZQRWLANClass::GetInterfaceState() {
    return Available() ? kWLANInterfaceReady : 0;
}

bool ZQRWLANClass::Available() {
    const int state = State();
    QRV_AssertObject(state >= 0 && state <= kStateConnected, qint64(state));
    return state >= kStateInactive;
}

int ZQRWLANClass::KnownState(const QVariant& ssid) const {
    // Before the module's first answer each network counts as KnownNone, the same as one that the
    // answer does not mention.
    if (!KnownNetworks) return KnownNone;
    const QVariant state = KnownNetworks->value(ZQRWLANClass_SSIDStorageName(ssid));
    return QRV::isNumber(state) ? int(QRV::toInt64(state)) : KnownNone;
}

bool ZQRWLANClass::CanConnect() {
    const auto network = GetConnectableNetwork();
    if (!network || State() == kWLANStateOff) return false;
    // Relies on the order of the enum: none, needs consent, readable and open (0 to 3) pass,
    // KnownOther (4) does not. A network that passes may still need the user, which
    // IsReadyToConnect asks through JoinsWithoutAsking.
    return KnownState(*network) < KnownOther;
}

QString ZQRWLANClass::DisplayName() {
    QString name = NetworkName();
    if (name.isNull()) name = QRV_Framework_GetString(kWLANTextUnknownName);
    // The temporary UTF-8 array lives until the end of the full expression, so the pointer stays
    // valid during QRV_Format. Kept in a variable on an earlier line, the pointer would dangle.
    return QRV_Format(QRV_Framework_GetString(kWLANTextDisplayName).toUtf8().constData(),
                      QRV_Framework_GetString(kTextWLAN), name);
}

QString ZQRWLANClass::SwitchDisplayName() {
    // Names the network that PerformSwitchConnect would join, which can differ from the one shown:
    // without a selection, if "Cafe" is shown and "Home" is the first listed network joined
    // before, the text says "Home".
    const auto network = GetAutoConnectNetwork();
    if (!network) return DisplayName();
    return QRV_Format(QRV_Framework_GetString(kWLANTextDisplayName).toUtf8().constData(),
                      QRV_Framework_GetString(kTextWLAN), ZQRWLANClass_SSIDDisplayText(*network));
}

QString ZQRWLANClass::NetworkName() {
    const auto network = GetDisplayNetwork();
    if (!network) return QString();
    QVariant ssid = network->value(QRV_Framework_WLAN_SSIDData_Key);
    // The text key fills in when the record has no data key, as in the record that
    // GetDisplayNetwork builds from the top SSID alone.
    if (!ssid.isValid()) ssid = network->value(QRV_Framework_WLAN_SSID_Key);
    return ZQRWLANClass_SSIDDisplayText(ssid);
}

double ZQRWLANClass::SignalStrength() {
    const auto network = GetDisplayNetwork();
    if (!network) return 0.0;
    const QVariant rssi = network->value(QRV_Framework_WLAN_RSSI_Key);
    // The signal is a record within the record. A network known by its SSID alone has none and
    // shows 0.0.
    if (!QRV::isDictionary(rssi)) return 0.0;
    const QVariant percent = rssi.toMap().value(QRV_Framework_WLAN_RSSIPercent_Key);
    return QRV::isNumber(percent) ? percent.toDouble() : 0.0;
}

std::optional<QVariant> ZQRWLANClass::CurrentSSID() {
    const QRV_Framework_StorageRef wlan = wlanStorageNode();
    if (!wlan) return std::nullopt;
    const QVariant current = wlan->objectForKey(QRV_Framework_WLAN_CurrentNetwork_Key);
    if (!current.isValid()) return std::nullopt;
    QRV_AssertObject(QRV::isDictionary(current), current);
    const QVariantMap record = current.toMap();
    QVariant ssid = record.value(QRV_Framework_WLAN_SSIDData_Key);
    if (!ssid.isValid()) ssid = record.value(QRV_Framework_WLAN_SSID_Key);
    const auto octets = ZQRWLANClass_SSIDOctets(ssid);
    if (!octets) return std::nullopt;
    // Passing through the octets turns the record's data or text into the form the list uses, so
    // the two can be matched.
    return ZQRWLANClass_SSIDValue(*octets);
}

QString ZQRWLANClass::ConnectedNetworkName() {
    const auto ssid = CurrentSSID();
    return ssid ? ZQRWLANClass_SSIDDisplayText(*ssid) : QString();
}

QString ZQRWLANClass::SelectedNetwork() {
    return SelectedSSID ? ZQRWLANClass_SSIDDisplayText(*SelectedSSID) : QString();
}

bool ZQRWLANClass::IsZQRConnected() {
    return IsOrvik(ConnectedNetworkName());
}

bool ZQRWLANClass::IsCurrentConnected() {
    // In doubt the answer is YES. It is NO only when both names are known and differ, such as "A"
    // connected while "B" is shown; a missing connection, interface or shown name gives YES.
    const QString connected = ConnectedNetworkName();
    if (connected.isNull()) return true;
    if (!CurrentInterface) return true;
    const QString shown = CurrentInterface->NetworkName();
    return shown.isNull() || shown == connected;
}

std::optional<QVariantMap> ZQRWLANClass::TrafficStats() {
    const QRV_Framework_StorageRef wlan = wlanStorageNode();
    const QVariant traffic = wlan ? wlan->objectForKey(QRV_Framework_WLAN_Traffic_Key) : QVariant();
    if (!traffic.isValid()) return std::nullopt;
    QRV_AssertObject(QRV::isDictionary(traffic), traffic);
    const QVariantMap record = traffic.toMap();
    // A counter missing from the module's record is passed on as an invalid value and not as zero,
    // so the reader can tell the two apart.
    return QVariantMap{{kWLANTrafficStartTime, record.value(kWLANTrafficStartTime)},
                       {kWLANTrafficBytesIn, record.value(kWLANBytesIn)},
                       {kWLANTrafficBytesOut, record.value(kWLANBytesOut)}};
}

// --- The list ---------------------------------------------------------------------------------------------

std::optional<QVariant> ZQRWLANClass::GetTopSSID() {
    const QRV_Framework_StorageRef wlan = wlanStorageNode();
    const QVariant list = wlan ? wlan->objectForKey(ZQR_NetworksList_Key) : QVariant();
    if (!list.isValid()) return std::nullopt;
    QRV_AssertObject(QRV::isArray(list), list);
    const QVariantList entries = list.toList();
    if (entries.isEmpty()) return std::nullopt;
    return entries.first();
}

std::optional<QVariant> ZQRWLANClass::GetConnectableNetwork() {
    if (SelectedSSID) return SelectedSSID;
    return GetTopSSID();
}

int ZQRWLANClass::GetTopNetworkStatus() {
    const auto top = GetTopSSID();
    return top ? KnownState(*top) : KnownNone;
}

std::optional<QVariantMap> ZQRWLANClass::GetDisplayNetwork() {
    // While the selection is displayed there is no fallback to another network. Without a choice,
    // or when its node is gone, the answer is absent, so no other network's name appears in its
    // place.
    if (m_displaySelection && m_displaySelection->DisplaySelected()) {
        if (!SelectedSSID) return std::nullopt;
        const QRV_Framework_StorageRef node = ZQRWLANClass_ScannedNode(*SelectedSSID);
        if (!node) return std::nullopt;
        return elementsOf(node);
    }
    const QRV_Framework_StorageRef wlan = wlanStorageNode();
    const QVariant current = wlan ? wlan->objectForKey(QRV_Framework_WLAN_CurrentNetwork_Key) : QVariant();
    if (current.isValid()) {
        QRV_AssertObject(QRV::isDictionary(current), current);
        return current.toMap();
    }
    const auto top = GetTopSSID();
    if (!top) return std::nullopt;
    if (const QRV_Framework_StorageRef node = ZQRWLANClass_ScannedNode(*top)) return elementsOf(node);
    return QVariantMap{{QRV_Framework_WLAN_SSID_Key, *top}};
}

void ZQRWLANClass::SetKnownNetworks(const QVariantMap& states, const QSet<QString>& joinedBefore) {
    // Both are replaced whole, not merged, so a network missing from the new answer loses its
    // state and its joined mark. They are set before the rebuild, which sorts by the states and
    // may refresh the GUI.
    KnownNetworks = states;
    m_joinedBefore = joinedBefore;
    UpdateNetworksList();
}

void ZQRWLANClass::UpdateNetworksList() {
    // Has to be read before the list is written, as the comparison at the end decides by it
    // whether to refresh the GUI. A change further down the list is stored without a refresh.
    const auto previousTop = GetTopSSID();
    if (KnownNetworks) {
        struct Entry {
            QVariant ssid;
            int state;
        };
        std::vector<Entry> entries;
        for (auto it = KnownNetworks->constBegin(); it != KnownNetworks->constEnd(); ++it) {
            // The keys are storage names and have to be turned back into octets; a name that
            // cannot be is left out of the list.
            const auto octets = QRV_Framework_WLAN_SSIDOfName(it.key());
            if (!octets) continue;
            const int state = QRV::isNumber(it.value()) ? int(QRV::toInt64(it.value())) : KnownNone;
            entries.push_back({ZQRWLANClass_SSIDValue(*octets), state});
        }
        // Example: "Cafe" needs consent (rank 2), "Guest" is open (1), "Home" is readable (3) and
        // "Lab" has no password (0). The result is Lab, Guest, Cafe, Home, and with "Home"
        // connected the step below makes it Home, Lab, Guest, Cafe.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return ZQRWLANClass_NetworksListCompare(a.ssid, a.state, b.ssid, b.state);
        });
        QVariantList list;
        for (const Entry& entry : entries)
            list.append(entry.ssid);
        if (IsConnected()) {
            if (const auto connected = CurrentSSID()) {
                const auto at = std::find_if(list.begin(), list.end(), [&](const QVariant& ssid) {
                    return ZQRWLANClass_SameSSID(ssid, *connected);
                });
                // A connected network that is not among the known ones is not added, and one
                // already in front stays where it is.
                if (at != list.end() && at != list.begin()) {
                    // Copied first, because erasing the entry invalidates the iterator.
                    const QVariant moved = *at;
                    list.erase(at);
                    list.prepend(moved);
                }
            }
        }
        const QRV_Framework_StorageRef wlan = wlanStorageNode();
        const QVariant stored = wlan->objectForKey(ZQR_NetworksList_Key);
        // Subscribers hear only of a real change.
        if (!stored.isValid() || !QRV::equal(stored, list)) {
            wlan->setObject(list, ZQR_NetworksList_Key);
            QRV_Log(QRV_Log_Trace, "WLAN list: %@", list);
        }
        // A choice that has left the scan is no choice any more: the interface would keep joining it.
        if (SelectedSSID && !ZQRWLANClass_ScannedNode(*SelectedSSID)) {
            QRV_Log(QRV_Log_Trace, "The chosen network is gone: %@", *SelectedSSID);
            SelectedSSID.reset();
        }
    }
    JoinSimulatedNetwork();
    const auto top = GetTopSSID();
    // Two absent tops count as unchanged, while going from no network to a first one, or back,
    // counts as a change.
    const bool same = (!top && !previousTop) || (top && previousTop && QRV::equal(*top, *previousTop));
    if (!same) UpdateGUIState();
}

void ZQRWLANClass::JoinSimulatedNetwork() {
    // Only a simulated machine, and only when the one who started it asked for it (scripts/run --wlan).
    if (m_simJoined || !QRV_PlatformIsSim()) return;
    const QString wanted = qEnvironmentVariable("QRV_SIM_WLAN_JOIN");
    // Returns without setting m_simJoined while the network has not been scanned, so the next
    // rebuild of the list tries again.
    if (wanted.isEmpty() || !ZQRWLANClass_ScannedNode(wanted)) return;
    // Set before the steps below, so that a rebuild they might set off cannot start a second join.
    m_simJoined = true;
    QRV_Log(QRV_Log_Milestone, "Joining the simulated Wi-Fi network %@", wanted);
    // Written to the key the connection panel uses, so SelectedSSID follows through the
    // notification. The join itself takes the name directly and does not wait for that.
    wlanStorageNode()->setObject(wanted, ZQR_WLANScanCurrentSelection_Key);
    PerformConnectTo(wanted);
}

std::optional<QVariant> ZQRWLANClass::GetAutoConnectNetwork() {
    // Both conditions are needed: a network joined before may be out of range, and a scanned one
    // may never have been joined.
    const auto joined = [this](const QVariant& ssid) {
        return m_joinedBefore.contains(ZQRWLANClass_SSIDStorageName(ssid)) && ZQRWLANClass_ScannedNode(ssid);
    };
    // A selection that fails the test ends the search. The list is not consulted, so automatic
    // connection does not go to a network other than the chosen one.
    if (SelectedSSID) return joined(*SelectedSSID) ? SelectedSSID : std::nullopt;
    const QRV_Framework_StorageRef wlan = wlanStorageNode();
    const QVariant list = wlan ? wlan->objectForKey(ZQR_NetworksList_Key) : QVariant();
    if (!QRV::isArray(list)) return std::nullopt;
    for (const QVariant& ssid : list.toList())
        if (joined(ssid)) return ssid;
    return std::nullopt;
}

bool ZQRWLANClass::JoinsWithoutAsking(const QVariant& ssid) const {
    const int known = KnownState(ssid);
    return known == KnownOpen || known == KnownReadable ||
           m_joinedBefore.contains(ZQRWLANClass_SSIDStorageName(ssid));
}

bool ZQRWLANClass::DisplayNetworkIsProtected() {
    const auto network = GetDisplayNetwork();
    if (!network) return false;
    QVariant ssid = network->value(QRV_Framework_WLAN_SSIDData_Key);
    if (!ssid.isValid()) ssid = network->value(QRV_Framework_WLAN_SSID_Key);
    // The connected network's record carries no security: the scan's record of it does.
    QVariant security = network->value(QRV_Framework_WLAN_Security_Key);
    if (!security.isValid())
        if (const QRV_Framework_StorageRef node = ZQRWLANClass_ScannedNode(ssid))
            security = node->objectForKey(QRV_Framework_WLAN_Security_Key);
    return QRV::isNumber(security) && QRV::toInt64(security) != QRV_PlatformWLAN::Open;
}

bool ZQRWLANClass::HasNetworkToOffer() {
    // Judges the network shown, whereas IsReadyToConnect judges the one PerformConnect would join.
    // When connected, a name is enough; otherwise a network that needs consent and was not joined
    // before is not offered.
    if (NetworkName().isNull()) return false;
    if (IsConnected()) return true;
    const auto network = GetDisplayNetwork();
    if (!network) return false;
    QVariant ssid = network->value(QRV_Framework_WLAN_SSIDData_Key);
    if (!ssid.isValid()) ssid = network->value(QRV_Framework_WLAN_SSID_Key);
    return JoinsWithoutAsking(ssid);
}

bool ZQRWLANClass::IsReadyToConnect() {
    const auto network = GetConnectableNetwork();
    return network && CanConnect() && JoinsWithoutAsking(*network);
}

bool ZQRWLANClass::CanAutoConnect() {
    return State() != kWLANStateOff && GetAutoConnectNetwork().has_value();
}

void ZQRWLANClass::PerformAutoConnect() {
    // Determined again instead of being remembered from CanAutoConnect, so a list that changed in
    // between leads to the current choice or to no join.
    const auto network = GetAutoConnectNetwork();
    if (!network) return;
    QRV_Log(QRV_Log_Milestone, "WLAN automatic connection to %@", ZQRWLANClass_SSIDDisplayText(*network));
    ModuleConnect(*network);
}

void ZQRWLANClass::PerformConnect() {
    const auto network = GetConnectableNetwork();
    if (!network) return;
    ModuleConnect(*network);
}

void ZQRWLANClass::PerformDisconnect(int reason) {
    QRV_Log(QRV_Log_Milestone, "WLAN Disconnect Reason : %d", qint64(reason));
    ModuleDisconnect(reason);
}

void ZQRWLANClass::ModuleConnect(const QVariant& ssid) {
    QRV_Framework_WLAN_Connect(ssid);
}

void ZQRWLANClass::ModuleDisconnect(int reason) {
    QRV_Framework_WLAN_Disconnect(reason);
}

void ZQRWLANClass::QueryKnownNetworks() {
    // One query at a time; a scan report meanwhile is answered by one more query afterwards.
    if (m_queryRunning) {
        // A flag and not a count: three scan reports during one query lead to a single further
        // query.
        m_queryAgain = true;
        return;
    }
    const auto thread = QRV_Framework_WLAN::Instance();
    // Leaves before the running flag is set, so without a module instance the next scan report
    // simply tries again.
    if (!thread) return;
    m_queryRunning = true;
    std::weak_ptr<QRV_Object> weak = shared_from_this();
    // Asked without waiting: the WLAN thread may be busy joining a network for many seconds.
    thread->QRV_Framework_Thread_RunCommand_completionInvocation(
        QVariantMap{{QStringLiteral("Command"), QRV_Framework_WLAN_Command_KnownNetworks}},
        [weak](const QVariant& reply) {
            const auto self = std::static_pointer_cast<ZQRWLANClass>(weak.lock());
            if (!self) return;
            // Cleared first and for any kind of reply, so an unusable answer does not block later
            // queries. The repeated call below needs it too, or it would only set m_queryAgain and
            // return.
            self->m_queryRunning = false;
            if (QRV::isDictionary(reply)) {
                const QVariantMap answer = reply.toMap();
                const QVariant states = answer.value(QRV_Framework_WLAN_Reply_Networks);
                QSet<QString> joined;
                const QVariantMap joinedMap = answer.value(kJoinedBefore).toMap();
                // Only names whose flag is true are kept; a reply without this map gives an empty
                // set.
                for (auto it = joinedMap.constBegin(); it != joinedMap.constEnd(); ++it)
                    if (QRV::toBool(it.value())) joined.insert(it.key());
                // Without a map of networks the earlier states, joined names and list all stay as
                // they are.
                if (QRV::isDictionary(states)) self->SetKnownNetworks(states.toMap(), joined);
            }
            if (self->m_queryAgain) {
                // Reset before the new query starts, so that a scan report during that query can
                // set it again.
                self->m_queryAgain = false;
                self->QueryKnownNetworks();
            }
        });
}

// --- Notifications -------------------------------------------------------------------------------------

void ZQRWLANClass::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                               const QString& element,
                                                               const QVariant& value) {
    if (!node || element.isNull()) return;
    if (node->GetPath() == QRV_Framework_WLAN_ScannedNetworks_Node) {
        if (element == QRV_Framework_WLAN_LastScan_Key) QueryKnownNetworks();
        return;
    }
    if (node->GetPath() != QRV_Framework_WLAN_Node) return;
    if (element == QRV_Framework_WLAN_State_Key) {
        UpdateGUIState();
        const int state = State();
        // Only the settled states 7 and 2 are passed on to the main object. The passing states 5
        // and 6 refresh this interface's GUI and nothing more.
        if ((state == kStateConnected || state == kStateInactive) && ZQRMain)
            ZQRMain->UpdateConnectedInterfaces();
    } else if (element == QRV_Framework_WLAN_CurrentNetwork_Key) {
        UpdateGUIState();
    } else if (element == QRV_Framework_WLAN_Traffic_Key) {
        if (ZQRMain) ZQRMain->UpdateTraffic(this);
    } else if (element == ZQR_WLANScanCurrentSelection_Key) {
        // Removing the key does not clear the choice; SelectedSSID is dropped in
        // UpdateNetworksList, when its network has left the scan.
        if (!value.isValid()) return;
        QRV_AssertObject(ZQRWLANClass_SSIDOctets(value).has_value(), value);
        SelectedSSID = value;
        UpdateGUIState();
    }
}

// --- The main window's parts ---------------------------------------------------------------------------

QWidget* ZQRWLANClass::GetSliderBackground() {
    // This getter and those below look their widget up by name at each call and keep no pointer
    // that could outlast it.
    return ZQR_GUIObject<QWidget>(kSliderSwitchWLAN);
}
QWidget* ZQRWLANClass::GetMiniSliderBackground() {
    return ZQR_GUIObject<QWidget>(kMiniSliderSwitchWLAN);
}
QRV_Framework_SwitchView* ZQRWLANClass::GetDisplaySwitchView() {
    return ZQR_GUIObject<QRV_Framework_SwitchView>(kWlanSwitchView);
}
QRV_Framework_SwitchView* ZQRWLANClass::GetDisplayMiniSwitchView() {
    return ZQR_GUIObject<QRV_Framework_SwitchView>(kMiniWlanSwitchView);
}
SwitchButtonControl* ZQRWLANClass::InterfaceButton() {
    return ZQR_GUIObject<SwitchButtonControl>(kWLANSwitchButton);
}
SwitchButtonControl* ZQRWLANClass::InterfaceButtonMini() {
    return ZQR_GUIObject<SwitchButtonControl>(kWLANMiniSwitchButton);
}
