// The GUI builder as an owner meets it: GUI plists in a bundle, read with their includes and platform
// keys, built into an objects dictionary; faulty files answer nothing and say why.
#include "GUIBuildKit.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Buttons/QRV_Framework_Button.h"
#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "GUI_Old/Views/MyTextView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "GUI_Old/Windows/QRV_Framework_PositionSavingWindow.h"
#include "support/TestLogCapture.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QAbstractButton>

namespace skinned_gui_builder_test {

QRV_GUI_TEST_ENVIRONMENTS();

// The full path that reading a plist directly needs, and that log messages show. Creating a
// dictionary takes the name relative to this GUI folder instead.
QString guiPath(const QString& name) {
    return GUIBundleEnvironment::bundle().resourcesPath() + QStringLiteral("/GUI/") + name;
}

// One View entry for a GUI plist. The extra keys go in as raw XML behind the name, so they have to
// be complete pairs of key and value.
QByteArray view(const char* name, const char* extra = "") {
    return QByteArray("<dict><key>Type</key><string>View</string><key>Name</key><string>") + name +
           "</string>" + extra + "</dict>";
}

// An include is resolved from the folder of the file that holds it, not from the GUI folder:
// Includes/Window.plist leads to Includes/Parts/Panel.plist, and that one to
// Includes/Parts/Rows/Row.plist.
TEST(SkinnedGUIBuilder, IncludesNestRelativeToTheFolderOfEachFile) {
    QStringList read;
    const QVariant plist =
        _QRV_Framework_ReadGUIPList(guiPath(QStringLiteral("Includes/Window.plist")), &read);
    ASSERT_TRUE(plist.isValid());
    // The files are listed in the order in which they are read, the outermost first. The size is
    // asserted because the entries are indexed below.
    ASSERT_EQ(read.size(), 3);
    EXPECT_TRUE(read[1].endsWith(QLatin1String("Includes/Parts/Panel.plist"))) << read[1].toStdString();
    EXPECT_TRUE(read[2].endsWith(QLatin1String("Includes/Parts/Rows/Row.plist"))) << read[2].toStdString();

    const auto objects = QRV_Framework_SkinnedGUI_Create(QStringLiteral("Includes/Window.plist"));
    ASSERT_TRUE(objects);
    auto* panel = objects->object<QWidget>(QStringLiteral("Panel"));
    auto* row = objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("Row"));
    ASSERT_TRUE(panel && row);
    // What comes from an included file takes its place in the tree like an entry written there:
    // the row from the innermost file ends up inside the panel.
    EXPECT_EQ(row->parentWidget(), panel);
    EXPECT_EQ(row->string(), QStringLiteral("A row from a nested include"));
    EXPECT_EQ(QRV_Geometry::frame(row), QRectF(5, 5, 190, 20));
}

// One unreadable include gives no dictionary at all instead of a partial one. The log has to tell
// the full path of the outer file, the name the caller asked for, and the included file together
// with the file that wanted it.
TEST(SkinnedGUIBuilder, AMissingIncludeFailsTheWholeReadAndSaysWhichFiles) {
    TestLogCapture log;
    EXPECT_FALSE(QRV_Framework_SkinnedGUI_Create(QStringLiteral("Includes/Broken.plist")));
    const QString path = guiPath(QStringLiteral("Includes/Broken.plist"));
    EXPECT_EQ(log.count(QStringLiteral("Unable to read \"%1\"").arg(path)), 1);
    EXPECT_EQ(log.count(QStringLiteral("Unable to load \"Includes/Broken.plist\"")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Parts/Missing.plist\" in \"%1\"").arg(path)), 1);
}

