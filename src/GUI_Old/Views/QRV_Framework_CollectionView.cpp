#include "GUI_Old/Views/QRV_Framework_CollectionView.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Builder/QRV_IdentityTable.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>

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

void QRV_Framework_CollectionView_Item::AdoptView(QRV_Framework_SkinnedView* view,
                                                  const QRV_Framework_GUIObjectsRef& objects) {
    m_view = view;
    m_objects = objects;
    registry().insert(view, this);
    view->SetDoubleClickDelegate(this);
    if (view->isHidden()) view->show();
}

void QRV_Framework_CollectionView_Item::ReleaseView() {
    if (m_view) {
        registry().remove(m_view);
        m_view->hide();
    }
    m_view = nullptr;
    m_objects.reset();
}

void QRV_Framework_CollectionView_Item::Update() {
    if (!m_collectionView) return;
    // Out of sight in a reusing list there is nothing to draw; the item is drawn when it gets a view.
    if (m_collectionView->reusesItemViews() && !m_view) return;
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
    if (m_watchedViewport) m_watchedViewport->removeEventFilter(this);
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
    if (m_reuses) {
        // The items stay where they are and take the elements of their places: an element more (a new
        // conversation) makes one item, and only the items in sight draw again.
        while (m_items.size() > content.size()) {
            QRV_Framework_CollectionView_Item* item = m_items.takeLast();
            if (item->view()) m_spareViews.append({item->view(), item->GUIObjects()});
            item->ReleaseView();
            delete item;
        }
        m_content = content;
        if (m_prototype) {
            m_items.reserve(content.size());
            for (qsizetype i = 0; i < content.size(); ++i) {
                if (i == m_items.size()) m_items.append(new QRV_Framework_CollectionView_Item(this));
                m_items[i]->setRepresentedObject(content[i]);
            }
        }
    } else {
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

int QRV_Framework_CollectionView::indexOfItem(const QRV_Framework_CollectionView_Item* item) const {
    return int(m_items.indexOf(item));
}

int QRV_Framework_CollectionView::ItemViewCount() const {
    int count = 0;
    for (const QRV_Framework_CollectionView_Item* item : m_items)
        if (item->view()) ++count;
    for (const SpareView& spare : m_spareViews)
        if (spare.view) ++count;
    return count;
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
    if (m_placed.isValid() && !m_placed.isEmpty()) {
        // The grid says which place the point is in: items out of sight have no view to ask.
        if (position.x() < 0 || position.y() < 0 || position.x() >= m_columns * m_placed.width()) return -1;
        const qsizetype index =
            qsizetype(position.y() / m_placed.height()) * m_columns + position.x() / m_placed.width();
        return index < m_items.size() ? int(index) : -1;
    }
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

void QRV_Framework_CollectionView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A scroll view scrolls its document by moving it: other items come into sight.
    if (m_reuses) layoutItems();
}

bool QRV_Framework_CollectionView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange && m_reuses) layoutItems();
    return QWidget::event(event);
}

bool QRV_Framework_CollectionView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedViewport && event->type() == QEvent::Resize) layoutItems();
    return QWidget::eventFilter(watched, event);
}

void QRV_Framework_CollectionView::watchViewport() {
    QWidget* port = parentWidget();
    if (port == m_watchedViewport) return;
    if (m_watchedViewport) m_watchedViewport->removeEventFilter(this);
    m_watchedViewport = port;
    if (port) port->installEventFilter(this);
}

QAbstractScrollArea* QRV_Framework_CollectionView::enclosingScrollArea() const {
    QWidget* port = parentWidget();
    auto* area = port ? qobject_cast<QAbstractScrollArea*>(port->parentWidget()) : nullptr;
    return area && area->viewport() == port ? area : nullptr;
}

int QRV_Framework_CollectionView::viewportWidth(int height) const {
    QAbstractScrollArea* area = enclosingScrollArea();
    if (!area) return width();
    // Before the scroll view is first shown its viewport is not laid out: its inside is the scroll view's
    // less the border. A vertical scroller that a view this high will need takes its width from the
    // start, so that the items are not laid out twice (and made for two columns in between).
    const bool laidOut = area->isVisible();
    const QSize inside = laidOut ? area->viewport()->size() : area->maximumViewportSize();
    const QScrollBar* bar = area->verticalScrollBar();
    const bool barComing = area->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
                           !(laidOut && bar->isVisible()) && height > inside.height();
    return inside.width() - (barComing ? bar->sizeHint().width() : 0);
}

