/*
 * Acts as the table model of the WLAN list and reads the networks from storage whenever the view
 * asks for a cell. Storage notifications and panel activation lead to UpdateWLANList, whose model
 * reset makes the view ask again through rowCount, columnCount and data, with objectValue building
 * each cell. In the other direction, a selection in the view is translated to a network and
 * written to storage as the current choice, or the choice is removed.
 */
#include "Sources/LowerPanel/Connection/Wlan/ZQRConnectionWLANScan.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/WLAN/QRV_Framework_WLAN.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/Interface/ZQRWLANClass.h"
#include "Sources/LowerPanel/Connection/ZQRConnectionPanelClass.h"
#include "Sources/ZQRGlobals.h"

#include <QtCore/QHash>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>

#include <cmath>

namespace ZQRConnectionWLANScanLocal {

const QString kList = QStringLiteral("WLAN Networks List");
const QString kHint = QStringLiteral("Wlan Status Hint");
const QString kSelectedColor = QStringLiteral("Selected Color");
const QString kColumnSSID = QStringLiteral("SSID");
const QString kColumnProtected = QStringLiteral("Protected");
const QString kColumnRSSI = QStringLiteral("RSSI %");
const QString kLockImage = QStringLiteral("WiFiLock.gif");
constexpr int kTextWLANOn = 233;
constexpr int kTextWLANOff = 234;
constexpr int kScanStateOff = 1;
constexpr int kSecurityOpen = 1;

// Pictures are loaded once and kept for the life of the process.
QPixmap picture(const QString& name) {
    static QHash<QString, QPixmap> loaded;
    auto it = loaded.find(name);
    // Whatever the first load returns is kept, so a picture that came back null is not loaded
    // again.
    if (it == loaded.end()) it = loaded.insert(name, QRV_Framework_GetImage(name));
    return *it;
}

QRV_Framework_StorageRef scanWlanNode() {
    return QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node);
}

} // namespace ZQRConnectionWLANScanLocal
using namespace ZQRConnectionWLANScanLocal;

ZQRConnectionWLANScan::ZQRConnectionWLANScan(ZQRConnectionPanelClass* panel) : ConnectionPanel(panel) {
    const QRV_Framework_StorageRef wlan =
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_WLAN_Node, true, std::nullopt, false);
    Subscriptions.push_back(wlan->Subscribe(ZQR_NetworksList_Key));
    Subscriptions.push_back(wlan->Subscribe(QRV_Framework_WLAN_State_Key));
    QRV_Framework_DivertSubscriptions(Subscriptions, this);
    // The model and the selection signal are attached only here, so the list must exist by the
    // time this object is constructed.
    if (QRV_Framework_GUI_Listview* list = List()) {
        list->setModel(this);
        // Needed by tableViewSelectionDidChange: Qt's selectedRows returns only rows in which all
        // columns are selected.
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->verticalHeader()->setDefaultSectionSize(24);
        list->verticalHeader()->hide();
        connect(list, &QRV_Framework_GUI_Listview::selectionDidChange, this,
                [this](QRV_Framework_GUI_Listview*) { tableViewSelectionDidChange(); });
    }
}

ZQRConnectionWLANScan::~ZQRConnectionWLANScan() {
    // The model is detached only if it is still this object; a list that has since been given
    // another model keeps it.
    if (QRV_Framework_GUI_Listview* list = List(); list && list->rowsModel() == this) list->setModel(nullptr);
}

QRV_Framework_GUI_Listview* ZQRConnectionWLANScan::List() const {
    return ZQR_GUIObject<QRV_Framework_GUI_Listview>(kList);
}

bool ZQRConnectionWLANScan::IsActive() const {
    return ConnectionPanel && ConnectionPanel->IsActive();
}

// UpdateWLANList tests IsActive again, so the panel must already report itself active when it
// calls this.
void ZQRConnectionWLANScan::PanelActive() {
    UpdateWLANList();
}

// The delivered value is ignored, because the reload reads the current state from storage.
void ZQRConnectionWLANScan::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                        const QString& element,
                                                                        const QVariant&) {
    if (!node || node->GetPath() != QRV_Framework_WLAN_Node) return;
    if (element == ZQR_NetworksList_Key || element == QRV_Framework_WLAN_State_Key) UpdateWLANList();
}

