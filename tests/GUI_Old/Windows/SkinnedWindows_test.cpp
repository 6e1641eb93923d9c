// The custom, multiskin and multipart windows offscreen: their faces, sizes and the edges they keep when
// the face changes, the custom action targets, and the window shape cut from the skin's alpha.
#include "GUI_Old/Windows/WindowsTestKit.h"

#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"
#include "GUI_Old/Windows/QRV_Framework_CustomWindow.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "GUI_Old/Windows/QRV_Framework_MultiskinWindow.h"

#include "support/TestLogCapture.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <memory>

namespace gui_windows_skinned_test {

// Switches the faces of three kinds of window and compares the frames before and after. Custom
// windows take their size from one image, multiskin windows from the image of the chosen
// configuration, and multipart windows from the stack of views chosen by name. Frames have y
// growing upwards from the lower left corner, so a window that changes height under a fixed top
// edge must also change its y. Most checks need no shown window; those on activation, dragging and
// opening wait for it first.
QRV_GUI_TEST_ENVIRONMENTS();

QRectF frameOf(const QWidget* view) {
    return QRV_Geometry::frame(view);
}

// The edge that has to stay put when a face changes. A window at y 200 and 140 high has its top at
// 340; shrunk to 60 it must move to y 280.
double topEdge(const QWidget* window) {
    const QRectF frame = frameOf(window);
    return frame.y() + frame.height();
}

TEST(CustomWindow, ATallerImageGrowsTheWindowDownwardsAndKeepsItsShape) {
    std::unique_ptr<QRV_Framework_CustomWindow> window(
        QRV_Framework_CustomWindow::QRV_Framework_CustomWindow_InitWithImage(windowSkin("extended.png"),
                                                                             QString()));
    ASSERT_TRUE(window);
    // Created without a title, the window gets no frame; the titled case is in the next test.
    EXPECT_EQ(window->styleMask(), unsigned(QRV_Window::Borderless));
    EXPECT_EQ(frameOf(window.get()).size(), QSizeF(240, 140));
    QRV_Geometry::setFrameOrigin(window.get(), QPointF(100, 200));

    // The shape: the rounded corners and the notch in the bottom edge are cut away.
    const struct {
        QPoint at; // Qt's coordinates in the window
        bool inside;
    } shape[] = {
        {{120, 70}, true}, {{1, 1}, false}, {{238, 138}, false}, {{120, 135}, false}, {{90, 135}, true}};
    for (const auto& point : shape)
        EXPECT_EQ(window->mask().contains(point.at), point.inside) << point.at.x() << "," << point.at.y();

    ASSERT_TRUE(window->QRV_Framework_CustomWindow_ChangeImage(windowSkin("extended-tall.png")));
    // The top stays at 200 + 140 = 340, so with the height now 180 the origin drops to 340 - 180 =
    // 160.
    EXPECT_EQ(frameOf(window.get()), QRectF(100, 160, 240, 180));
    // The view that draws the skin has to grow with the window, or the new part at the bottom
    // would stay empty.
    EXPECT_EQ(frameOf(window->skinnedView()).size(), QSizeF(240, 180));
    // The notch moved down with the bottom edge.
    EXPECT_FALSE(window->mask().contains(QPoint(120, 175)));
    // This point was in the notch before. That it is inside now shows the mask was made anew from
    // the new image and not merely extended.
    EXPECT_TRUE(window->mask().contains(QPoint(120, 135)));

    // An image that does not load changes nothing.
    EXPECT_FALSE(window->QRV_Framework_CustomWindow_ChangeImage(QStringLiteral("no such image")));
    EXPECT_EQ(frameOf(window.get()), QRectF(100, 160, 240, 180));
}

TEST(CustomWindow, AFramelessWindowBecomesActiveAndATitledOneKeepsItsRectangle) {
    std::unique_ptr<QRV_Framework_CustomWindow> frameless(
        QRV_Framework_CustomWindow::QRV_Framework_CustomWindow_InitWithImage(windowSkin("mini.png"),
                                                                             QString()));
    frameless->Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frameless.get()));
    // A window without a frame still has to become the active one, as keyboard input goes to the
    // active window.
    EXPECT_EQ(QApplication::activeWindow(), frameless.get());
    EXPECT_EQ(frameOf(frameless.get()).size(), QSizeF(160, 60)); // the opening effect restored the frame

    std::unique_ptr<QRV_Framework_CustomWindow> titled(
        QRV_Framework_CustomWindow::QRV_Framework_CustomWindow_InitWithImage(windowSkin("mini.png"),
                                                                             QStringLiteral("Mini")));
    EXPECT_TRUE(titled->styleMask() & QRV_Window::Titled);
    EXPECT_EQ(titled->title(), QStringLiteral("Mini"));
    // An empty region means that no mask is set: a window with a title bar stays a full rectangle
    // whatever the alpha of its image.
    EXPECT_TRUE(titled->mask().isEmpty());

    // The result is a null pointer when the image does not load, so callers have to check it
    // before use.
    EXPECT_FALSE(QRV_Framework_CustomWindow::QRV_Framework_CustomWindow_InitWithImage(
        QStringLiteral("no such image"), QString()));
}