QRect QRV_Framework_CollectionView::shownArea() const {
    QAbstractScrollArea* area = enclosingScrollArea();
    if (!area) return rect();
    // Before the scroll view is first shown its viewport is not laid out yet: the scroll view's inside
    // bounds what will show.
    const int height = area->isVisible() ? area->viewport()->height() : area->maximumViewportSize().height();
    return QRect(0, -y(), width(), height).intersected(rect());
}

void QRV_Framework_CollectionView::layoutItems() {
    if (m_layingOut) return;
    m_layingOut = true;
    if (m_reuses) {
        watchViewport();
        // The grid takes its item size from the first view: make it for the first item.
        if (!m_itemSize && !m_items.isEmpty() && !m_items.first()->view()) {
            m_items.first()->CreateView();
            m_items.first()->Update();
        }
    }
    if (!m_itemSize || m_itemSize->isEmpty()) {
        m_layingOut = false;
        return;
    }
    QSize item = m_itemSize->toSize();
    const auto rowsOf = [&](int columns) { return (int(m_items.size()) + columns - 1) / columns; };
    int columns = std::max(1, width() / item.width());
    if (m_reuses && enclosingScrollArea()) {
        // A reusing list scrolls up and down only: it takes the viewport's width, and a single column of
        // items takes all of it (the delegate fits the item's contents).
        const int port = std::max(1, viewportWidth(rowsOf(1) * item.height()));
        columns = std::max(1, port / item.width());
        if (columns == 1) item.setWidth(port);
        // As high as its rows, or as the viewport when they are fewer: nothing to scroll to below them.
        const QAbstractScrollArea* area = enclosingScrollArea();
        const int portHeight =
            area->isVisible() ? area->viewport()->height() : area->maximumViewportSize().height();
        const int tall = std::max(rowsOf(columns) * item.height(), portHeight);
        if (port != width() || tall != height()) resize(port, tall);
    } else {
        // The view grows to hold every row (its top stays where it is), and with fewer rows shrinks back,
        // never below its frame: left as tall as a longer content made it, its scroller would lead past the
        // last row into empty space.
        const int needed = rowsOf(columns) * item.height();
        if (needed > height()) {
            if (!m_frameHeight) m_frameHeight = height();
            resize(width(), needed);
        } else if (m_frameHeight && height() > std::max(needed, *m_frameHeight)) {
            resize(width(), std::max(needed, *m_frameHeight));
        }
    }
    m_columns = columns;
    m_placed = item;
    const auto place = [&](int i, QWidget* view) {
        view->setGeometry(QRect(QPoint((i % columns) * item.width(), (i / columns) * item.height()), item));
    };
    if (!m_reuses) {
        for (int i = 0; i < m_items.size(); ++i)
            if (QRV_Framework_SkinnedView* view = m_items[i]->view()) place(i, view);
        m_layingOut = false;
        return;
    }
    // Views for the rows in sight only; those that left it are kept spare for the ones that came in.
    const QRect shown = shownArea();
    const int first =
        shown.isEmpty() ? 0 : std::clamp(shown.top() / item.height(), 0, rowsOf(columns)) * columns;
    const int last = shown.isEmpty()
                         ? 0
                         : std::min<int>(int(m_items.size()), (shown.bottom() / item.height() + 1) * columns);
    QList<int> wanting;
    for (int i = 0; i < m_items.size(); ++i) {
        QRV_Framework_CollectionView_Item* at = m_items[i];
        const bool inSight = i >= first && i < last;
        if (inSight && !at->view()) {
            wanting.append(i);
        } else if (!inSight && at->view()) {
            m_spareViews.append({at->view(), at->GUIObjects()});
            at->ReleaseView();
        }
    }
    for (int i = first; i < last; ++i)
        if (QRV_Framework_SkinnedView* view = m_items[i]->view()) place(i, view);
    for (int i : std::as_const(wanting)) {
        QRV_Framework_CollectionView_Item* at = m_items[i];
        while (!at->view() && !m_spareViews.isEmpty()) {
            const SpareView spare = m_spareViews.takeLast();
            if (spare.view) at->AdoptView(spare.view, spare.objects);
        }
        if (!at->view()) at->CreateView();
        if (!at->view()) continue;
        place(i, at->view());
        at->Update();
    }
    m_layingOut = false;
}
