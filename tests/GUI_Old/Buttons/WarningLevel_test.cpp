// The warning-level control as the user handles it: handles that jump to a click beside them and follow
// a drag without passing each other, the arrow keys, the keyboard focus that only tabbing gives, the
// disabled look, the labels a delegate supplies, and screenshots of the control at several levels.
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Controls/QRV_Framework_GUI_WarningLevelControl.h"
#include "GUI_Old/GUIBuildKit.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>

namespace gui_warning_level_test {

QRV_GUI_TEST_ENVIRONMENTS();

// A window holding one control named "Level": a bar of 200 points between two margins of 6 (half the
// enlarged 10-point handles), 60 high. The bar lies 15.4 points above the bottom and is 29.2 high.
QRV_Framework_GUIObjectsRef buildLevelWindow(const QByteArray& extraKeys = {}) {
    auto& bundle = GUIBundleEnvironment::bundle();
    bundle.writeImage(QStringLiteral("level-low.png"), QSize(8, 8), QColor(0, 160, 0));
    bundle.writeImage(QStringLiteral("level-mid.png"), QSize(8, 8), QColor(230, 200, 0));
    bundle.writeImage(QStringLiteral("level-high.png"), QSize(8, 8), QColor(200, 0, 0));
    bundle.writeImage(QStringLiteral("tick-above.png"), QSize(10, 12), QColor(0, 0, 200));
    bundle.writeImage(QStringLiteral("tick-below.png"), QSize(10, 12), QColor(120, 0, 160));
    return buildGUI(
        QStringLiteral("Level.plist"),
        "<dict><key>Type</key><string>Window</string><key>Name</key><string>Window</string><key>Size</key>"
        "<string>232x80</string><key>Contents</key><array>"
        "<dict><key>Type</key><string>TextEntry</string><key>Name</key><string>Entry</string>"
        "<key>Location</key><string>0,0</string><key>Size</key><string>40x8</string></dict>"
        "<dict><key>Type</key><string>WarningLevel</string><key>Name</key><string>Level</string>"
        "<key>Location</key><string>10,10</string><key>Size</key><string>212x60</string>"
        "<key>Left Image</key><string>level-low.png</string><key>Middle "
        "Image</key><string>level-mid.png</string>"
        "<key>Right Image</key><string>level-high.png</string><key>Above Tick Image</key>"
        "<string>tick-above.png</string><key>Below Tick Image</key><string>tick-below.png</string>" +
            extraKeys + "</dict></array></dict>");
}

struct LevelFixture {
    QRV_Framework_GUIObjectsRef objects = buildLevelWindow();
    RecordingOwner owner;
    QWidget* window = nullptr;
    QRV_Framework_GUI_WarningLevelControl* control = nullptr;

