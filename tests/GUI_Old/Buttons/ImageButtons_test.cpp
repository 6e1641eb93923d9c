// The skinned image buttons as the user sees them: the image each state shows (mouse over, pressed,
// disabled), the tracking area that follows the size, the custom-text button's four texts, the help
// button opening its page, the image radio group, and the image-text button's composed images.
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Buttons/ButtonsKit.h"
#include "GUI_Old/Buttons/QRV_Framework_Button.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Custom.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "GUI_Old/Buttons/QRV_Framework_ImageText_Button.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButton.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButtons.h"
#include "Platform/UI/QRV_PlatformUI.h"

#include <QtCore/QFile>
#include <QtWidgets/QLabel>

namespace image_buttons_test {

using namespace buttons_kit;

QRV_GUI_TEST_ENVIRONMENTS();

// The same values as the faces drawn by writeButtonSkins; the tests compare them exactly with the
// pixel in the middle of the button.
const QColor Up(60, 110, 190), Down(20, 50, 120), Disabled(170, 170, 170), Over(90, 160, 230),
    OverDown(40, 90, 170);

// The two images that most skinned buttons here share. A test appends the mouse-over or disabled
// keys when it needs them, because their absence changes the behaviour too.
QByteArray skinned(const QByteArray& more = {}) {
    return "<key>UpImage</key><string>btn-up.png</string><key>DownImage</key><string>btn-down.png</string>" +
           more;
}
const QByteArray WithOver = "<key>MouseOver UpImage</key><string>btn-over.png</string>"
                            "<key>MouseOver DownImage</key><string>btn-over-down.png</string>";
const QByteArray WithDisabled = "<key>DisabledImage</key><string>btn-disabled.png</string>";

// Builds the given elements into a window, makes the recording owner their target and shows them.
// After a failed build the window stays null and the test has nothing to look up. The destructor
// deletes the window in its body, so the owner outlives the widgets that send to it.
struct ButtonWindow {
    QRV_Framework_GUIObjectsRef objects;
    QWidget* window = nullptr;
    RecordingOwner owner;

