// The collection view as its owner and a user see it: one item per content element, each with its own
// view and named objects built from the item element, filled by the delegate; the item found from any
// object inside its view; a grid of the first item's size; selection notices per item at once and for the
// view once per pass of the event loop; silent selections; double-clicks; a long list in a scroll view
// that makes views only for the items in sight and hands them on as it scrolls.
#include "GUI_Old/Views/QRV_Framework_CollectionView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "ViewsTestKit.h"
#include "support/TestLogCapture.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace collection_view_test {

using namespace views_test_kit;

QRV_GUI_TEST_ENVIRONMENTS();

// An item: the skin (120 x 80) with a title and a delete button.
QByteArray itemElement() {
    return "<key>Item</key><dict>" + str("Type", "View") + str("Name", "Item") +
           str("Background Image", "skin.png") + "<key>Contents</key><array>" +
           object("Text", "Title", str("Contents", "?") + str("Location", "4,50") + str("Size", "100x20")) +
           object("Button", "Delete",
                  str("SubType", "Push") + str("Text", "Delete") + str("Location", "4,4") +
                      str("Size", "80x24")) +
           "</array></dict>";
}

class Recorder : public QObject, public QRV_Framework_CollectionView_Delegate {
public:
    void QRV_Framework_CollectionView_InitGUIforItem(QRV_Framework_CollectionView_Item* item,
                                                     QRV_Framework_SkinnedView* view,
                                                     const QRV_Framework_GUIObjectsRef& objects) override {
        inits.append(item);
        EXPECT_EQ(objects, item->GUIObjects());
        EXPECT_EQ(objects->object(QStringLiteral("Item")), view);
    }
    void QRV_Framework_CollectionView_UpdateItem(QRV_Framework_CollectionView_Item* item) override {
        if (auto* title = item->GUIObjects()->object<QRV_Framework_GUI_TextView>(QStringLiteral("Title")))
            title->setString(item->representedObject().toString() + (item->isSelected() ? "*" : ""));
    }
    void QRV_Framework_CollectionView_SelectionChanged(QRV_Framework_CollectionView_Item* item) override {
        changed.append(item);
    }
    void QRV_Framework_CollectionView_SelectionDidChange(QRV_Framework_CollectionView*) override {
        ++didChange;
    }
    void QRV_Framework_CollectionView_DoubleClick(QRV_Framework_CollectionView_Item* item) override {
        doubleClicked.append(item);
    }
    QList<QRV_Framework_CollectionView_Item*> inits, changed, doubleClicked;
    int didChange = 0;
};

struct BuiltCollection {
    QRV_Framework_GUIObjectsRef objects;
    QRV_Window* window = nullptr;
    QRV_Framework_CollectionView* view = nullptr;
    ~BuiltCollection() { delete window; }
};

std::unique_ptr<BuiltCollection> buildCollection(const char* file, const QByteArray& item = itemElement()) {
    auto built = std::make_unique<BuiltCollection>();
    built->objects = buildGUI(
        QString::fromLatin1(file),
        window("W", "250x300",
               object("CollectionView", "Messages", str("Location", "0,0") + str("Size", "250x300") + item)));
    if (!built->objects) return built;
    built->window = built->objects->object<QRV_Window>(QStringLiteral("W"));
    built->view = built->objects->object<QRV_Framework_CollectionView>(QStringLiteral("Messages"));
    return built;
}

QString title(QRV_Framework_CollectionView_Item* item) {
    auto* text = item->GUIObjects()->object<QRV_Framework_GUI_TextView>(QStringLiteral("Title"));
    return text ? text->string() : QString();
}

