#include "GUI_Old/Views/QRV_Framework_GUI_OutlineView.h"

QRV_Framework_GUI_OutlineView::QRV_Framework_GUI_OutlineView(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
}

QRV_Framework_GUI_OutlineView::~QRV_Framework_GUI_OutlineView() = default;
