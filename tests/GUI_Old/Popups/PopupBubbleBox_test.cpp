// The speech bubble as its description makes it: where the content goes beside the tip, and what it draws
// (a screenshot of both sides, written to test-output/Popups/).
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/GUIBuildKit.h"
#include "GUI_Old/Views/QRV_Framework_BubbleBox.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace popup_bubblebox_test {

QRV_GUI_TEST_ENVIRONMENTS();

QByteArray bubble(const QByteArray& name, const QByteArray& keys, const QByteArray& contents = {}) {
    return "<dict><key>Type</key><string>BubbleBox</string><key>Name</key><string>" + name +
           "</string><key>Size</key><string>200x60</string>" + keys + "<key>Contents</key><array>" +
           contents + "</array></dict>";
}

// The bubble drawn alone on a grey ground, as an image in upward coordinates' terms.
QImage drawOnGround(QRV_Framework_BubbleBox* box) {
    QImage image(box->size(), QImage::Format_ARGB32);
    image.fill(QColor(128, 128, 128));
    box->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The colour at a point of the bubble given upwards (origin bottom-left).
QColor at(const QImage& image, double x, double y) {
    return image.pixelColor(int(x), image.height() - 1 - int(y));
}

TEST(PopupBubbleBox, TheContentStandsBesideTheTipAndFollowsTheFrame) {
    const auto objects = buildGUI(
        QStringLiteral("Bubbles.plist"),
        bubble("Right", "<key>Right Tip</key><true/>",
               "<dict><key>Type</key><string>View</string><key>Name</key><string>Inside</string>"
               "<key>Size</key><string>20x20</string></dict>") +
            bubble("Left",
                   "<key>Tip Size</key><string>16x8</string><key>Corner Radius</key><real>8</real>"
                   "<key>Line Width</key><integer>2</integer><key>Color</key><string>RGBA:0:0:255</string>"));
    ASSERT_TRUE(objects);
    auto* right = objects->object<QRV_Framework_BubbleBox>(QStringLiteral("Right"));
    auto* left = objects->object<QRV_Framework_BubbleBox>(QStringLiteral("Left"));
    ASSERT_TRUE(right && left);
    EXPECT_TRUE(right->rightTip());
    EXPECT_EQ(right->tipSize(), QSizeF(10, 10));
    EXPECT_EQ(right->cornerRadius(), 5.0);
    EXPECT_EQ(left->tipSize(), QSizeF(16, 8));
    EXPECT_EQ(left->cornerRadius(), 8.0);
    EXPECT_EQ(left->lineWidth(), 2.0);
    EXPECT_EQ(left->color(), QColor(0, 0, 255));
    EXPECT_FALSE(left->backgroundColor().isValid());

    EXPECT_EQ(QRV_Geometry::frame(right->contentView()), QRectF(0, 0, 190, 60));
    EXPECT_EQ(objects->object(QStringLiteral("Inside"))->parent(), right->contentView());
    EXPECT_EQ(QRV_Geometry::frame(left->contentView()), QRectF(16, 0, 184, 60));

    right->setRightTip(false);
    EXPECT_EQ(QRV_Geometry::frame(right->contentView()), QRectF(10, 0, 190, 60));
    QRV_Geometry::setFrameSize(right, QSizeF(300, 90));
    EXPECT_EQ(QRV_Geometry::frame(right->contentView()), QRectF(10, 0, 290, 90));

    auto* replacement = new QWidget;
    QPointer<QWidget> old = right->contentView();
    right->setContentView(replacement);
    EXPECT_EQ(QRV_Geometry::frame(replacement), QRectF(10, 0, 290, 90));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->parent(), nullptr);
    delete old;
}