void ZQRConnectionWLANScan::UpdateWLANList() {
    // Changes that arrive while the panel is inactive are dropped here; PanelActive catches up
    // with them later.
    if (!IsActive()) return;
    QRV_Framework_GUI_Listview* list = List();
    // A model reset makes Qt drop the selection without emitting a signal, so it is cleared
    // explicitly beforehand.
    if (list) list->clearSelection();
    // Nothing stands between the two calls because the data lives in storage and has already
    // changed; the pair only tells the view to fetch it again.
    beginResetModel();
    endResetModel();
    if (auto* hint = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kHint)) {
        const QRV_Framework_StorageRef wlan = scanWlanNode();
        // State 1 alone selects the off text. A missing node, or the fallback -1, gets the on
        // text.
        const bool off =
            wlan && QRV::toInt64(wlan->objectForKey(QRV_Framework_WLAN_State_Key), -1) == kScanStateOff;
        hint->setString(QRV_Framework_GetString(off ? kTextWLANOff : kTextWLANOn));
    }
}

QVariantList ZQRConnectionWLANScan::Networks() const {
    const QRV_Framework_StorageRef wlan = scanWlanNode();
    const QVariant list = wlan ? wlan->objectForKey(ZQR_NetworksList_Key) : QVariant();
    if (!list.isValid()) return {};
    // A missing list counts as empty, but a value that is present and not an array is a
    // programming error.
    QRV_AssertObject(QRV::isArray(list), list);
    return list.toList();
}

QString ZQRConnectionWLANScan::GetConnectedSSID() const {
    const auto active =
        QRV::objectAs<ZQRInterface>(QRV_Framework_Root_Storage->objectForKey(ZQR_ActiveInterface_Key));
    // The null string means "no connection", which objectValue tests with isNull.
    if (!active || active->InterfaceType() != ZQRInterface::TypeWLAN || !active->IsConnected())
        return QString();
    return active->ConnectedNetworkName();
}

// Each limit belongs to the band above it: 24 gives picture 1, 25 gives picture 2, and values over
// 100 get picture 4. The null name for a negative percent makes GetSignalStrengthImage return an
// empty pixmap.
QString ZQRConnectionWLANScan::SignalStrengthImageName(int percent) {
    if (percent < 0) return QString();
    if (percent == 0) return QStringLiteral("WiFiSignal0.png");
    if (percent < 25) return QStringLiteral("WiFiSignal1.png");
    if (percent < 50) return QStringLiteral("WiFiSignal2.png");
    if (percent < 75) return QStringLiteral("WiFiSignal3.png");
    return QStringLiteral("WiFiSignal4.png");
}

QPixmap ZQRConnectionWLANScan::GetSignalStrengthImage(int percent) {
    const QString name = SignalStrengthImageName(percent);
    return name.isNull() ? QPixmap() : picture(name);
}

QPixmap ZQRConnectionWLANScan::LockImage() {
    return picture(kLockImage);
}