TEST(MultiskinWindow, SwitchingSkinsShowsEachWithItsViewsAndKeepsTheTopEdge) {
    QRV_Framework_MultiskinWindow window(QStringLiteral("Skins"), QStringLiteral("Skins"));
    ASSERT_TRUE(
        window.QRV_Framework_MultiskinWindow_SetSkin(windowSkin("extended.png"), QStringLiteral("Big")));
    ASSERT_TRUE(
        window.QRV_Framework_MultiskinWindow_SetSkin(windowSkin("mini.png"), QStringLiteral("Small")));
    EXPECT_FALSE(window.QRV_Framework_MultiskinWindow_SetSkin(QStringLiteral("no such image"),
                                                              QStringLiteral("Broken")));
    // The call reported a failure, yet the configuration exists under its name, without a skin.
    // The end of this test switches to it.
    EXPECT_TRUE(window.QRV_Framework_MultiskinWindow_Configurations().contains(QStringLiteral("Broken")));

    // One view is placed in both configurations and one in the first alone, to tell moving a view
    // from hiding it.
    auto* shared = new QWidget;
    shared->resize(30, 20);
    auto* onlyBig = new QWidget;
    onlyBig->resize(50, 10);
    // The fractions are there on purpose: the position is cut to (10, 20), not rounded, which
    // would give 11 for the x.
    window.QRV_Framework_MultiskinWindow_AddView(shared, QPointF(10.9, 20.2), QStringLiteral("Big"));
    window.QRV_Framework_MultiskinWindow_AddView(onlyBig, QPointF(100, 5), QStringLiteral("Big"));
    window.QRV_Framework_MultiskinWindow_AddView(shared, QPointF(4, 6), QStringLiteral("Small"));

    window.QRV_Framework_MultiskinWindow_SetCurrent(QStringLiteral("Big"));
    // Big is 240x140, so its top edge is at 200 + 140 = 340; Small, 60 high, then belongs at y
    // 280.
    QRV_Geometry::setFrameOrigin(&window, QPointF(300, 200));
    const double top = topEdge(&window);
    // Several rounds, so that a drift of the top edge or a position lost on the way back would
    // show.
    for (int round = 0; round < 3; ++round) {
        window.QRV_Framework_MultiskinWindow_SetCurrent(QStringLiteral("Small"));
        EXPECT_EQ(window.QRV_Framework_MultiskinWindow_GetCurrent(), QStringLiteral("Small"));
        EXPECT_EQ(frameOf(&window), QRectF(300, top - 60, 160, 60));
        // The shared view is handed over to the content view of the configuration shown.
        EXPECT_EQ(shared->parentWidget(), window.contentView());
        EXPECT_EQ(frameOf(shared), QRectF(4, 6, 30, 20));
        // isVisibleTo asks whether the view would show if the window did. The window is not open
        // here, so isVisible() would be false for each view and prove nothing.
        EXPECT_FALSE(onlyBig->isVisibleTo(&window));

        window.QRV_Framework_MultiskinWindow_SetCurrent(QStringLiteral("Big"));
        EXPECT_EQ(frameOf(&window), QRectF(300, top - 140, 240, 140));
        EXPECT_EQ(frameOf(shared), QRectF(10, 20, 30, 20)); // truncated
        EXPECT_EQ(frameOf(onlyBig), QRectF(100, 5, 50, 10));
        EXPECT_TRUE(onlyBig->isVisibleTo(&window));
        // The skin of the current configuration is itself the content view, not a picture placed
        // inside one.
        EXPECT_EQ(window.contentView(),
                  window.QRV_Framework_MultiskinWindow_Configuration("Big").skin.data());
    }

    // A configuration whose skin did not load leaves the window without face.
    window.QRV_Framework_MultiskinWindow_SetCurrent(QStringLiteral("Broken"));
    // Switching to a configuration without a skin is not refused: the window shrinks to nothing
    // and the views of the previous one are hidden.
    EXPECT_EQ(frameOf(&window).size(), QSizeF(0, 0));
    EXPECT_FALSE(shared->isVisibleTo(&window));
}

