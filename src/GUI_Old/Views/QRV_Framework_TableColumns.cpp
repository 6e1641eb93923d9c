/*
 * Puts a proxy with column descriptions in front of a table's data model, and ties header and cell
 * drawing to those descriptions. The proxy answers header text, alignment, editability and images
 * from the description and takes the rest from the source model. A header click goes through the
 * header helper to the proxy, which sorts by the column's descriptor; the helper then brings the
 * indicator in line. Column numbers are the same in descriptions, proxy, source and logical header
 * sections, so the proxy must not filter or reorder columns.
 */
#include "GUI_Old/Views/QRV_Framework_TableColumns.h"

#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"

#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyle>

#include <cmath>

QRV_Framework_TableColumnsModel::QRV_Framework_TableColumnsModel(QObject* parent)
    : QSortFilterProxyModel(parent), m_empty(new QStandardItemModel(this)) {
    // A source with no rows but with the described columns still gives the view sections to show
    // headers for.
    setSourceModel(m_empty);
}

QRV_Framework_TableColumnsModel::~QRV_Framework_TableColumnsModel() = default;

int QRV_Framework_TableColumnsModel::addColumn(const QRV_Framework_TableColumn& column) {
    m_columns.push_back(column);
    const int index = int(m_columns.size()) - 1;
    if (m_empty->columnCount() < int(m_columns.size())) m_empty->setColumnCount(int(m_columns.size()));
    // When an owner's model is in place its column count does not change here, so the view has to
    // be told that the section has a new text.
    emit headerDataChanged(Qt::Horizontal, index, index);
    return index;
}

QRV_Framework_TableColumn* QRV_Framework_TableColumnsModel::column(int index) {
    // The pointer goes into the vector: the next addColumn() may move the elements and leave it
    // dangling.
    return index >= 0 && index < int(m_columns.size()) ? &m_columns[size_t(index)] : nullptr;
}

const QRV_Framework_TableColumn* QRV_Framework_TableColumnsModel::column(int index) const {
    return index >= 0 && index < int(m_columns.size()) ? &m_columns[size_t(index)] : nullptr;
}

int QRV_Framework_TableColumnsModel::columnIndex(const QString& identifier) const {
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].identifier == identifier) return int(i);
    return -1;
}

void QRV_Framework_TableColumnsModel::setRowsModel(QAbstractItemModel* model) {
    m_rows = model;
    m_sortedColumn = -1;
    setSourceModel(model ? model : m_empty);
    // A new model starts in its own order.
    sort(-1);
}

QAbstractItemModel* QRV_Framework_TableColumnsModel::rowsModel() const {
    return m_rows;
}

bool QRV_Framework_TableColumnsModel::sortByColumnPrototype(int index, Qt::SortOrder order) {
    const QRV_Framework_TableColumn* described = column(index);
    if (!described || !described->sortDescriptorPrototype) return false;
    m_sortedColumn = index;
    // Qt's default comparison reads the sort role, so it is set before the sort; a custom ordering
    // takes its role from the descriptor in lessThan().
    setSortRole(described->sortDescriptorPrototype->role);
    sort(index, order);
    return true;
}

QVariant QRV_Framework_TableColumnsModel::headerData(int section, Qt::Orientation orientation,
                                                     int role) const {
    if (orientation == Qt::Horizontal) {
        if (const QRV_Framework_TableColumn* described = column(section)) {
            if (role == Qt::DisplayRole) return described->headerText;
            if (role == Qt::TextAlignmentRole) return QVariant::fromValue(described->alignment);
        }
    }
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

Qt::ItemFlags QRV_Framework_TableColumnsModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QSortFilterProxyModel::flags(index);
    // The description overrides the source both ways: an editable column sets the flag even if the
    // source leaves it out, and image columns and undescribed ones lose it.
    if (const QRV_Framework_TableColumn* described = column(index.column()))
        result.setFlag(Qt::ItemIsEditable, described->editable && !described->showsImages);
    else
        result.setFlag(Qt::ItemIsEditable, false);
    return result;
}

QVariant QRV_Framework_TableColumnsModel::data(const QModelIndex& index, int role) const {
    const QRV_Framework_TableColumn* described = column(index.column());
    if (described && described->showsImages) {
        // The image cell draws the value; there is no text to show.
        if (role == Qt::DisplayRole || role == Qt::EditRole) return QVariant();
        if (role == Qt::DecorationRole) {
            // The model may give the picture as decoration or, failing that, as its display value,
            // which can be an image name.
            QVariant value = QSortFilterProxyModel::data(index, Qt::DecorationRole);
            if (!value.isValid()) value = QSortFilterProxyModel::data(index, Qt::DisplayRole);
            const QPixmap image = QRV_Framework_TableCellImage(value);
            return image.isNull() ? QVariant() : QVariant(image);
        }
    }
    if (role == Qt::TextAlignmentRole && described) {
        const QVariant own = QSortFilterProxyModel::data(index, role);
        return own.isValid() ? own : QVariant::fromValue(described->alignment);
    }
    return QSortFilterProxyModel::data(index, role);
}

bool QRV_Framework_TableColumnsModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QRV_Framework_TableColumn* described = column(left.column());
    if (described && described->sortDescriptorPrototype && described->sortDescriptorPrototype->lessThan) {
        // Both indexes belong to the source model, so the values are read there. Qt swaps the two
        // sides for a descending sort, so the ordering only has to describe the ascending case.
        const int role = described->sortDescriptorPrototype->role;
        return described->sortDescriptorPrototype->lessThan(sourceModel()->data(left, role),
                                                            sourceModel()->data(right, role));
    }
    return QSortFilterProxyModel::lessThan(left, right);
}

