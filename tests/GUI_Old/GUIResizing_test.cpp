// Coordinates and resizing as the user sees them: descriptions place views from the bottom-left, views
// keep their place when their container changes height, and a resizable window's views follow it by their
// scales and come back exactly when it is made small again.
#include "GUIBuildKit.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Resizing.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Toolkit/QRV_Window.h"

#include <QtGui/QScreen>
#include <QtTest/QTest>

namespace gui_resizing_test {

// Turns builder frames, measured from the bottom-left, into Qt geometry and back, first on bare
// widgets and then on windows built from plists. The built frames are recorded before the window
// is shown, because the later comparisons need them as their reference. After a resize the tests
// poll until one view has reached its new place, and only then compare the rest. The last test
// covers sizes that exceed the screen.
QRV_GUI_TEST_ENVIRONMENTS();

TEST(GUIResizing, FramesConvertBetweenUpwardAndDownwardCoordinates) {
    struct Case {
        QRectF frame;
        double height;
        QRect geometry;
    };
    // The flip is y = height - frame y - frame height, so the first row gives 260 - 10 - 30 = 220.
    // A frame reaching past the top turns negative: 100 - 90 - 20 = -10. Fractions are rounded: 50
    // - 0.6 - 10 = 39.4 becomes 39.
    const Case cases[] = {
        {QRectF(10, 10, 60, 30), 260, QRect(10, 220, 60, 30)},
        {QRectF(0, 0, 100, 100), 100, QRect(0, 0, 100, 100)},
        {QRectF(5, 90, 20, 20), 100, QRect(5, -10, 20, 20)},
        {QRectF(0.4, 0.6, 10, 10), 50, QRect(0, 39, 10, 10)},
    };
    for (const Case& c : cases) {
        // The row with fractions is checked in this direction only, since rounding has already
        // lost what the way back would need.
        EXPECT_EQ(QRV_Geometry::toQt(c.frame, c.height), c.geometry);
        // Whole numbers come back exactly.
        if (c.frame == QRectF(c.frame.toRect())) {
            EXPECT_EQ(QRV_Geometry::fromQt(c.geometry, c.height), c.frame);
        }
    }
    QWidget container;
    container.resize(200, 100);
    QWidget child;
    QRV_Geometry::setFrame(&child, QRectF(10, 20, 30, 40)); // no container yet: the origin is kept
    // Joining the container supplies the height the flip needs: 100 - 20 - 40 = 40.
    QRV_Geometry::addSubview(&container, &child);
    EXPECT_EQ(child.geometry(), QRect(10, 40, 30, 40));
    // The container grows: the child keeps its distance from the bottom edge.
    QRV_Geometry::setFrameSize(&container, QSizeF(200, 150));
    EXPECT_EQ(child.geometry(), QRect(10, 90, 30, 40));
    EXPECT_EQ(QRV_Geometry::frame(&child), QRectF(10, 20, 30, 40));
    // The child lives on the stack, so the container must not own it when it is destroyed.
    child.setParent(nullptr);
}

TEST(GUIResizing, ViewsFollowTheWindowByTheirScalesAndComeBackExactly) {
    const auto objects = QRV_Framework_SkinnedGUI_Create(QStringLiteral("Resize.plist"));
    ASSERT_TRUE(objects);
    auto* window = objects->object<QRV_Window>(QStringLiteral("Resize Window"));
    ASSERT_TRUE(window && window->isResizable());
    const QStringList names = {"Right Column", "Main Area",   "Top Strip",
                               "Wide Row",     "Bottom Left", "Undescribed Size"};
    QMap<QString, QRectF> built;
    for (const QString& name : names)
        built.insert(name, QRV_Geometry::frame(objects->object<QWidget>(name)));
    // Before any resize, the base frame kept for a view is the frame it was built with.
    for (const QString& name : names)
        EXPECT_EQ(QRV_Framework_SkinnedGUI_BaseFrame(objects->object(name)), built[name])
            << name.toStdString();

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->resize(500, 350);
    // Looks the view up again on each call, so the polling below sees its current frame.
    const auto frame = [&](const char* name) {
        return QRV_Geometry::frame(objects->object<QWidget>(QLatin1String(name)));
    };
    // The 100 extra points of width move this column from 300 to 400, which marks the resize as
    // carried out.
    ASSERT_TRUE(pumpUntil([&] { return frame("Right Column").x() == 400; }));
    EXPECT_EQ(frame("Right Column"), QRectF(400, 20, 80, 200));
    EXPECT_EQ(frame("Main Area"), QRectF(10, 20, 380, 310));
    // Frames are relative to the view's own container, so this x of 10 becomes 20 when mapped to
    // the window below.
    EXPECT_EQ(frame("Top Strip"), QRectF(10, 250, 100, 40));
    EXPECT_EQ(frame("Wide Row"), QRectF(10, 100, 300, 50));
    EXPECT_EQ(frame("Bottom Left"), QRectF(10, 10, 60, 30));
    EXPECT_EQ(frame("Undescribed Size"), built["Undescribed Size"]);
    // On the screen, the strip now stands 350 - 20 - 250 - 40 = 40 pixels below the window's top edge.
    EXPECT_EQ(objects->object<QWidget>(QStringLiteral("Top Strip"))->mapTo(window, QPoint(0, 0)),
              QPoint(20, 40));

    window->resize(400, 300);
    // The comparison that follows is exact, so growing and shrinking may leave no rounding error
    // behind.
    ASSERT_TRUE(pumpUntil([&] { return frame("Right Column").x() == 300; }));
    for (const QString& name : names)
        EXPECT_EQ(QRV_Geometry::frame(objects->object<QWidget>(name)), built[name]) << name.toStdString();
    delete window;
}

// Each axis is limited on its own. On an 800x600 screen both windows ask for 1100x800: the first
// gets 800x600, while the second, with a minimum of 900x100, gets 900x600.
TEST(GUIResizing, AWindowLargerThanTheScreenIsBuiltAtTheScreensSizeUnlessItsMinimumIsLarger) {
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QByteArray huge =
        QByteArray::number(screen.width() + 300) + "x" + QByteArray::number(screen.height() + 200);
    const QByteArray minimum = QByteArray::number(screen.width() + 100) + "x100";
    const auto objects =
        buildGUI(QStringLiteral("Huge.plist"), "<dict><key>Type</key><string>Window</string><key>Name</"
                                               "key><string>Huge</string><key>Size</key><string>" +
                                                   huge +
                                                   "</string></dict><dict><key>Type</key><string>Window</"
                                                   "string><key>Name</key><string>Stubborn</string>"
                                                   "<key>Size</key><string>" +
                                                   huge + "</string><key>MinSize</key><string>" + minimum +
                                                   "</string></dict>");
    ASSERT_TRUE(objects);
    EXPECT_EQ(objects->object<QRV_Window>(QStringLiteral("Huge"))->contentSize(), screen);
    EXPECT_EQ(objects->object<QRV_Window>(QStringLiteral("Stubborn"))->contentSize(),
              QSize(screen.width() + 100, screen.height()));
}

} // namespace gui_resizing_test
