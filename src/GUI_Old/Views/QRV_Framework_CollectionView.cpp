#include "GUI_Old/Views/QRV_Framework_CollectionView.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Builder/QRV_IdentityTable.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>

#include <algorithm>
#include <cmath>

namespace QRV_CollectionView_Detail {

// Item view to item. Keyed by the view itself (an entry goes with its view), never by a printed address.
QRV_IdentityTable<QPointer<QRV_Framework_CollectionView_Item>>& registry() {
    static QRV_IdentityTable<QPointer<QRV_Framework_CollectionView_Item>> table;
    return table;
}

} // namespace QRV_CollectionView_Detail

using QRV_CollectionView_Detail::registry;

// --- Item --------------------------------------------------------------------------------------------

QRV_Framework_CollectionView_Item::QRV_Framework_CollectionView_Item(
    QRV_Framework_CollectionView* collectionView)
    : QObject(collectionView), m_collectionView(collectionView) {}

QRV_Framework_CollectionView_Item::~QRV_Framework_CollectionView_Item() {
    if (m_view) {
        registry().remove(m_view);
        delete m_view.data();
    }
    m_objects.reset();
}

QRV_Framework_CollectionView_Item*
QRV_Framework_CollectionView_Item::InitWithCollectionView(QRV_Framework_CollectionView* view) {
    return new QRV_Framework_CollectionView_Item(view);
}

QRV_Framework_CollectionView_Item* QRV_Framework_CollectionView_Item::copy() const {
    auto* item = new QRV_Framework_CollectionView_Item(m_collectionView);
    item->CreateView();
    return item;
}

QRV_Framework_SkinnedView* QRV_Framework_CollectionView_Item::view() const {
    return m_view.data();
}

void QRV_Framework_CollectionView_Item::CreateView() {
    if (m_objects || !m_collectionView) return;
    m_objects = std::make_shared<QRV_Framework_GUIObjects>();
    const QVariant element = m_collectionView->GetItemViewPList();
    if (!QRV::isDictionary(element)) return;
    QObject* object = QRV_Framework_CreateMyObject(m_objects, element.toMap());
    if (!object) return;
    auto* view = qobject_cast<QRV_Framework_SkinnedView*>(object);
    if (!view) {
        // The item element arrives with the bundle's data: a wrong kind of view is its error, not ours.
        QRV_Log(QRV_Log_Error, "A collection view's item must be a View: %@", element);
        if (!object->parent()) delete object;
        return;
    }
    const QSizeF size = QRV_Geometry::frame(view).size();
    m_collectionView->SetItemSize(size.width(), size.height());
    view->SetDoubleClickDelegate(this);
    if (QRV_Framework_CollectionView_Delegate* delegate = m_collectionView->collectionDelegate())
        delegate->QRV_Framework_CollectionView_InitGUIforItem(this, view, m_objects);
    registry().insert(view, this);
    m_view = view;
    view->setParent(m_collectionView);
    view->show();
}

void QRV_Framework_CollectionView_Item::Update() {
    if (!m_collectionView) return;
    if (QRV_Framework_CollectionView_Delegate* delegate = m_collectionView->collectionDelegate())
        delegate->QRV_Framework_CollectionView_UpdateItem(this);
}

void QRV_Framework_CollectionView_Item::setRepresentedObject(const QVariant& object) {
    m_representedObject = object;
    Update();
}

void QRV_Framework_CollectionView_Item::setSelected(bool selected) {
    m_selected = selected;
    Update();
    if (!m_collectionView) return;
    if (QRV_Framework_CollectionView_Delegate* delegate = m_collectionView->collectionDelegate()) {
        delegate->QRV_Framework_CollectionView_SelectionChanged(this);
        m_collectionView->SelectionChanged();
    }
}

void QRV_Framework_CollectionView_Item::QRV_Framework_SkinnedView_DoubleClick(QRV_Framework_SkinnedView*) {
    if (!m_collectionView) return;
    if (QRV_Framework_CollectionView_Delegate* delegate = m_collectionView->collectionDelegate())
        delegate->QRV_Framework_CollectionView_DoubleClick(this);
}

QRV_Framework_CollectionView_Item* QRV_Framework_CollectionView_Item::ItemForGUIObject(const QWidget* view) {
    for (const QWidget* at = view; at; at = at->parentWidget())
        if (const QPointer<QRV_Framework_CollectionView_Item>* item = registry().find(at); item && *item)
            return item->data();
    return nullptr;
}

// --- Collection view ---------------------------------------------------------------------------------

QRV_Framework_CollectionView::QRV_Framework_CollectionView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
}

QRV_Framework_CollectionView::~QRV_Framework_CollectionView() {
    // The items go first, while the registry still knows their views.
    qDeleteAll(m_items);
    m_items.clear();
}

QRV_Framework_CollectionView* QRV_Framework_CollectionView::InitWithItemPList(const QVariant& item) {
    auto* view = new QRV_Framework_CollectionView;
    view->m_itemPList = item;
    QRV_Geometry::setFrame(view, QRectF(0, 0, 1, 1));
    if (item.isValid()) view->m_prototype = QRV_Framework_CollectionView_Item::InitWithCollectionView(view);
    return view;
}

