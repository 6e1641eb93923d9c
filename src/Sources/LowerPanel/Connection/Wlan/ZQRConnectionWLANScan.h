// The WLAN list of the connection panel: data source and delegate of "WLAN Networks List". Its rows are
// the SSIDs of "/WLAN" "ZQR Networks List" in display order; each row shows the network's name, a lock
// for a protected network and a signal picture, read from the network's node in "/WLAN/Scanned
// Networks"; the connected network's row is filled with "Selected Color" and its name is bold. The list
// holds no copy of the networks: it reloads from storage while the panel is active and on the next
// activation otherwise. A selected row is the user's choice ("ZQRWLANScanCurrentSelectionKey" in "/WLAN").
//
// Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QPointer>
#include <QtGui/QPixmap>

class QRV_Framework_GUI_Listview;
class ZQRConnectionPanelClass;

class ZQRConnectionWLANScan : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ZQRConnectionWLANScan(ZQRConnectionPanelClass* panel);
    ~ZQRConnectionWLANScan() override;

    bool IsActive() const;
    void PanelActive();
    // Clears the list's selection and reloads it (only while the panel is active); the hint says whether
    // the WLAN is off.
    void UpdateWLANList();
    // The connected SSID while the WLAN is the active interface and connected, else none.
    QString GetConnectedSSID() const;
    // The signal picture of the percent (0; 1-24; 25-49; 50-74; 75 and above); none for a negative one.
    static QPixmap GetSignalStrengthImage(int percent);
    static QString SignalStrengthImageName(int percent);
    static QPixmap LockImage();

    // The cell value of the row and column identifier as the list shows it (DisplayRole), and for "SSID"
    // its colours and font (ForegroundRole, BackgroundRole, FontRole); none outside the list.
    QVariant objectValue(const QString& column, int row, int role = Qt::DisplayRole) const;

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);
    void tableViewSelectionDidChange();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    QRV_Framework_GUI_Listview* List() const;

private:
    QVariantList Networks() const;

    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    ZQRConnectionPanelClass* ConnectionPanel;
};