TEST(MultiskinWindow, TheBuilderFillsTheConfigurationsFromTheDescription) {
    // The images are written before the build, so that the names in the description can be found.
    // Their sizes, 200x120 and 90x40, are the window sizes expected below.
    GUIBundleEnvironment::bundle().writeImage(QStringLiteral("multiskin-a.png"), QSize(200, 120),
                                              QColor(40, 80, 160));
    GUIBundleEnvironment::bundle().writeImage(QStringLiteral("multiskin-b.png"), QSize(90, 40),
                                              QColor(160, 80, 40));
    // Badge is described once, outside the window, and each configuration refers to it by name
    // with its own location.
    const auto objects = buildGUI(
        QStringLiteral("Multiskin.plist"),
        "<dict><key>Type</key><string>View</string><key>Name</key><string>Badge</string>"
        "<key>Size</key><string>20x10</string></dict>"
        "<dict><key>Type</key><string>MultiskinWindow</string><key>Name</key><string>Skins</string>"
        "<key>Contents</key><array>"
        "<dict><key>Name</key><string>Large</string><key>SkinImage</key><string>multiskin-a.png</string>"
        "<key>Contents</key><array><dict><key>Name</key><string>Badge</string>"
        "<key>Location</key><string>150,90</string></dict></array></dict>"
        "<dict><key>Name</key><string>Small</string><key>SkinImage</key><string>multiskin-b.png</string>"
        "<key>Contents</key><array><dict><key>Name</key><string>Badge</string>"
        "<key>Location</key><string>5,5</string></dict></array></dict>"
        "</array></dict>");
    ASSERT_TRUE(objects);
    auto* window = objects->object<QRV_Framework_MultiskinWindow>(QStringLiteral("Skins"));
    auto* badge = objects->object<QWidget>(QStringLiteral("Badge"));
    ASSERT_TRUE(window && badge);
    EXPECT_EQ(window->styleMask(), unsigned(QRV_Window::Borderless));
    window->QRV_Framework_MultiskinWindow_SetCurrent(QStringLiteral("Large"));
    EXPECT_EQ(frameOf(window).size(), QSizeF(200, 120));
    // The location is the lower left corner with y growing upwards: 90 + 10 = 100 leaves 20 free
    // above the badge in the 120 high skin.
    EXPECT_EQ(frameOf(badge), QRectF(150, 90, 20, 10));
    window->QRV_Framework_MultiskinWindow_SetCurrent(QStringLiteral("Small"));
    EXPECT_EQ(frameOf(window).size(), QSizeF(90, 40));
    EXPECT_EQ(frameOf(badge), QRectF(5, 5, 20, 10));
    window->QRV_Framework_MultiskinWindow_Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    delete window;
}

// Describes a plain view; the Contents key is left out altogether when there is nothing to put in
// it.
QByteArray sizedView(const char* name, const char* size, const QByteArray& contents = {}) {
    return "<dict><key>Type</key><string>View</string><key>Name</key><string>" + QByteArray(name) +
           "</string><key>Size</key><string>" + size + "</string>" +
           (contents.isEmpty() ? QByteArray() : "<key>Contents</key><array>" + contents + "</array>") +
           "</dict>";
}

