// A grid of equal items whose item view is described by a GUI plist element (the "Item" of a
// "CollectionView"): each item gets its own copy of that view, built by the GUI builder with its own
// dictionary of named objects, so that the delegate can fill the item's labels, images and buttons from
// the item's represented object. The items follow the content (setContent), one per element, in rows
// from the top left; the view grows downwards to hold them all.
//
// Every item view is entered in a registry so that any object inside one (a button that was clicked)
// finds its item (ItemForGUIObject). The registry is keyed by the view itself and dropped with it.
//
// A long list reuses its item views (SetReusesItemViews): an item is then light, a view is made only for
// an item in the part of the enclosing scroll view that shows, and it passes to another item when its
// own scrolls out of sight; a new content keeps the items in place and redraws only those that show.
// Making every item's view (several text views each) is what makes a list of a thousand slow.
//
// Selection changes reach the delegate per item at once, and for the whole view at most once per pass
// of the event loop, after the event that made them. Main thread only.
#pragma once

#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>
#include <QtWidgets/QWidget>

#include <optional>

class QAbstractScrollArea;
class QRV_Framework_CollectionView;
class QRV_Framework_CollectionView_Item;

// What a collection view tells its delegate; an operation the delegate does not override is skipped.
class QRV_Framework_CollectionView_Delegate {
public:
    virtual ~QRV_Framework_CollectionView_Delegate() = default;
    // Once per item, when its view has been made: the place to wire targets and actions.
    virtual void QRV_Framework_CollectionView_InitGUIforItem(QRV_Framework_CollectionView_Item*,
                                                             QRV_Framework_SkinnedView*,
                                                             const QRV_Framework_GUIObjectsRef&) {}
    // The item's represented object or selection changed.
    virtual void QRV_Framework_CollectionView_UpdateItem(QRV_Framework_CollectionView_Item*) {}
    // This item's selection state changed.
    virtual void QRV_Framework_CollectionView_SelectionChanged(QRV_Framework_CollectionView_Item*) {}
    // The selection changed (at most once per pass of the event loop).
    virtual void QRV_Framework_CollectionView_SelectionDidChange(QRV_Framework_CollectionView*) {}
    virtual void QRV_Framework_CollectionView_DoubleClick(QRV_Framework_CollectionView_Item*) {}
};

