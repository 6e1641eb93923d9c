// Where popups stand on a real screen of 1440 by 900 (an X server of the test's own): stacked from the top
// along an edge in the order of their window sets, re-packed when the next one opens, and one at a time
// in the middle.
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Popups/PopupTestKit.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QTest>

namespace popup_placement_test {

QRV_GUI_TEST_ENVIRONMENTS();

std::unique_ptr<QRV_Framework_PopupWindow> edgePopup(const QByteArray& id, const QByteArray& size,
                                                     const QByteArray& edge, const QByteArray& keys = {}) {
    return buildPopup(QStringLiteral("Placement.plist"), id, id,
                      "<key>SkinImage</key><string>skin.png</string><key>Size</key><string>" + size +
                          "</string><key>PositionOnScreen</key><string>" + edge + "</string>" + keys);
}

// The top-left corner of the popup on the screen as the X server has it, in the system's upward
// coordinates of a 900 points high screen.
QPointF topLeftOnScreen(QRV_Framework_PopupWindow* popup) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
    const QRect placed = popup->windowHandle()->geometry();
    EXPECT_EQ(placed, popup->geometry());
    return QPointF(placed.x(), 900 - placed.y());
}

TEST(PopupPlacementXvfb, ThreePopupsStackDownTheRightEdgeAndCloseInOrder) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1440, 900));
    PopupManualTime time;
    const QByteArray autoClose = "<key>AutoCloseAfterSeconds</key><integer>5</integer>";
    auto first = edgePopup("First", "300x80", "right", autoClose);
    auto second = edgePopup("Second", "250x60", "right", autoClose);
    auto third = edgePopup("Third", "200x100", "right", autoClose);
    ASSERT_TRUE(first && second && third);

    // One second apart, each closing 5 seconds after it opened.
    for (const char* id : {"First", "Second", "Third"}) {
        postPopup(QString::fromLatin1(id), {});
        time.tick(1000);
    }
    EXPECT_EQ(topLeftOnScreen(first.get()), QPointF(1130, 870));
    EXPECT_EQ(topLeftOnScreen(second.get()), QPointF(1440 - 250 - 10, 900 - 90 - 30));
    EXPECT_EQ(topLeftOnScreen(third.get()), QPointF(1440 - 200 - 10, 900 - 90 - 70 - 30));

    const QRect secondAt = second->geometry();
    const QRect thirdAt = third->geometry();
    time.tick(2000); // 5 s after the first opened
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(third->isVisible());
    EXPECT_EQ(second->geometry(), secondAt); // the others stay where they are
    EXPECT_EQ(third->geometry(), thirdAt);
    time.tick(1000);
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(third->isVisible());
    EXPECT_EQ(third->geometry(), thirdAt);
    time.tick(1000);
    EXPECT_FALSE(third->isVisible());
}

TEST(PopupPlacementXvfb, TheNextOpeningRepacksTheStackInTheOrderOfTheWindowSets) {
    auto first = edgePopup("A", "300x80", "right");
    auto second = edgePopup("B", "300x60", "right");
    auto third = edgePopup("C", "300x40", "right");
    auto left = edgePopup("L", "200x50", "left");
    ASSERT_TRUE(first && second && third && left);

    // Opened against the order of their window sets, they stack in the order of opening.
    for (const char* id : {"C", "B", "L"})
        postPopup(QString::fromLatin1(id), {});
    EXPECT_EQ(topLeftOnScreen(third.get()), QPointF(1130, 870));
    EXPECT_EQ(topLeftOnScreen(second.get()), QPointF(1130, 870 - 50));
    EXPECT_EQ(topLeftOnScreen(left.get()), QPointF(10, 870)); // the left edge has a stack of its own

    // The top one closes; the gap stays until the next opening re-packs the stack by window set.
    postPopup(QStringLiteral("C"), popupAction("Close"));
    EXPECT_EQ(topLeftOnScreen(second.get()), QPointF(1130, 820));
    postPopup(QStringLiteral("A"), {});
    EXPECT_EQ(topLeftOnScreen(second.get()), QPointF(1130, 870));
    EXPECT_EQ(topLeftOnScreen(first.get()), QPointF(1130, 870 - 70));
    EXPECT_EQ(topLeftOnScreen(left.get()), QPointF(10, 870));
}

