// Screenshots of the views with the project's own skins (resources/skins/views): a list view with image
// and text columns and a selected row, an outline, a switch view on each of its pages, a centred text,
// and a collection view with a selected item. Written to test-output/Views/; each shot is also checked
// for what stands where.
#include "GUI_Old/Views/QRV_Framework_CollectionView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "GUI_Old/Views/QRV_Framework_GUI_OutlineView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "ViewsTestKit.h"

#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>

namespace views_screenshot_test {

using namespace views_test_kit;

// Each test writes plist snippets with the kit's helpers, has buildGUI turn them into a window,
// looks the views up by name and fills them with models or content. The shown window is then
// grabbed by shoot(), which saves a PNG and returns the image, and pixel() reads colours from that
// image at points given in a view's own coordinates. The colour checks mostly compare channels
// with a margin, so a skin may change its shade but not its hue. The skins have to be in the
// bundle before a test builds its views.
QRV_GUI_TEST_ENVIRONMENTS();

// The skins of resources/skins/views, copied into the test bundle's images.
struct SkinsEnvironment : ::testing::Environment {
    // Needs the bundle to exist already, since the target folder is taken from it. GoogleTest sets
    // environments up in the order of their registration.
    void SetUp() override {
        const QDir skins(TestPaths::sourceDir() + QStringLiteral("/resources/skins/views"));
        const QString images = GUIBundleEnvironment::bundle().resourcesPath() + QStringLiteral("/Images/");
        // QFile::copy does not create folders, so the target must exist first. It does not
        // overwrite either: an image already there under the same name stays.
        QDir().mkpath(images);
        for (const QString& name : skins.entryList({QStringLiteral("*.png")}, QDir::Files))
            QFile::copy(skins.filePath(name), images + name);
    }
};
QRV_TEST_ENVIRONMENT(SkinsEnvironment);

QImage shoot(QWidget* window, const QString& name) {
    // Delivers pending events, such as layout and repaint requests, before the grab, so that a
    // page change made just before is in the picture.
    QApplication::processEvents();
    const QImage image = window->grab().toImage();
    const QString path = outputFolder(QStringLiteral("Views")) + "/" + name + ".png";
    // An expectation rather than an assertion: if saving fails, the image is still returned and
    // the pixel checks go on.
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return image;
}

// The window must be an ancestor of the view, as mapTo requires. The grabbed image is in device
// pixels, hence the factor: at a ratio of 2, a point mapped to (80, 210) is read at (160, 420).
QColor pixel(const QImage& image, const QWidget* window, const QWidget* view, const QPoint& inView) {
    return image.pixelColor(view->mapTo(window, inView) * image.devicePixelRatio());
}

// Green must lead both other channels by more than 40: (90, 200, 90) passes, while a grey such as
// (200, 200, 200) does not.
bool greenish(const QColor& c) {
    return c.green() > c.red() + 40 && c.green() > c.blue() + 40;
}

TEST(ViewsScreenshot, ListViewOutlineSwitchViewAndText) {
    // The column dictionaries stand in the order of the model's columns filled below: 0 Status, 1
    // Name, 2 Signal, 3 Time. The cells of the image columns hold file names that also appear
    // under Images.
    const QByteArray list =
        object("Scrollview", "List Scroller",
               str("Location", "10,10") + str("Size", "300x150") + "<key>Contents</key>" +
                   object("Listview", "List",
                          QByteArray("<key>Columns</key><array>") + "<dict>" + str("Name", "Status") +
                              "<key>Images</key><array><string>online.png</string><string>offline.png</"
                              "string></array></dict>"
                              "<dict>" +
                              str("Name", "Name") + str("Label", "Connection") +
                              "<key>Width</key><integer>150</integer></dict>"
                              "<dict>" +
                              str("Name", "Signal") + str("Label", "Signal") +
                              "<key>Images</key><array><string>bars.png</string></array><key>Width</"
                              "key><integer>50</integer></dict>"
                              "<dict>" +
                              str("Name", "Time") + str("Label", "Time") + str("Alignment", "Right") +
                              "</dict>"
                              "</array>"));
    const QByteArray outline = object("Scrollview", "Tree Scroller",
                                      str("Location", "320,10") + str("Size", "170x150") +
                                          "<key>Contents</key>" + object("OutlineView", "Tree"));
    const QByteArray pages =
        object("ImageSwitchView", "Pages",
               str("Location", "10,180") + "<key>Contents</key><array><string>page-a.png</string>"
                                           "<string>page-b.png</string></array>");
    // The TT tags are escaped so that the plist parser reads them as text and not as elements. The
    // view receives "Connected<TT>Since 10:42</TT>", which the checks below expect to be split
    // into string and tool tip.
    const QByteArray text = object("Text", "Status",
                                   str("Location", "170,180") + str("Size", "160x60") +
                                       str("BackgroundColor", "RGBA:255:255:255") +
                                       str("Contents", "Connected&lt;TT&gt;Since 10:42&lt;/TT&gt;") +
                                       "<key>Center Vertically</key><true/>");
    // Here window is still the kit's function; the local variable of the same name declared below
    // hides it from there on.
    const auto objects =
        buildGUI(QStringLiteral("Shots.plist"), window("W", "500x250", list + outline + pages + text));
    ASSERT_TRUE(objects);
    auto* window = objects->object<QRV_Window>(QStringLiteral("W"));
    auto* listView = objects->object<QRV_Framework_GUI_Listview>(QStringLiteral("List"));
    auto* tree = objects->object<QRV_Framework_GUI_OutlineView>(QStringLiteral("Tree"));
    auto* switchView = objects->object<QRV_Framework_SwitchView>(QStringLiteral("Pages"));
    auto* status = objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("Status"));
    ASSERT_TRUE(window && listView && tree && switchView && status);