    LevelFixture() {
        QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
        window = objects->object<QWidget>(QStringLiteral("Window"));
        control = objects->object<QRV_Framework_GUI_WarningLevelControl>(QStringLiteral("Level"));
        control->SetMin(0, 100);
        control->SetFirst(25, 75);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    ~LevelFixture() { delete window; }

    // A mouse event at a point given upward in the control (y from its bottom edge).
    void mouse(QEvent::Type type, double x, double yUp) {
        const QPointF point(x, control->height() - yUp);
        QMouseEvent event(type, point, control->mapToGlobal(point), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(control, &event);
    }
    // The actions the owner heard once the pending ones have been delivered.
    qsizetype actionsHeard() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return owner.senders.size();
    }
};

constexpr double AboveBar = 50; // above the bar: the first handle's row
constexpr double BelowBar = 8;  // below the bar: the second handle's row

TEST(GUIWarningLevel, TheBarLiesBetweenTheHandlesRowsAndMarginsOfHalfTheWidestHandle) {
    LevelFixture f;
    EXPECT_NEAR(f.control->barRect().x(), 6, 1e-9);
    EXPECT_NEAR(f.control->barRect().width(), 200, 1e-9);
    EXPECT_NEAR(f.control->barRect().y(), 1 + 1.2 * 12, 1e-9);
    EXPECT_NEAR(f.control->barRect().height(), 60 - 2 * (1 + 1.2 * 12), 1e-9);
    EXPECT_NEAR(f.control->xForValue(25), 56, 1e-9);
}

TEST(GUIWarningLevel, AClickBesideAHandleMakesItJumpAndSendsTheActionOnce) {
    LevelFixture f;
    f.mouse(QEvent::MouseButtonPress, 6 + 60, AboveBar);
    // Sent on a later pass of the event loop, not from within the click.
    EXPECT_TRUE(f.owner.senders.isEmpty());
    f.mouse(QEvent::MouseButtonRelease, 6 + 60, AboveBar);
    EXPECT_DOUBLE_EQ(f.control->GetFirst(), 30);
    EXPECT_EQ(f.control->grabbedTick(), 0);
    ASSERT_EQ(f.actionsHeard(), 1);
    EXPECT_EQ(f.owner.senders.first(), f.control);
    // A press inside the bar's height moves nothing.
    f.mouse(QEvent::MouseButtonPress, 6 + 150, 30);
    EXPECT_DOUBLE_EQ(f.control->GetFirst(), 30);
    EXPECT_DOUBLE_EQ(f.control->GetSecond(), 75);
    EXPECT_EQ(f.actionsHeard(), 1);
}

TEST(GUIWarningLevel, DraggedHandlesStopAtEachOther) {
    LevelFixture f;
    f.mouse(QEvent::MouseButtonPress, 6 + 52, AboveBar); // on the first handle, 2 right of its centre
    EXPECT_EQ(f.control->grabbedTick(), 1);
    EXPECT_DOUBLE_EQ(f.control->GetFirst(), 25);
    f.mouse(QEvent::MouseMove, 6 + 62, AboveBar);
    EXPECT_DOUBLE_EQ(f.control->GetFirst(), 30); // the grab keeps its offset
    f.mouse(QEvent::MouseMove, 6 + 190, AboveBar);
    EXPECT_DOUBLE_EQ(f.control->GetFirst(), 75);
    f.mouse(QEvent::MouseButtonRelease, 6 + 190, AboveBar);

    f.control->SetFirst(25, 75);
    f.mouse(QEvent::MouseButtonPress, 6 + 150, BelowBar);
    EXPECT_EQ(f.control->grabbedTick(), 2);
    EXPECT_EQ(f.control->responderTick(), 2);
    f.mouse(QEvent::MouseMove, 0, BelowBar);
    EXPECT_DOUBLE_EQ(f.control->GetSecond(), 25);
    f.mouse(QEvent::MouseButtonRelease, 0, BelowBar);
    EXPECT_EQ(f.control->grabbedTick(), 0);
}

TEST(GUIWarningLevel, ArrowKeysMoveTheHandleOfTheKeyboardAndStopAtTheOther) {
    struct Case {
        const char* what;
        bool second; // Down first, to move the second handle
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double first, second_;
        double expectedFirst, expectedSecond;
    } cases[] = {
        {"left with shift on the second", true, Qt::Key_Left, Qt::ShiftModifier, 25, 75, 25, 65},
        {"left on the second", true, Qt::Key_Left, Qt::NoModifier, 25, 75, 25, 74},
        {"left with shift stops at the first", true, Qt::Key_Left, Qt::ShiftModifier, 25, 30, 25, 25},
        {"right on the first", false, Qt::Key_Right, Qt::NoModifier, 25, 75, 26, 75},
        {"right with shift stops at the second", false, Qt::Key_Right, Qt::ShiftModifier, 70, 75, 75, 75},
        {"left stops at the minimum", false, Qt::Key_Left, Qt::ShiftModifier, 5, 75, 0, 75},
    };
    LevelFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.control->SetFirst(c.first, c.second_);
        QTest::keyClick(f.control, Qt::Key_Up);
        EXPECT_EQ(f.control->responderTick(), 1);
        if (c.second) QTest::keyClick(f.control, Qt::Key_Down);
        EXPECT_EQ(f.control->responderTick(), c.second ? 2 : 1);
        QTest::keyClick(f.control, c.key, c.modifiers);
        EXPECT_NEAR(f.control->GetFirst(), c.expectedFirst, 1e-9);
        EXPECT_NEAR(f.control->GetSecond(), c.expectedSecond, 1e-9);
    }
    EXPECT_EQ(f.actionsHeard(), qsizetype(std::size(cases)));
}

TEST(GUIWarningLevel, OnlyTabbingGivesTheKeyboardFocusAndItsRowIsHighlighted) {
    LevelFixture f;
    f.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window));
    auto* entry = f.objects->object<QWidget>(QStringLiteral("Entry"));
    entry->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(f.control, Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_FALSE(f.control->hasFocus());
    f.control->SetFirst(25, 75);

    QTest::keyClick(entry, Qt::Key_Tab);
    ASSERT_TRUE(f.control->hasFocus());
    EXPECT_EQ(f.control->responderTick(), 1);
    const QImage image = f.control->grab().toImage();
    const QColor highlight = f.control->palette().color(QPalette::Active, QPalette::Highlight);
    // The first handle's row: a band across the whole width, above the bar.
    const int rowY = int(f.control->height() - (f.control->barRect().bottom() + 1 + 6));
    EXPECT_EQ(image.pixelColor(int(150 * image.devicePixelRatio()), int(rowY * image.devicePixelRatio())),
              highlight);

    f.control->setEnabled(false);
    EXPECT_FALSE(f.control->hasFocus());
    f.mouse(QEvent::MouseButtonPress, 6 + 60, AboveBar);
    EXPECT_DOUBLE_EQ(f.control->GetFirst(), 25);
}

