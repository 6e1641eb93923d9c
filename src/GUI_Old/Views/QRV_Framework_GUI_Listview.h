// The list view of the skinned windows: a table whose columns come from column descriptions of a GUI
// plist ("Name", "Label", "Width", "Editable", "Images", alignment) and whose rows come from the owner's
// Qt model (setModel). Editing a cell ends on Return, Tab and Backtab without moving on to another cell;
// the owner's delegate decides about editing and the context menu.
#pragma once

#include "GUI_Old/Views/QRV_Framework_TableColumns.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QTableView>

class QMenu;
class QRV_Framework_GUI_Listview;

// What a list view asks its delegate; an operation the delegate does not override answers as if the
// delegate had none.
class QRV_Framework_GUI_ListviewDelegate {
public:
    virtual ~QRV_Framework_GUI_ListviewDelegate() = default;
    virtual void tableViewTextDidEndEditing(QRV_Framework_GUI_Listview*, const QModelIndex&) {}
    virtual void tableViewTextDidBeginEditing(QRV_Framework_GUI_Listview*, const QModelIndex&) {}
    virtual bool tableViewTextShouldBeginEditing(QRV_Framework_GUI_Listview*, const QModelIndex&) {
        return true;
    }
    // The menu to show (the delegate keeps it), or none.
    virtual QMenu* TableViewMenuForEvent(QRV_Framework_GUI_Listview*, QContextMenuEvent*) { return nullptr; }
};

class QRV_Framework_GUI_Listview : public QTableView {
    Q_OBJECT
public:
    explicit QRV_Framework_GUI_Listview(QWidget* parent = nullptr);
    ~QRV_Framework_GUI_Listview() override;

    // Adds a column for the description and answers its index, which is its column in the owner's model.
    // A description without "Name" is a fatal internal error. "Editable" counts by its presence: a
    // description saying <false/> still makes an editable column (plists rely on it).
    int QRV_Framework_GUI_Listview_AddColumn(const QVariantMap& column);
    // Name to {"Column": index, "Spec": description}; a second column of a name replaces the first's
    // record, both stay in the table.
    QVariantMap columns() const { return m_columns; }
    QStringList headerLabels() const;
    const QRV_Framework_TableColumn* column(int index) const { return m_model->column(index); }

    // The owner's rows, shown through the columns (nullptr: none).
    void setModel(QAbstractItemModel* model) override;
    QAbstractItemModel* rowsModel() const { return m_model->rowsModel(); }
    // Row of the view (sorted) to row of the owner's model, and back; -1 when there is none.
    int rowsModelRow(int viewRow) const;
    int viewRow(int rowsModelRow) const;

    // The column of the identifier sorts by the descriptor when its header is clicked; false when there
    // is no such column.
    bool setSortDescriptorPrototype(const QRV_Framework_SortDescriptor& descriptor, const QString& column);

    // Selects exactly the row, then announces the selection change (selectionDidChange).
    void SelectRow(int row);
    void SelectRowIfNotSelected(int row);

    // The delegate (not owned) must implement QRV_Framework_GUI_ListviewDelegate to be asked anything.
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    QObject* delegate() const { return m_delegate.data(); }
    void QRV_Framework_GUI_Listview_SetDraggingDelegate(QObject* delegate) { m_draggingDelegate = delegate; }
    QObject* draggingDelegate() const { return m_draggingDelegate.data(); }

    using QTableView::edit;

signals:
    // The selection changed, by the user or by SelectRow.
    void selectionDidChange(QRV_Framework_GUI_Listview* table);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRV_Framework_GUI_ListviewDelegate* listDelegate() const;

    QRV_Framework_TableColumnsModel* m_model;
    QRV_Framework_TableColumnsHeader* m_header;
    QRV_Framework_RowCell* m_rowCell;
    QRV_Framework_ImageCell* m_imageCell;
    QVariantMap m_columns;
    QPointer<QObject> m_delegate;
    QPointer<QObject> m_draggingDelegate;
    QPersistentModelIndex m_editing;
    bool m_selectingRow = false;
};