    // The list view is the model's parent, so the model is deleted with it. The model takes over
    // the items passed to appendRow.
    auto* rows = new QStandardItemModel(0, 4, listView);
    const struct {
        const char* status;
        const char* name;
        const char* time;
    } data[] = {{"online.png", "Home network", "10:42"},
                {"offline.png", "Office", "09:15"},
                {"online.png", "Travel SIM", "yesterday"},
                {"offline.png", "Backup", "-"}};
    for (const auto& row : data)
        rows->appendRow({new QStandardItem(QString::fromLatin1(row.status)),
                         new QStandardItem(QString::fromLatin1(row.name)),
                         new QStandardItem(QStringLiteral("bars.png")),
                         new QStandardItem(QString::fromLatin1(row.time))});
    listView->setModel(rows);
    // Comes after setModel, because the selection refers to rows of the model in place. Row 1 is
    // "Office", with the offline image.
    listView->SelectRow(1);

    auto* treeModel = new QStandardItemModel(tree);
    for (const char* group : {"Contacts", "Messages"}) {
        auto* parent = new QStandardItem(QString::fromLatin1(group));
        // Gives each group two children, for example "Contacts 1" and "Contacts 2".
        for (int i = 1; i <= 2; ++i)
            parent->appendRow(new QStandardItem(QStringLiteral("%1 %2").arg(group).arg(i)));
        treeModel->appendRow(parent);
    }
    tree->setModel(treeModel);
    // Expands the items present now, so the model has to be filled and set before. No check below
    // reads the tree; it is there for the saved picture.
    tree->expandAll();

    switchView->QRV_Framework_SwitchView_Display(0);
    ASSERT_TRUE(showWindow(window));
    // Focus is requested after showWindow has seen the window become active, so both shots are
    // taken with the list as the focus target.
    listView->setFocus();
    const QImage first = shoot(window, QStringLiteral("Views-page-a"));
    switchView->QRV_Framework_SwitchView_Display(1);
    const QImage second = shoot(window, QStringLiteral("Views-page-b"));

    // The status dot of row 0 is green, that of row 1 is not; the selected row stands out.
    const auto cellCentre = [&](int row, int column) {
        // visualRect answers in viewport coordinates, which is why the checks pass the list's
        // viewport to pixel() and not the list itself.
        return listView->visualRect(listView->model()->index(row, column)).center();
    };
    EXPECT_TRUE(greenish(pixel(first, window, listView->viewport(), cellCentre(0, 0))));
    EXPECT_FALSE(greenish(pixel(first, window, listView->viewport(), cellCentre(1, 0))));
    // Four pixels in from the cell's top right corner, beside the short name in a column 150 wide,
    // so that the background is compared and not the lettering.
    const QPoint blankOfName0 =
        listView->visualRect(listView->model()->index(0, 1)).topRight() + QPoint(-4, 4);
    const QPoint blankOfName1 =
        listView->visualRect(listView->model()->index(1, 1)).topRight() + QPoint(-4, 4);
    EXPECT_NE(pixel(first, window, listView->viewport(), blankOfName0),
              pixel(first, window, listView->viewport(), blankOfName1));
    // The switch view shows the orange page, then the green one, in the same place.
    const QPoint inPage(70, 30);
    const QColor pageA = pixel(first, window, switchView, inPage);
    const QColor pageB = pixel(second, window, switchView, inPage);
    EXPECT_GT(pageA.red(), pageA.blue() + 80);
    EXPECT_TRUE(greenish(pageB));
    // The centred text's tool tip came out of its text.
    EXPECT_EQ(status->string(), QStringLiteral("Connected"));
    EXPECT_EQ(status->toolTip(), QStringLiteral("Since 10:42"));
    // Centring shows as a viewport moved down inside the 60 high view. The next check therefore
    // reads (80, 2) from the view itself, a point above the viewport.
    EXPECT_GT(status->viewport()->geometry().top(), 5);
    // Its background covers the whole view, above the centred text as well.
    EXPECT_EQ(pixel(first, window, status, QPoint(80, 2)), QColor(255, 255, 255));
    // Deletes the child views too, and with them the models parented to the list and the tree.
    delete window;
}

