/*
 * Builds a table view around the columns proxy and a scroll view that contains it, and hands each
 * model given by the owner to the proxy.
 */
#include "GUI_Old/Views/QRV_Framework_TableView.h"

#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "Localization/QRV_Framework_Localization.h"

#include <QtWidgets/QHeaderView>

QRV_Framework_TableView::QRV_Framework_TableView() : m_model(new QRV_Framework_TableColumnsModel(this)) {
    // Qualified because this class's setModel() replaces the rows behind the proxy and uses
    // m_header, which is not made yet; the view itself keeps the proxy.
    QTableView::setModel(m_model);
    m_header = new QRV_Framework_TableColumnsHeader(horizontalHeader(), m_model);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* scrollView = new QRV_ScrollView;
    scrollView->setHasVerticalScroller(true);
    scrollView->setAutohidesScrollers(true);
    scrollView->setAutoFillBackground(false);
    scrollView->setDocumentView(this);
    m_scrollView = scrollView;
}

QRV_Framework_TableView::~QRV_Framework_TableView() = default;

void QRV_Framework_TableView::QRV_Framework_TableView_SetFrame(const QRectF& frame) {
    if (m_scrollView) QRV_Geometry::setFrame(m_scrollView, frame);
}

int QRV_Framework_TableView::QRV_Framework_TableView_AddColumn(
    const QString& identifier, int label, bool editable,
    const std::optional<QRV_Framework_SortDescriptor>& sortDescriptor) {
    QRV_Framework_TableColumn column;
    column.identifier = identifier;
    column.headerText = QRV_Framework_GetString(label);
    column.editable = editable;
    column.sortDescriptorPrototype = sortDescriptor;
    const int index = m_model->addColumn(column);
    m_header->apply();
    return index;
}

void QRV_Framework_TableView::setModel(QAbstractItemModel* model) {
    m_model->setRowsModel(model);
    // setRowsModel() has forgotten the sorted column, so an arrow left from the old model would be
    // wrong.
    horizontalHeader()->setSortIndicatorShown(false);
    // The new model may bring other sections, which need their widths and resize modes again.
    m_header->apply();
}
