/*
 * Shows the owner's tree through a columns model that the view keeps for good. The one described
 * column is made at construction, and later columns are hidden again whenever columns are
 * inserted, the model is reset or the owner's model changes.
 */
#include "GUI_Old/Views/QRV_Framework_GUI_OutlineView.h"

#include "GUI_Old/Views/QRV_Framework_TableColumns.h"

#include <QtWidgets/QHeaderView>

QRV_Framework_GUI_OutlineView::QRV_Framework_GUI_OutlineView(QWidget* parent)
    : QTreeView(parent), m_model(new QRV_Framework_TableColumnsModel(this)) {
    setHeaderHidden(true);
    // Qualified, since this class's setModel expects the owner's rows.
    QTreeView::setModel(m_model);
    MakeOutlineColumn();
    connect(m_model, &QAbstractItemModel::columnsInserted, this,
            &QRV_Framework_GUI_OutlineView::hideFurtherColumns);
    connect(m_model, &QAbstractItemModel::modelReset, this,
            &QRV_Framework_GUI_OutlineView::hideFurtherColumns);
}

QRV_Framework_GUI_OutlineView::~QRV_Framework_GUI_OutlineView() = default;

void QRV_Framework_GUI_OutlineView::MakeOutlineColumn() {
    QRV_Framework_TableColumn column;
    column.identifier = QStringLiteral("Outline Column");
    column.editable = false;
    column.minWidth = 100;
    column.maxWidth = 10000;
    m_model->addColumn(column);
    QHeaderView* header = this->header();
    // A stretched last section would follow the outline's width; this one starts at its minimum of
    // 100.
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(100);
    header->setMaximumSectionSize(10000);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->resizeSection(0, 100);
}

void QRV_Framework_GUI_OutlineView::setModel(QAbstractItemModel* model) {
    m_model->setRowsModel(model);
    hideFurtherColumns();
}

QAbstractItemModel* QRV_Framework_GUI_OutlineView::rowsModel() const {
    return m_model->rowsModel();
}

QString QRV_Framework_GUI_OutlineView::outlineColumnIdentifier() const {
    return m_model->column(0)->identifier;
}

void QRV_Framework_GUI_OutlineView::hideFurtherColumns() {
    // With three columns, 0 is shown and 1 and 2 are hidden.
    for (int i = 0; i < m_model->columnCount(); ++i)
        setColumnHidden(i, i > 0);
}
