// Skinned, switch and text views as a user meets them: which clicks a skinned view takes, swallows or
// passes on, double-clicks reaching its delegate, enabling its controls, images that fail to load,
// switching pages, tool tips carried in texts, timed texts on the framework clock and vertical centring.
#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "ViewsTestKit.h"
#include "support/TestLogCapture.h"

#include <QtGui/QAccessible>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <cmath>
#include <functional>

namespace skinned_views_test {

using namespace views_test_kit;

QRV_GUI_TEST_ENVIRONMENTS();

// What lies behind a skinned view: counts the presses that reach it.
class Behind : public QWidget {
public:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
    int presses = 0;
};

class DoubleClicks : public QObject, public QRV_Framework_SkinnedView_DoubleClickDelegate {
public:
    void QRV_Framework_SkinnedView_DoubleClick(QRV_Framework_SkinnedView* view) override {
        views.append(view);
    }
    QList<QRV_Framework_SkinnedView*> views;
};

TEST(SkinnedView, ClicksAreTakenSwallowedOrPassedOnByTheViewsSettings) {
    QPixmap skin(100, 100);
    skin.fill(QColor(90, 120, 200));
    const struct {
        const char* name;
        bool image, blockClicks, blockClickthrough;
        int behindPresses;  // of a click on the view's surface
        bool buttonClicked; // a click on the button inside the view
        int doubleClicks;   // told to the delegate
    } cases[] = {
        {"plain", false, false, false, 1, true, 0},
        {"with image", true, false, false, 1, true, 1},
        {"block clickthrough", false, false, true, 0, true, 0},
        {"block clickthrough with image", true, false, true, 0, true, 0},
        {"block clicks", false, true, false, 1, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Behind behind;
        behind.resize(200, 200);
        auto* view = new QRV_Framework_SkinnedView(&behind);
        if (c.image) view->QRV_Framework_SkinnedView_Change(skin);
        view->setGeometry(0, 0, 100, 100);
        auto* button = new QPushButton(QStringLiteral("Go"), view);
        button->setGeometry(10, 10, 40, 24);
        // Set after the button exists, as the builder does: the block holds for subviews made before.
        view->SetBlockClicks(c.blockClicks);
        view->SetBlockClickthrough(c.blockClickthrough);
        DoubleClicks delegate;
        view->SetDoubleClickDelegate(&delegate);
        int clicked = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });
        ASSERT_TRUE(showWindow(&behind));

        QTest::mouseClick(behind.windowHandle(), Qt::LeftButton, {}, QPoint(70, 70));
        EXPECT_EQ(behind.presses, c.behindPresses);
        QTest::mouseClick(behind.windowHandle(), Qt::LeftButton, {}, QPoint(30, 22));
        EXPECT_EQ(clicked > 0, c.buttonClicked);
        behind.presses = 0;
        QTest::mouseDClick(behind.windowHandle(), Qt::LeftButton, {}, QPoint(70, 70));
        EXPECT_EQ(delegate.views.size(), c.doubleClicks);
        // A click beside the view reaches what lies behind in every case.
        behind.presses = 0;
        QTest::mouseClick(behind.windowHandle(), Qt::LeftButton, {}, QPoint(150, 150));
        EXPECT_EQ(behind.presses, 1);
    }
}

TEST(SkinnedView, EnablingReachesControlsAndScrollViewDocumentsButNotPlainContainers) {
    QRV_Framework_SkinnedView view;
    auto* button = new QPushButton(&view);
    auto* plain = new QWidget(&view);
    auto* buttonInPlain = new QPushButton(plain);
    auto* scroll = new QRV_ScrollView(&view);
    auto* inner = new QRV_ScrollView;
    auto* field = new QLineEdit;
    inner->setDocumentView(field);
    scroll->setDocumentView(inner);
    auto* nested = new QRV_Framework_SkinnedView(&view);
    auto* nestedButton = new QPushButton(nested);
    auto* text = new QTextEdit(&view);

    view.setEnabled(false);
    EXPECT_TRUE(view.isEnabled());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(buttonInPlain->isEnabled());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(nested->isEnabled());
    EXPECT_FALSE(nestedButton->isEnabled());
    EXPECT_TRUE(text->isEnabled());
    view.setEnabled(true);
    EXPECT_TRUE(button->isEnabled() && field->isEnabled() && nestedButton->isEnabled());
}