TEST(CollectionView, EachElementGetsAnItemWithItsOwnViewFilledByTheDelegate) {
    const auto built = buildCollection("Items.plist");
    ASSERT_TRUE(built->view);
    QRV_Framework_CollectionView* view = built->view;
    Recorder delegate;
    view->setDelegate(&delegate);
    view->setContent({"Anna", "Ben", "Carl"});

    ASSERT_EQ(view->items().size(), 3);
    EXPECT_EQ(delegate.inits, view->items());
    QSet<QWidget*> views;
    for (int i = 0; i < 3; ++i) {
        QRV_Framework_CollectionView_Item* item = view->itemAtIndex(i);
        EXPECT_EQ(title(item), QStringList({"Anna", "Ben", "Carl"})[i]);
        views.insert(item->view());
        // Any object inside the item's view finds its item, the view itself too.
        auto* button = item->GUIObjects()->object<QWidget>(QStringLiteral("Delete"));
        ASSERT_TRUE(button);
        EXPECT_EQ(QRV_Framework_CollectionView::ItemForGUIObject(button), item);
        EXPECT_EQ(QRV_Framework_CollectionView::ItemForGUIObject(item->view()), item);
    }
    EXPECT_EQ(views.size(), 3);
    EXPECT_EQ(QRV_Framework_CollectionView::ItemForGUIObject(view), nullptr);
    EXPECT_EQ(QRV_Framework_CollectionView::ItemForGUIObject(built->window), nullptr);
    EXPECT_EQ(QRV_Framework_CollectionView::ItemForGUIObject(nullptr), nullptr);

    // Two items of 120 fit a row of 250; the third starts the next row.
    EXPECT_EQ(view->itemSize(), QSizeF(120, 80));
    EXPECT_EQ(view->itemAtIndex(1)->view()->geometry(), QRect(120, 0, 120, 80));
    EXPECT_EQ(view->itemAtIndex(2)->view()->geometry(), QRect(0, 80, 120, 80));

    // New content: the old items and their registrations go.
    QPointer<QWidget> oldButton =
        view->itemAtIndex(0)->GUIObjects()->object<QWidget>(QStringLiteral("Delete"));
    view->setContent({"Dora"});
    EXPECT_TRUE(oldButton.isNull());
    ASSERT_EQ(view->items().size(), 1);
    EXPECT_EQ(title(view->itemAtIndex(0)), QStringLiteral("Dora"));
}

TEST(CollectionView, TheItemSizeFollowsTheFirstItemViewOnly) {
    const auto built = buildCollection("Size.plist");
    ASSERT_TRUE(built->view);
    built->view->SetItemSize(50, 50);
    built->view->setContent({"a", "b"});
    EXPECT_EQ(built->view->itemSize(), QSizeF(50, 50));
    EXPECT_EQ(built->view->itemAtIndex(1)->view()->geometry(), QRect(50, 0, 50, 50));
}