// Files are read with TinyXML's view of texts (runs of whitespace condensed, ends trimmed, blank texts
// empty), whether or not they can skip the way through TinyXML.
TEST(SkinnedGUIBuilder, TextsReadAsTinyXMLKeepsThemWhateverWayTheFileIsRead) {
    // The value is the raw XML that goes into the file and the text is what must come out. For
    // example, a line break followed by a tab between x and y becomes a single blank, and three
    // blanks alone become an empty text.
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"<string>plain text</string>", "plain text"},
        {"<string>a  b</string>", "a b"},
        {"<string> lead and trail </string>", "lead and trail"},
        {"<string>x\n\ty</string>", "x y"},
        {"<string>   </string>", ""},
        {"<string></string>", ""},
        {"<string>a &amp; b</string>", "a & b"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case gets a file of its own, Texts1.plist and so on, so no case depends on what an
        // earlier one wrote.
        const QString name = QStringLiteral("Texts%1.plist").arg(++index);
        GUIBundleEnvironment::bundle().writeGUI(
            name, GUITestBundle::guiPlist(QByteArray("<dict><key>Text</key>") + c.value +
                                          "<key>Empty</key><array>\n\t</array></dict>"));
        const QVariant plist = _QRV_Framework_ReadGUIPList(guiPath(name));
        // The entries of a GUI plist form a list, and this file has a single dictionary in it.
        ASSERT_EQ(plist.toList().size(), 1);
        const QVariantMap entry = plist.toList().first().toMap();
        EXPECT_EQ(entry.value(QStringLiteral("Text")).toString(), QString::fromUtf8(c.text));
        // The whitespace between the array's tags must not turn into an element.
        EXPECT_TRUE(entry.value(QStringLiteral("Empty")).toList().isEmpty());
    }
}

TEST(SkinnedGUIBuilder, AnIncludeThatIncludesItselfFailsInsteadOfRecursing) {
    auto& bundle = GUIBundleEnvironment::bundle();
    // This file holds a bare dictionary instead of a list of entries, and its own Contents ask for
    // the same file again, so reading it could go on without end.
    bundle.writeGUI(QStringLiteral("Loop/Self.plist"),
                    "<?xml version=\"1.0\"?>\n<dict><key>Type</key><string>View</string><key>Contents</key>"
                    "<array><include>Self.plist</include></array></dict>");
    bundle.writeGUI(QStringLiteral("Loop/Top.plist"),
                    GUITestBundle::guiPlist("<include>Self.plist</include>"));
    TestLogCapture log;
    EXPECT_FALSE(QRV_Framework_SkinnedGUI_Create(QStringLiteral("Loop/Top.plist")));
    // At least one message, since the failure may be reported at more than one level on the way
    // out.
    EXPECT_GE(log.count(QStringLiteral("loops or nests too deep")), 1);
}

// The expected sizes hold on Linux, where the "Linux: " prefix marks the platform's own keys. A
// prefixed key replaces the plain one, stands in for it where there is none, and is ignored if it
// belongs to another platform.
TEST(SkinnedGUIBuilder, ThisPlatformsKeyWinsAndOtherPlatformsKeysAreNeverRead) {
    const auto objects = buildGUI(QStringLiteral("PlatformKeys.plist"),
                                  view("Both", "<key>Size</key><string>10x10</string>"
                                               "<key>Linux: Size</key><string>20x30</string>") +
                                      view("Prefixed Only", "<key>Linux: Size</key><string>40x50</string>") +
                                      view("Foreign Only", "<key>Apple: Size</key><string>60x70</string>"));
    ASSERT_TRUE(objects);
    // The prefixed 20x30 is taken over the plain 10x10.
    EXPECT_EQ(QRV_Geometry::frame(objects->object<QWidget>(QStringLiteral("Both"))).size(), QSizeF(20, 30));
    EXPECT_EQ(QRV_Geometry::frame(objects->object<QWidget>(QStringLiteral("Prefixed Only"))).size(),
              QSizeF(40, 50));
    // With its one size meant for another platform, the view counts as having none and stays at
    // 0x0, not 60x70.
    EXPECT_EQ(QRV_Geometry::frame(objects->object<QWidget>(QStringLiteral("Foreign Only"))).size(),
              QSizeF(0, 0));
}

