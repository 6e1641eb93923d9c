// The columns of the toolkit's tables and outlines over a Qt model: each view puts the owner's model
// behind a QRV_Framework_TableColumnsModel, which answers the columns' header texts, alignment,
// editability and images, and sorts by a column's sort descriptor prototype when its header is clicked.
// Columns are added once, when the view is built; their index is their place in the owner's model.
#pragma once

#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

class QHeaderView;
class QStandardItemModel;

// How a column sorts: by the model's value in a role, ascending or not, and with an ordering of its own
// (none: Qt's ordering of the values).
struct QRV_Framework_SortDescriptor {
    int role = Qt::DisplayRole;
    bool ascending = true;
    std::function<bool(const QVariant&, const QVariant&)> lessThan;
};

// One column: its identifier and how it shows and edits its cells.
struct QRV_Framework_TableColumn {
    QString identifier;
    QString headerText;
    bool editable = false;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // The cells show images (a QPixmap, QImage or QIcon, or the name of a bundle image), scaled down
    // proportionally when they do not fit.
    bool showsImages = false;
    // Width limits; 0 for none. Equal limits fix the column's width.
    double minWidth = 0;
    double maxWidth = 0;
    std::optional<double> width;
    std::optional<QRV_Framework_SortDescriptor> sortDescriptorPrototype;
};

class QRV_Framework_TableColumnsModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit QRV_Framework_TableColumnsModel(QObject* parent = nullptr);
    ~QRV_Framework_TableColumnsModel() override;

    // Answers the new column's index.
    int addColumn(const QRV_Framework_TableColumn& column);
    int columnCountDescribed() const { return int(m_columns.size()); }
    QRV_Framework_TableColumn* column(int index);
    const QRV_Framework_TableColumn* column(int index) const;
    // The first column of the identifier, or -1.
    int columnIndex(const QString& identifier) const;

    // The owner's model (nullptr: an empty table that still shows the columns' headers).
    void setRowsModel(QAbstractItemModel* model);
    QAbstractItemModel* rowsModel() const;

    // Sorts by the column's prototype; false for a column without one.
    bool sortByColumnPrototype(int column, Qt::SortOrder order);
    int sortedColumn() const { return m_sortedColumn; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    std::vector<QRV_Framework_TableColumn> m_columns;
    QStandardItemModel* m_empty;
    QAbstractItemModel* m_rows = nullptr;
    int m_sortedColumn = -1;
};

// Keeps a header's sections to their columns' widths and limits, and sorts on a click of a header with a
// sort descriptor prototype (a second click turns the order round). Call apply() after a column was
// added or the model changed.
class QRV_Framework_TableColumnsHeader : public QObject {
    Q_OBJECT
public:
    QRV_Framework_TableColumnsHeader(QHeaderView* header, QRV_Framework_TableColumnsModel* columns);
    void apply();

private:
    void clamp(int section, int oldSize, int newSize);
    void clicked(int section);

    QHeaderView* m_header;
    QRV_Framework_TableColumnsModel* m_columns;
    bool m_clamping = false;
    Qt::SortOrder m_order = Qt::AscendingOrder;
};

// The image a cell's value stands for: an image, an icon, or the name of a bundle image.
QPixmap QRV_Framework_TableCellImage(const QVariant& value);

// A cell of a list that selects whole rows: the selected row is what shows where the user is, so no cell
// draws a focus frame of its own (the style draws one around the clicked cell, a box in the middle of
// the highlight).
class QRV_Framework_RowCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The cell of an image column: the image centred, scaled down proportionally when it does not fit (never
// up).
class QRV_Framework_ImageCell : public QRV_Framework_RowCell {
    Q_OBJECT
public:
    using QRV_Framework_RowCell::QRV_Framework_RowCell;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
