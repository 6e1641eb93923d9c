// An outline over the owner's tree model: one column ("Outline Column", not editable, 100 to 10000
// wide, not resized with the outline) and no header. Columns of the model after the first are not shown.
#pragma once

#include <QtWidgets/QTreeView>

class QRV_Framework_TableColumnsModel;

class QRV_Framework_GUI_OutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit QRV_Framework_GUI_OutlineView(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_OutlineView() override;

    void setModel(QAbstractItemModel* model) override;
    QAbstractItemModel* rowsModel() const;
    QString outlineColumnIdentifier() const;

private:
    void MakeOutlineColumn();
    void hideFurtherColumns();

    QRV_Framework_TableColumnsModel* m_model;
};