QVariant ZQRConnectionWLANScan::objectValue(const QString& column, int row, int role) const {
    const QVariantList networks = Networks();
    // The list is read afresh for each cell and may have shrunk since the view counted its rows,
    // so the row is checked again.
    if (row < 0 || row >= networks.size()) return QVariant();
    const QRV_Framework_StorageRef node = ZQRWLANClass_ScannedNode(networks.at(row));
    if (!node) return QVariant();
    QVariantMap record;
    {
        // The lock covers only the copying of the elements; everything below works on that copy,
        // so one cell is built from one consistent state of the node.
        std::lock_guard<std::recursive_mutex> lock(node->ElementLock());
        record = node->GetElements();
    }
    QVariant ssid = record.value(QRV_Framework_WLAN_SSIDData_Key);
    // The SSID data has priority; the plain SSID is used only when the data is absent.
    if (!ssid.isValid()) ssid = record.value(QRV_Framework_WLAN_SSID_Key);
    const QString text = ZQRWLANClass_SSIDDisplayText(ssid);
    const QString connected = GetConnectedSSID();
    // Names are compared in their display form, so two listed networks with the same text are both
    // marked. Qt treats a null string as equal to an empty one, so without the isNull test a
    // network with empty text would be marked while nothing is connected.
    const bool isConnected = !connected.isNull() && connected == text;
    // Answered before the columns are told apart, so the fill covers the whole row.
    if (role == Qt::BackgroundRole) {
        // "Selected Color" is the skin's light fill: it marks the connected network's row (as a text colour
        // it would not be readable); its name is bold besides.
        const auto selected = GUIColors.constFind(kSelectedColor);
        return isConnected && selected != GUIColors.constEnd() ? QVariant(*selected) : QVariant();
    }
    if (column == kColumnSSID) {
        switch (role) {
        case Qt::DisplayRole:
            return text;
        case Qt::ForegroundRole:
            return QApplication::palette().color(QPalette::Text);
        case Qt::FontRole: {
            if (!isConnected) return QVariant();
            QFont font = QApplication::font();
            font.setBold(true);
            return font;
        }
        default:
            return QVariant();
        }
    }
    if (role != Qt::DisplayRole) return QVariant();
    if (column == kColumnProtected) {
        const QVariant security = record.value(QRV_Framework_WLAN_Security_Key);
        // The lock is left out only for a known open network; a missing or non-numeric security
        // still shows it.
        if (QRV::isNumber(security) && QRV::toInt64(security) == kSecurityOpen) return QVariant();
        return LockImage();
    }
    if (column == kColumnRSSI) {
        const QVariant rssi = record.value(QRV_Framework_WLAN_RSSI_Key);
        if (!QRV::isDictionary(rssi)) return QVariant();
        const QVariant percent = rssi.toMap().value(QRV_Framework_WLAN_RSSIPercent_Key);
        if (!QRV::isNumber(percent)) return QVariant();
        // The stored value is a fraction: 0.5 becomes 50 and gives picture 3, while 0.499 becomes
        // 49.9, is cut to 49 and gives picture 2. Truncation goes toward zero, so -0.005 becomes 0
        // and still gets a picture, whereas -0.02 becomes -2 and gets none.
        const QPixmap image = GetSignalStrengthImage(int(std::trunc(percent.toDouble() * 100)));
        return image.isNull() ? QVariant() : QVariant(image);
    }
    // Columns not handled above are filled by the WLAN module from the same copied record.
    return QRV_Framework_WLAN_FillNetworkListview(column, record);
}

int ZQRConnectionWLANScan::rowCount(const QModelIndex& parent) const {
    // The table is flat: Qt asks with a valid parent for the children of a cell, and there are
    // none.
    return parent.isValid() ? 0 : int(Networks().size());
}

int ZQRConnectionWLANScan::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    const QRV_Framework_GUI_Listview* list = List();
    // The columns are defined by the list, not by this model, so without the list there are none
    // to report.
    return list ? int(list->columns().size()) : 0;
}

QVariant ZQRConnectionWLANScan::data(const QModelIndex& index, int role) const {
    const QRV_Framework_GUI_Listview* list = List();
    if (!index.isValid() || !list) return QVariant();
    const QRV_Framework_TableColumn* column = list->column(index.column());
    if (!column) return QVariant();
    // Cells are chosen by the column's identifier rather than its number, so objectValue does not
    // depend on the order of the columns.
    return objectValue(column->identifier, index.row(), role);
}

void ZQRConnectionWLANScan::tableViewSelectionDidChange() {
    QRV_Framework_GUI_Listview* list = List();
    const QRV_Framework_StorageRef wlan = scanWlanNode();
    if (!list || !wlan) return;
    const QModelIndexList rows =
        list->selectionModel() ? list->selectionModel()->selectedRows() : QModelIndexList();
    const QVariantList networks = Networks();
    if (rows.size() == 1) {
        // Converts the view's row to a row of this model, which is the numbering Networks uses.
        const int row = list->rowsModelRow(rows.first().row());
        if (row >= 0 && row < networks.size()) {
            // Stores the list entry itself, the same value ZQRWLANClass_ScannedNode takes to find
            // the network's node. ZQRWLANDisplaySelection subscribes to this key.
            wlan->setObject(networks.at(row), ZQR_WLANScanCurrentSelection_Key);
            return;
        }
    }
    // Reached with no row, several rows or a row outside the current list; an earlier choice must
    // not remain in storage in these cases.
    wlan->removeObjectForKey(ZQR_WLANScanCurrentSelection_Key);
}
