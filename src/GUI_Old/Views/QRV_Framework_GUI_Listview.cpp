/*
 * Shows the owner's rows in a table through a columns model that stands between the two. The view
 * keeps that columns model for good; setModel only changes the rows behind it. Row numbers
 * therefore come in two kinds, the view's and the owner's, and rowsModelRow and viewRow convert
 * between them. Adding a column updates the columns model, the header and the m_columns record
 * together. Questions about editing and the context menu go to a delegate that is looked up again
 * for each event, and selection changes leave through one signal whether the user or code made
 * them.
 */
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

QRV_Framework_GUI_Listview::QRV_Framework_GUI_Listview(QWidget* parent)
    : QTableView(parent), m_model(new QRV_Framework_TableColumnsModel(this)),
      m_rowCell(new QRV_Framework_RowCell(this)), m_imageCell(new QRV_Framework_ImageCell(this)) {
    // Qualified on purpose: this class's own setModel would hand the columns model to itself as
    // its rows.
    QTableView::setModel(m_model);
    setItemDelegate(m_rowCell);
    m_header = new QRV_Framework_TableColumnsHeader(horizontalHeader(), m_model);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTextElideMode(Qt::ElideRight);
    setFocusPolicy(Qt::StrongFocus);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

QRV_Framework_GUI_Listview::~QRV_Framework_GUI_Listview() = default;

int QRV_Framework_GUI_Listview::QRV_Framework_GUI_Listview_AddColumn(const QVariantMap& description) {
    QRV_Log(QRV_Log_Trace, "%@", description);
    const QVariant name = description.value(QStringLiteral("Name"));
    QRV_AssertObject(QRV::isString(name), description);

    QRV_Framework_TableColumn column;
    column.identifier = name.toString();
    const QVariant images = description.value(QStringLiteral("Images"));
    if (images.isValid()) {
        column.showsImages = true;
        double widest = 0;
        // The column is as wide as its widest image, in device-independent pixels: images of 16
        // and 24 give 24. A value that is not an array leaves the width at 0.
        for (const QVariant& image : QRV::isArray(images) ? images.toList() : QVariantList{})
            widest = std::max(
                widest, QRV_Framework_GetImage_Internal(image.toString()).deviceIndependentSize().width());
        column.minWidth = column.maxWidth = widest;
    } else {
        column.alignment = QRV_Framework_GUI_QtAlignment(
                               QRV_Framework_GetMyObjectAlignment(description, QRV_TextAlignment::Left)) |
                           Qt::AlignVCenter;
    }
    // Comes after the images, so a numeric "Width" wins over the widest image. Equal minimum and
    // maximum fix the column's width.
    if (const QVariant width = description.value(QStringLiteral("Width")); QRV::isNumber(width))
        column.minWidth = column.maxWidth = *(column.width = width.toDouble());
    // Any value counts, <false/> included: the plists were written against this rule.
    column.editable = description.contains(QStringLiteral("Editable"));
    const QVariant label = description.value(QStringLiteral("Label"));
    column.headerText = QRV::isString(label) ? QRV_Framework_LocalizedString(label.toString()) : QString();

    const int index = m_model->addColumn(column);
    // A column's own delegate takes precedence over the row cell set for the whole view.
    if (column.showsImages) setItemDelegateForColumn(index, m_imageCell);
    m_header->apply();
    m_columns.insert(column.identifier,
                     QVariantMap{{QStringLiteral("Column"), index}, {QStringLiteral("Spec"), description}});
    return index;
}

QStringList QRV_Framework_GUI_Listview::headerLabels() const {
    QStringList labels;
    for (int i = 0; i < m_model->columnCountDescribed(); ++i)
        labels.append(m_model->column(i)->headerText);
    return labels;
}

void QRV_Framework_GUI_Listview::setModel(QAbstractItemModel* model) {
    m_model->setRowsModel(model);
    horizontalHeader()->setSortIndicatorShown(false);
    m_header->apply();
}

int QRV_Framework_GUI_Listview::rowsModelRow(int viewRow) const {
    // A row outside the model gives an invalid index, whose row is -1.
    return m_model->mapToSource(m_model->index(viewRow, 0)).row();
}

int QRV_Framework_GUI_Listview::viewRow(int rowsModelRow) const {
    QAbstractItemModel* rows = m_model->rowsModel();
    if (!rows) return -1;
    return m_model->mapFromSource(rows->index(rowsModelRow, 0)).row();
}

bool QRV_Framework_GUI_Listview::setSortDescriptorPrototype(const QRV_Framework_SortDescriptor& descriptor,
                                                            const QString& identifier) {
    QRV_Framework_TableColumn* column = m_model->column(m_model->columnIndex(identifier));
    if (!column) return false;
    // Only stored here; nothing is sorted by this call.
    column->sortDescriptorPrototype = descriptor;
    return true;
}

void QRV_Framework_GUI_Listview::SelectRow(int row) {
    // A selection made in code is announced here, once, whether or not it changed anything.
    m_selectingRow = true;
    const QModelIndex first = m_model->index(row, 0);
    // A row out of range, such as -1, leaves the selection as it was, but the signal below still
    // goes out.
    if (first.isValid()) {
        selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the current index, where keyboard navigation starts, without touching the
        // selection just made.
        selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    }
    m_selectingRow = false;
    emit selectionDidChange(this);
}

void QRV_Framework_GUI_Listview::SelectRowIfNotSelected(int row) {
    // A row that is already selected causes no signal, and other rows selected with it stay
    // selected.
    if (!selectionModel()->isRowSelected(row, QModelIndex())) SelectRow(row);
}

QRV_Framework_GUI_ListviewDelegate* QRV_Framework_GUI_Listview::listDelegate() const {
    // The cast goes from QObject to an unrelated interface, so it needs the run-time type. It
    // gives null when the delegate was deleted, was never set or does not implement the interface.
    return dynamic_cast<QRV_Framework_GUI_ListviewDelegate*>(m_delegate.data());
}

bool QRV_Framework_GUI_Listview::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    QRV_Framework_GUI_ListviewDelegate* delegate = listDelegate();
    // Tests beforehand whether the base class would open an editor, so that the delegate is not
    // asked about clicks and keys that start none. A single click on a selected cell, for example,
    // is not among the triggers set in the constructor.
    const bool opening = index.isValid() && (model()->flags(index) & Qt::ItemIsEditable) &&
                         !indexWidget(index) && state() != EditingState && trigger != NoEditTriggers &&
                         (editTriggers() & trigger);
    if (opening && delegate && !delegate->tableViewTextShouldBeginEditing(this, index)) return false;
    const bool editing = QTableView::edit(index, trigger, event);
    // The base call can also answer true without opening an editor, for instance when it only
    // focuses a cell's widget, so the state is checked too.
    if (opening && editing && state() == EditingState) {
        m_editing = index;
        // Looked up again, because the delegate may have gone or changed while the editor opened.
        if ((delegate = listDelegate())) delegate->tableViewTextDidBeginEditing(this, index);
    }
    return editing;
}

