// Tables and outlines over Qt models as a user works them: columns made from their descriptions, cell
// editing that ends in place on Return and Tab, the delegate's say in editing and context menus, sorting
// by a column's prototype, a table of 10,000 rows that scrolls and sorts, and drops onto scroll views.
#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "GUI_Old/Views/QRV_Framework_GUI_OutlineView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Scrollview.h"
#include "GUI_Old/Views/QRV_Framework_TableView.h"
#include "ViewsTestKit.h"

#include <QtCore/QMimeData>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

namespace list_views_test {

using namespace views_test_kit;

QRV_GUI_TEST_ENVIRONMENTS();

// Two solid pictures of different sizes, 16 and 24 pixels square, written into the shared bundle
// before the tests run. The Images lists of the column descriptions below name them by file name.
// The sizes must differ, because the Icons column is expected to take the width of the larger one.
struct ListviewEnvironment : ::testing::Environment {
    void SetUp() override {
        GUIBundleEnvironment::bundle().writeImage(QStringLiteral("dot16.png"), QSize(16, 16),
                                                  QColor(0, 160, 0));
        GUIBundleEnvironment::bundle().writeImage(QStringLiteral("dot24.png"), QSize(24, 24),
                                                  QColor(200, 0, 0));
    }
};
QRV_TEST_ENVIRONMENT(ListviewEnvironment);

// The keys are raw plist text, whole key and value pairs placed after the name. Without them the
// description holds nothing but a name, which the tests below use for a column with an empty
// label.
QByteArray column(const char* name, const QByteArray& keys = {}) {
    return "<dict>" + str("Name", name) + keys + "</dict>";
}

// A list view in the scroll view that sizes it.
QByteArray listview(const char* name, const QByteArray& columns, const char* size = "300x200") {
    // Contents takes the list object itself, not an array as Columns does. The size goes to the
    // scroll view and the list names none of its own, so a test that needs free space beside its
    // columns counts on these 300 pixels.
    return object("Scrollview", "Scroller",
                  str("Location", "0,0") + str("Size", size) + "<key>Contents</key>" +
                      object("Listview", name, "<key>Columns</key><array>" + columns + "</array>"));
}

// A window with one list view of the columns, built; the list view is answered.
struct BuiltList {
    // The destructor's body runs before the members are released, so the window is deleted while
    // this reference is still held. The struct owns the window through a raw pointer: a copy would
    // delete it a second time, which is why it is passed around in a unique_ptr.
    QRV_Framework_GUIObjectsRef objects;
    QRV_Window* window = nullptr;
    QRV_Framework_GUI_Listview* list = nullptr;
    ~BuiltList() { delete window; }
};

// The answer is never a null pointer. When the build fails, or a name is not found, the struct
// comes back with null members, so a test must assert built->list, and built->window where it
// shows the window, before it goes on.
std::unique_ptr<BuiltList> buildList(const char* file, const QByteArray& columns) {
    auto built = std::make_unique<BuiltList>();
    built->objects = buildGUI(QString::fromLatin1(file), window("W", "320x220", listview("List", columns)));
    if (!built->objects) return built;
    built->window = built->objects->object<QRV_Window>(QStringLiteral("W"));
    built->list = built->objects->object<QRV_Framework_GUI_Listview>(QStringLiteral("List"));
    return built;
}

// Rows of (name, number) in the owner's model.
QStandardItemModel* rowsModel(QObject* parent, const QList<std::pair<QString, int>>& rows) {
    auto* model = new QStandardItemModel(0, 2, parent);
    for (const auto& [name, number] : rows) {
        // The number is stored as an int under the display role. An item made from a string would
        // hold text, and sorting would then put "10" before "9". The model takes over both items
        // with appendRow, and the model itself belongs to the parent.
        auto* numberItem = new QStandardItem;
        numberItem->setData(number, Qt::DisplayRole);
        model->appendRow({new QStandardItem(name), numberItem});
    }
    return model;
}

TEST(Listview, ColumnsTakeWidthEditabilityAndHeaderFromTheirDescriptions) {
    const auto built = buildList(
        "Columns.plist",
        column("Plain", str("Label", "STRING:1")) + column("Yes", "<key>Editable</key><true/>") +
            column("No", "<key>Editable</key><false/>") +
            column("Icons",
                   "<key>Images</key><array><string>dot16.png</string><string>dot24.png</string></array>") +
            column("Sized Icons",
                   "<key>Images</key><array><string>dot16.png</string><string>dot24.png</string>"
                   "</array><key>Width</key><integer>100</integer>") +
            column("Wide", "<key>Width</key><integer>70</integer>" + str("Alignment", "Right")));
    ASSERT_TRUE(built->list);
    QRV_Framework_GUI_Listview* list = built->list;
    auto* model = rowsModel(list, {{"a", 1}});
    // The helper makes two columns, but six are described. Without the four added here, the
    // indexes of columns 2 to 5 would be invalid, and their flags and data would say nothing about
    // the descriptions.
    model->setColumnCount(6);
    list->setModel(model);

    // A column with neither width nor pictures has 0 for both limits and no fixed width. Pictures
    // alone set both limits to the widest one: 16 and 24 give 24. A width that is given wins over
    // the pictures, so the same two with Width 100 give 100.
    const struct {
        const char* name;
        bool editable;
        double minWidth, maxWidth;
        int shownWidth; // -1: not fixed
    } cases[] = {
        {"Plain", false, 0, 0, -1},
        {"Yes", true, 0, 0, -1},
        {"No", true, 0, 0, -1},
        {"Icons", false, 24, 24, 24},
        {"Sized Icons", false, 100, 100, 100},
        {"Wide", false, 70, 70, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is looked up by name and yields the column's index, which leads to the
        // description and the cells. A name that is not in the map would read as 0 and quietly
        // test the first column, so the names here must match those in the descriptions.
        const int index = list->columns().value(QString::fromLatin1(c.name)).toMap().value("Column").toInt();
        const QRV_Framework_TableColumn* described = list->column(index);
        ASSERT_TRUE(described);
        // The cells say whether they can be edited; image cells never hold text to edit.
        const bool editable = list->model()->flags(list->model()->index(0, index)) & Qt::ItemIsEditable;
        EXPECT_EQ(editable, c.editable && !described->showsImages);
        EXPECT_EQ(described->editable, c.editable);
        EXPECT_EQ(described->minWidth, c.minWidth);
        EXPECT_EQ(described->maxWidth, c.maxWidth);
        // Columns marked -1 are left out because their width on screen comes from the layout, not
        // from their description.
        if (c.shownWidth >= 0) {
            EXPECT_EQ(list->horizontalHeader()->sectionSize(index), c.shownWidth);
            EXPECT_EQ(list->horizontalHeader()->sectionResizeMode(index), QHeaderView::Fixed);
        }
    }
    // "STRING:1" is not shown as written: it stands for the localized string of number 1, the same
    // text that the table test further down gets for that number. The other five columns have no
    // label and answer empty strings, and the one label that is left is enough to keep the header
    // in view.
    EXPECT_EQ(list->headerLabels(), (QStringList{"Connection", "", "", "", "", ""}));
    EXPECT_FALSE(list->horizontalHeader()->isHidden());
    const QModelIndex wide = list->model()->index(0, 5);
    // The role's value may carry a vertical alignment as well. The mask takes that part away, so
    // the comparison is about left, right or centre alone.
    EXPECT_EQ(Qt::Alignment(wide.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    // The image column shows a picture, no text.
    EXPECT_FALSE(list->model()->index(0, 3).data(Qt::DisplayRole).isValid());
}

TEST(Listview, ASecondColumnOfANameReplacesTheRecordAndAllEmptyLabelsHideTheHeader) {
    const auto built = buildList("Twice.plist", column("Same", str("Label", "First")) + column("Same"));
    ASSERT_TRUE(built->list);
    // Both columns exist in the model, but the records are kept by name, so the later one takes
    // the place of the earlier. Looking up "Same" therefore leads to index 1, and the first column
    // can be reached by its index but no longer by its name.
    EXPECT_EQ(built->list->model()->columnCount(), 2);
    EXPECT_EQ(built->list->columns().size(), 1);
    EXPECT_EQ(built->list->columns().value("Same").toMap().value("Column").toInt(), 1);
    // Not every label is empty: the header stays.
    EXPECT_FALSE(built->list->horizontalHeader()->isHidden());

    const auto bare = buildList("Bare.plist", column("A") + column("B"));
    ASSERT_TRUE(bare->list);
    EXPECT_TRUE(bare->list->horizontalHeader()->isHidden());
}

// A delegate that records what the list view asks and answers as told.
class RecordingListDelegate : public QObject, public QRV_Framework_GUI_ListviewDelegate {
public:
    void tableViewTextDidEndEditing(QRV_Framework_GUI_Listview*, const QModelIndex& index) override {
        // Row and column are packed into one number, so that a list of cells compares in one go:
        // row 0, column 0 is 0, and row 1, column 0 is 10. This stays unambiguous for fewer than
        // ten columns, which the tables with a delegate here keep to.
        ended.append(index.row() * 10 + index.column());
    }
    void tableViewTextDidBeginEditing(QRV_Framework_GUI_Listview*, const QModelIndex& index) override {
        began.append(index.row() * 10 + index.column());
    }
    bool tableViewTextShouldBeginEditing(QRV_Framework_GUI_Listview*, const QModelIndex&) override {
        return allowEditing;
    }
    QMenu* TableViewMenuForEvent(QRV_Framework_GUI_Listview*, QContextMenuEvent*) override {
        // Requests are counted even while there is no menu to give, so a test can tell a list that
        // did not ask from one that got null as its answer. The menu stays the property of the
        // test that set it.
        ++menuRequests;
        return menu;
    }
    QList<int> ended, began;
    bool allowEditing = true;
    int menuRequests = 0;
    QMenu* menu = nullptr;
};

// Opens the editor as a user does and answers it, or null when none was opened, so the same call
// serves for editing that is allowed and editing that is refused. The cell's rectangle is in
// viewport coordinates, hence the events go to the viewport and not to the list.
QLineEdit* openEditor(QRV_Framework_GUI_Listview* list, int row, int column) {
    const QModelIndex index = list->model()->index(row, column);
    const QRect cell = list->visualRect(index);
    // A widget's double-click in QTest is the second click only: the first comes before it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    return qobject_cast<QLineEdit*>(list->indexWidget(index));
}

TEST(Listview, ReturnAndTabEndEditingInPlaceAndTellTheDelegate) {
    // Both columns are editable on purpose. A Qt item view by default answers Tab by opening the
    // editor of the next cell; with a read-only neighbour the test could pass although the list
    // had tried to move on.
    const auto built = buildList("Edit.plist", column("Name", "<key>Editable</key><true/>") +
                                                   column("Number", "<key>Editable</key><true/>"));
    ASSERT_TRUE(built->list && built->window);
    QRV_Framework_GUI_Listview* list = built->list;
    auto* model = rowsModel(list, {{"alpha", 1}, {"beta", 2}});
    list->setModel(model);
    RecordingListDelegate delegate;
    list->setDelegate(&delegate);
    ASSERT_TRUE(showWindow(built->window));

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(int(key));
        delegate.ended.clear();
        delegate.began.clear();
        QLineEdit* editor = openEditor(list, 0, 0);
        ASSERT_TRUE(editor);
        EXPECT_EQ(delegate.began, QList<int>{0});
        // The editor opens with the old text in it. Selecting it all makes the typed word replace
        // "alpha" instead of being added to it.
        editor->selectAll();
        QTest::keyClicks(editor, "gamma");
        QTest::keyClick(editor, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::processEvents();
        // The text is kept, no other cell is being edited, and the table has the focus back.
        EXPECT_EQ(model->item(0, 0)->text(), QStringLiteral("gamma"));
        // A closed editor can live on until its deferred deletion, so being visible is what
        // counts, not being there. Searching all line edits also covers cells that the two checks
        // below do not name, such as row 1, column 1.
        const QList<QLineEdit*> editors = list->findChildren<QLineEdit*>();
        EXPECT_TRUE(
            std::none_of(editors.begin(), editors.end(), [](QLineEdit* e) { return e->isVisible(); }));
        EXPECT_FALSE(list->indexWidget(list->model()->index(0, 1)));
        EXPECT_FALSE(list->indexWidget(list->model()->index(1, 0)));
        EXPECT_EQ(delegate.ended, QList<int>{0});
        EXPECT_TRUE(list->hasFocus());
        // Back to the starting text for the next key. Otherwise "gamma" would already be in the
        // model, and the next round would pass even if its edit were thrown away.
        model->item(0, 0)->setText(QStringLiteral("alpha"));
    }
}

TEST(Listview, TheDelegateCanRefuseEditingAndGiveTheContextMenu) {
    const auto built = buildList("Refuse.plist", column("Name", "<key>Editable</key><true/>"));
    ASSERT_TRUE(built->list && built->window);
    QRV_Framework_GUI_Listview* list = built->list;
    list->setModel(rowsModel(list, {{"alpha", 1}}));
    ASSERT_TRUE(showWindow(built->window));

    // No delegate: editing is allowed and there is no context menu.
    QLineEdit* editor = openEditor(list, 0, 0);
    ASSERT_TRUE(editor);
    // Escape closes the editor before the delegate comes in. Left open, it would be found again by
    // the later openEditor call, and a refusal could not be told from an editor that was there all
    // along.
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    const QPoint cell = list->visualRect(list->model()->index(0, 0)).center();
    QContextMenuEvent bare(QContextMenuEvent::Mouse, cell, list->viewport()->mapToGlobal(cell));
    QApplication::sendEvent(list->viewport(), &bare);
    EXPECT_FALSE(QApplication::activePopupWidget());

    RecordingListDelegate delegate;
    delegate.allowEditing = false;
    list->setDelegate(&delegate);
    EXPECT_FALSE(openEditor(list, 0, 0));
    // The question comes before the notice: once the delegate has refused, it must not hear that
    // editing began.
    EXPECT_TRUE(delegate.began.isEmpty());

    QMenu menu;
    menu.addAction(QStringLiteral("Delete"));
    delegate.menu = &menu;
    QContextMenuEvent asked(QContextMenuEvent::Mouse, cell, list->viewport()->mapToGlobal(cell));
    QApplication::sendEvent(list->viewport(), &asked);
    // One, although two context menu events were sent: the first came before the list had a
    // delegate, so nobody was asked.
    EXPECT_EQ(delegate.menuRequests, 1);
    // The menu need not be on screen when sendEvent returns, so the event loop is run until it
    // shows.
    EXPECT_TRUE(pumpUntil([&] { return menu.isVisible(); }));
    menu.close();
}

TEST(Listview, SelectRowSelectsExactlyThatRowAndAnnouncesIt) {
    const auto built = buildList("Select.plist", column("Name"));
    ASSERT_TRUE(built->list);
    QRV_Framework_GUI_Listview* list = built->list;
    list->setModel(rowsModel(list, {{"a", 1}, {"b", 2}, {"c", 3}}));
    int announced = 0;
    QObject::connect(list, &QRV_Framework_GUI_Listview::selectionDidChange, list, [&] { ++announced; });

    // Row 0 is selected behind SelectRow's back, so that the call has something to replace. The
    // counter is then reset, as this selection announces itself too. SelectRow(2) drops row 0 and
    // adds row 2, yet must announce the change once.
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    announced = 0;
    list->SelectRow(2);
    EXPECT_EQ(announced, 1);
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().row(), 2);

    // Row 2 is already selected, so nothing changes and the count stays at 1. Row 1 is not, so it
    // is selected and the count goes to 2.
    list->SelectRowIfNotSelected(2);
    EXPECT_EQ(announced, 1);
    list->SelectRowIfNotSelected(1);
    EXPECT_EQ(announced, 2);
    EXPECT_TRUE(list->selectionModel()->isRowSelected(1, QModelIndex()));
}

// Columns of fixed widths that end short of the list: a row clicked on its picture is one highlighted band
// to the list's edge, and the clicked cell draws no focus frame inside it.
TEST(Listview, ASelectedRowIsOneBandToTheEdgeWithoutAFrameAroundTheClickedCell) {
    // The fixed widths add up to 150 in a list of 300, which leaves about half of the row without
    // a cell. That free part is where a highlight painted cell by cell would stop.
    const auto built = buildList("Band.plist", column("Name", "<key>Width</key><integer>120</integer>") +
                                                   column("Icon", "<key>Images</key><array><string>dot16.png"
                                                                  "</string></array><key>Width</key>"
                                                                  "<integer>30</integer>"));
    ASSERT_TRUE(built->list && built->window);
    QRV_Framework_GUI_Listview* list = built->list;
    auto* model = new QStandardItemModel(0, 2, list);
    for (const char* name : {"a", "b", "c"})
        model->appendRow(
            {new QStandardItem(QString::fromLatin1(name)), new QStandardItem(QStringLiteral("dot16.png"))});
    list->setModel(model);
    ASSERT_TRUE(showWindow(built->window));
    // A focus frame is drawn in a view that has the focus, and the colour compared below is the
    // palette's active one. Without the focus the check for a missing frame would prove nothing.
    list->setFocus();
    const QRect icon = list->visualRect(list->model()->index(1, 1));
    ASSERT_GT(list->viewport()->width(), icon.right() + 20) << "the columns must end short of the list";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, icon.center());
    ASSERT_TRUE(list->selectionModel()->isRowSelected(1, QModelIndex()));
    // The click must have made the picture's cell the current one, since that is the cell a focus
    // frame would surround.
    ASSERT_EQ(list->currentIndex().column(), 1);

    const QImage shot = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = shot.devicePixelRatio();
    // Positions are in widget coordinates, but the grabbed image is in device pixels. At a ratio
    // of 2, the point 100,20 is read from pixel 200,40. Without the scaling, the samples would
    // come from the wrong cells on a high-resolution screen.
    const auto at = [&](int x, int y) { return QColor(shot.pixel(int(x * ratio), int(y * ratio))); };
    const QColor highlight = list->palette().color(QPalette::Active, QPalette::Highlight);
    const int middle = icon.center().y();
    // The band: the selected row's fill from the text column's end to the list's right edge.
    EXPECT_EQ(at(icon.left() - 4, middle), highlight);
    // QRect::right() is the last pixel inside the cell, so the free part starts one further on. A
    // sample every 7 pixels is enough to find a gap in a plain fill.
    for (int x = icon.right() + 1; x < list->viewport()->width(); x += 7) {
        SCOPED_TRACE(x);
        EXPECT_EQ(at(x, middle), highlight);
    }
    // The rows that are not selected keep their own fill to the edge, not the selection's.
    EXPECT_NE(at(list->viewport()->width() - 3, list->visualRect(list->model()->index(0, 0)).center().y()),
              highlight);
    // Around the picture the clicked cell is all highlight: no focus frame.
    int framed = 0;
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x = icon.left(); x <= icon.right(); ++x) {
            // The picture is 16 pixels wide and high, so it reaches about 8 from the centre. The
            // limit of 9 leaves a pixel for rounding, and what lies outside it is where a frame
            // would show.
            const bool picture = std::abs(x - icon.center().x()) <= 9 && std::abs(y - icon.center().y()) <= 9;
            if (!picture && at(x, y) != highlight) ++framed;
        }
    EXPECT_EQ(framed, 0);
}

TEST(Listview, AHeaderClickSortsOnlyAColumnWithAPrototypeAndASecondClickTurnsTheOrder) {
    const auto built =
        buildList("Sort.plist", column("Name", str("Label", "Name")) + column("Number", str("Label", "No")));
    ASSERT_TRUE(built->list && built->window);
    QRV_Framework_GUI_Listview* list = built->list;
    // The numbers are chosen so that the two ways of comparing differ. As numbers, 9, 10, 100 give
    // the names c, b, a; as text, "10", "100", "9" would give b, a, c.
    list->setModel(rowsModel(list, {{"b", 10}, {"c", 9}, {"a", 100}}));
    EXPECT_FALSE(list->setSortDescriptorPrototype({}, QStringLiteral("Missing")));
    // Numbers compare as numbers; the name column has no prototype.
    ASSERT_TRUE(list->setSortDescriptorPrototype({Qt::DisplayRole, true, {}}, QStringLiteral("Number")));
    ASSERT_TRUE(showWindow(built->window));

    const auto firstColumn = [&] {
        QStringList names;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            names.append(list->model()->index(row, 0).data().toString());
        return names;
    };
    // The click goes to the middle of the section, away from its edges, where a header takes the
    // mouse for resizing and not for sorting.
    const auto clickHeader = [&](int section) {
        QHeaderView* header = list->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2));
    };
    clickHeader(0);
    EXPECT_EQ(firstColumn(), (QStringList{"b", "c", "a"}));
    clickHeader(1);
    EXPECT_EQ(firstColumn(), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorSection(), 1);
    clickHeader(1);
    EXPECT_EQ(firstColumn(), (QStringList{"a", "b", "c"}));
    // A click on the column without a prototype leaves order and indicator alone.
    clickHeader(0);
    EXPECT_EQ(firstColumn(), (QStringList{"a", "b", "c"}));
    // The indicator has to stay with the number column, descending, because that is still the
    // order of the rows shown.
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(list->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The owner's rows behind the sorted ones.
    EXPECT_EQ(list->rowsModelRow(0), 2);
    // The two calls are each other's inverse. The order is now a, b, c, and "a" is the owner's
    // third row: shown row 0 leads to row 2 of the model, and row 2 of the model leads back to
    // shown row 0.
    EXPECT_EQ(list->viewRow(2), 0);

    // A descriptor with its own ordering, descending first: by the length of the name.
    ASSERT_TRUE(list->setSortDescriptorPrototype(
        {Qt::DisplayRole, false,
         [](const QVariant& a, const QVariant& b) { return a.toString().size() < b.toString().size(); }},
        QStringLiteral("Name")));
    // The change is made in the owner's model, where row 0 is still "b" however the view is
    // sorted. The lengths are then 3, 1 and 1, and descending puts "bbb" on top at the first
    // click. The other two are equal in length, so their order is not checked.
    auto* model = qobject_cast<QStandardItemModel*>(list->rowsModel());
    model->item(0, 0)->setText(QStringLiteral("bbb"));
    clickHeader(0);
    EXPECT_EQ(firstColumn().first(), QStringLiteral("bbb"));
}