TEST(GUIWarningLevel, ADisabledControlDrawsAtHalfOpacity) {
    LevelFixture f;
    const QPoint inBar(int(f.control->xForValue(50)), 30); // the middle image, in Qt coordinates
    const QImage enabled = f.control->grab().toImage();
    f.control->setEnabled(false);
    const QImage disabled = f.control->grab().toImage();
    const qreal dpr = enabled.devicePixelRatio();
    const QColor on = enabled.pixelColor(inBar * dpr);
    const QColor off = disabled.pixelColor(inBar * dpr);
    EXPECT_EQ(on, QColor(230, 200, 0));
    const QColor background = f.control->palette().color(QPalette::Window);
    // Half the image's colour over half the window's.
    EXPECT_NEAR(off.red(), (230 + background.red()) / 2, 2);
    EXPECT_NEAR(off.blue(), (0 + background.blue()) / 2, 2);
}

// Labels as a level control of traffic shows them.
class PercentLabels : public QRV_Framework_GUI_WarningLevelDelegate {
public:
    std::optional<QString> shortLabelForValue(QRV_Framework_GUI_WarningLevelControl*, int,
                                              double value) override {
        return QString::number(value) + QLatin1Char('%');
    }
    std::optional<QString> longLabelForValue(QRV_Framework_GUI_WarningLevelControl*, int tick,
                                             double) override {
        return tick == 1 ? std::optional<QString>(QStringLiteral("warn me")) : std::nullopt;
    }
};

TEST(GUIWarningLevel, ADelegatesShortLabelsWidenTheMarginsByTheWidestEndLabel) {
    LevelFixture f;
    PercentLabels labels;
    f.control->setDelegate(&labels);
    const QFontMetricsF metrics(f.control->labelFont());
    EXPECT_NEAR(f.control->barRect().x(), 6 + 5 + metrics.horizontalAdvance(QStringLiteral("0%")), 1e-9);
    EXPECT_NEAR(f.control->barRect().right(), 212 - 6 - 5 - metrics.horizontalAdvance(QStringLiteral("100%")),
                1e-9);
    // The label font is as high as the handles.
    EXPECT_EQ(f.control->labelFont().pixelSize(), 12);
    f.control->setDelegate(nullptr);
    EXPECT_NEAR(f.control->barRect().x(), 6, 1e-9);
}

TEST(GUIWarningLevel, EndLabelsWidenTheMarginsTheyNeed) {
    const auto objects = buildLevelWindow(
        "<key>Min Label</key><string>Never</string><key>Max Label</key><string>Always</string>"
        "<key>Label String Distance</key><real>3</real>");
    auto* control = objects->object<QRV_Framework_GUI_WarningLevelControl>(QStringLiteral("Level"));
    const QFontMetricsF metrics(control->labelFont());
    EXPECT_NEAR(control->barRect().x(), 3 + metrics.horizontalAdvance(QStringLiteral("Never")), 1e-9);
    EXPECT_NEAR(control->barRect().right(), 212 - 3 - metrics.horizontalAdvance(QStringLiteral("Always")),
                1e-9);
    delete objects->object(QStringLiteral("Window"));
}

TEST(GUIWarningLevel, ScreenshotsAtSeveralLevels) {
    struct Case {
        const char* file;
        double first, second;
        double drawnFirst; // where the first handle stands on the scale
    } cases[] = {
        {"WarningLevel-0.png", 0, 75, 0},
        {"WarningLevel-50.png", 50, 75, 50},
        {"WarningLevel-100.png", 100, 100, 100},
        // Levels beyond the scale keep their values but their handles stay at the bar's end.
        {"WarningLevel-over-100.png", 120, 130, 100},
    };
    LevelFixture f;
    PercentLabels labels;
    f.control->setDelegate(&labels);
    const QString folder = TestPaths::binaryDir() + QStringLiteral("/test-output/WarningLevel");
    QDir().mkpath(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        f.control->SetFirst(c.first, c.second);
        EXPECT_DOUBLE_EQ(f.control->GetFirst(), c.first);
        const QImage image = f.window->grab().toImage();
        ASSERT_TRUE(image.save(folder + QLatin1Char('/') + QLatin1String(c.file), "PNG"));
        const QImage own = f.control->grab().toImage();
        const qreal dpr = own.devicePixelRatio();
        // The first handle's image, centred on its value, just above the bar.
        const double x = f.control->xForValue(c.drawnFirst);
        const double y = f.control->height() - (f.control->barRect().bottom() + 1 + 6);
        EXPECT_EQ(own.pixelColor(QPointF(x, y).toPoint() * dpr), QColor(0, 0, 200));
        // Left of the first handle the bar shows its low part, unless the handle stands at the start.
        if (c.drawnFirst > 10) {
            EXPECT_EQ(own.pixelColor(QPointF(f.control->xForValue(c.drawnFirst / 2), 30).toPoint() * dpr),
                      QColor(0, 160, 0));
        }
    }
}

} // namespace gui_warning_level_test