// A first entry that has Attributes but no Type sets defaults for the objects after it. It makes
// no object itself, and its attributes are gone when the build is over.
TEST(SkinnedGUIBuilder, GlobalAttributesEntriesCreateNoObjectAndHoldForOneBuild) {
    struct Case {
        const char* file;
        QByteArray first;
        std::optional<QRgb> textColor; // of a text that takes "Text Color" from the attributes
    };
    // The first two files set a colour through the prefixed and the plain key. The third has it
    // under another platform's key, and the fourth starts with an empty dictionary; both must
    // build the text without taking a colour from the file.
    const Case cases[] = {
        {"Global1.plist",
         "<dict><key>Linux: Attributes</key><dict><key>Text Color</key><string>RGBA:1:2:3</string>"
         "</dict></dict>",
         qRgb(1, 2, 3)},
        {"Global2.plist",
         "<dict><key>Attributes</key><dict><key>Text Color</key><string>RGBA:4:5:6</string>"
         "</dict></dict>",
         qRgb(4, 5, 6)},
        {"Global3.plist",
         "<dict><key>Apple: Attributes</key><dict><key>Text Color</key><string>RGBA:7:8:9</string>"
         "</dict></dict>",
         std::nullopt},
        {"Global4.plist", "<dict/>", std::nullopt},
    };
    for (const Case& c : cases) {
        // Attributes in force are kept on a stack that the whole program shares. The depth has to
        // be the same after the build, or these attributes would reach into later builds.
        const int depth = QRV_Framework_SkinnedGUI_AttributeDepth();
        const auto objects =
            buildGUI(QLatin1String(c.file),
                     c.first + "<dict><key>Type</key><string>Text</string><key>Name</key>"
                               "<string>Text</string><key>Contents</key><string>x</string></dict>");
        ASSERT_TRUE(objects) << c.file;
        EXPECT_EQ(objects->names(), QStringList{QStringLiteral("Text")}) << c.file;
        EXPECT_EQ(QRV_Framework_SkinnedGUI_AttributeDepth(), depth) << c.file;
        auto* text = objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("Text"));
        ASSERT_TRUE(text);
        const QColor color = text->palette().color(QPalette::Text);
        if (c.textColor) {
            EXPECT_EQ(color.rgb(), *c.textColor) << c.file;
        } else {
            // What the default colour is depends on the surroundings, so just the colour of the
            // foreign key is ruled out.
            EXPECT_NE(color.rgb(), qRgb(7, 8, 9)) << c.file;
        }
    }
    // An empty dictionary anywhere else is a description without "Type": no object.
    const auto objects =
        buildGUI(QStringLiteral("EmptyLater.plist"), view("First") + "<dict/>" + view("Last"));
    ASSERT_TRUE(objects);
    EXPECT_EQ(objects->names(), (QStringList{QStringLiteral("First"), QStringLiteral("Last")}));
}

// Unlike the global entry of a file being built, attributes loaded this way stay on the stack
// until QRV_Framework_SkinnedGUI_PopAttributes takes them off, so each load needs its own pop.
TEST(SkinnedGUIBuilder, LoadAttributesKeepsItsAttributesForLaterBuilds) {
    const int depth = QRV_Framework_SkinnedGUI_AttributeDepth();
    GUIBundleEnvironment::bundle().writeGUI(
        QStringLiteral("Theme.plist"),
        GUITestBundle::guiPlist(
            "<dict><key>Attributes</key><dict><key>Text Color</key><string>RGBA:9:99:199</string>"
            "</dict></dict>"));
    ASSERT_TRUE(QRV_Framework_SkinnedGUI_LoadAttributes(QStringLiteral("Theme.plist")));
    EXPECT_EQ(QRV_Framework_SkinnedGUI_AttributeDepth(), depth + 1);
    const auto objects =
        buildGUI(QStringLiteral("Themed.plist"),
                 "<dict><key>Type</key><string>Text</string><key>Name</key><string>Themed</string>"
                 "<key>Contents</key><string>x</string></dict>");
    // Popped before the asserts below: a failing assert leaves the test at once, and the theme
    // would then stay in force for the tests that follow.
    QRV_Framework_SkinnedGUI_PopAttributes();
    ASSERT_TRUE(objects);
    EXPECT_EQ(objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("Themed"))
                  ->palette()
                  .color(QPalette::Text)
                  .rgb(),
              qRgb(9, 99, 199));
}

// An entry with an unknown type is left out together with its Contents, and so is one without a
// type. The entries around them are still built.
TEST(SkinnedGUIBuilder, AnUnknownTypeSkipsThatObjectAndItsChildrenOnly) {
    TestLogCapture log;
    const auto objects = buildGUI(QStringLiteral("UnknownType.plist"),
                                  view("Before") +
                                      "<dict><key>Type</key><string>Gizmo</string><key>Name</"
                                      "key><string>Gizmo</string><key>Contents</key>"
                                      "<array>" +
                                      view("Gizmo Child") +
                                      "</array></dict>"
                                      "<dict><key>Name</key><string>No Type</string></dict>" +
                                      view("After"));
    ASSERT_TRUE(objects);
    // The names come sorted, not in the order of the file, so After stands ahead of Before.
    // Neither Gizmo, nor its child, nor the entry without a type is among them.
    EXPECT_EQ(objects->names(), (QStringList{QStringLiteral("After"), QStringLiteral("Before")}));
    // Leaving out such entries does not count as an error, unlike the duplicate names and format
    // breaches tested below.
    EXPECT_TRUE(log.messages(QRV_Log_Error).isEmpty());
}