// 10,000 rows of (name, number): a user scrolls to the end and sorts by the numbers both ways.
TEST(Listview, ATableOfTenThousandRowsScrollsAndSorts) {
    const auto built =
        buildList("Big.plist", column("Name", str("Label", "Name")) + column("Number", str("Label", "No")));
    ASSERT_TRUE(built->list && built->window);
    QRV_Framework_GUI_Listview* list = built->list;
    constexpr int Rows = 10000;
    auto* model = new QStandardItemModel(0, 2, list);
    for (int i = 0; i < Rows; ++i) {
        auto* number = new QStandardItem;
        // A shuffled order: 7919 is prime, so i * 7919 mod Rows visits every number once.
        number->setData((i * 7919) % Rows, Qt::DisplayRole);
        model->appendRow({new QStandardItem(QStringLiteral("Row %1").arg(i)), number});
    }
    list->setModel(model);
    list->setSortDescriptorPrototype({Qt::DisplayRole, true, {}}, QStringLiteral("Number"));
    ASSERT_TRUE(showWindow(built->window));
    EXPECT_EQ(list->model()->rowCount(), Rows);

    QScrollBar* scroller = list->verticalScrollBar();
    ASSERT_GT(scroller->maximum(), 0);
    scroller->setValue(scroller->maximum());
    QApplication::processEvents();
    // The last row is on screen, the first rows are not.
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(list->model()->index(Rows - 1, 0))));
    // The list is 200 pixels high and shows far fewer than 100 rows, so the row at its top edge
    // must be among the last 100.
    EXPECT_GT(list->rowAt(0), Rows - 100);

    QHeaderView* header = list->horizontalHeader();
    const QPoint numberHeader(header->sectionViewportPosition(1) + header->sectionSize(1) / 2,
                              header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, numberHeader);
    // The numbers are 0 to 9999, each once, so after an ascending sort the number equals its row.
    // Descending mirrors this: row 0 holds 9999, row 1 holds 9998 and row 9999 holds 0.
    for (int row : {0, 1, 4999, Rows - 1})
        EXPECT_EQ(list->model()->index(row, 1).data().toInt(), row);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, numberHeader);
    for (int row : {0, 1, Rows - 1})
        EXPECT_EQ(list->model()->index(row, 1).data().toInt(), Rows - 1 - row);
    // The owner's row behind the first one shown holds the largest number.
    EXPECT_EQ(model->item(list->rowsModelRow(0), 1)->data(Qt::DisplayRole).toInt(), Rows - 1);
    scroller->setValue(0);
    QApplication::processEvents();
    EXPECT_EQ(list->rowAt(0), 0);
}