QRV_Framework_CollectionView_Delegate* QRV_Framework_CollectionView::collectionDelegate() const {
    return dynamic_cast<QRV_Framework_CollectionView_Delegate*>(m_delegate.data());
}

void QRV_Framework_CollectionView::SetItemSize(double width, double height) {
    if (m_itemSize) return;
    m_itemSize = QSizeF(width, height);
    layoutItems();
}

void QRV_Framework_CollectionView::setContent(const QVariantList& content) {
    qDeleteAll(m_items);
    m_items.clear();
    m_content = content;
    if (m_prototype) {
        for (const QVariant& object : content) {
            QRV_Framework_CollectionView_Item* item = m_prototype->copy();
            m_items.append(item);
            item->setRepresentedObject(object);
        }
    }
    // The selection keeps what still exists.
    QSet<int> kept;
    for (int index : std::as_const(m_selection))
        if (index < m_items.size()) kept.insert(index);
    m_selection.clear();
    layoutItems();
    setSelectionIndexes(kept);
}

QList<QRV_Framework_CollectionView_Item*> QRV_Framework_CollectionView::items() const {
    return m_items;
}

QRV_Framework_CollectionView_Item* QRV_Framework_CollectionView::itemAtIndex(int index) const {
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

void QRV_Framework_CollectionView::setSelectionIndexes(const QSet<int>& indexes) {
    QSet<int> wanted;
    for (int index : indexes)
        if (index >= 0 && index < m_items.size()) wanted.insert(index);
    m_selection = wanted;
    for (int i = 0; i < m_items.size(); ++i) {
        const bool selected = wanted.contains(i);
        if (m_items[i]->isSelected() != selected) m_items[i]->setSelected(selected);
    }
}

void QRV_Framework_CollectionView::SetSelectionIndexes_NoNotification(const QSet<int>& indexes) {
    m_silentChange = true;
    setSelectionIndexes(indexes);
    // The notice this change scheduled is swallowed when it comes; with none scheduled, later changes
    // are reported again.
    if (!m_didSendChange) m_silentChange = false;
}

void QRV_Framework_CollectionView::SelectionChanged() {
    if (m_didSendChange) return;
    m_didSendChange = true;
    QTimer::singleShot(0, this, &QRV_Framework_CollectionView::SelectionDidChange);
}

void QRV_Framework_CollectionView::SelectionDidChange() {
    m_didSendChange = false;
    if (m_silentChange) {
        m_silentChange = false;
        return;
    }
    if (QRV_Framework_CollectionView_Delegate* delegate = collectionDelegate())
        delegate->QRV_Framework_CollectionView_SelectionDidChange(this);
}

int QRV_Framework_CollectionView::indexOfItemAt(const QPoint& position) const {
    for (int i = 0; i < m_items.size(); ++i)
        if (QRV_Framework_SkinnedView* view = m_items[i]->view(); view && view->geometry().contains(position))
            return i;
    return -1;
}

void QRV_Framework_CollectionView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    setFocus(Qt::MouseFocusReason);
    if (!m_selectable || event->button() != Qt::LeftButton) return;
    const int index = indexOfItemAt(event->position().toPoint());
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (m_multiple && (modifiers & (Qt::ControlModifier | Qt::MetaModifier))) {
        if (index < 0) return;
        QSet<int> selection = m_selection;
        if (!selection.remove(index)) selection.insert(index);
        setSelectionIndexes(selection);
    } else if (m_multiple && (modifiers & Qt::ShiftModifier) && index >= 0 && !m_selection.isEmpty()) {
        const int anchor = *std::min_element(m_selection.begin(), m_selection.end());
        QSet<int> selection = m_selection;
        for (int i = std::min(anchor, index); i <= std::max(anchor, index); ++i)
            selection.insert(i);
        setSelectionIndexes(selection);
    } else {
        // A click beside every item clears the selection.
        setSelectionIndexes(index < 0 ? QSet<int>{} : QSet<int>{index});
    }
}

void QRV_Framework_CollectionView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The item view told its item already; the second click selects as a click does.
    mousePressEvent(event);
}

void QRV_Framework_CollectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutItems();
}

void QRV_Framework_CollectionView::layoutItems() {
    if (m_layingOut || !m_itemSize || m_itemSize->isEmpty()) return;
    m_layingOut = true;
    const QSize item = m_itemSize->toSize();
    const int columns = std::max(1, width() / item.width());
    const int rows = (int(m_items.size()) + columns - 1) / columns;
    // The view grows to hold every row (its top stays where it is); it does not shrink below its frame.
    const int needed = rows * item.height();
    if (needed > height()) resize(width(), needed);
    for (int i = 0; i < m_items.size(); ++i)
        if (QRV_Framework_SkinnedView* view = m_items[i]->view())
            view->setGeometry(
                QRect(QPoint((i % columns) * item.width(), (i / columns) * item.height()), item));
    m_layingOut = false;
}