// Objects are found by name, so two of the same name in one build would make the lookup ambiguous.
// The whole build fails, with a single error that names the twin.
TEST(SkinnedGUIBuilder, ADuplicateNameInOneBuildFailsTheBuildAndNamesIt) {
    TestLogCapture log;
    EXPECT_FALSE(buildGUI(QStringLiteral("Twins.plist"), view("Twin") + view("Other") + view("Twin")));
    const QStringList errors = log.messages(QRV_Log_Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QLatin1String("Duplicate name")) &&
                errors.first().contains(QLatin1String("Twin")))
        << errors.first().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Unable to load \"Twins.plist\"")), 1);
}

// A view marked "Deferred" is made empty; what it holds is built the first time a name inside is looked
// up, as it would have been at once: under the attributes in force where the view stands (the file's
// global ones and its parents'), routed to the owner, and reported to the dictionary's handler once.
TEST(SkinnedGUIBuilder, ADeferredViewIsBuiltWhenANameInsideIsFirstLookedUp) {
    // Two deferred views at different depths: Plain Page stands at the top, under the file's
    // global colour 1:2:3, and Page stands inside Outer, which sets 4:5:6. The colours of the
    // texts inside tell later which attributes each part was built under.
    const auto objects = buildGUI(
        QStringLiteral("Deferred.plist"),
        "<dict><key>Attributes</key><dict><key>Text Color</key><string>RGBA:1:2:3</string></dict></dict>"
        "<dict><key>Type</key><string>View</string><key>Name</key><string>Plain Page</string>"
        "<key>Deferred</key><integer>1</integer><key>Contents</key><array>"
        "<dict><key>Type</key><string>Text</string><key>Name</key><string>Plain</string>"
        "<key>Contents</key><string>x</string></dict></array></dict>"
        "<dict><key>Type</key><string>View</string><key>Name</key><string>Outer</string>"
        "<key>Attributes</key><dict><key>Text Color</key><string>RGBA:4:5:6</string></dict>"
        "<key>Contents</key><array>"
        "<dict><key>Type</key><string>View</string><key>Name</key><string>Page</string>"
        "<key>Size</key><string>200x100</string><key>Deferred</key><integer>1</integer>"
        "<key>Contents</key><array>"
        "<dict><key>Type</key><string>Text</string><key>Name</key><string>Inner</string>"
        "<key>Contents</key><string>x</string><key>Location</key><string>5,5</string></dict>"
        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Inner Button</string>"
        "<key>Location</key><string>5,40</string></dict>"
        "</array></dict></array></dict>");
    ASSERT_TRUE(objects);
    // The deferred views exist from the start, but the names inside them are not listed until
    // their parts are built.
    EXPECT_EQ(objects->names(),
              (QStringList{QStringLiteral("Outer"), QStringLiteral("Page"), QStringLiteral("Plain Page")}));
    EXPECT_EQ(objects->deferredViews(), (QStringList{QStringLiteral("Page"), QStringLiteral("Plain Page")}));
    // Asking whether a name is declared, or for an object already built, must not start the
    // building; just a lookup with object() does.
    EXPECT_TRUE(objects->declares(QStringLiteral("Inner")));
    EXPECT_FALSE(objects->builtObject(QStringLiteral("Inner")));
    // The deferred view has its size from the start. Looking up the view itself does not build
    // what it holds, as the handler set below is still told about Page later.
    EXPECT_EQ(QRV_Geometry::frame(objects->object<QWidget>(QStringLiteral("Page"))).size(), QSizeF(200, 100));
    RecordingOwner owner;
    // The targets are set while the button inside Page does not exist yet, so the dictionary has
    // to remember them and apply them when Page is built.
    QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
    QStringList built;
    objects->SetDeferredBuiltHandler([&](const QString& view) { built.append(view); });
    EXPECT_TRUE(built.isEmpty()) << "a handler is told of builds, not of parts left for later";

    // The first lookup of a name inside Page builds the whole of Page before it answers, and tells
    // the handler once. Plain Page stays deferred.
    auto* button = objects->object<QAbstractButton>(QStringLiteral("Inner Button"));
    ASSERT_TRUE(button);
    EXPECT_EQ(built, QStringList{QStringLiteral("Page")});
    EXPECT_EQ(objects->deferredViews(), QStringList{QStringLiteral("Plain Page")});
    // Inner was made along with the button, so this lookup builds nothing more.
    auto* inner = objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("Inner"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->parentWidget(), objects->object<QWidget>(QStringLiteral("Page")));
    // The attributes of the surrounding Outer win over the global ones of the file, though both
    // were off the stack when this part was built.
    EXPECT_EQ(inner->palette().color(QPalette::Text).rgb(), qRgb(4, 5, 6));
    auto* plain = objects->object<QRV_Framework_GUI_TextView>(QStringLiteral("Plain"));
    ASSERT_TRUE(plain);
    // No parent of Plain Page has attributes, so the file's global colour applies.
    EXPECT_EQ(plain->palette().color(QPalette::Text).rgb(), qRgb(1, 2, 3));
    EXPECT_EQ(built, (QStringList{QStringLiteral("Page"), QStringLiteral("Plain Page")}));
    // The click reaches the owner although the button was made after the targets were set.
    button->click();
    ASSERT_EQ(owner.senders.size(), 1);
    EXPECT_EQ(owner.senders.first(), button);
    // Built once.
    EXPECT_EQ(objects->object(QStringLiteral("Inner")), inner);
    // False means that there was nothing left to build, so the handler is not called again either.
    EXPECT_FALSE(objects->BuildDeferred(QStringLiteral("Page")));
    EXPECT_EQ(built.size(), 2);
}