TEST(TableView, ColumnsHaveLocalizedHeadersEditabilityAndSorting) {
    const auto objects = buildGUI(
        QStringLiteral("Table.plist"),
        window("W", "320x220", object("Table", "Table", str("Location", "10,10") + str("Size", "300x200"))));
    ASSERT_TRUE(objects);
    // The name leads to the scroll view, not to the table: the table is its document view and has
    // to be fetched from there. The frame from the description is the scroll view's as well.
    auto* scrollView = objects->object<QRV_ScrollView>(QStringLiteral("Table"));
    ASSERT_TRUE(scrollView);
    auto* table = qobject_cast<QRV_Framework_TableView*>(scrollView->documentView());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->QRV_Framework_TableView_ScrollView(), scrollView);
    EXPECT_EQ(QRV_Geometry::frame(scrollView), QRectF(10, 10, 300, 200));

    // The call answers the index of the new column. The second argument is the number of the
    // header's localized string, and the last says whether the column sorts: nullopt for no, a
    // default descriptor for ascending order.
    EXPECT_EQ(table->QRV_Framework_TableView_AddColumn("Name", 1, true, std::nullopt), 0);
    EXPECT_EQ(table->QRV_Framework_TableView_AddColumn("Number", 2, false, QRV_Framework_SortDescriptor{}),
              1);
    table->setModel(rowsModel(table, {{"b", 2}, {"a", 1}}));
    EXPECT_EQ(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Connection"));
    EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Connection manager"));
    EXPECT_TRUE(table->model()->flags(table->model()->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(table->model()->flags(table->model()->index(0, 1)) & Qt::ItemIsEditable);
    // The window is never shown in this test, so the header's signal is sent by hand instead of
    // clicking. The number column then brings "a" with its 1 before "b" with its 2.
    emit table->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), QStringLiteral("a"));

    table->QRV_Framework_TableView_SetFrame(QRectF(20, 30, 200, 100));
    EXPECT_EQ(QRV_Geometry::frame(scrollView), QRectF(20, 30, 200, 100));
}

