// Every button kind in its four states (normal, pressed, disabled, toggled), built from a GUI plist and
// drawn offscreen: one PNG per kind under test-output/Buttons/, the states side by side, and checks that
// the states look as they should and differ where they must.
#include "GUI_Old/Buttons/ButtonsKit.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Custom.h"
#include "GUI_Old/Buttons/QRV_Framework_GUI_LabelledButton.h"
#include "GUI_Old/Buttons/QRV_Framework_HiddenButton.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButton.h"

#include <QtWidgets/QLabel>

namespace button_screenshots_test {

using namespace buttons_kit;

QRV_GUI_TEST_ENVIRONMENTS();

// These repeat the face colours that writeButtonSkins draws. The comparisons are exact, so both
// places have to change together.
const QColor Up(60, 110, 190), Down(20, 50, 120), Disabled(170, 170, 170), CheckOff(235, 235, 235),
    CheckOn(40, 150, 60);

// The values index both the expected colours of a kind and the array of drawn images, so their
// order must match the initialisers and the order on the sheet.
enum class State { Normal, Pressed, Disabled, Toggled };
constexpr State States[] = {State::Normal, State::Pressed, State::Disabled, State::Toggled};

struct Kind {
    const char* name;
    QByteArray element;
    // Expected colour in the middle of the button per state (invalid: not fixed, only compared).
    QColor expected[4];
};

// The button (and its label, when it has one) drawn as its window shows it.
QImage drawState(QWidget* window, QRV_Button* button, State state) {
    // Enabled, down and checked are each set on every call, so no state leaks in from the drawing
    // before.
    button->setEnabled(state != State::Disabled);
    button->setDown(state == State::Pressed);
    // A radio button is switched through its own integer value, the other kinds through the
    // checked flag.
    if (auto* radio = qobject_cast<QRV_Framework_RadioButton*>(button))
        radio->setIntValue(state == State::Toggled ? 1 : 0);
    else
        button->setChecked(state == State::Toggled);
    // A label lies outside its button's frame, so the area grows to cover both. Without this the
    // picture would cut the label off.
    QRect area = button->geometry();
    if (auto* labelled = qobject_cast<QRV_Framework_GUI_LabelledButton*>(button);
        labelled && labelled->label())
        area |= labelled->label()->geometry();
    // The margin of 4 on each side puts the button's corner at 4,4 in the picture, as long as its
    // label reaches neither left of it nor above it. The colour check further down counts on that.
    const QImage image = window->grab(area.adjusted(-4, -4, 4, 4)).toImage();
    button->setDown(false);
    return image;
}

TEST(ButtonScreenshots, EveryKindInItsFourStates) {
    writeButtonSkins();
    const QByteArray skin =
        "<key>UpImage</key><string>btn-up.png</string><key>DownImage</key>"
        "<string>btn-down.png</string><key>DisabledImage</key><string>btn-disabled.png</string>";
    const QByteArray check = "<key>UpImage</key><string>check-off.png</string><key>DownImage</key>"
                             "<string>check-on.png</string>";
    const QByteArray label = "<key>Label</key><dict><key>Contents</key><string>Use roaming</string>"
                             "<key>Align</key><string>center</string></dict>";
    // A default-made QColor is invalid, which marks a state as having no fixed colour. It is used
    // where text or the style's own drawing may cover the middle.
    const QColor none;
    // A toggled image button is expected to show its down image, so pressed and toggled share a
    // colour in these rows.
    const Kind kinds[] = {
        {"ImageButton", "<key>SubType</key><string>Toggle</string>" + skin, {Up, Down, Disabled, Down}},
        {"CustomTextButton",
         "<key>SubType</key><string>Toggle</string><key>UpText</key><string>Connect</string>"
         "<key>UpColor</key><string>RGBA:255:255:255</string>" +
             skin,
         {none, none, none, none}},
        {"HelpButton",
         "<key>SubType</key><string>Toggle</string><key>Help</key><string>Help:sms</string>" + skin,
         {Up, Down, Disabled, Down}},
        {"ImageTextButton",
         "<key>SubType</key><string>ImageText Button</string><key>On/Off</key><integer>1</integer>"
         "<key>Text</key><string>SMS</string><key>Text Color</key><string>RGBA:255:255:255</string>"
         "<key>UpImage</key><string>btn-up.png</string><key>DownImage</key><string>btn-down.png</string>",
         {none, none, none, none}},
        {"ImageRadioButton",
         "<key>SubType</key><string>Radio</string>" + check,
         {CheckOff, CheckOn, none, CheckOn}},
        {"LabelledRadioButton", "<key>SubType</key><string>Radio</string>" + label, {none, none, none, none}},
        {"CheckBox", "", {none, none, none, none}},
        {"SystemButton",
         "<key>SubType</key><string>Mac "
         "Button</string><key>Text</key><string>Details</string><key>On/Off</key>"
         "<integer>1</integer>",
         {none, none, none, none}},
    };
    const QString folder = outputFolder(QStringLiteral("Buttons"));
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const bool isCheckbox = QByteArray(kind.name) == "CheckBox";
        // The checkbox has an element type of its own instead of a SubType of Button, so its keys
        // are put together here and its row in the table stays empty.
        const QByteArray element =
            isCheckbox ? item("Checkbox", "Button", "<key>Location</key><string>20,20</string>" + label)
                       : item("Button", "Button", kind.element + "<key>Location</key><string>20,20</string>");
        const auto objects = buildGUI(QStringLiteral("Kinds.plist"), inWindow(element, "200x70"));
        ASSERT_TRUE(objects);
        QWidget* window = shownWindow(objects);
        auto* button = objects->object<QRV_Button>(QStringLiteral("Button"));
        ASSERT_TRUE(button);
        if (auto* custom = qobject_cast<QRV_Framework_Button_Custom*>(button)) {
            EXPECT_EQ(custom->lookColor(QRV_Framework_Button_Custom::Look::Up), QColor(Qt::white));
            // The colour from the plist must reach the label that draws the text as well as the
            // look's setting. Naming the Active group makes the answer independent of the
            // palette's current group.
            EXPECT_EQ(custom->textView(QRV_Framework_Button_Custom::Look::Up)
                          ->palette()
                          .color(QPalette::Active, QPalette::WindowText),
                      QColor(Qt::white));
        }

        QImage states[4];
        for (State state : States)
            states[int(state)] = drawState(window, button, state);
        // The sheet: the four states side by side, in the order normal, pressed, disabled, toggled.
        const QSize cell = states[0].size() / states[0].devicePixelRatio();
        // Three gaps of 5 separate the four cells. An 80x24 button gives cells of 88x32 and a
        // sheet 88 * 4 + 15 = 367 wide, with cells starting at 0, 93, 186 and 279. Sizes are
        // computed in logical points and multiplied by the pixel ratio for the image itself.
        QImage sheet(QSize(cell.width() * 4 + 15, cell.height()) * states[0].devicePixelRatio(),
                     QImage::Format_ARGB32);
        sheet.setDevicePixelRatio(states[0].devicePixelRatio());
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        for (int i = 0; i < 4; ++i)
            painter.drawImage(QPoint(i * (cell.width() + 5), 0), states[i]);
        painter.end();
        ASSERT_TRUE(
            sheet.save(folder + QLatin1Char('/') + QLatin1String(kind.name) + QStringLiteral(".png")));

        for (State state : States) {
            const QColor expected = kind.expected[int(state)];
            if (!expected.isValid()) continue;
            const QImage& image = states[int(state)];
            // Pixel access ignores the device pixel ratio, so the logical point is scaled first.
            // For an 80x24 button it is 4 + 40, 4 + 12, that is 44,16.
            const QPoint middle =
                QPoint(4 + button->width() / 2, 4 + button->height() / 2) * image.devicePixelRatio();
            EXPECT_EQ(image.pixelColor(middle), expected) << "state " << int(state);
        }
        // These comparisons also cover the states without a fixed colour. Pressed and toggled are
        // not compared with each other, since both may show the down image.
        EXPECT_NE(states[int(State::Pressed)], states[int(State::Normal)]);
        EXPECT_NE(states[int(State::Disabled)], states[int(State::Normal)]);
        EXPECT_NE(states[int(State::Toggled)], states[int(State::Normal)]);
        // The next kind builds a new window under the same names, so this one is removed before
        // the loop goes on.
        delete window;
    }
}

} // namespace button_screenshots_test