// A name inside a deferred view is taken like any other: the same name elsewhere in the file fails the
// build, whichever comes first.
TEST(SkinnedGUIBuilder, ANameInsideADeferredViewCannotBeGivenTwice) {
    // The name Twin occurs once inside this deferred view; the second one is added outside it,
    // once behind and once ahead of the view.
    const QByteArray deferred =
        "<dict><key>Type</key><string>View</string><key>Name</key><string>Page</string>"
        "<key>Deferred</key><integer>1</integer><key>Contents</key><array>" +
        view("Twin") + "</array></dict>";
    for (const auto& [file, elements] : {std::pair{"DeferredTwinAfter.plist", deferred + view("Twin")},
                                         std::pair{"DeferredTwinBefore.plist", view("Twin") + deferred}}) {
        TestLogCapture log;
        // Nothing is looked up here, so the clash has to be found during the build, when the
        // contents of the deferred view have not been made yet.
        EXPECT_FALSE(buildGUI(QLatin1String(file), elements)) << file;
        EXPECT_EQ(log.count(QStringLiteral("Duplicate name")), 1) << file;
    }
}

// A description that breaks the format answers no dictionary and logs its reason once, and the
// program goes on. Each case has a single breach, so the message can be tied to it.
TEST(SkinnedGUIBuilder, FormatBreachesFailTheBuildInsteadOfEndingTheProgram) {
    const struct {
        const char* file;
        QByteArray elements;
        // A part of the message that is expected in the log.
        const char* error;
    } cases[] = {
        {"HiddenWindow.plist", "<dict><key>Type</key><string>Window</string><key>Hidden</key><true/></dict>",
         "Hidden on an object"},
        {"ToolTipGroup.plist",
         "<dict><key>Type</key><string>RadioButtons</string><key>ToolTip</key><string>x</string></dict>",
         "ToolTip on an object"},
        {"LooseTab.plist", "<dict><key>Type</key><string>TabItem</string></dict>",
         "Tab item outside a tab view"},
        {"Level.plist",
         "<dict><key>Type</key><string>Window</string><key>Level</key><string>Top</string></dict>",
         "Window level"},
        {"Closeable.plist",
         "<dict><key>Type</key><string>Window</string><key>Closeable</key><string>no</string></dict>",
         "Closeable is not a number"},
        {"UpText.plist",
         "<dict><key>Type</key><string>Button</string><key>Help</key><string>a</string>"
         "<key>UpText</key><string>x</string></dict>",
         "UpText on a button"},
        {"Stacks.plist",
         "<dict><key>Type</key><string>MultipartWindow</string><key>Content Stacks</key><dict>"
         "<key>Main</key><array><string>Nowhere</string></array></dict></dict>",
         "names no object"},
    };
    for (const auto& c : cases) {
        TestLogCapture log;
        EXPECT_FALSE(buildGUI(QLatin1String(c.file), c.elements)) << c.file;
        EXPECT_EQ(log.count(QLatin1String(c.error)), 1) << c.file;
    }
    // A later build is not held back by an earlier failure.
    EXPECT_TRUE(buildGUI(QStringLiteral("AfterFailures.plist"), view("Fine")));
}