TEST(OutlineView, OneFixedColumnWithoutHeaderOverATreeModel) {
    const auto objects =
        buildGUI(QStringLiteral("Outline.plist"),
                 window("W", "300x200",
                        object("OutlineView", "Tree", str("Location", "0,0") + str("Size", "300x200"))));
    ASSERT_TRUE(objects);
    auto* outline = objects->object<QRV_Framework_GUI_OutlineView>(QStringLiteral("Tree"));
    ASSERT_TRUE(outline);
    EXPECT_TRUE(outline->isHeaderHidden());
    EXPECT_EQ(outline->outlineColumnIdentifier(), QStringLiteral("Outline Column"));
    EXPECT_EQ(outline->header()->minimumSectionSize(), 100);
    EXPECT_EQ(outline->header()->maximumSectionSize(), 10000);
    EXPECT_FALSE(outline->header()->stretchLastSection());

    auto* model = new QStandardItemModel(outline);
    auto* phones = new QStandardItem(QStringLiteral("Phones"));
    phones->appendRow({new QStandardItem(QStringLiteral("Anna")), new QStandardItem(QStringLiteral("555"))});
    model->appendRow(phones);
    // The top row was added with a single item, so the root has one column so far, although the
    // child row has two. The second must exist at the root before the outline can be seen to hide
    // it.
    model->setColumnCount(2);
    outline->setModel(model);
    EXPECT_FALSE(outline->isColumnHidden(0));
    EXPECT_TRUE(outline->isColumnHidden(1));
    const QModelIndex parent = outline->model()->index(0, 0);
    EXPECT_EQ(outline->model()->rowCount(parent), 1);
    EXPECT_EQ(outline->model()->index(0, 0, parent).data().toString(), QStringLiteral("Anna"));
    // Items are editable in the owner's model, never in the outline.
    EXPECT_FALSE(outline->model()->flags(parent) & Qt::ItemIsEditable);
}