TEST(SkinnedView, AnImageThatDoesNotLoadIsLoggedAndTheViewKeepsItsImage) {
    TestLogCapture log;
    EXPECT_EQ(
        QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_InitWithImage(QStringLiteral("missing.png")),
        nullptr);
    EXPECT_EQ(log.count(QStringLiteral("Unable to load image: missing.png")), 1);

    std::unique_ptr<QRV_Framework_SkinnedView> view(
        QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_InitWithImage(QStringLiteral("skin.png")));
    ASSERT_TRUE(view);
    EXPECT_EQ(QRV_Geometry::frame(view.get()), QRectF(0, 0, 120, 80));
    const qint64 kept = view->QRV_Framework_SkinnedView_Image().cacheKey();
    EXPECT_FALSE(view->QRV_Framework_SkinnedView_ChangeImage(QStringLiteral("gone.png")));
    EXPECT_EQ(log.count(QStringLiteral("Unable to load image: gone.png")), 1);
    EXPECT_EQ(view->QRV_Framework_SkinnedView_Image().cacheKey(), kept);
    EXPECT_EQ(QRV_Geometry::frame(view.get()).size(), QSizeF(120, 80));

    // An image object is taken at once; the frame follows its size and keeps its origin.
    QRV_Geometry::setFrame(view.get(), QRectF(5, 7, 120, 80));
    QPixmap small(30, 20);
    small.fill(Qt::green);
    EXPECT_TRUE(view->QRV_Framework_SkinnedView_ChangeImage(QVariant::fromValue(small)));
    EXPECT_EQ(QRV_Geometry::frame(view.get()), QRectF(5, 7, 30, 20));
}