// The same name in two files is no error here, unlike twice in one file: the later file's object
// takes the name. User data, custom actions and screenshots of the files are joined in the merged
// dictionary.
TEST(SkinnedGUIBuilder, CreateMultiLetsTheLaterFileWinAndJoinsTheReservedSets) {
    auto& bundle = GUIBundleEnvironment::bundle();
    bundle.writeGUI(QStringLiteral("MultiA.plist"),
                    GUITestBundle::guiPlist(
                        view("Shared", "<key>UserData</key><string>from A</string>") +
                        view("Only A", "<key>UserData</key><integer>1</integer>") +
                        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Close A</string>"
                        "<key>Function</key><string>close</string></dict>"
                        "<dict><key>Type</key><string>Window</string><key>Name</key><string>Window A</string>"
                        "<key>Screenshots</key><string>shot A</string></dict>"));
    bundle.writeGUI(QStringLiteral("MultiB.plist"),
                    GUITestBundle::guiPlist(
                        view("Shared", "<key>UserData</key><string>from B</string>") +
                        "<dict><key>Type</key><string>Button</string><key>Name</key><string>Hide B</string>"
                        "<key>Function</key><string>minimize</string></dict>"
                        "<dict><key>Type</key><string>Window</string><key>Name</key><string>Window B</string>"
                        "<key>Screenshots</key><string>shot B</string></dict>"));
    // A dictionary of the first file stays alive next to the merged one: the same file can be
    // built more than once, and its names do not clash between builds.
    const auto a = QRV_Framework_SkinnedGUI_Create(QStringLiteral("MultiA.plist"));
    const auto merged = QRV_Framework_SkinnedGUI_CreateMulti(
        {QStringLiteral("MultiA.plist"), QStringLiteral("MultiB.plist")});
    ASSERT_TRUE(a && merged);
    // Both files give user data for Shared; B is listed last, so its value stays.
    EXPECT_EQ(QRV_Framework_GUI_GetUserData(merged, QStringLiteral("Shared")),
              QVariant(QStringLiteral("from B")));
    // An integer in the plist comes back as a 64-bit number, and an entry that just one file has
    // survives the merge.
    EXPECT_EQ(QRV_Framework_GUI_GetUserData(merged, QStringLiteral("Only A")), QVariant(qint64(1)));
    // Six names from seven entries, since Shared is in both files.
    EXPECT_EQ(merged->names(),
              (QStringList{"Close A", "Hide B", "Only A", "Shared", "Window A", "Window B"}));
    // Buttons whose Function is close or minimize are kept in a set of their own. The merged set
    // holds one from each file.
    EXPECT_EQ(merged->customActions().size(), 2);
    EXPECT_TRUE(merged->isCustomAction(merged->object(QStringLiteral("Close A"))));
    EXPECT_TRUE(merged->isCustomAction(merged->object(QStringLiteral("Hide B"))));
    // The screenshots are kept by window name, so the windows of the two files do not overwrite
    // each other.
    EXPECT_EQ(merged->screenshots(), (QVariantMap{{"Window A", "shot A"}, {"Window B", "shot B"}}));

    // Any failing file gives no dictionary.
    EXPECT_FALSE(QRV_Framework_SkinnedGUI_CreateMulti(
        {QStringLiteral("MultiA.plist"), QStringLiteral("Nowhere.plist")}));
}