// Describes a push button whose function decides who gets its action. All sit at the same place,
// so two in one view overlap; that does not matter as the tests look at their targets and never
// click them.
QByteArray functionButton(const char* name, const char* function) {
    return "<dict><key>Type</key><string>Button</string><key>Name</key><string>" + QByteArray(name) +
           "</string><key>Function</key><string>" + function +
           "</string><key>SubType</key><string>Push</string><key>Text</key><string>x</string>"
           "<key>Location</key><string>2,2</string></dict>";
}

class MultipartWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The parts are views of their own, named in the stacks; Bottom is in both, so it has to
        // be moved when the stack changes. Elsewhere is a second window whose button must stay
        // untouched by the first.
        objects = buildGUI(
            QStringLiteral("Multipart.plist"),
            sizedView("Top", "300x100", functionButton("Own", "other") + functionButton("Closer", "close")) +
                sizedView("Bottom", "200x50") + sizedView("Mini", "160x40") +
                "<dict><key>Type</key><string>Window</string><key>Name</key><string>Elsewhere</string>"
                "<key>Size</key><string>100x100</string><key>Contents</key><array>" +
                functionButton("Foreign", "other") +
                "</array></dict>"
                "<dict><key>Type</key><string>MultipartWindow</string><key>Name</key><string>Main</string>"
                "<key>Content Stacks</key><dict>"
                "<key>Extended Main View</key><array><string>Top</string><string>Bottom</string></array>"
                "<key>Mini Main View</key><array><string>Mini</string><string>Bottom</string></array>"
                "</dict></dict>");
        ASSERT_TRUE(objects);
        window = objects->object<QRV_Framework_MultipartWindow>(QStringLiteral("Main"));
        ASSERT_TRUE(window);
    }
    // The two windows are deleted separately, as neither contains the other.
    void TearDown() override {
        delete window;
        delete objects->object<QWidget>(QStringLiteral("Elsewhere"));
    }
    QWidget* part(const char* name) const { return objects->object<QWidget>(QLatin1String(name)); }

    QRV_Framework_GUIObjectsRef objects;
    QRV_Framework_MultipartWindow* window = nullptr;
};