TEST(CollectionView, ThreeItemsSelectedInOneActionGiveThreeItemNoticesAndOneViewNotice) {
    const auto built = buildCollection("Select.plist");
    ASSERT_TRUE(built->view && built->window);
    QRV_Framework_CollectionView* view = built->view;
    view->setAllowsMultipleSelection(true);
    Recorder delegate;
    view->setDelegate(&delegate);
    view->setContent({"a", "b", "c", "d"});
    ASSERT_TRUE(showWindow(built->window));

    const auto clickItem = [&](int index, Qt::KeyboardModifiers modifiers = {}) {
        const QPoint at = view->itemAtIndex(index)->view()->geometry().center() + QPoint(30, 0);
        QTest::mouseClick(built->window->windowHandle(), Qt::LeftButton, modifiers,
                          view->mapTo(built->window, at));
    };
    clickItem(0);
    QApplication::processEvents();
    EXPECT_EQ(delegate.changed.size(), 1);
    EXPECT_EQ(delegate.didChange, 1);
    EXPECT_EQ(title(view->itemAtIndex(0)), QStringLiteral("a*"));

    delegate.changed.clear();
    clickItem(3, Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(delegate.changed.size(), 3);
    EXPECT_EQ(delegate.didChange, 2);
    EXPECT_EQ(view->selectionIndexes(), (QSet<int>{0, 1, 2, 3}));

    // The view's notice comes once the event loop comes round, not during the change.
    delegate.changed.clear();
    view->setSelectionIndexes({1});
    EXPECT_EQ(delegate.changed.size(), 3);
    EXPECT_EQ(delegate.didChange, 2);
    QApplication::processEvents();
    EXPECT_EQ(delegate.didChange, 3);
}

TEST(CollectionView, ASilentSelectionIsNotAnnouncedButTheNextOneIs) {
    const auto built = buildCollection("Silent.plist");
    ASSERT_TRUE(built->view);
    QRV_Framework_CollectionView* view = built->view;
    Recorder delegate;
    view->setDelegate(&delegate);
    view->setContent({"a", "b", "c"});

    view->SetSelectionIndexes_NoNotification({2});
    QApplication::processEvents();
    EXPECT_EQ(delegate.changed.size(), 1);
    EXPECT_EQ(title(view->itemAtIndex(2)), QStringLiteral("c*"));
    EXPECT_EQ(delegate.didChange, 0);

    // Nothing changes: nothing is scheduled, and the next change is announced.
    view->SetSelectionIndexes_NoNotification({2});
    QApplication::processEvents();
    view->setSelectionIndexes({0});
    QApplication::processEvents();
    EXPECT_EQ(delegate.didChange, 1);
    view->ClearSelection();
    QApplication::processEvents();
    EXPECT_EQ(delegate.didChange, 2);
    EXPECT_TRUE(view->selectionIndexes().isEmpty());
}

TEST(CollectionView, ADoubleClickOnAnItemReachesTheDelegateWithThatItem) {
    const auto built = buildCollection("Double.plist");
    ASSERT_TRUE(built->view && built->window);
    Recorder delegate;
    built->view->setDelegate(&delegate);
    built->view->setContent({"a", "b"});
    ASSERT_TRUE(showWindow(built->window));
    const QPoint at = built->view->itemAtIndex(1)->view()->geometry().center() + QPoint(30, 0);
    QTest::mouseDClick(built->window->windowHandle(), Qt::LeftButton, {},
                       built->view->mapTo(built->window, at));
    EXPECT_EQ(delegate.doubleClicked, QList<QRV_Framework_CollectionView_Item*>{built->view->itemAtIndex(1)});
    EXPECT_EQ(built->view->selectionIndexes(), QSet<int>{1});
}

TEST(CollectionView, WithoutDelegateOperationsTheGridStillWorks) {
    const auto built = buildCollection("Bare.plist");
    ASSERT_TRUE(built->view && built->window);
    QObject nothing;
    built->view->setDelegate(&nothing);
    built->view->setContent({"a", "b", "c"});
    ASSERT_TRUE(showWindow(built->window));
    ASSERT_EQ(built->view->items().size(), 3);
    const QPoint at = built->view->itemAtIndex(2)->view()->geometry().center() + QPoint(30, 0);
    QTest::mouseClick(built->window->windowHandle(), Qt::LeftButton, {},
                      built->view->mapTo(built->window, at));
    QApplication::processEvents();
    EXPECT_EQ(built->view->selectionIndexes(), QSet<int>{2});
    EXPECT_TRUE(built->view->itemAtIndex(2)->isSelected());
}

TEST(CollectionView, AnItemElementThatIsNoViewIsLoggedAndMakesItemsWithoutViews) {
    TestLogCapture log;
    const auto built = buildCollection(
        "Wrong.plist",
        "<key>Item</key>" + object("Button", "Item", str("SubType", "Push") + str("Size", "40x20")));
    ASSERT_TRUE(built->view);
    built->view->setContent({"a"});
    ASSERT_EQ(built->view->items().size(), 1);
    EXPECT_EQ(built->view->itemAtIndex(0)->view(), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("A collection view's item must be a View")), 1);
}

// A reusing list of 1,000 items (120 x 80) in a scroll view of 250 x 300, as a long conversation list is.
struct ReusingList {
    ReusingList() {
        objects = buildGUI(
            QStringLiteral("Reusing.plist"),
            views_test_kit::window(
                "W", "250x300",
                object("Scrollview", "Scroll",
                       str("Location", "0,0") + str("Size", "250x300") + "<key>Contents</key>" +
                           object("CollectionView", "List", str("Size", "235x300") + itemElement()))));
        if (!objects) return;
        window = objects->object<QRV_Window>(QStringLiteral("W"));
        scroll = objects->object<QScrollArea>(QStringLiteral("Scroll"));
        view = objects->object<QRV_Framework_CollectionView>(QStringLiteral("List"));
        if (!view) return;
        view->SetReusesItemViews(true);
        view->setDelegate(&delegate);
        QVariantList content;
        for (int i = 0; i < 1000; ++i)
            content << QStringLiteral("#%1").arg(i);
        view->setContent(content);
    }
    ~ReusingList() { delete window; }
    // The items that have a view, by index.
    QList<int> viewed() const {
        QList<int> indexes;
        for (int i = 0; i < view->items().size(); ++i)
            if (view->itemAtIndex(i)->view()) indexes << i;
        return indexes;
    }
    QRV_Framework_GUIObjectsRef objects;
    QRV_Window* window = nullptr;
    QScrollArea* scroll = nullptr;
    QRV_Framework_CollectionView* view = nullptr;
    Recorder delegate;
};