// A bad entry costs just itself: it is logged and left out, and the good colours are still
// returned.
TEST(SkinnedGUIBuilder, AColourListKeepsTheGoodColoursAndLogsTheBadOnes) {
    TestLogCapture log;
    const QHash<QString, QColor> colors = QRV_Framework_GUI_ReadColorList(QStringLiteral("Colors.plist"));
    EXPECT_EQ(colors.size(), 1);
    EXPECT_EQ(colors.value(QStringLiteral("Accent")), QColor(0, 128, 255));
    EXPECT_EQ(log.count(QStringLiteral("Invalid color spec Blue-ish")), 1);

    EXPECT_TRUE(QRV_Framework_GUI_ReadColorList(QStringLiteral("NoColors.plist")).isEmpty());
    // The log still holds the messages of the first read, so this single error is the total for
    // both lists.
    EXPECT_EQ(log.messages(QRV_Log_Error).size(), 1);
}

// A TextEdit entry makes two objects, a text view and the scroll view around it. The name leads to
// the text view, while size, tool tip and hiding go to the scroll view, since they concern the
// whole control.
TEST(SkinnedGUIBuilder, ANamedTextEditNamesItsTextViewWhileItsScrollViewTakesToolTipAndHiding) {
    const auto objects = buildGUI(
        QStringLiteral("TextEdit.plist"),
        "<dict><key>Type</key><string>View</string><key>Size</key><string>300x200</string><key>Contents</key>"
        "<array><dict><key>Type</key><string>TextEdit</string><key>Name</key><string>Notes</string>"
        "<key>Size</key><string>200x100</string><key>ToolTip</key><string>Your notes</string>"
        "<key>Hidden</key><true/></dict></array></dict>");
    ASSERT_TRUE(objects);
    auto* text = objects->object<MyTextView>(QStringLiteral("Notes"));
    ASSERT_TRUE(text);
    // The direct parent of the text view is the viewport of the scroll view, so the scroll view
    // itself is one step further up.
    auto* scrollView = qobject_cast<QRV_ScrollView*>(text->parentWidget()->parentWidget());
    ASSERT_TRUE(scrollView);
    EXPECT_EQ(scrollView->documentView(), text);
    EXPECT_EQ(scrollView->toolTip(), QStringLiteral("Your notes"));
    EXPECT_TRUE(scrollView->isHidden());
    // The tool tip must be on one of the two objects, not on both.
    EXPECT_TRUE(text->toolTip().isEmpty());
    EXPECT_EQ(QRV_Geometry::frame(scrollView).size(), QSizeF(200, 100));
}

