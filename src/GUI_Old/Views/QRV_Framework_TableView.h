// A table that brings its own scroll view (the scroll view is what a window holds) and takes columns
// with localized headers; its rows come from the owner's Qt model (setModel).
#pragma once

#include "GUI_Old/Views/QRV_Framework_TableColumns.h"

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtWidgets/QTableView>

#include <optional>

class QRV_ScrollView;

class QRV_Framework_TableView : public QTableView {
    Q_OBJECT
public:
    // The table and its scroll view (vertical scroller, hidden when not needed, no background); the
    // scroll view owns the table.
    QRV_Framework_TableView();
    ~QRV_Framework_TableView() override;

    QRV_ScrollView* QRV_Framework_TableView_ScrollView() const { return m_scrollView.data(); }
    // The scroll view's frame (y up, in its container).
    void QRV_Framework_TableView_SetFrame(const QRectF& frame);

    // A column of the identifier with the localized text of the number as its header, editable or not,
    // sorting by the descriptor when one is given; answers the column's index (its column in the owner's
    // model).
    int QRV_Framework_TableView_AddColumn(const QString& identifier, int label, bool editable,
                                          const std::optional<QRV_Framework_SortDescriptor>& sortDescriptor);
    const QRV_Framework_TableColumn* column(int index) const { return m_model->column(index); }

    void setModel(QAbstractItemModel* model) override;
    QAbstractItemModel* rowsModel() const { return m_model->rowsModel(); }
    int rowsModelRow(int viewRow) const { return m_model->mapToSource(m_model->index(viewRow, 0)).row(); }

private:
    QPointer<QRV_ScrollView> m_scrollView;
    QRV_Framework_TableColumnsModel* m_model;
    QRV_Framework_TableColumnsHeader* m_header;
};