TEST(CollectionView, AReusingListMakesViewsOnlyForTheItemsInSightAndHandsThemOnAsItScrolls) {
    ReusingList list;
    ASSERT_TRUE(list.view && list.window);
    ASSERT_TRUE(showWindow(list.window));
    ASSERT_EQ(list.view->items().size(), 1000);
    // One column (two of 120 do not fit beside the vertical scroller), four rows of 80 in 300.
    EXPECT_EQ(list.viewed(), QList<int>({0, 1, 2, 3}));
    const int made = int(list.delegate.inits.size());
    EXPECT_LE(made, 5);
    EXPECT_EQ(title(list.view->itemAtIndex(3)), QStringLiteral("#3"));

    // To the end: the views pass to the last items, none is made.
    list.scroll->verticalScrollBar()->setValue(list.scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_EQ(list.viewed(), QList<int>({996, 997, 998, 999}));
    EXPECT_EQ(list.delegate.inits.size(), made);
    QRV_Framework_CollectionView_Item* last = list.view->itemAtIndex(999);
    EXPECT_EQ(title(last), QStringLiteral("#999"));
    // A view handed on belongs to its new item only.
    auto* button = last->GUIObjects()->object<QWidget>(QStringLiteral("Delete"));
    ASSERT_TRUE(button);
    EXPECT_EQ(QRV_Framework_CollectionView::ItemForGUIObject(button), last);
    EXPECT_EQ(list.view->ItemViewCount(), made);

    // A click selects the item under the pointer, found by its place.
    const QPoint at = last->view()->geometry().center();
    QTest::mouseClick(list.window->windowHandle(), Qt::LeftButton, {}, list.view->mapTo(list.window, at));
    QApplication::processEvents();
    EXPECT_EQ(list.view->selectionIndexes(), QSet<int>{999});
    EXPECT_EQ(title(last), QStringLiteral("#999*"));
    // An item out of sight is selected all the same; it shows as selected once it comes into sight.
    list.view->setSelectionIndexes({0});
    EXPECT_TRUE(list.view->itemAtIndex(0)->isSelected());
    EXPECT_EQ(list.view->itemAtIndex(0)->view(), nullptr);
    list.scroll->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    EXPECT_EQ(title(list.view->itemAtIndex(0)), QStringLiteral("#0*"));
    EXPECT_EQ(title(list.view->itemAtIndex(1)), QStringLiteral("#1"));
}

TEST(CollectionView, AReusingListKeepsItsItemsAndViewsWhenAnElementIsAdded) {
    ReusingList list;
    ASSERT_TRUE(list.view && list.window);
    ASSERT_TRUE(showWindow(list.window));
    const QList<QRV_Framework_CollectionView_Item*> before = list.view->items();
    const qsizetype made = list.delegate.inits.size();
    QVariantList content = list.view->content();
    content.prepend(QStringLiteral("new"));
    list.view->setContent(content);
    ASSERT_EQ(list.view->items().size(), 1001);
    // The items stay in their places and show the elements of their places; one item is added.
    EXPECT_EQ(list.view->items().mid(0, 1000), before);
    EXPECT_EQ(title(list.view->itemAtIndex(0)), QStringLiteral("new"));
    EXPECT_EQ(title(list.view->itemAtIndex(3)), QStringLiteral("#2"));
    EXPECT_EQ(list.delegate.inits.size(), made);
    // Fewer elements: the items beyond go, their views wait for the next ones.
    list.view->setContent({"a", "b"});
    EXPECT_EQ(list.view->items().size(), 2);
    EXPECT_EQ(list.view->items(), before.mid(0, 2));
    list.view->setContent(content);
    EXPECT_EQ(title(list.view->itemAtIndex(2)), QStringLiteral("#1"));
    EXPECT_EQ(list.delegate.inits.size(), made);
}

TEST(CollectionView, AReusingListTakesTheViewportsWidthAndNeverScrollsSideways) {
    ReusingList list;
    ASSERT_TRUE(list.view && list.window);
    ASSERT_TRUE(showWindow(list.window));
    QApplication::processEvents();
    const int port = list.scroll->viewport()->width();
    EXPECT_EQ(list.view->width(), port);
    EXPECT_EQ(list.view->itemAtIndex(0)->view()->width(), port);
    EXPECT_FALSE(list.scroll->horizontalScrollBar()->isVisible());
    // A narrower scroll view narrows the items with it.
    list.scroll->resize(180, 300);
    QApplication::processEvents();
    EXPECT_EQ(list.view->width(), list.scroll->viewport()->width());
    EXPECT_EQ(list.view->itemAtIndex(0)->view()->width(), list.scroll->viewport()->width());
    EXPECT_FALSE(list.scroll->horizontalScrollBar()->isVisible());
}

} // namespace collection_view_test
