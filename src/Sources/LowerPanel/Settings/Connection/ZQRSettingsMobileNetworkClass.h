// The mobile network subpanel of the settings' connection group: the radio technologies the modem may use
// (a preference the modem interface applies) and how the operator is chosen, automatically or by hand from
// a network scan. It follows the current modem's registration, operator, scan and operator-change state,
// shows progress and results in the main window's status line, and keeps its controls usable only while no
// connection runs.
//
// Main thread only.
#pragma once

#include "Sources/LowerPanel/Settings/ZQRSettingsSubpanelClass.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QDateTime>
#include <QtCore/QVariantList>

class QRV_Framework_GUI_Listview;
class ZQRSettingsMobileNetworkClass;

// The operator list's rows: the subpanel's Operators, by the list's column identifiers.
class ZQROperatorListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ZQROperatorListModel(ZQRSettingsMobileNetworkClass* panel) : m_panel(panel) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void Reload() {
        beginResetModel();
        endResetModel();
    }
    void Redraw();

private:
    ZQRSettingsMobileNetworkClass* m_panel;
};

class ZQRSettingsMobileNetworkClass : public ZQRSettingsSubpanelClass,
                                      public ZQRPanelClass_Settings_Protocol {
    Q_OBJECT
public:
    ZQRSettingsMobileNetworkClass();
    ~ZQRSettingsMobileNetworkClass() override;
    static QString ViewName();

    void PanelActive() override;
    void GUIAction(QObject* sender) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;
    QVariantMap Settings_Store() override;
    bool Settings_Load(const QVariantMap& settings, const QVariant& info) override;

    // Technology.
    void ApplyTechnologyChange();
    void UpdateTechnologyCombo();
    void UpdateTechnologyCombo(int index);
    void SupportedNetworkTechnologyChange();
    void ConfiguredTechnologyChanged();
    // The setting index of a framework code (steps 3 to 5 of the setting in effect), -1 for any other.
    static int GetNetworkTechnologySetting(int code);

    // Operators.
    void ModeChanged();
    void RescanOperatorsMaybe();
    void UpdateOperatorList();
    void DeselectOperator();
    void UpdateActiveOperator();
    void OperatorStatusUpdate();
    void COPSChanged();
    void ApplyOperatorChange();
    void QueuedOperatorAutomatic(const QRV_Framework_StorageRef& modem);
    void UpdateOperatorApplyButton();
    void EnableRoamingControls(bool enable);
    void EnableManualSearch(bool enable);

    // Queries.
    int GetConnectionState() const;
    int NetworkProtocol() const;
    int GetCurrentNetworkProtocol() const;

    // The list's cell for the column identifier and row; invalid for any other request.
    QVariant ObjectValue(const QString& column, int row) const;
    const QVariantList& Operators() const { return m_operators; }
    bool TechnologyChanging() const { return m_technologyChanging; }
    // The home network's code for the current modem's SIM (the sub-brand's SIMs count as the operator's),
    // null without a modem or IMSI.
    static QString HomeCode();

    static const QString CheckmarkString;

protected:
    void DeviceChanged() override;
    // A click on a choice's label is a click on its radio button.
    bool eventFilter(QObject* watched, QEvent* event) override;
    QAbstractItemModel* tableViewDataSource(QAbstractItemView* view) override;
    void tableViewSelectionDidChange(QAbstractItemView* view) override;

private:
    QRV_Framework_GUI_Listview* List() const;
    int RadioValue() const;
    // The scan record of the current modem (empty without one); a record of another kind is logged.
    QVariantMap ScanRecord() const;
    // Marks the network of the operator reached by the last change as current, and no other.
    void MarkActiveOperator(QVariantList& networks) const;
    // Sends the modem to its home network (roaming not allowed), logging the codes.
    void SelectHomeNetwork(const QRV_Framework_StorageRef& modem, const QString& context);

    QVariantList m_operators;
    bool m_technologyChanging = false;
    QDateTime m_manualOperatorModeChange;
    // The automatic choice with roaming off holds the modem on its home network by a manual selection:
    // the modem then reports manual mode, which is not the user's manual choice. The modem so held.
    std::weak_ptr<QRV_Framework_Storage> m_homeNetworkHeld;
    // The operator the last successful change reached: its code and display name.
    std::pair<QString, QString> m_activeOperator;
    ZQROperatorListModel m_model;
};
