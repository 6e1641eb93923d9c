/*
 * An item holds its label, tool tip and view by itself until addTabViewItem() turns the view into
 * a page. From then on a new label or tool tip is also passed to the tab, which is found through
 * the view's index.
 */
#include "GUI_Old/Toolkit/QRV_TabView.h"

QRV_TabViewItem::QRV_TabViewItem(QObject* parent) : QObject(parent) {}

QRV_TabViewItem::~QRV_TabViewItem() = default;

void QRV_TabViewItem::setLabel(const QString& label) {
    m_label = label;
    if (m_tabView && m_view) m_tabView->setTabText(m_tabView->indexOf(m_view), label);
}

void QRV_TabViewItem::setView(QWidget* view) {
    m_view = view;
}

void QRV_TabViewItem::setToolTip(const QString& toolTip) {
    m_toolTip = toolTip;
    if (m_tabView && m_view) m_tabView->setTabToolTip(m_tabView->indexOf(m_view), toolTip);
}

QRV_TabView::QRV_TabView(QWidget* parent) : QTabWidget(parent) {}

QRV_TabView::~QRV_TabView() = default;

void QRV_TabView::addTabViewItem(QRV_TabViewItem* item) {
    if (!item) return;
    item->setParent(this);
    item->m_tabView = this;
    // A page needs a widget, so an item without a view gets an empty one.
    if (!item->m_view) item->m_view = new QWidget;
    const int index = addTab(item->m_view, item->m_label);
    if (!item->m_toolTip.isEmpty()) setTabToolTip(index, item->m_toolTip);
    m_items.append(item);
}

QList<QRV_TabViewItem*> QRV_TabView::tabViewItems() const {
    QList<QRV_TabViewItem*> result;
    // The list holds guarded pointers: an item destroyed elsewhere reads as null and is left out.
    for (const auto& item : m_items)
        if (item) result.append(item.data());
    return result;
}
