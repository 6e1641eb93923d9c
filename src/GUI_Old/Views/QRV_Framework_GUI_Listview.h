// A table whose columns come from column descriptions of a GUI plist ("Name", "Label", "Width",
// "Editable", "Images", alignment); its rows come from the owner's model.
#pragma once

#include <QtCore/QVariantMap>
#include <QtWidgets/QTableView>

class QStandardItemModel;

class QRV_Framework_GUI_Listview : public QTableView {
    Q_OBJECT
public:
    explicit QRV_Framework_GUI_Listview(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_Listview() override;

    // Adds a column for the description and answers its index; a description without "Name" is a fatal
    // internal error.
    int QRV_Framework_GUI_Listview_AddColumn(const QVariantMap& column);
    // Name to {"Column": index, "Spec": description}.
    QVariantMap columns() const { return m_columns; }
    QStringList headerLabels() const;

private:
    QStandardItemModel* m_headers;
    QVariantMap m_columns;
};