    explicit ButtonWindow(const QByteArray& contents) {
        writeButtonSkins();
        objects = buildGUI(QStringLiteral("ImageButtons.plist"), inWindow(contents));
        EXPECT_TRUE(objects);
        if (!objects) return;
        QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
        // The window has to be really shown, since several tests ask whether a child is visible,
        // and Qt answers no for the children of a hidden window.
        window = shownWindow(objects);
    }
    ~ButtonWindow() { delete window; }
    // The lookup goes by name and type, so callers check the result before they use it.
    template <class T = QRV_Framework_Button> T* get(const char* name) const {
        return objects->object<T>(QLatin1String(name));
    }
};

TEST(ImageButton, ShowsTheImageOfItsState) {
    // One button has every image and the other just the two basic ones, so the same steps show
    // both the chosen image and what happens when there is none.
    ButtonWindow w(item("Button", "Full",
                        skinned(WithOver + WithDisabled) + "<key>Location</key><string>10,10</string>") +
                   item("Button", "Bare", skinned() + "<key>Location</key><string>10,50</string>"));
    auto* full = w.get("Full");
    auto* bare = w.get("Bare");
    ASSERT_TRUE(full && bare);

    EXPECT_EQ(middleColor(full), Up);
    enter(full);
    EXPECT_TRUE(full->isMouseEntered());
    EXPECT_EQ(middleColor(full), Over);
    full->setDown(true);
    EXPECT_EQ(middleColor(full), OverDown) << "the pressed mouse-over image while inside";
    full->setDown(false);
    // Disabling with the mouse inside shows the disabled image, not the mouse-over one.
    full->setEnabled(false);
    EXPECT_EQ(middleColor(full), Disabled);
    // The button remembers that the mouse is inside while it is disabled. Enabling it brings the
    // mouse-over image back without a new enter event.
    full->setEnabled(true);
    EXPECT_EQ(middleColor(full), Over);
    leave(full);
    EXPECT_EQ(middleColor(full), Up);
    // Pressed with the mouse outside, the button shows the plain down image; the pressed
    // mouse-over image needs both conditions.
    full->setDown(true);
    EXPECT_EQ(middleColor(full), Down);
    full->setDown(false);

    // Without mouse-over images there is no tracking area: the mouse changes nothing.
    EXPECT_FALSE(bare->trackingAreaSize());
    enter(bare);
    EXPECT_FALSE(bare->isMouseEntered());
    EXPECT_EQ(middleColor(bare), Up);
    // Without a disabled image a disabled button shows its normal image greyed and faded: no colour of
    // its own, lighter than the picture's grey, so that it does not look live.
    bare->setEnabled(false);
    const QColor greyed = middleColor(bare);
    EXPECT_NE(greyed, Up);
    // The channels may differ by up to 3, which leaves room for rounding when the image is greyed
    // and blended but not for a visible tint.
    EXPECT_LE(std::max({greyed.red(), greyed.green(), greyed.blue()}) -
                  std::min({greyed.red(), greyed.green(), greyed.blue()}),
              3)
        << greyed.name().toStdString();
    // The grey of the up colour 60,110,190 is (60 * 11 + 110 * 16 + 190 * 5) / 32 = 105. Greying
    // alone would give that value, so anything lighter shows that the image was faded as well.
    EXPECT_GT(greyed.lightness(),
              QColor::fromRgb(qGray(Up.rgb()), qGray(Up.rgb()), qGray(Up.rgb())).lightness());
    bare->setEnabled(true);
    EXPECT_EQ(middleColor(bare), Up);
}

// The text buttons of dialogs in the skin's look, not the style's grey bevel: the window's main answer
// ("Default") in the accent with white text, the others white with a grey border, both muted when
// disabled; the mouse over or pressing darkens them. A text-only square (a window's x) has no face until
// the mouse is over it. Sampled at a point of the face beside the title.
TEST(PushButton, DrawsTheSkinsFacesForTheMainAnswerAndTheOthers) {
    const QByteArray push = "<key>SubType</key><string>Push</string><key>Size</key><string>96x30</string>";
    ButtonWindow w(
        item("Button", "OK",
             push + "<key>Text</key><string>OK</string><key>Default</key><integer>1"
                    "</integer><key>Location</key><string>10,10</string>") +
        item("Button", "Cancel",
             push + "<key>Text</key><string>Cancel</string><key>Location</key><string>120,10</string>") +
        item("Button", "Close",
             "<key>Text</key><string>x</string><key>Size</key><string>24x24</string>"
             "<key>Location</key><string>240,10</string>"));
    auto* ok = w.get("OK");
    auto* cancel = w.get("Cancel");
    auto* close = w.get("Close");
    ASSERT_TRUE(ok && cancel && close);
    EXPECT_TRUE(ok->isEmphasized());
    EXPECT_FALSE(cancel->isEmphasized());
    // Six points in from the left at half height lies on the face but clear of the centred title:
    // 6,15 on the 96x30 buttons.
    const auto face = [](QWidget* button) {
        const QImage image = button->grab().toImage();
        return image.pixelColor(QPoint(6, button->height() / 2) * image.devicePixelRatio());
    };
    // The middle of the top row crosses the outline and stays away from the rounded corners.
    const auto edge = [](QWidget* button) {
        const QImage image = button->grab().toImage();
        return image.pixelColor(QPoint(button->width() / 2, 0) * image.devicePixelRatio());
    };
    const QColor accent(37, 99, 235), white(255, 255, 255), border(203, 213, 225);
    EXPECT_EQ(face(ok), accent);
    EXPECT_EQ(face(cancel), white);
    EXPECT_EQ(edge(cancel), border);

    enter(ok);
    enter(cancel);
    EXPECT_EQ(face(ok), QColor(29, 78, 216));
    EXPECT_EQ(face(cancel), QColor(241, 245, 249));
    // The press is checked with the mouse still inside, so the pressed colour has to win over the
    // mouse-over one.
    ok->setDown(true);
    EXPECT_EQ(face(ok), QColor(30, 64, 175));
    ok->setDown(false);
    leave(ok);
    leave(cancel);

    // The mouse has left both buttons by now, so the colours below come from being disabled alone.
    // For the plain button the muted face happens to equal its mouse-over face.
    ok->setEnabled(false);
    cancel->setEnabled(false);
    EXPECT_EQ(face(ok), QColor(226, 232, 240));
    EXPECT_EQ(face(cancel), QColor(241, 245, 249));

    // The x square: no face nor outline until the mouse is over it.
    EXPECT_EQ(edge(close), face(close)) << "no outline";
    enter(close);
    EXPECT_EQ(face(close), QColor(241, 245, 249));
}

TEST(ImageButton, TheTrackingAreaFollowsTheSizeNotThePosition) {
    ButtonWindow w(item("Button", "Full", skinned(WithOver) + "<key>Location</key><string>10,10</string>"));
    auto* button = w.get("Full");
    ASSERT_TRUE(button->trackingAreaSize());
    // No size was given in the element, so the button and its tracking area take the image's
    // 80x24.
    EXPECT_EQ(*button->trackingAreaSize(), QSizeF(80, 24));
    // The count is kept and compared relatively, because how many areas the build itself made does
    // not matter here.
    const int made = button->trackingAreasMade();
    QRV_Geometry::setFrameOrigin(button, QPointF(40, 60));
    // The area is relative to the button, so moving the button must not replace it. A new size
    // must, and exactly once, or the mouse would be tracked over the old rectangle.
    EXPECT_EQ(button->trackingAreasMade(), made);
    QRV_Geometry::setFrameSize(button, QSizeF(100, 30));
    EXPECT_EQ(button->trackingAreasMade(), made + 1);
    EXPECT_EQ(*button->trackingAreaSize(), QSizeF(100, 30));
}

TEST(ImageButton, PlainSystemModeSwitchesNoImages) {
    ButtonWindow w(
        item("Button", "Plain",
             "<key>SubType</key><string>Mac Button</string><key>UpImage</key><string>btn-up.png</string>"
             "<key>MouseOver UpImage</key><string>btn-over.png</string>"));
    auto* plain = w.get("Plain");
    // The Mac Button subtype puts the button in system mode, where the image keys in its element
    // have no effect on the mouse handling.
    ASSERT_TRUE(plain && plain->isNSButton());
    QPixmap over(80, 24);
    over.fill(Over);
    // Handing over a mouse-over image later, in code, must not turn tracking on either.
    plain->QRV_Framework_Button_MouseOverImage(over);
    EXPECT_FALSE(plain->trackingAreaSize());
    enter(plain);
    EXPECT_FALSE(plain->isMouseEntered());
}

TEST(CustomTextButton, ShowsOneTextPerStateAndTheDisabledOneInGrayWhateverTheMouseDoes) {
    ButtonWindow w(item("Button", "Custom",
                        skinned(WithOver) +
                            "<key>UpText</key><string>Connect</string><key>OverText</key><string>Now</string>"
                            "<key>PressedText</key><string>Going</string><key>DisabledText</key>"
                            "<string>Offline</string><key>Font Size</key><integer>12</integer>"
                            "<key>Location</key><string>10,10</string>"));
    using Look = QRV_Framework_Button_Custom::Look;
    auto* button = w.get<QRV_Framework_Button_Custom>("Custom");
    ASSERT_TRUE(button);
    // Collects the texts of all looks that are visible, so that comparing with a list of one also
    // proves that the other three are hidden.
    const auto shown = [button] {
        QStringList visible;
        for (Look look : {Look::Up, Look::Over, Look::Pressed, Look::Disabled})
            if (button->textView(look)->isVisible()) visible.append(button->textView(look)->text());
        return visible;
    };
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Connect")});
    // The texts' frames over the 80 x 24 image, with the up text's 12-point font.
    EXPECT_EQ(QRV_Geometry::frame(button->textView(Look::Up)), QRectF(0, 6, 80, 20));
    EXPECT_EQ(QRV_Geometry::frame(button->textView(Look::Disabled)), QRectF(0, 6, 80, 20));
    // The mouse-over text is moved by 5,5 from the up text and the pressed one by 10,10, while the
    // disabled text stays in the up text's place. All four keep the size 80x20.
    EXPECT_EQ(QRV_Geometry::frame(button->textView(Look::Over)), QRectF(5, 11, 80, 20));
    EXPECT_EQ(QRV_Geometry::frame(button->textView(Look::Pressed)), QRectF(10, 16, 80, 20));

    enter(button);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Now")});
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Going")});
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    // The mouse is still inside after the release, so the mouse-over text returns, not the up
    // text.
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Now")});
    // The click reached the owner: the press is not swallowed by the texts.
    EXPECT_EQ(w.owner.senders.size(), 1);

    button->setEnabled(false);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Offline")});
    EXPECT_EQ(button->lookColor(Look::Disabled), QColor(Qt::gray));
    leave(button);
    enter(button);
    // Being disabled outranks the mouse: leaving and entering change nothing that can be seen.
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Offline")});
    button->setEnabled(true);
    // The enter event received while disabled was still noted, so enabling the button goes
    // straight to the mouse-over text.
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Now")});
    leave(button);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("Connect")});
}