void QRV_Framework_GUI_Listview::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Return, Tab and Backtab end the editing in place: no other cell starts editing.
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem)
        hint = QAbstractItemDelegate::NoHint;
    QTableView::closeEditor(editor, hint);
    setFocus(Qt::OtherFocusReason);
    // Taken and cleared before the delegate is told, so that an edit it starts from the callback
    // keeps its own index. The persistent index follows its cell when rows move, and is invalid if
    // the row was removed.
    const QModelIndex edited = m_editing;
    m_editing = QPersistentModelIndex();
    if (QRV_Framework_GUI_ListviewDelegate* delegate = listDelegate())
        delegate->tableViewTextDidEndEditing(this, edited);
}

void QRV_Framework_GUI_Listview::contextMenuEvent(QContextMenuEvent* event) {
    QRV_Framework_GUI_ListviewDelegate* delegate = listDelegate();
    QMenu* menu = delegate ? delegate->TableViewMenuForEvent(this, event) : nullptr;
    if (!menu) {
        // An ignored event goes on to the parent widget, which may have a menu of its own.
        event->ignore();
        return;
    }
    event->accept();
    // popup returns at once, so the menu must outlive this call; the delegate keeps it.
    menu->popup(event->globalPos());
}

void QRV_Framework_GUI_Listview::selectionChanged(const QItemSelection& selected,
                                                  const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    // Silent while SelectRow works, since that announces the change itself; otherwise one call
    // would signal twice.
    if (!m_selectingRow) emit selectionDidChange(this);
}

void QRV_Framework_GUI_Listview::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    // Columns of fixed widths may end short of the list's right edge: each row's fill (its background,
    // the alternate colour, the selection) goes on to the edge, so a selected row is one band.
    const int end = horizontalHeader()->length() - horizontalHeader()->offset();
    const int width = viewport()->width();
    // With columns ending at 300 in a viewport of 400, the strip from 300 to 400 is filled below.
    // Columns that reach the edge leave nothing to do.
    if (end >= width || model()->columnCount() == 0) return;
    QPainter painter(viewport());
    const int lastColumn = model()->columnCount() - 1;
    // rowAt answers -1 where there is no row, which becomes 0; in an empty list the loop then ends
    // at once.
    for (int row = std::max(0, rowAt(0)); row >= 0 && row < model()->rowCount(); ++row) {
        const int top = rowViewportPosition(row);
        if (top >= viewport()->height()) break;
        if (isRowHidden(row)) continue;
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = QRect(end, top, width - end, rowHeight(row));
        option.index = model()->index(row, lastColumn);
        if (selectionModel() && selectionModel()->isRowSelected(row, QModelIndex()))
            option.state |= QStyle::State_Selected;
        if (alternatingRowColors() && row % 2 == 1) option.features |= QStyleOptionViewItem::Alternate;
        // The first column's background stands for the whole row, even if other cells have
        // different ones.
        const QVariant background = model()->index(row, 0).data(Qt::BackgroundRole);
        if (background.canConvert<QBrush>()) option.backgroundBrush = background.value<QBrush>();
        // The order matters: the item panel, with the background brush and the selection, goes
        // over the row panel, which carries the alternate colour.
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
        style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, &painter, this);
    }
}