QRV_Framework_TableColumnsHeader::QRV_Framework_TableColumnsHeader(QHeaderView* header,
                                                                   QRV_Framework_TableColumnsModel* columns)
    : QObject(header), m_header(header), m_columns(columns) {
    m_header->setSectionsClickable(true);
    // Narrow image columns: the style's default minimum is wider than a small icon.
    m_header->setMinimumSectionSize(10);
    connect(m_header, &QHeaderView::sectionResized, this, &QRV_Framework_TableColumnsHeader::clamp);
    connect(m_header, &QHeaderView::sectionClicked, this, &QRV_Framework_TableColumnsHeader::clicked);
}

void QRV_Framework_TableColumnsHeader::apply() {
    for (int i = 0; i < m_columns->columnCountDescribed() && i < m_header->count(); ++i) {
        const QRV_Framework_TableColumn* column = m_columns->column(i);
        // Limits of 24 and 24 fix the section; 0 and 0 are equal too but mean no limit, hence the
        // first test.
        const bool fixed = column->maxWidth > 0 && column->minWidth == column->maxWidth;
        m_header->setSectionResizeMode(i, fixed ? QHeaderView::Fixed : QHeaderView::Interactive);
        // Resizing emits sectionResized and so passes through clamp(): a width of 200 with a
        // maxWidth of 120 ends at 120.
        if (column->width)
            m_header->resizeSection(i, int(std::lround(*column->width)));
        else if (fixed)
            m_header->resizeSection(i, int(std::lround(column->maxWidth)));
        else
            clamp(i, 0, m_header->sectionSize(i));
    }
}

void QRV_Framework_TableColumnsHeader::clamp(int section, int, int newSize) {
    const QRV_Framework_TableColumn* column = m_columns->column(section);
    // The resize below emits sectionResized again; the flag makes that nested call return at once.
    if (!column || m_clamping) return;
    int size = newSize;
    if (column->minWidth > 0) size = std::max(size, int(std::lround(column->minWidth)));
    // Applied last, so the maximum wins if the limits contradict each other. With limits 40 and
    // 120, a drag to 30 gives 40 and one to 150 gives 120.
    if (column->maxWidth > 0) size = std::min(size, int(std::lround(column->maxWidth)));
    if (size == newSize) return;
    m_clamping = true;
    m_header->resizeSection(section, size);
    m_clamping = false;
}

void QRV_Framework_TableColumnsHeader::clicked(int section) {
    // The header has already moved its indicator to the clicked section; the order is ours to decide.
    const QRV_Framework_TableColumn* column = m_columns->column(section);
    if (column && column->sortDescriptorPrototype) {
        Qt::SortOrder order =
            column->sortDescriptorPrototype->ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
        // The same column again reverses the order in force; another column starts from its
        // prototype. With a descending prototype, repeated clicks give descending, ascending,
        // descending.
        if (m_columns->sortedColumn() == section)
            order = m_order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        if (m_columns->sortByColumnPrototype(section, order)) m_order = order;
    }
    // A column without a prototype does not sort and leaves the indicator where it was.
    m_header->setSortIndicatorShown(m_columns->sortedColumn() >= 0);
    m_header->setSortIndicator(m_columns->sortedColumn(), m_order);
}

// Answers a null pixmap for an unsupported type, which the callers take as nothing to draw. A
// value that data() has already converted passes through the first case.
QPixmap QRV_Framework_TableCellImage(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::QPixmap:
        return value.value<QPixmap>();
    case QMetaType::QImage:
        return QPixmap::fromImage(value.value<QImage>());
    case QMetaType::QIcon: {
        const QIcon icon = value.value<QIcon>();
        const QList<QSize> sizes = icon.availableSizes();
        return icon.pixmap(sizes.isEmpty() ? QSize(16, 16) : sizes.last());
    }
    case QMetaType::QString:
        return QRV_Framework_GetImage_Internal(value.toString());
    default:
        return QPixmap();
    }
}

void QRV_Framework_RowCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The base class's paint() and the image cell's both take their option from here, so this
    // covers text and image cells.
    option->state &= ~QStyle::State_HasFocus;
}

void QRV_Framework_ImageCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    // The cell's background and selection as the style draws them, without the image.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // These go after initStyleOption(), which fills in the decoration; otherwise the style would
    // draw the image at its own place besides the centred one below.
    background.features &= ~QStyleOptionViewItem::HasDecoration;
    background.icon = QIcon();
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QPixmap image = QRV_Framework_TableCellImage(index.data(Qt::DecorationRole));
    if (image.isNull()) return;
    QSizeF size = image.deviceIndependentSize();
    // One side too large is enough to scale both: 100 by 50 in a 60 by 40 cell becomes 60 by 30.
    if (size.width() > option.rect.width() || size.height() > option.rect.height())
        size.scale(option.rect.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), size);
    target.moveCenter(QRectF(option.rect).center());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The source rectangle is in the pixmap's own pixels, unlike the size above: at a device pixel
    // ratio of 2, a 64 by 64 pixmap is drawn 32 by 32.
    painter->drawPixmap(target, image, QRectF(QPointF(0, 0), QSizeF(image.size())));
    painter->restore();
}

QSize QRV_Framework_ImageCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return QRV_Framework_TableCellImage(index.data(Qt::DecorationRole)).deviceIndependentSize().toSize();
}