// The name under which a window's position is saved joins the file's name and the window's name,
// so windows of the same name in different files keep separate positions. Renaming either one
// changes the name. The second window has no name and must still build.
TEST(SkinnedGUIBuilder, WindowsGetThePositionSaveNameOfFileAndName) {
    const auto objects =
        buildGUI(QStringLiteral("Main.plist"),
                 "<dict><key>Type</key><string>Window</string><key>Name</key><string>Main Window</string>"
                 "<key>Size</key><string>100x80</string></dict>"
                 "<dict><key>Type</key><string>Window</string><key>Size</key><string>100x80</string></dict>");
    ASSERT_TRUE(objects);
    auto* window = objects->object<QRV_Framework_PositionSavingWindow>(QStringLiteral("Main Window"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->positionSaveName(), QStringLiteral("Main.plist: Main Window"));
    EXPECT_EQ(window->objectName(), QStringLiteral("Main Window"));
}

// Descriptions, base frames and action labels are looked up by the object's address. An address
// can be used again after a delete, so an entry left behind could be taken for that of a new
// object.
TEST(SkinnedGUIBuilder, TablesKeyedByObjectDropTheEntryWhenTheObjectGoes) {
    const auto objects =
        buildGUI(QStringLiteral("Identity.plist"),
                 "<dict><key>Type</key><string>View</string><key>Name</key><string>Holder</string>"
                 "<key>Size</key><string>100x100</string><key>Contents</key><array>" +
                     view("Doomed", "<key>Size</key><string>10x10</string>") +
                     "<dict><key>Type</key><string>Text</string><key>Name</key><string>Label</string>"
                     "<key>Action Label</key><string>Doomed</string>"
                     "<key>Contents</key><string>x</string></dict></array></dict>");
    ASSERT_TRUE(objects);
    QObject* doomed = objects->object(QStringLiteral("Doomed"));
    QObject* label = objects->object(QStringLiteral("Label"));
    // The entries must exist before the delete, or the checks after it would pass without showing
    // anything.
    ASSERT_TRUE(QRV_Framework_SkinnedGUI_Description(doomed) && QRV_Framework_SkinnedGUI_BaseFrame(doomed));
    ASSERT_TRUE(CheckActionLabel(label));
    // The bare addresses are kept because they serve as keys after the objects are gone. The
    // lookups may compare them but must not follow them.
    const void* doomedAddress = doomed;
    const void* labelAddress = label;
    delete doomed;
    delete label;
    EXPECT_FALSE(QRV_Framework_SkinnedGUI_Description(static_cast<const QObject*>(doomedAddress)));
    EXPECT_FALSE(QRV_Framework_SkinnedGUI_BaseFrame(static_cast<const QObject*>(doomedAddress)));
    EXPECT_FALSE(CheckActionLabel(static_cast<const QObject*>(labelAddress)));
    // The dictionary lets go of the name too, so a later lookup does not give a dangling pointer.
    EXPECT_FALSE(objects->contains(QStringLiteral("Doomed")));
}

// A popup can outlive the owner's interest in the dictionary it came from, so it holds a share of
// it. The test drops the owner's share first and the popup after it, and watches when the
// dictionary goes.
TEST(SkinnedGUIBuilder, APopupKeepsTheDictionaryItWasBuiltFrom) {
    auto objects = buildGUI(
        QStringLiteral("Popup.plist"),
        "<dict><key>Type</key><string>PopupWindow</string><key>Name</key><string>Notice</string>"
        "<key>PopupID</key><string>OnInformation</string><key>SkinImage</key><string>skin.png</string>"
        "<key>Size</key><string>120x80</string><key>PositionOnScreen</key><string>left</string>"
        "<key>AutoCloseAfterSeconds</key><integer>5</integer>"
        "<key>PopupTextView</key><string>Notice Text</string><key>Contents</key><array>"
        "<dict><key>Type</key><string>Text</string><key>Name</key><string>Notice Text</string>"
        "<key>Contents</key><string>Hello</string></dict></array></dict>");
    ASSERT_TRUE(objects);
    // This pointer turns null when the popup is deleted, so the check after the owner's reset
    // tells whether the popup is still there.
    QPointer<QRV_Framework_PopupWindow> popup =
        objects->object<QRV_Framework_PopupWindow>(QStringLiteral("Notice"));
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->popupID(), QStringLiteral("OnInformation"));
    // The position "left" is number 0.
    EXPECT_EQ(popup->QRV_Framework_PopupWindow_GetOnScreenPosition(), 0);
    EXPECT_TRUE(popup->QRV_Framework_PopupWindow_HasAutoClose());
    EXPECT_EQ(popup->QRV_Framework_PopupWindow_GetTimeAutoClose(), 5u);
    EXPECT_EQ(popup->contentSize(), QSize(120, 80));

    // A weak pointer watches the dictionary without keeping it alive.
    const std::weak_ptr<QRV_Framework_GUIObjects> watch = objects;
    objects.reset(); // the owner lets go of its dictionary
    // The share that the popup holds is now what keeps the dictionary.
    ASSERT_FALSE(watch.expired());
    ASSERT_TRUE(popup);
    // The names still lead to the popup's own objects: the one given as PopupTextView is the very
    // view the popup uses.
    EXPECT_EQ(popup->objects()->object(QStringLiteral("Notice Text")), popup->textView());
    EXPECT_TRUE(popup->textView());
    // Deleting the popup releases the last share. If the dictionary were still there, something
    // else would be holding it.
    delete popup.data();
    EXPECT_TRUE(watch.expired());
}

// User data can be asked for just through the object's name, so the data of a view without one is
// dropped. A dictionary comes back as a map with its keys and values.
TEST(SkinnedGUIBuilder, UserDataIsKeptByName) {
    const auto objects = buildGUI(
        QStringLiteral("UserData.plist"),
        view("Carrier", "<key>UserData</key><dict><key>Panel</key><string>Settings</string>"
                        "</dict>") +
            "<dict><key>Type</key><string>View</string><key>UserData</key><string>lost</string></dict>");
    ASSERT_TRUE(objects);
    EXPECT_EQ(QRV_Framework_GUI_GetUserData(objects, QStringLiteral("Carrier")),
              QVariant(QVariantMap{{QStringLiteral("Panel"), QStringLiteral("Settings")}}));
    // One entry, that of Carrier; the text "lost" of the unnamed view is not kept.
    EXPECT_EQ(objects->allUserData().size(), 1);
}

} // namespace skinned_gui_builder_test