TEST(PopupBubbleBox, TheOutlineRunsAsTheBubbleIsDescribed) {
    const auto objects =
        buildGUI(QStringLiteral("Outline.plist"), bubble("B", "<key>Right Tip</key><true/>"));
    ASSERT_TRUE(objects);
    auto* box = objects->object<QRV_Framework_BubbleBox>(QStringLiteral("B"));
    ASSERT_TRUE(box);
    const double t = 0.5 + 5 + (59.0 - 10) / 3;
    const QRectF right = box->bubblePath().boundingRect();
    EXPECT_DOUBLE_EQ(right.left(), 0.5);
    EXPECT_DOUBLE_EQ(right.right(), 199.0); // the tip's point
    EXPECT_DOUBLE_EQ(right.top(), 0.5);
    EXPECT_DOUBLE_EQ(right.bottom(), 59.5);
    const QPainterPath path = box->bubblePath();
    EXPECT_TRUE(path.contains(QPointF(192, t + 2)));  // inside the tip
    EXPECT_FALSE(path.contains(QPointF(192, t + 9))); // above its slope
    EXPECT_FALSE(path.contains(QPointF(195, t - 1))); // below its lower edge

    box->setRightTip(false);
    const QPainterPath mirrored = box->bubblePath();
    EXPECT_DOUBLE_EQ(mirrored.boundingRect().left(), 1.0);
    EXPECT_TRUE(mirrored.contains(QPointF(8, t + 2)));   // inside the tip, now on the left
    EXPECT_FALSE(mirrored.contains(QPointF(8, t + 9)));  // above its slope
    EXPECT_TRUE(mirrored.contains(QPointF(192, t + 9))); // the body took the right side
}

TEST(PopupBubbleBox, AScreenshotShowsBothSidesTheFillAndTheLowerBand) {
    const auto objects = buildGUI(
        QStringLiteral("Drawn.plist"),
        bubble("Mine",
               "<key>Right Tip</key><true/><key>Background Color</key><string>RGBA:255:255:255</string>"
               "<key>Color</key><string>RGBA:20:90:200</string><key>Lower Fill "
               "Height</key><integer>12</integer>") +
            bubble("Theirs", "<key>Color</key><string>RGBA:200:40:40</string>"));
    ASSERT_TRUE(objects);
    auto* mine = objects->object<QRV_Framework_BubbleBox>(QStringLiteral("Mine"));
    auto* theirs = objects->object<QRV_Framework_BubbleBox>(QStringLiteral("Theirs"));
    ASSERT_TRUE(mine && theirs);

    const QImage a = drawOnGround(mine);
    const QImage b = drawOnGround(theirs);
    QImage sheet(220, 140, QImage::Format_ARGB32);
    sheet.fill(QColor(128, 128, 128));
    {
        QPainter painter(&sheet);
        painter.drawImage(10, 10, a);
        painter.drawImage(10, 75, b);
    }
    const QString folder = TestPaths::binaryDir() + QStringLiteral("/test-output/Popups");
    QDir().mkpath(folder);
    ASSERT_TRUE(sheet.save(folder + QStringLiteral("/BubbleBox.png"), "PNG"));

    const double t = 0.5 + 5 + (59.0 - 10) / 3;
    const QColor ground(128, 128, 128);
    EXPECT_EQ(at(a, 100, 40), QColor(255, 255, 255));    // the body is filled
    EXPECT_EQ(at(a, 192, t + 3), QColor(255, 255, 255)); // so is the tip on the right
    EXPECT_EQ(at(a, 194, t + 8), ground);                // above the tip's slope
    EXPECT_EQ(at(a, 100, 6), QColor(20, 90, 200));       // the lower band is solid
    EXPECT_EQ(at(a, 100, 59), QColor(20, 90, 200));      // the outline at the top
    EXPECT_EQ(at(b, 100, 40), ground);                   // no background colour: the ground shows through
    EXPECT_EQ(at(b, 100, 59), QColor(200, 40, 40));
    const QColor tipEdge = at(b, 5, t); // the tip's lower edge, drawn across a pixel row's border
    EXPECT_GT(tipEdge.red(), tipEdge.green() + 50);
}

} // namespace popup_bubblebox_test