class QRV_Framework_CollectionView_Item : public QObject,
                                          public QRV_Framework_SkinnedView_DoubleClickDelegate {
    Q_OBJECT
public:
    explicit QRV_Framework_CollectionView_Item(QRV_Framework_CollectionView* collectionView);
    ~QRV_Framework_CollectionView_Item() override;

    static QRV_Framework_CollectionView_Item* InitWithCollectionView(QRV_Framework_CollectionView* view);
    // A new item of the same collection view that has made its own view.
    QRV_Framework_CollectionView_Item* copy() const;

    const QRV_Framework_GUIObjectsRef& GUIObjects() const { return m_objects; }
    QRV_Framework_CollectionView* collectionView() const { return m_collectionView.data(); }
    // Builds the item's view from the collection view's item element, once.
    void CreateView();
    // nullptr for an item of a reusing collection view that is out of sight.
    QRV_Framework_SkinnedView* view() const;
    // The delegate draws the item (an item without a view of a reusing collection view is skipped).
    void Update();

    void setRepresentedObject(const QVariant& object);
    QVariant representedObject() const { return m_representedObject; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    // The item whose view holds the view (or is it), or nullptr.
    static QRV_Framework_CollectionView_Item* ItemForGUIObject(const QWidget* view);

    // The item's view was double-clicked: the collection view's delegate hears of it.
    void QRV_Framework_SkinnedView_DoubleClick(QRV_Framework_SkinnedView* view) override;

private:
    friend class QRV_Framework_CollectionView;
    // A reusing collection view hands views from item to item.
    void AdoptView(QRV_Framework_SkinnedView* view, const QRV_Framework_GUIObjectsRef& objects);
    void ReleaseView();

    QRV_Framework_GUIObjectsRef m_objects;
    QPointer<QRV_Framework_CollectionView> m_collectionView;
    QPointer<QRV_Framework_SkinnedView> m_view;
    QVariant m_representedObject;
    bool m_selected = false;
};

class QRV_Framework_CollectionView : public QWidget {
    Q_OBJECT
public:
    explicit QRV_Framework_CollectionView(QWidget* parent = nullptr);
    ~QRV_Framework_CollectionView() override;

    // A view of 1 x 1 keeping the item element (an invalid value: none, and no items are made).
    static QRV_Framework_CollectionView* InitWithItemPList(const QVariant& item);
    QVariant GetItemViewPList() const { return m_itemPList; }
    QRV_Framework_CollectionView_Item* itemPrototype() const { return m_prototype; }

    // The delegate (not owned) must implement QRV_Framework_CollectionView_Delegate to be told.
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    QObject* delegate() const { return m_delegate.data(); }
    QRV_Framework_CollectionView_Delegate* collectionDelegate() const;

    // Only the first call counts: every item has that size.
    void SetItemSize(double width, double height);
    std::optional<QSizeF> itemSize() const { return m_itemSize; }

    // Off (the default): every item makes its view at once and keeps it, and a new content makes new
    // items. On: views only for the items in sight, handed on as the list scrolls; a new content keeps the
    // items by position. Set it before the first content.
    void SetReusesItemViews(bool reuses) { m_reuses = reuses; }
    bool reusesItemViews() const { return m_reuses; }
    // The item views that exist (in use and spare).
    int ItemViewCount() const;

    // One item per element, in this order (made from the prototype, or kept by position when reusing).
    void setContent(const QVariantList& content);
    QVariantList content() const { return m_content; }
    QList<QRV_Framework_CollectionView_Item*> items() const;
    QRV_Framework_CollectionView_Item* itemAtIndex(int index) const;
    // -1 for an item not (or no longer) in the view.
    int indexOfItem(const QRV_Framework_CollectionView_Item* item) const;

    void setSelectable(bool selectable) { m_selectable = selectable; }
    bool isSelectable() const { return m_selectable; }
    void setAllowsMultipleSelection(bool allows) { m_multiple = allows; }
    bool allowsMultipleSelection() const { return m_multiple; }
    void setSelectionIndexes(const QSet<int>& indexes);
    QSet<int> selectionIndexes() const { return m_selection; }
    void ClearSelection() { setSelectionIndexes({}); }
    // Sets the selection without telling the delegate that the selection changed (the items are told).
    void SetSelectionIndexes_NoNotification(const QSet<int>& indexes);

    static QRV_Framework_CollectionView_Item* ItemForGUIObject(const QWidget* view) {
        return QRV_Framework_CollectionView_Item::ItemForGUIObject(view);
    }

    // From the items: a selection changed; the delegate hears of it once the event loop comes round.
    void SelectionChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SelectionDidChange();
    void layoutItems();
    int indexOfItemAt(const QPoint& position) const;
    // The part of the view that can show: in a scroll view its viewport's, else all of it.
    QRect shownArea() const;
    void watchViewport();
    QAbstractScrollArea* enclosingScrollArea() const;
    // The width the enclosing scroll view gives a view of that height.
    int viewportWidth(int height) const;

    struct SpareView {
        QPointer<QRV_Framework_SkinnedView> view;
        QRV_Framework_GUIObjectsRef objects;
    };

    QVariant m_itemPList;
    QRV_Framework_CollectionView_Item* m_prototype = nullptr;
    QPointer<QObject> m_delegate;
    std::optional<QSizeF> m_itemSize;
    QVariantList m_content;
    QList<QRV_Framework_CollectionView_Item*> m_items;
    QSet<int> m_selection;
    bool m_selectable = true;
    bool m_multiple = false;
    bool m_didSendChange = false;
    bool m_silentChange = false;
    bool m_layingOut = false;
    bool m_reuses = false;
    // The grid of the last layout: its columns and the size each item was given.
    int m_columns = 1;
    // The height the view had before its rows first made it taller (a view that never grows: none).
    std::optional<int> m_frameHeight;
    QSize m_placed;
    QList<SpareView> m_spareViews;
    QPointer<QWidget> m_watchedViewport;
};