// Gives the selected item its own skin: the delegate's part.
class Highlighter : public QObject, public QRV_Framework_CollectionView_Delegate {
public:
    // Sets the skin in both cases, selected or not, so an item that loses its selection gets the
    // plain panel back. The title is found by its name in the item's own set of built objects; a
    // missing title or view is skipped.
    void QRV_Framework_CollectionView_UpdateItem(QRV_Framework_CollectionView_Item* item) override {
        if (auto* title = item->GUIObjects()->object<QRV_Framework_GUI_TextView>(QStringLiteral("Title")))
            title->setString(item->representedObject().toString());
        if (QRV_Framework_SkinnedView* view = item->view())
            view->QRV_Framework_SkinnedView_ChangeImage(
                item->isSelected() ? QStringLiteral("panel-selected.png") : QStringLiteral("panel.png"));
    }
};

TEST(ViewsScreenshot, CollectionViewWithASelectedItem) {
    // The description of one item, from which the grid's items are built. The "?" is a placeholder
    // that the delegate replaces with the item's represented object.
    const QByteArray item = "<key>Item</key><dict>" + str("Type", "View") + str("Name", "Item") +
                            str("Background Image", "panel.png") + "<key>Contents</key><array>" +
                            object("Text", "Title",
                                   str("Location", "10,44") + str("Size", "100x20") +
                                       str("Color", "RGBA:255:255:255") + str("Contents", "?")) +
                            object("Image", "Dot", str("Location", "10,10") + str("Image", "online.png")) +
                            "</array></dict>";
    const auto objects = buildGUI(
        QStringLiteral("Grid.plist"),
        window("W", "370x170",
               object("CollectionView", "Grid", str("Location", "5,5") + str("Size", "360x160") + item)));
    ASSERT_TRUE(objects);
    auto* window = objects->object<QRV_Window>(QStringLiteral("W"));
    auto* grid = objects->object<QRV_Framework_CollectionView>(QStringLiteral("Grid"));
    ASSERT_TRUE(window && grid);
    // Lives on the stack and so must outlast the grid that points to it: the window is deleted at
    // the end of the test, before this goes out of scope.
    Highlighter delegate;
    // Set before content and selection, so that the delegate is in place when these change the
    // items.
    grid->setDelegate(&delegate);
    grid->setContent({"Anna", "Ben", "Carl", "Dora", "Emil"});
    // Indexes count from 0, so this selects "Ben".
    grid->setSelectionIndexes({1});
    ASSERT_TRUE(showWindow(window));
    const QImage shot = shoot(window, QStringLiteral("CollectionView"));

    // Lies clear of the item's contents: the title starts at y 44 and the dot sits near the top
    // left corner, so the panel skin itself is read.
    const QPoint inPanel(100, 40);
    const QColor plain = pixel(shot, window, grid->itemAtIndex(0)->view(), inPanel);
    const QColor selected = pixel(shot, window, grid->itemAtIndex(1)->view(), inPanel);
    EXPECT_GT(plain.blue(), plain.red() + 60);
    EXPECT_GT(selected.red(), selected.blue() + 60);
    // Three items to a row: the fourth begins the second row, below the first.
    EXPECT_EQ(grid->itemAtIndex(3)->view()->geometry().topLeft(), QPoint(0, 80));
    // Item 4, "Emil", is unselected and in the second row; it must show exactly the colour of item
    // 0 at the same point.
    EXPECT_EQ(pixel(shot, window, grid->itemAtIndex(4)->view(), inPanel), plain);
    delete window;
}

} // namespace views_screenshot_test