class DropTarget : public QObject, public QRV_Framework_GUI_DraggingDelegate {
public:
    Qt::DropAction draggingEntered(QRV_Framework_GUI_Scrollview*, QDragEnterEvent* event) override {
        ++entered;
        // The answer depends on what is dragged: text is taken as a copy, anything else is
        // refused. This lets one delegate serve both the accepted and the refused drag below.
        return event->mimeData()->hasText() ? Qt::CopyAction : Qt::IgnoreAction;
    }
    bool performDragOperation(QRV_Framework_GUI_Scrollview*, QDropEvent* event) override {
        dropped.append(event->mimeData()->text());
        return true;
    }
    void draggingExited(QRV_Framework_GUI_Scrollview*) override { ++exited; }
    int entered = 0, exited = 0;
    QStringList dropped;
};

// Qt delivers a drag's leave only during a drag of its own; the handler is called directly.
struct LeavingScrollview : QRV_Framework_GUI_Scrollview {
    using QRV_Framework_GUI_Scrollview::dragLeaveEvent;
};

TEST(Scrollview, DropsGoToTheDraggingDelegateAndAreRefusedWithoutOne) {
    const auto objects =
        buildGUI(QStringLiteral("Scroll.plist"),
                 window("W", "200x200",
                        object("Scrollview", "Scroll", str("Location", "0,0") + str("Size", "200x200"))));
    ASSERT_TRUE(objects);
    auto* scroll = objects->object<QRV_Framework_GUI_Scrollview>(QStringLiteral("Scroll"));
    ASSERT_TRUE(scroll);
    scroll->setAcceptDrops(true);
    QMimeData text;
    text.setText(QStringLiteral("+49 30 1234"));
    const QPoint at(50, 50);

    // The events go to the viewport, as the scroll area receives its drags through it. The drop is
    // sent even when the enter was refused, which a real drag would not do, so that both handlers
    // are tested for refusing on their own.
    const auto dragInAndDrop = [&](QMimeData* data) {
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(scroll->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(scroll->viewport(), &drop);
        return std::pair(enter.isAccepted(), drop.isAccepted());
    };
    // Without a delegate neither the drag nor the drop is taken.
    EXPECT_EQ(dragInAndDrop(&text), std::pair(false, false));

    DropTarget target;
    scroll->QRV_Framework_GUI_Scrollview_SetDraggingDelegate(&target);
    EXPECT_EQ(dragInAndDrop(&text), std::pair(true, true));
    EXPECT_EQ(target.dropped, QStringList{"+49 30 1234"});

    QMimeData image;
    image.setImageData(QImage(2, 2, QImage::Format_ARGB32));
    QDragEnterEvent enter(at, Qt::CopyAction, &image, Qt::LeftButton, {});
    QApplication::sendEvent(scroll->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // Two, not three: the first drag came before there was a delegate, the second carried the text
    // and the third the picture. The delegate was asked about the picture and refused it, so the
    // refusal is its own and not the scroll view's.
    EXPECT_EQ(target.entered, 2);

    // A drag that leaves again is told to the delegate.
    LeavingScrollview left;
    left.QRV_Framework_GUI_Scrollview_SetDraggingDelegate(&target);
    QDragLeaveEvent leave;
    left.dragLeaveEvent(&leave);
    EXPECT_EQ(target.exited, 1);
}

} // namespace list_views_test