TEST(HelpButton, OpensItsPageAtTheAnchorThroughTheUIService) {
    const QString book =
        GUIBundleEnvironment::bundle().resourcesPath() + QStringLiteral("/en.lproj/Help Book");
    // The page is put into the fixture bundle under the language folder, at the path the opened
    // address must end with.
    QDir().mkpath(book);
    QFile page(book + QStringLiteral("/index.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><a name=\"sms\">SMS</a></body></html>");
    page.close();

    struct Case {
        const char* what;
        const char* help;
        // Null and empty are different here: null means that the address has no fragment at all,
        // which is checked apart from the fragment's text.
        QString fragment; // null: the start page
    } cases[] = {
        {"prefix, colon and name", "Help:sms", QStringLiteral("sms")},
        {"no colon", "statistics", QStringLiteral("statistics")},
        {"only the first colon counts", "a:b:c", QStringLiteral("b:c")},
        {"empty", "", QString()},
    };
    // The anchor is what follows the first colon, or the whole string when there is none:
    // "Help:sms" gives "sms", while "a:b:c" keeps its second colon and gives "b:c".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ButtonWindow w(item("Button", "Help",
                            QByteArray("<key>Help</key><string>") + c.help + "</string>" + skinned() +
                                "<key>Location</key><string>10,10</string>"));
        auto* help = w.get<QRV_Framework_Button_Help>("Help");
        ASSERT_TRUE(help);
        // The list of opened addresses belongs to the simulated service, not to the window, so it
        // would carry over from the case before and spoil the count of one.
        QRV_PlatformUI::simClearOpenedURLs();
        QTest::mouseClick(help, Qt::LeftButton, {}, help->rect().center());
        const QList<QUrl> opened = QRV_PlatformUI::simOpenedURLs();
        ASSERT_EQ(opened.size(), 1);
        EXPECT_TRUE(opened[0].toLocalFile().endsWith(QLatin1String("/en.lproj/Help Book/index.html")))
            << opened[0].toString().toStdString();
        EXPECT_EQ(opened[0].hasFragment(), !c.fragment.isNull());
        if (!c.fragment.isNull()) {
            EXPECT_EQ(opened[0].fragment(), c.fragment);
        }
        // The fixture sets the owner as the target for the whole build. Were the help button to
        // accept it, a click would go to the owner instead of opening the page.
        EXPECT_TRUE(w.owner.senders.isEmpty()) << "the help button keeps its own action";
    }
}

