// Builds the connection window of the fixtures offscreen, draws it and writes it to a PNG in the build's
// test output folder (test-output/GUI_Old/Connection.png), then checks what stands where.
#include "GUIBuildKit.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Toolkit/QRV_Window.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtTest/QTest>

namespace gui_screenshot_test {

QRV_GUI_TEST_ENVIRONMENTS();

// The colour at a point given in the window's upward coordinates.
QColor colorAt(const QImage& image, const QRV_Window* window, const QPointF& point) {
    const QPoint qt =
        QRV_Geometry::toQt(QRectF(point, QSizeF(1, 1)), window->contentSize().height()).topLeft();
    return image.pixelColor(qt * image.devicePixelRatio());
}

TEST(GUIScreenshot, TheConnectionWindowDrawsWhatItsDescriptionSays) {
    const auto objects = QRV_Framework_SkinnedGUI_Create(QStringLiteral("Connection.plist"));
    ASSERT_TRUE(objects);
    RecordingOwner owner;
    QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
    auto* window = objects->object<QRV_Window>(QStringLiteral("Connection Window"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), QStringLiteral("Connection"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    const QImage image = window->grab().toImage();
    const QString folder = TestPaths::binaryDir() + QStringLiteral("/test-output/GUI_Old");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/Connection.png");
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();

    EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(440, 320));
    EXPECT_EQ(colorAt(image, window, {4, 316}), QColor(34, 84, 140));     // the header, at the top
    EXPECT_EQ(colorAt(image, window, {404, 280}), QColor(80, 200, 120));  // the signal image in it
    EXPECT_EQ(colorAt(image, window, {140, 130}), QColor(236, 240, 244)); // the window background
    EXPECT_EQ(colorAt(image, window, {200, 236}), QColor(255, 255, 255)); // inside the status box
    delete window;
}

} // namespace gui_screenshot_test