TEST_F(MultipartWindowTest, PartsAreStackedTopToBottomAndCentredWithTheTopEdgeKept) {
    EXPECT_EQ(window->styleMask(), unsigned(QRV_Window::Borderless));
    // Until a stack is selected the window has no face and keeps a size of 1x1. With the origin at
    // y 300 its top edge is therefore at 301.
    EXPECT_EQ(frameOf(window).size(), QSizeF(1, 1));
    QRV_Geometry::setFrameOrigin(window, QPointF(400, 300));
    const double top = topEdge(window);

    ASSERT_TRUE(
        window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View")));
    EXPECT_TRUE(window->QRV_Framework_MultipartWindow_IsCurrent(QStringLiteral("Extended Main View")));
    // The width is that of the widest part, 300, and the height the sum, 100 + 50 = 150, which
    // puts y at 301 - 150 = 151.
    EXPECT_EQ(frameOf(window), QRectF(400, top - 150, 300, 150));
    EXPECT_EQ(frameOf(part("Top")), QRectF(0, 50, 300, 100));
    // The last name in the stack is at the bottom, so its y is 0; it is centred at (300 - 200) / 2
    // = 50.
    EXPECT_EQ(frameOf(part("Bottom")), QRectF(50, 0, 200, 50));
    const QRectF extended = frameOf(window);

    // Selecting it again changes nothing.
    QRV_Geometry::setFrameSize(part("Top"), QSizeF(280, 90));
    EXPECT_FALSE(
        window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View")));
    EXPECT_EQ(frameOf(window), extended);
    // Put back, because the part's own size counts when this stack is laid out again below.
    QRV_Geometry::setFrameSize(part("Top"), QSizeF(300, 100));

    ASSERT_TRUE(window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Mini Main View")));
    // Here the lower part is the wider one: the width is 200, the height 40 + 50 = 90, and the
    // upper part sits at x (200 - 160) / 2 = 20.
    EXPECT_EQ(frameOf(window), QRectF(400, top - 90, 200, 90));
    EXPECT_EQ(frameOf(part("Mini")), QRectF(20, 50, 160, 40));
    EXPECT_EQ(frameOf(part("Bottom")), QRectF(0, 0, 200, 50));
    // A part that is not in the selected stack is hidden, not left behind the others.
    EXPECT_FALSE(part("Top")->isVisibleTo(window));

    ASSERT_TRUE(
        window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View")));
    // Back to the very same frame, so the top edge survived both changes of height.
    EXPECT_EQ(frameOf(window), extended);
    EXPECT_EQ(frameOf(part("Top")), QRectF(0, 50, 300, 100));
    EXPECT_EQ(frameOf(part("Bottom")), QRectF(50, 0, 200, 50));
    EXPECT_FALSE(part("Mini")->isVisibleTo(window));
    EXPECT_TRUE(part("Top")->isVisibleTo(window));

    // A name without stack is refused and logged; the window stays as it is.
    TestLogCapture log;
    EXPECT_FALSE(window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Tiny Main View")));
    EXPECT_EQ(log.count(QStringLiteral("No content stack")), 1);
    EXPECT_EQ(frameOf(window), extended);
    EXPECT_TRUE(window->QRV_Framework_MultipartWindow_IsCurrent(QStringLiteral("Extended Main View")));
}

TEST_F(MultipartWindowTest, OnlyCustomActionsInTheWindowWithoutTargetGetTheWindow) {
    QObject* own = objects->object(QStringLiteral("Own"));
    QObject* closer = objects->object(QStringLiteral("Closer"));
    QObject* foreign = objects->object(QStringLiteral("Foreign"));
    ASSERT_TRUE(own && closer && foreign);
    // The builder leaves a custom function without a target; that empty target is what the window
    // looks for.
    ASSERT_EQ(QRV_Framework_GUI_Target(own), nullptr);
    ASSERT_EQ(QRV_Framework_GUI_Target(foreign), nullptr);

    // Not shown yet, the buttons are in no window of this one.
    window->FixActionTargets();
    EXPECT_EQ(QRV_Framework_GUI_Target(own), nullptr);

    // FixActionTargets is not called again after this: selecting a stack brings the buttons into
    // the window and sets their targets as well.
    ASSERT_TRUE(
        window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View")));
    EXPECT_EQ(QRV_Framework_GUI_Target(own), window);
    // The button with the standard function already has a target, itself, and keeps it.
    EXPECT_EQ(QRV_Framework_GUI_Target(closer), closer);
    // It has a custom function and no target as well, but sits in another window, so it is left
    // alone.
    EXPECT_EQ(QRV_Framework_GUI_Target(foreign), nullptr);
}

TEST(MultipartWindow, DraggingMovesTheWindow) {
    const auto objects = buildGUI(QStringLiteral("MultipartDrag.plist"),
                                  sizedView("Face", "120x80") +
                                      "<dict><key>Type</key><string>MultipartWindow</string><key>Name</key>"
                                      "<string>Dragged</string><key>Content Stacks</key><dict><key>Only</key>"
                                      "<array><string>Face</string></array></dict></dict>");
    ASSERT_TRUE(objects);
    std::unique_ptr<QRV_Framework_MultipartWindow> window(
        objects->object<QRV_Framework_MultipartWindow>(QStringLiteral("Dragged")));
    ASSERT_TRUE(window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Only")));
    window->Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Moved after the window is exposed, so that the drag starts from a known position.
    window->move(100, 100);
    QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(window.get(), QPoint(40, 30));
    // The pointer goes from (10, 10) to (40, 30), a step of (30, 20), so the window goes from
    // (100, 100) to (130, 120). The new position may take some events to arrive, hence the wait.
    ASSERT_TRUE(pumpUntil([&] { return window->pos() == QPoint(130, 120); })) << window->pos().x();
    // The window has followed the pointer, which is therefore over the window's point (10, 10)
    // again.
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(10, 10));
}

} // namespace gui_windows_skinned_test