TEST(RadioGroup, SelectsByIndexSendsOnlyOnChangeAndClearsOnAnIndexOutOfRange) {
    ButtonWindow w(
        item("Button", "A",
             "<key>SubType</key><string>Radio</string><key>UpImage</key><string>check-off.png</string>"
             "<key>DownImage</key><string>check-on.png</string><key>Location</key><string>10,10</string>") +
        item("Button", "B",
             "<key>SubType</key><string>Radio</string><key>UpImage</key><string>check-off.png</string>"
             "<key>DownImage</key><string>check-on.png</string><key>Location</key><string>10,40</string>") +
        item("Button", "C",
             "<key>SubType</key><string>Radio</string><key>UpImage</key><string>check-off.png</string>"
             "<key>DownImage</key><string>check-on.png</string><key>Location</key><string>10,70</string>") +
        item("RadioButtons", "Group",
             "<key>Contents</key><array><string>A</string><string>B</string><string>C</string></array>"));
    auto* group = w.get<QRV_Framework_RadioButtons>("Group");
    ASSERT_TRUE(group);
    auto* a = w.get<QRV_Framework_RadioButton>("A");
    auto* b = w.get<QRV_Framework_RadioButton>("B");
    const QColor on(40, 150, 60), off(235, 235, 235);
    // Starts from a known selection, then forgets whatever that sent, so the counts below begin at
    // zero.
    group->setIntValue(0);
    w.owner.senders.clear();

    group->setIntValue(1);
    EXPECT_EQ(group->intValue(), 1);
    EXPECT_EQ(b->intValue(), 1);
    EXPECT_EQ(a->intValue(), 0);
    EXPECT_EQ(middleColor(b), on);
    EXPECT_EQ(middleColor(a), off);
    // The group sends during the call, so no event loop pass is needed here, unlike with the
    // button menu. The sender is the group, not the button that was chosen.
    ASSERT_EQ(w.owner.senders.size(), 1);
    EXPECT_EQ(w.owner.senders[0], group);

    group->setIntValue(1);
    EXPECT_EQ(w.owner.senders.size(), 1);
    // The valid indices are 0 to 2. Anything outside clears the selection and reports -1, and the
    // clearing sends nothing: the count stays at 1.
    group->setIntValue(7);
    EXPECT_EQ(group->intValue(), -1);
    EXPECT_EQ(b->intValue(), 0);
    EXPECT_EQ(middleColor(b), off);
    EXPECT_EQ(w.owner.senders.size(), 1);
    // The value of a group without a selection can be passed back as an index and yields null.
    EXPECT_EQ(group->ButtonAtIndex(-1), nullptr);

    // A click on a button selects it through the group.
    QTest::mouseClick(a, Qt::LeftButton, {}, a->rect().center());
    // The click changes the selection from none to 0, so it counts as a change and adds one send,
    // for a total of 2.
    EXPECT_EQ(group->intValue(), 0);
    EXPECT_EQ(w.owner.senders.size(), 2);
}

