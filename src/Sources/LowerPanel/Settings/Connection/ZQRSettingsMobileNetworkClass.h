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
    // The choice on the radio group applied to the modem; quiet: no progress texts (a reset that has its
    // own confirmation).
    void ModeChanged(bool quiet = false);
    // Back to the automatic choice without the progress texts of an operator change (the settings'
    // defaults): a radio on manual moves to automatic and the modem follows; one on automatic stays, and
    // the modem follows a roaming setting the defaults turned off.
    void ResetOperatorChoice();
    // The technology menu back to the default setting (the settings' defaults removed the stored one),
    // without the confirmation of a technology the user chose: the defaults have their own.
    void ResetTechnologyChoice();
    void RescanOperatorsMaybe();
    void UpdateOperatorList();
    void DeselectOperator();
    void UpdateActiveOperator();
    void OperatorStatusUpdate();
    void COPSChanged();
    void ApplyOperatorChange();
    void QueuedOperatorAutomatic(const QRV_Framework_StorageRef& modem, bool guessing = true);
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
    // What this subpanel last asked of a modem's operator selection.
    enum class Request { None, Automatic, Home };
    bool LastRequestWas(const QRV_Framework_StorageRef& modem, Request request) const;
    void RememberRequest(const QRV_Framework_StorageRef& modem, Request request);
    // The modem's operator record says it selects by hand.
    bool ModemReportsManualMode(const QRV_Framework_StorageRef& modem) const;
    // Sends the modem to its home network (roaming not allowed), logging the codes; the automatic choice
    // sends it once, not again while it holds.
    void SelectHomeNetwork(const QRV_Framework_StorageRef& modem, const QString& context, bool guessing);
    // Asks for automatic selection, unless that was the last request.
    void SelectAutomatic(const QRV_Framework_StorageRef& modem, bool guessing);

    QVariantList m_operators;
    bool m_technologyChanging = false;
    QDateTime m_manualOperatorModeChange;
    // The automatic choice with roaming off holds the modem on its home network by a manual selection:
    // the modem then reports manual mode, which is not the user's manual choice. The last request, so that
    // the hold is told from the user's choice and the automatic choice sends each request once.
    std::pair<std::weak_ptr<QRV_Framework_Storage>, Request> m_lastRequest{{}, Request::None};
    // The scan found networks the list may show, and the technology setting left out every one of them.
    bool m_technologyHidAll = false;
    // The radio's action comes from ResetOperatorChoice.
    bool m_quietModeChange = false;
    // The operator the last successful change reached: its code and display name.
    std::pair<QString, QString> m_activeOperator;
    ZQROperatorListModel m_model;
};
