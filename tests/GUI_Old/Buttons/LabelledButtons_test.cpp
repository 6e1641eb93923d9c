// Check boxes and radio buttons with a label beside them: where the label stands, that it wraps, and
// that it follows the button (click, hide, disable, move).
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Buttons/ButtonsKit.h"
#include "GUI_Old/Buttons/QRV_Framework_GUI_LabelledButton.h"
#include "GUI_Old/Buttons/QRV_Framework_HiddenButton.h"

namespace labelled_buttons_test {

using namespace buttons_kit;

// Builds small windows from property-list text and drives the resulting check boxes with mouse
// events and geometry calls. checkbox() writes the description of one box, LabelWindow builds and
// shows a window around it with a recording owner as action target, and the tests fetch the button
// by name and reach the label through it. Frames are read with y growing upward, so a label's
// origin is its bottom left corner.
QRV_GUI_TEST_ENVIRONMENTS();

// The label argument is spliced unescaped into the Label dictionary, so it must consist of
// complete key and value pairs.
QByteArray checkbox(const char* name, const char* location, const QByteArray& label) {
    return item("Checkbox", name,
                QByteArray("<key>Size</key><string>18x18</string><key>Location</key><string>") + location +
                    "</string><key>Label</key><dict>" + label + "</dict>");
}

struct LabelWindow {
    QRV_Framework_GUIObjectsRef objects;
    QWidget* window = nullptr;
    RecordingOwner owner;
    explicit LabelWindow(const QByteArray& contents) {
        objects = buildGUI(QStringLiteral("Labelled.plist"), inWindow(contents));
        EXPECT_TRUE(objects);
        // EXPECT_TRUE doesn't leave the constructor, so this return keeps a failed build from
        // being used; window then stays null, which the destructor can delete.
        if (!objects) return;
        QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
        window = shownWindow(objects);
    }
    // The body runs before the members are destroyed, so the window goes while the owner that
    // receives its actions still exists.
    ~LabelWindow() { delete window; }
    QRV_Framework_GUI_LabelledButton* button(const char* name) const {
        return objects->object<QRV_Framework_GUI_LabelledButton>(QLatin1String(name));
    }
};

TEST(LabelledButton, PlacesItsLabelBySideAlignmentAndOffset) {
    // For a label 100 wide and 34 high, the cases expect (38, 92) centred, (38, 84) for top, (-80,
    // 100) for left and bottom, and (41, 82) with the offset.
    struct Case {
        const char* what;
        QByteArray keys;
        // Expected origin from the button's frame (20, 100, 18, 18) and the label's size (w, h).
        std::function<QPointF(double w, double h)> origin;
    } cases[] = {
        {"right, centre", "<key>Position</key><string>right</string><key>Align</key><string>center</string>",
         [](double, double h) { return QPointF(38, 100 + (18 - h) / 2); }},
        {"default: right, top", "", [](double, double h) { return QPointF(38, 118 - h); }},
        {"LEFT, Bottom", "<key>Position</key><string>LEFT</string><key>Align</key><string>Bottom</string>",
         [](double w, double) { return QPointF(20 - w, 100); }},
        {"unknown align counts as top", "<key>Align</key><string>middle</string>",
         [](double, double h) { return QPointF(38, 118 - h); }},
        {"offset added", "<key>Offset</key><string>3,-2</string>",
         [](double, double h) { return QPointF(41, 116 - h); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LabelWindow w(checkbox("Box", "20,100",
                               "<key>Contents</key><string>Connect automatically when plugged in</string>"
                               "<key>Width</key><integer>120</integer>" +
                                   c.keys));
        auto* box = w.button("Box");
        ASSERT_TRUE(box && box->label());
        // The expected origins rest on this exact size: 38 is 20 + 18 and 118 is 100 + 18.
        QRV_Geometry::setFrameSize(box, QSizeF(18, 18));
        const QRectF label = QRV_Geometry::frame(box->label());
        // The label must differ in height from the button, or the alignments couldn't be told
        // apart: at a height of 18, top, centre and bottom all give y = 100.
        EXPECT_GT(label.height(), 20) << "two lines";
        EXPECT_EQ(label.topLeft(), c.origin(label.width(), label.height()));
        // Label and button are siblings, so their frames share one coordinate system and can be
        // compared directly.
        EXPECT_EQ(box->label()->parentWidget(), box->parentWidget());
    }
}

TEST(LabelledButton, AWidthWrapsTheTextAndTheLabelIsFourPointsWiderThanIt) {
    LabelWindow w(checkbox("Wide", "20,200",
                           "<key>Contents</key><string>Show a message when the monthly "
                           "volume has been used up</string>") +
                  checkbox("Narrow", "20,100",
                           "<key>Contents</key><string>Show a message when the monthly volume has been used "
                           "up</string><key>Width</key><integer>100</integer>"));
    auto* wide = w.button("Wide")->label();
    auto* narrow = w.button("Narrow")->label();
    const QSizeF text = narrow->measureTitle(100);
    // The text width is rounded up before the margin is added: 96.3 gives 97 + 4 = 101.
    EXPECT_EQ(QRV_Geometry::frame(narrow).width(), std::ceil(text.width()) + 4);
    EXPECT_LE(QRV_Geometry::frame(narrow).width(), 104);
    EXPECT_GT(QRV_Geometry::frame(narrow).height(), 2 * QRV_Geometry::frame(wide).height() - 2);
    EXPECT_GT(QRV_Geometry::frame(wide).width(), 104);
}

TEST(LabelledButton, TheLabelClicksHidesDisablesAndMovesWithItsButton) {
    LabelWindow w(checkbox("Box", "20,100", "<key>Contents</key><string>Roaming</string>"));
    auto* box = w.button("Box");
    auto* label = box->label();
    ASSERT_TRUE(label);
    // The target routing of the build leaves the label wired to its button.
    EXPECT_EQ(label->target(), box);

    QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    EXPECT_TRUE(box->isChecked());
    // Fatal on a mismatch, because the next line indexes the list.
    ASSERT_EQ(w.owner.senders.size(), 1);
    EXPECT_EQ(w.owner.senders[0], box);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(w.owner.senders.size(), 2);

    box->setHidden(true);
    EXPECT_FALSE(label->isVisible());
    box->setHidden(false);
    EXPECT_TRUE(label->isVisible());
    box->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    // The box was left unchecked by the second click, so a click that got through would check it.
    QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    EXPECT_FALSE(box->isChecked());
    box->setEnabled(true);
    EXPECT_TRUE(label->isEnabled());

    const QPointF before = QRV_Geometry::frame(label).topLeft();
    QRV_Geometry::setFrameOrigin(box, QPointF(50, 80));
    // The button went from (20, 100) to (50, 80), and the label must shift by the same difference.
    EXPECT_EQ(QRV_Geometry::frame(label).topLeft(), before + QPointF(30, -20));
    // Read after the move, as the new text is expected to start at the button's current right
    // edge.
    const double right = QRV_Geometry::frame(box).right();
    // A new text keeps the side and alignment.
    box->ChangeLabel(QStringLiteral("Roaming allowed abroad"));
    EXPECT_EQ(label->title(), QStringLiteral("Roaming allowed abroad"));
    EXPECT_EQ(QRV_Geometry::frame(label).x(), right);
}

TEST(LabelledButton, AShortcutMarkGivesTheButtonItsKey) {
    LabelWindow w(checkbox("Box", "20,100", "<key>Contents</key><string>_Roaming</string>"));
    auto* box = w.button("Box");
    EXPECT_EQ(box->label()->title(), QStringLiteral("Roaming"));
    // The underscore is dropped from the title, and the letter after it becomes the key combined
    // with Ctrl.
    EXPECT_EQ(box->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
}

// Unlike an unknown Align, which falls back to top, an unknown Position makes the whole build
// return nothing.
TEST(LabelledButton, ALabelOnABadSideFailsTheBuild) {
    // Calls buildGUI directly because LabelWindow would report the failed build as a test failure.
    const auto objects = buildGUI(QStringLiteral("BadLabel.plist"),
                                  inWindow(checkbox("Box", "20,100",
                                                    "<key>Contents</key><string>x</string><key>Position</key>"
                                                    "<string>above</string>")));
    EXPECT_FALSE(objects);
}

} // namespace labelled_buttons_test