// The bounding box of the pixels that differ between two images.
QRect differingPixels(const QImage& a, const QImage& b) {
    // Starts as a null rectangle, which a union ignores, so equal images give an empty result.
    // Both images must have the same size, because the loops run over the first one's pixels and
    // read the second at the same places.
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(ImageTextButton, PaintsItsTextCentredAndShiftedIntoEachStatesImage) {
    ButtonWindow w(
        item(
            "Button", "Centred",
            "<key>SubType</key><string>ImageText Button</string><key>UpImage</key><string>btn-up.png</string>"
            "<key>DownImage</key><string>btn-down.png</string><key>MouseOver UpImage</key>"
            "<string>btn-over.png</string><key>Text</key><string>OK</string><key>Text Color</key>"
            "<string>RGBA:255:255:255</string><key>Location</key><string>10,10</string>") +
        item(
            "Button", "Shifted",
            "<key>SubType</key><string>ImageText Button</string><key>UpImage</key><string>btn-up.png</string>"
            "<key>Text</key><string>OK</string><key>Text Color</key><string>RGBA:255:255:255</string>"
            "<key>Offset</key><string>6,4</string><key>Location</key><string>10,50</string>"));
    auto* centred = w.get<QRV_Framework_ImageText_Button>("Centred");
    auto* shifted = w.get<QRV_Framework_ImageText_Button>("Shifted");
    ASSERT_TRUE(centred && shifted);
    // The base image is the skin without the text, so whatever differs from it in the composed
    // image is the text. This finds the text's box without knowing the font.
    const QImage base = centred->baseImage(QRV_Framework_ImageText_Button::NormalType).toImage();
    const QRect text = differingPixels(base, centred->image().toImage());
    ASSERT_FALSE(text.isEmpty());
    // Centred: as much room left as right, above as below (within the glyphs' own side bearings).
    EXPECT_NEAR(text.left(), base.width() - 1 - text.right(), 3);
    EXPECT_NEAR(text.top(), base.height() - 1 - text.bottom(), 4);
    // Both buttons use the same up image and the same text, so the first one's base serves here
    // too, and the boxes may differ in place but not in size.
    const QRect moved = differingPixels(base, shifted->image().toImage());
    // The offset 6,4 means 6 to the right and 4 up. Image rows count downward, so the upward part
    // appears as -4.
    EXPECT_EQ(moved.topLeft() - text.topLeft(), QPoint(6, -4)) << "the offset counts upward";
    EXPECT_EQ(moved.size(), text.size());
    // The text is drawn in its colour.
    int white = 0;
    const QImage composed = centred->image().toImage();
    // The up colour has a lightness of 125 and its lighter band about 156, so pixels above 220 can
    // come only from the white text. A few are enough, as the glyph edges are blended with the
    // face.
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            if (composed.pixelColor(x, y).lightness() > 220) ++white;
    EXPECT_GT(white, 5);

    // A new text recomposes all three images.
    const QImage normal = centred->image().toImage(), pressed = centred->alternateImage().toImage(),
                 over = centred->mouseOverImage().toImage();
    // The three images were copied out before this call, so the comparisons below set the old
    // compositions against the new ones.
    centred->QRV_Framework_ImageText_Button_SetText(QStringLiteral("Cancel"));
    EXPECT_NE(centred->image().toImage(), normal);
    EXPECT_NE(centred->alternateImage().toImage(), pressed);
    EXPECT_NE(centred->mouseOverImage().toImage(), over);
    // Without a text the images are the plain base images.
    auto* plain = QRV_Framework_ImageText_Button::QRV_Framework_ImageText_Button_InitWithPList(
        {{QStringLiteral("UpImage"), QStringLiteral("btn-up.png")}});
    // Having no text must leave the skin untouched pixel for pixel, not draw an empty text over a
    // changed copy.
    EXPECT_EQ(plain->image().toImage(), base);
    delete plain;
}

// Notes the arguments of each call and fills the image with a colour that no skin uses, so the
// result shows who drew it. A missing text is noted as an empty string.
class RecordingDrawer : public QRV_Framework_ImageText_Button_Drawer {
public:
    void QRV_Framework_ImageText_Button_Draw(QPainter& painter, const QPixmap& base, int type,
                                             const std::optional<QRV_AttributedString>& text,
                                             QObject* data) override {
        types.append(type);
        texts.append(text ? text->string() : QString());
        datas.append(data);
        painter.fillRect(QRect(QPoint(0, 0), base.size()), QColor(250, 0, 250));
    }
    QList<int> types;
    QStringList texts;
    QList<QObject*> datas;
};

TEST(ImageTextButton, ACustomDrawerDrawsEachStateOncePerComposition) {
    writeButtonSkins();
    auto* button = QRV_Framework_ImageText_Button::QRV_Framework_ImageText_Button_InitWithPList(
        {{QStringLiteral("UpImage"), QStringLiteral("btn-up.png")},
         {QStringLiteral("DownImage"), QStringLiteral("btn-down.png")},
         {QStringLiteral("MouseOver UpImage"), QStringLiteral("btn-over.png")},
         {QStringLiteral("Text"), QStringLiteral("Send")}});
    RecordingDrawer drawer;
    QObject data;
    // Setting the drawer composes the images at once: the calls are checked right after it, with
    // nothing else in between.
    button->setCustomDrawer(&drawer, &data);
    // The test fixes that each of the three types is drawn once, but not in which order, so the
    // list is sorted before it is compared.
    std::sort(drawer.types.begin(), drawer.types.end());
    EXPECT_EQ(drawer.types, (QList<int>{0, 1, 2}));
    EXPECT_EQ(drawer.texts, QStringList(3, QStringLiteral("Send")));
    // The data object is handed through to the drawer unchanged on every call.
    EXPECT_EQ(drawer.datas, QList<QObject*>(3, &data));
    // Only what the drawer drew: the base image is not copied in.
    EXPECT_EQ(button->image().toImage().pixelColor(40, 12), QColor(250, 0, 250));
    // Only the types are cleared. The texts keep growing, which is why the last one is checked
    // after the new text is set.
    drawer.types.clear();
    button->QRV_Framework_ImageText_Button_SetText(QStringLiteral("Stop"), QColor(Qt::red));
    // A new text goes through the same drawer again, once for each of the three images.
    EXPECT_EQ(drawer.types.size(), 3);
    EXPECT_EQ(drawer.texts.last(), QStringLiteral("Stop"));
    // The button has no parent, so the test deletes it, and does so while the drawer and the data
    // object it was given still exist.
    delete button;
}

} // namespace image_buttons_test
