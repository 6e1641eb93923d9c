#include "GUI_Old/Views/QRV_Framework_CollectionView.h"

#include "GUI_Old/Builder/QRV_Geometry.h"

QRV_Framework_CollectionView::QRV_Framework_CollectionView(QWidget* parent) : QWidget(parent) {}

QRV_Framework_CollectionView::~QRV_Framework_CollectionView() = default;

QRV_Framework_CollectionView* QRV_Framework_CollectionView::InitWithItemPList(const QVariant& item) {
    auto* view = new QRV_Framework_CollectionView;
    view->m_item = item;
    QRV_Geometry::setFrame(view, QRectF(0, 0, 1, 1));
    return view;
}