TEST(SwitchView, ShowsAtMostOnePageChosenByNumber) {
    QRV_Framework_SwitchView pages;
    QList<QWidget*> page;
    for (int i = 0; i < 3; ++i) {
        page.append(new QPushButton(QString::number(i)));
        QRV_Geometry::setFrame(page.last(), QRectF(i * 10, 0, 50, 20 + i * 10));
        pages.addSubview(page.last());
    }
    EXPECT_EQ(QRV_Geometry::frame(&pages).size(), QSizeF(70, 40));
    EXPECT_EQ(pages.intValue(), -1);

    const struct {
        int index;
        int shown; // -1: none
    } steps[] = {{1, 1}, {1, 1}, {2, 2}, {-1, -1}, {0, 0}, {3, -1}, {-1, -1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        QWidget* answer = pages.QRV_Framework_SwitchView_Display(step.index);
        EXPECT_EQ(answer, step.shown < 0 ? nullptr : page[step.shown]);
        EXPECT_EQ(pages.intValue(), step.shown);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(!page[i]->isHidden(), i == step.shown) << i;
    }
    EXPECT_EQ(pages.QRV_Framework_SwitchView_DisplayView(page[2]), page[2]);
    EXPECT_EQ(pages.QRV_Framework_SwitchView_ViewNumber(&pages), -1);
    pages.setEnabled(false);
    for (QWidget* p : page)
        EXPECT_FALSE(p->isEnabled());

    // Inside a skinned view, a switch view passes the flag to its pages by its own rule: a page that is
    // a scroll view has no enabled state, so its document stays as it is.
    QRV_Framework_SkinnedView holder;
    auto* inner = new QRV_Framework_SwitchView;
    auto* scroll = new QRV_ScrollView;
    auto* field = new QLineEdit;
    scroll->setDocumentView(field);
    inner->addSubview(scroll);
    QRV_Geometry::addSubview(&holder, inner);
    holder.setEnabled(false);
    EXPECT_TRUE(field->isEnabled());
    EXPECT_TRUE(inner->isEnabled());
}

TEST(TextView, AToolTipCarriedInTheTextIsSplitOff) {
    const struct {
        QString string, text, toolTip;
        bool hasToolTip;
    } cases[] = {
        {"Signal<TT>Strength of the network</TT> 80%", "Signal 80%", "Strength of the network", true},
        {"No tip here", "No tip here", {}, false},
        {"a<TT>one</TT>b<TT>two</TT>c", "ac", "one</TT>b<TT>two", true},
        {"</TT>reversed<TT>", "</TT>reversed<TT>", {}, false},
        {"<TT>unclosed", "<TT>unclosed", {}, false},
        {"<tt>lower</tt>", "<tt>lower</tt>", {}, false},
        {"<TT></TT>", "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.string.toStdString());
        QString text, toolTip;
        QRV_Framework_SplitToolTippedString(c.string, &text, &toolTip);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(!toolTip.isNull(), c.hasToolTip);
        EXPECT_EQ(toolTip, c.toolTip);
    }
}

TEST(TextView, TheTextsToolTipWinsOverTheDefaultUntilATextBringsNone) {
    const auto objects =
        buildGUI(QStringLiteral("Tips.plist"),
                 window("W", "200x60",
                        object("Text", "Status",
                               str("Contents", "Ready") + str("ToolTip", "Connection state") +
                                   str("Location", "0,0") + str("Size", "200x20"))));
    ASSERT_TRUE(objects);
    auto* text = objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("Status"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toolTip(), QStringLiteral("Connection state"));
    text->setString(QStringLiteral("Online<TT>Since 10:42</TT>"));
    EXPECT_EQ(text->string(), QStringLiteral("Online"));
    EXPECT_EQ(text->toolTip(), QStringLiteral("Since 10:42"));
    text->setString(QStringLiteral("Offline"));
    EXPECT_EQ(text->toolTip(), QStringLiteral("Connection state"));
    text->setToolTip(QStringLiteral("Link"));
    text->setString(QStringLiteral("Again"));
    EXPECT_EQ(text->toolTip(), QStringLiteral("Link"));
}

// What Qt's tool tip shows of a tool tip text: rich text when it looks like markup, else the text.
QString shownToolTip(const QString& toolTip, int* images = nullptr, int* anchors = nullptr) {
    QTextDocument document;
    if (Qt::mightBeRichText(toolTip))
        document.setHtml(toolTip);
    else
        document.setPlainText(toolTip);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (images && it.fragment().charFormat().isImageFormat()) ++*images;
            if (anchors && it.fragment().charFormat().isAnchor()) ++*anchors;
        }
    return document.toPlainText();
}

TEST(TextView, AToolTipFromOutsideShowsAsItsPlainText) {
    const QString tips[] = {
        QStringLiteral("Since 10:42"),
        QStringLiteral("<b>bold</b> & <a href=\"http://x.example\">link</a>"),
        QStringLiteral("<img src=\"file:///etc/hostname\">"),
        QStringLiteral("<qt>two\nlines</qt>"),
        QStringLiteral("a &lt; b"),
    };
    QRV_Framework_GUI_TextView text;
    text.setToolTip(QStringLiteral("Default"));
    for (const QString& tip : tips) {
        SCOPED_TRACE(tip.toStdString());
        text.setString(QStringLiteral("Status<TT>") + tip + QStringLiteral("</TT>"));
        int images = 0, anchors = 0;
        EXPECT_EQ(shownToolTip(text.toolTip(), &images, &anchors).toStdString(), tip.toStdString());
        EXPECT_EQ(images, 0);
        EXPECT_EQ(anchors, 0);
    }
    // The default tool tip is the application's own and is left as it is.
    text.setToolTip(QStringLiteral("<b>Connection</b> state"));
    text.setString(QStringLiteral("Offline"));
    EXPECT_EQ(text.toolTip(), QStringLiteral("<b>Connection</b> state"));
}

class TextViewClock : public ::testing::Test {
protected:
    TextViewClock() : clock(std::make_shared<QRV_ManualClock>()) { QRV_Clock::install(clock); }
    ~TextViewClock() override { QRV_Clock::install(nullptr); }
    // Lets the event loop come round a few times: a timer that is due has fired by then.
    static void settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    std::shared_ptr<QRV_ManualClock> clock;
};

TEST_F(TextViewClock, ATimedTextAppearsWhenItsTimeHasComeAndTheLastCallWins) {
    QRV_Framework_GUI_TextView text;
    text.setString(QStringLiteral("Connecting"));
    text.SetTimer(2.5, QStringLiteral("Connected<TT>Via UMTS</TT>"));
    EXPECT_TRUE(text.IsTimed());
    clock->advance(2400);
    settle();
    EXPECT_EQ(text.string(), QStringLiteral("Connecting"));
    clock->advance(100);
    EXPECT_TRUE(pumpUntil([&] { return text.string() == QStringLiteral("Connected"); }));
    EXPECT_EQ(text.toolTip(), QStringLiteral("Via UMTS"));
    EXPECT_FALSE(text.IsTimed());

    // A later timed text replaces the earlier one.
    text.SetTimer(1, QStringLiteral("First"));
    text.SetTimer(3, QStringLiteral("Second"));
    clock->advance(1500);
    settle();
    EXPECT_EQ(text.string(), QStringLiteral("Connected"));
    clock->advance(1500);
    EXPECT_TRUE(pumpUntil([&] { return text.string() == QStringLiteral("Second"); }));

    // A text or HTML shown in between cancels it; a null string shows an empty text.
    text.SetTimer(1, QStringLiteral("Never"));
    text.setString(QStringLiteral("Now"));
    EXPECT_FALSE(text.IsTimed());
    text.SetTimer(1, QStringLiteral("Never either"));
    text.QRV_Framework_GUI_TextView_SetHTML("<b>Bold</b>");
    clock->advance(2000);
    settle();
    EXPECT_EQ(text.string(), QStringLiteral("Bold"));
    text.SetTimer(0.5, QString());
    clock->advance(500);
    EXPECT_TRUE(pumpUntil([&] { return text.string().isEmpty(); }));
}

// A new text or alignment is laid out for the view's width before anyone reads it, shown or not: the
// sizes the builder fits and centres by come from that layout.
TEST(TextView, ANewTextOrAlignmentIsLaidOutForTheViewsWidthAtOnce) {
    struct Case {
        const char* text;
        Qt::Alignment alignment;
    };
    const Case cases[] = {
        {"One line", Qt::AlignLeft},
        {"First\nSecond\nThird", Qt::AlignHCenter},
        {"A text long enough to wrap several times in a narrow view of about a hundred pixels",
         Qt::AlignRight},
        {"Carried<TT>its tool tip</TT> along", Qt::AlignHCenter},
        {"", Qt::AlignRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QRV_Framework_GUI_TextView text;
        text.resize(120, 40);
        text.setAlignment(c.alignment);
        text.setString(QString::fromUtf8(c.text));
        QString shown, toolTip;
        QRV_Framework_SplitToolTippedString(QString::fromUtf8(c.text), &shown, &toolTip);
        EXPECT_EQ(text.string(), shown);

        // The same text laid out by hand at the width the view gives it.
        QTextDocument reference;
        reference.setDefaultFont(text.document()->defaultFont());
        reference.setDefaultTextOption(text.document()->defaultTextOption());
        reference.setDocumentMargin(0);
        reference.setPlainText(shown);
        reference.setTextWidth(text.viewport()->width());
        EXPECT_EQ(text.document()->size(), reference.size());
        EXPECT_EQ(text.document()->pageSize().width(), text.viewport()->width());

        for (QTextBlock block = text.document()->begin(); block.isValid(); block = block.next())
            EXPECT_EQ(block.blockFormat().alignment(), c.alignment);
        EXPECT_EQ(text.alignment(), c.alignment);

        // A new alignment alone is laid out too, and text added later keeps being laid out.
        const Qt::Alignment other = c.alignment == Qt::AlignLeft ? Qt::AlignRight : Qt::AlignLeft;
        text.setAlignment(other);
        EXPECT_EQ(text.document()->size(), reference.size());
        EXPECT_EQ(text.document()->pageSize().width(), text.viewport()->width());
        QTextCursor end = text.editor()->textCursor();
        end.movePosition(QTextCursor::End);
        end.insertBlock();
        end.insertText(QStringLiteral("Added"));
        EXPECT_EQ(text.document()->lastBlock().blockFormat().alignment(), other);
        EXPECT_GT(text.document()->size().height(), reference.size().height());

        // The builder's fitting reads the unwrapped size from the same document.
        text.sizeToFit();
        QTextDocument unwrapped;
        unwrapped.setDefaultFont(text.document()->defaultFont());
        unwrapped.setDefaultTextOption(text.document()->defaultTextOption());
        unwrapped.setDocumentMargin(0);
        unwrapped.setPlainText(shown + QStringLiteral("\nAdded"));
        EXPECT_EQ(QRV_Geometry::frame(&text).size(),
                  QSizeF(std::ceil(unwrapped.idealWidth()) + 1, std::ceil(unwrapped.size().height())));
    }
}

// A view set up as the builder does it records its properties without laying the text out, and ends
// up as one set up property by property: the same text, colour, alignment, fitted frame and layout,
// laid out for the view's width.
TEST(TextView, AViewSetUpAtOnceEndsAsOneSetUpStepByStep) {
    struct Case {
        const char* text;
        Qt::Alignment alignment;
        int fontPixels;
        bool fit;
    };
    const Case cases[] = {
        {"One line", Qt::AlignLeft, 13, true},
        {"First\nSecond\nThird", Qt::AlignHCenter, 18, true},
        {"A text long enough to wrap several times in a narrow view of about a hundred pixels",
         Qt::AlignRight, 11, false},
        {"Carried<TT>its tool tip</TT> along", Qt::AlignHCenter, 13, true},
        {"", Qt::AlignRight, 13, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QFont font = QApplication::font();
        font.setPixelSize(c.fontPixels);
        const auto setUp = [&](QRV_Framework_GUI_TextView& text, bool atOnce) {
            text.resize(120, 40);
            if (atOnce) text.beginSetUp();
            text.setFont(font);
            text.setString(QString::fromUtf8(c.text));
            text.setTextColor(Qt::darkGreen);
            text.setAlignment(c.alignment);
            if (atOnce) {
                // Nothing laid out yet, not even the first line.
                const QTextLayout* layout = text.document()->firstBlock().layout();
                EXPECT_TRUE(!layout || layout->lineCount() == 0);
            }
            if (c.fit) text.sizeToFit();
            if (atOnce) text.endSetUp();
        };
        QRV_Framework_GUI_TextView stepByStep;
        setUp(stepByStep, false);
        // Laid out before its fitting, it is laid out again for the width it was fitted to when it is
        // first shown (its pending resize); the view set up at once is laid out for that width already.
        QResizeEvent shown(stepByStep.size(), QSize());
        QApplication::sendEvent(&stepByStep, &shown);
        QRV_Framework_GUI_TextView atOnce;
        setUp(atOnce, true);

        EXPECT_EQ(atOnce.string(), stepByStep.string());
        EXPECT_EQ(atOnce.toolTip(), stepByStep.toolTip());
        EXPECT_EQ(atOnce.toHtml(), stepByStep.toHtml());
        EXPECT_EQ(QRV_Geometry::frame(&atOnce), QRV_Geometry::frame(&stepByStep));
        EXPECT_EQ(atOnce.document()->pageSize(), stepByStep.document()->pageSize());
        EXPECT_EQ(atOnce.document()->pageSize().width(), atOnce.viewport()->width());
        EXPECT_EQ(atOnce.document()->size(), stepByStep.document()->size());
        EXPECT_GT(atOnce.document()->firstBlock().layout()->lineCount(), 0);

        // Text typed in later takes the same formats and is laid out at once.
        for (QRV_Framework_GUI_TextView* text : {&atOnce, &stepByStep}) {
            text->editor()->moveCursor(QTextCursor::End);
            text->editor()->insertPlainText(QStringLiteral(" more\nand more"));
        }
        EXPECT_EQ(atOnce.toHtml(), stepByStep.toHtml());
        EXPECT_EQ(atOnce.document()->lastBlock().blockFormat().alignment(), c.alignment);
        EXPECT_EQ(atOnce.document()->size(), stepByStep.document()->size());
        EXPECT_GT(atOnce.document()->lastBlock().layout()->lineCount(), 0);
    }
}

// The status redraws set texts again and again to what they show: a read-only view that shows the same
// string, as setString left it, is left alone; any change since, an editable or a selected text, or a
// scrolled one is set again.
TEST(TextView, TheSameStringIsSetAgainOnlyWhenTheViewNoLongerShowsItAsSet) {
    struct Case {
        const char* name;
        std::function<void(QRV_Framework_GUI_TextView&)> between;
        bool setAgain;
    };
    const Case cases[] = {
        {"nothing between", [](QRV_Framework_GUI_TextView&) {}, false},
        {"a new tool tip only",
         [](QRV_Framework_GUI_TextView& text) { text.setToolTip(QStringLiteral("Tip")); }, false},
        {"HTML shown",
         [](QRV_Framework_GUI_TextView& text) { text.QRV_Framework_GUI_TextView_SetHTML("<b>Speed</b>"); },
         true},
        {"another string", [](QRV_Framework_GUI_TextView& text) { text.setString(QStringLiteral("Other")); },
         true},
        {"text added",
         [](QRV_Framework_GUI_TextView& text) {
             QTextCursor end(text.document());
             end.movePosition(QTextCursor::End);
             end.insertText(QStringLiteral(" more"));
         },
         true},
        {"a new colour", [](QRV_Framework_GUI_TextView& text) { text.setTextColor(Qt::red); }, true},
        {"a new alignment", [](QRV_Framework_GUI_TextView& text) { text.setAlignment(Qt::AlignRight); },
         true},
        {"editable", [](QRV_Framework_GUI_TextView& text) { text.setEditable(true); }, true},
        {"a selection",
         [](QRV_Framework_GUI_TextView& text) {
             text.setSelectable(true);
             text.editor()->selectAll();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRV_Framework_GUI_TextView text;
        text.resize(120, 40);
        text.setString(QStringLiteral("Speed"));
        c.between(text);
        int changes = 0;
        QObject::connect(&text, &QRV_Framework_GUI_TextView::textChanged, [&] { ++changes; });
        text.setString(QStringLiteral("Speed<TT>now</TT>"));
        EXPECT_EQ(changes > 0, c.setAgain);
        EXPECT_EQ(text.string(), QStringLiteral("Speed"));
        EXPECT_EQ(text.toolTip(), QStringLiteral("now"));
        EXPECT_FALSE(text.hasEditor() && text.editor()->textCursor().hasSelection());
        EXPECT_FALSE(text.document()->firstBlock().begin().fragment().charFormat().font().bold());
        EXPECT_EQ(text.document()->pageSize().width(), text.viewport()->width());
    }
}

// A text only shown is drawn by the view itself; one that is edited or selected by its editor. The two
// must not look apart: a text shown at start looks the same once it is made selectable.
TEST(TextView, ATextDrawnByTheViewLooksAsItsEditorDrawsIt) {
    struct Case {
        const char* name;
        QSize size;
        std::function<void(QRV_Framework_GUI_TextView&)> setUp;
    };
    const Case cases[] = {
        {"one line", {160, 30}, [](QRV_Framework_GUI_TextView& text) { text.setString("Connected"); }},
        {"wrapped and right-aligned, coloured, on a background",
         {110, 90},
         [](QRV_Framework_GUI_TextView& text) {
             text.setBackgroundColor(QColor(250, 240, 200));
             text.setTextColor(Qt::darkBlue);
             text.setString("A text long enough to wrap several times in a narrow view");
             text.setAlignment(Qt::AlignRight);
         }},
        {"set up as the builder does",
         {140, 60},
         [](QRV_Framework_GUI_TextView& text) {
             text.beginSetUp();
             QFont font = text.font();
             font.setPixelSize(17);
             text.setFont(font);
             text.setString("First\nSecond");
             text.setTextColor(Qt::darkGreen);
             text.setAlignment(Qt::AlignHCenter);
             text.endSetUp();
         }},
        {"HTML",
         {180, 50},
         [](QRV_Framework_GUI_TextView& text) {
             text.QRV_Framework_GUI_TextView_SetHTML("<b>Bold</b> and <i>italic</i> <u>text</u>");
         }},
        {"centred",
         {160, 80},
         [](QRV_Framework_GUI_TextView& text) {
             text.setString("Centred");
             text.SetCenterVertical(true);
         }},
        {"taller than the view, centred",
         {120, 40},
         [](QRV_Framework_GUI_TextView& text) {
             text.SetCenterVertical(true);
             text.setString("1\n2\n3\n4\n5\n6");
         }},
        {"not wrapped",
         {80, 30},
         [](QRV_Framework_GUI_TextView& text) {
             text.setWrapping(false);
             text.setString("A line longer than the view");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(c.size.width() * 2 + 10, c.size.height());
        QRV_Framework_GUI_TextView drawn(&window);
        QRV_Framework_GUI_TextView edited(&window);
        edited.editor();
        for (QRV_Framework_GUI_TextView* text : {&drawn, &edited}) {
            text->resize(c.size);
            c.setUp(*text);
        }
        edited.move(c.size.width() + 10, 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        EXPECT_FALSE(drawn.hasEditor());
        const QImage byView = drawn.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage byEditor = edited.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(byView, byEditor);
        // Something was drawn at all.
        QImage uniform = byView;
        uniform.fill(byView.pixel(0, 0));
        EXPECT_NE(byView, uniform) << "nothing drawn";
    }
}

// A text the view draws itself is read out as a static text with its words, as a read-only text edit
// was; the words follow the text.
TEST(TextView, AssistiveTechnologyReadsTheTextShown) {
    QRV_Framework_GUI_TextView text;
    text.setString(QStringLiteral("Ready to connect<TT>A tip</TT>"));
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->role(), QAccessible::StaticText);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Ready to connect"));
    text.QRV_Framework_GUI_TextView_SetHTML("<b>Connected</b>");
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Connected"));
    // A name given to the view is what is read.
    text.setAccessibleName(QStringLiteral("Status"));
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Status"));
}

TEST(TextView, ACentredTextHasTheSameRoomAboveAndBelow) {
    QRV_Framework_GUI_TextView text;
    text.resize(200, 100);
    // The editor's viewport shows where the text stands.
    text.editor();
    text.setString(QStringLiteral("One line"));
    text.SetCenterVertical(true);
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    const QRect viewport = text.viewport()->geometry();
    const int textHeight = int(text.document()->size().height());
    EXPECT_NEAR(viewport.top(), (100 - textHeight) / 2, 1);
    EXPECT_NEAR(100 - viewport.bottom() - 1, viewport.top(), 1);

    // A text taller than the view overflows both edges alike.
    text.setString(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
    EXPECT_TRUE(pumpUntil([&] { return text.viewport()->geometry().top() < 0; }));
    EXPECT_NEAR(text.viewport()->geometry().center().y(), 50, 2);

    // Turned off, the last placement stays.
    const QRect last = text.viewport()->geometry();
    text.SetCenterVertical(false);
    text.setString(QStringLiteral("Short"));
    QApplication::processEvents();
    EXPECT_EQ(text.viewport()->geometry(), last);
}

} // namespace skinned_views_test