TEST(PopupPlacementXvfb, OneCentrePopupAtATime) {
    auto centre = edgePopup("Centre1", "400x200", "center");
    auto other = edgePopup("Centre2", "300x100", "center", "<key>FadeOutDuration</key><integer>1</integer>");
    auto right = edgePopup("Edge", "300x80", "right");
    auto nowhere = edgePopup("Nowhere", "300x80", "right");
    ASSERT_TRUE(centre && other && right && nowhere);
    nowhere->QRV_Framework_PopupWindow_SetOnScreenPosition(7);

    PopupManualTime time;
    postPopup(QStringLiteral("Edge"), {});
    postPopup(QStringLiteral("Centre2"), {});
    EXPECT_EQ(topLeftOnScreen(other.get()), QPointF(720 - 150, 450 + 50));
    postPopup(QStringLiteral("Centre1"), {});
    EXPECT_EQ(topLeftOnScreen(centre.get()), QPointF(720 - 200, 450 + 100));
    EXPECT_TRUE(other->QRV_Framework_PopupWindow_IsFadingOut()); // closed the ordinary way
    EXPECT_TRUE(right->QRV_Framework_PopupWindow_IsOpen());
    time.tick(1100);
    EXPECT_FALSE(other->isVisible());

    // Without a strategy a popup is neither placed nor moves the others.
    const QRect rightAt = right->geometry();
    nowhere->move(100, 200);
    postPopup(QStringLiteral("Nowhere"), {});
    EXPECT_EQ(topLeftOnScreen(nowhere.get()), QPointF(100, 700));
    EXPECT_EQ(right->geometry(), rightAt);
}

// A popup's skin with rounded-off (clear) corners and a half-clear band along its bottom, on a display
// without a compositor: the corners show what lies behind (they are out of the window's shape) and the band
// is light, not darkened towards black as a translucent window's is.
TEST(PopupPlacementXvfb, APopupIsOpaqueWithItsSkinsClearCornersCutOut) {
    QImage face(300, 80, QImage::Format_ARGB32);
    face.fill(QColor(40, 90, 170));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            face.setPixelColor(x, y, Qt::transparent);
            face.setPixelColor(299 - x, 79 - y, Qt::transparent);
        }
    for (int y = 60; y < 68; ++y)
        for (int x = 20; x < 280; ++x)
            face.setPixelColor(x, y, QColor(255, 255, 255, 153));
    const QString path =
        GUIBundleEnvironment::bundle().resourcesPath() + QStringLiteral("/Images/corners.png");
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(face.save(path, "PNG"));

    QWidget backdrop;
    backdrop.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    backdrop.setStyleSheet(QStringLiteral("background: rgb(230, 40, 60);"));
    backdrop.setGeometry(0, 0, 1440, 900);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    const QColor backdropColor(230, 40, 60);

    auto popup = buildPopup(QStringLiteral("Corners.plist"), "Corners", "Corners",
                            "<key>SkinImage</key><string>corners.png</string><key>Size</key><string>300x80"
                            "</string><key>PositionOnScreen</key><string>right</string>");
    ASSERT_TRUE(popup);
    postPopup(QStringLiteral("Corners"), {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.get()));
    popup->raise();
    const QPoint origin = popup->windowHandle()->geometry().topLeft();
    QImage shot;
    const auto at = [&](int x, int y) { return shot.pixelColor(x + 10, y + 10); }; // popup point
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shot = QGuiApplication::primaryScreen()
                   ->grabWindow(0, origin.x() - 10, origin.y() - 10, 320, 100)
                   .toImage();
        return at(150, 30) == QColor(40, 90, 170);
    }));
    EXPECT_EQ(at(2, 2), backdropColor);
    EXPECT_EQ(at(297, 77), backdropColor);
    EXPECT_EQ(at(-5, 30), backdropColor);
    const QColor band = at(150, 64);
    EXPECT_GT(band.lightness(), 200) << band.name().toStdString();
}

} // namespace popup_placement_test
