// A window set read ahead (its file and images on a thread of their own, as at start) builds exactly as it
// would have been built reading them then; the reading ahead ends with that build, so later builds read
// the files as they are.
#include "GUIBuildKit.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Prefetch.h"
#include "GUI_Old/Toolkit/QRV_ImageView.h"
#include "support/TestLogCapture.h"

#include <QtCore/QElapsedTimer>

namespace gui_prefetch_test {

QRV_GUI_TEST_ENVIRONMENTS();

QByteArray image(const char* name, const char* file) {
    return QByteArray("<dict><key>Type</key><string>Image</string><key>Name</key><string>") + name +
           "</string><key>Image</key><string>" + file + "</string></dict>";
}

// Each image view's picture as the build left it: its size, scale, the colour in its middle, the format
// the pixmap keeps it in and every pixel.
struct Picture {
    QSize size;
    qreal scale = 0;
    QRgb middle = 0;
    QImage::Format format = QImage::Format_Invalid;
    QImage pixels;
    bool operator==(const Picture&) const = default;
};

QMap<QString, Picture> pictures(const QRV_Framework_GUIObjectsRef& objects, const QStringList& names) {
    QMap<QString, Picture> result;
    for (const QString& name : names) {
        auto* view = objects->object<QRV_ImageView>(name);
        if (!view) continue;
        const QImage image = view->image().toImage();
        result.insert(name, Picture{image.size(), image.devicePixelRatio(),
                                    image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2),
                                    image.format(), image.convertToFormat(QImage::Format_ARGB32)});
    }
    return result;
}

const QStringList kImageViews{QStringLiteral("Signal"),  QStringLiteral("Signal Again"),
                              QStringLiteral("Sharp"),   QStringLiteral("Glass"),
                              QStringLiteral("Missing"), QStringLiteral("Later")};

QByteArray windowSet() {
    return image("Signal", "signal.png") + image("Signal Again", "signal.png") +
           image("Sharp", "sharp@2x.png") + image("Glass", "glass.png") + image("Missing", "nowhere.png") +
           "<dict><key>Type</key><string>View</string><key>Name</key><string>Page</string>"
           "<key>Deferred</key><integer>1</integer><key>Contents</key><array>" +
           image("Later", "skin.png") + "</array></dict>";
}

TEST(GUIPrefetch, AWindowSetReadAheadIsBuiltAsIfReadAtOnce) {
    GUIBundleEnvironment::bundle().writeImage(QStringLiteral("sharp@2x.png"), QSize(32, 32),
                                              QColor(10, 20, 200));
    // Translucent: its pixmap keeps an alpha channel, where an opaque file's does not.
    GUIBundleEnvironment::bundle().writeImage(QStringLiteral("glass.png"), QSize(24, 24),
                                              QColor(200, 120, 40, 110));
    GUIBundleEnvironment::bundle().writeGUI(QStringLiteral("Ahead.plist"),
                                            GUITestBundle::guiPlist(windowSet()));
    QMap<QString, Picture> direct;
    QStringList directNames;
    {
        TestLogCapture log;
        const auto objects = QRV_Framework_SkinnedGUI_Create(QStringLiteral("Ahead.plist"));
        ASSERT_TRUE(objects);
        directNames = objects->names();
        objects->object(QStringLiteral("Later"));
        direct = pictures(objects, kImageViews);
        EXPECT_EQ(log.count(QStringLiteral("Unable to load image: nowhere.png")), 1);
    }
    ASSERT_EQ(direct.size(), kImageViews.size());
    EXPECT_EQ(direct.value(QStringLiteral("Sharp")).scale, 2) << "the @2x file's scale, as a pixmap reads it";
    EXPECT_EQ(qAlpha(direct.value(QStringLiteral("Glass")).middle), 110);
    EXPECT_NE(direct.value(QStringLiteral("Glass")).format, direct.value(QStringLiteral("Signal")).format);

    // Read ahead, then built: twice over, once with the reading given time to decode every image first.
    for (const bool waitFirst : {false, true}) {
        SCOPED_TRACE(waitFirst ? "built after the reading ahead" : "built while it reads");
        TestLogCapture log;
        QRV_Framework_SkinnedGUI_Prefetch(QStringLiteral("Ahead.plist"));
        if (waitFirst) QThread::msleep(200);
        const auto objects = QRV_Framework_SkinnedGUI_Create(QStringLiteral("Ahead.plist"));
        ASSERT_TRUE(objects);
        EXPECT_EQ(objects->names(), directNames);
        EXPECT_EQ(objects->deferredViews(), QStringList{QStringLiteral("Page")});
        objects->object(QStringLiteral("Later"));
        EXPECT_EQ(pictures(objects, kImageViews), direct);
        EXPECT_EQ(log.count(QStringLiteral("Unable to load image: nowhere.png")), 1);
    }

    // The reading ahead ended with its build: the files are read as they are now.
    GUIBundleEnvironment::bundle().writeImage(QStringLiteral("signal.png"), QSize(40, 40), QColor(250, 0, 0));
    GUIBundleEnvironment::bundle().writeGUI(QStringLiteral("Ahead.plist"),
                                            GUITestBundle::guiPlist(image("Signal", "signal.png")));
    const auto objects = QRV_Framework_SkinnedGUI_Create(QStringLiteral("Ahead.plist"));
    GUIBundleEnvironment::bundle().writeImage(QStringLiteral("signal.png"), QSize(40, 40),
                                              QColor(80, 200, 120));
    ASSERT_TRUE(objects);
    EXPECT_EQ(objects->names(), QStringList{QStringLiteral("Signal")});
    EXPECT_EQ(pictures(objects, {QStringLiteral("Signal")}).value(QStringLiteral("Signal")).middle,
              qRgb(250, 0, 0));
}

TEST(GUIPrefetch, AReadingAheadOfAnotherFileOrOfNoFileChangesNoBuild) {
    GUIBundleEnvironment::bundle().writeGUI(QStringLiteral("Other.plist"),
                                            GUITestBundle::guiPlist(image("Other Signal", "signal.png")));
    GUIBundleEnvironment::bundle().writeGUI(QStringLiteral("Unused.plist"),
                                            GUITestBundle::guiPlist(image("Unused Signal", "skin.png")));
    QRV_Framework_SkinnedGUI_Prefetch(QStringLiteral("Unused.plist"));
    const auto other = QRV_Framework_SkinnedGUI_Create(QStringLiteral("Other.plist"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->names(), QStringList{QStringLiteral("Other Signal")});
    EXPECT_EQ(pictures(other, {QStringLiteral("Other Signal")}).value(QStringLiteral("Other Signal")).middle,
              qRgb(80, 200, 120));
    // Its own end (here the program's) waits for the thread and drops what it read.
    QRV_Framework_GUI_Prefetch_End();
    GUIBundleEnvironment::bundle().writeGUI(QStringLiteral("Unused.plist"),
                                            GUITestBundle::guiPlist(image("Rewritten", "skin.png")));
    const auto unused = QRV_Framework_SkinnedGUI_Create(QStringLiteral("Unused.plist"));
    ASSERT_TRUE(unused);
    EXPECT_EQ(unused->names(), QStringList{QStringLiteral("Rewritten")});

    // A file that is not there fails its build as it always did.
    TestLogCapture log;
    QRV_Framework_SkinnedGUI_Prefetch(QStringLiteral("Absent.plist"));
    EXPECT_FALSE(QRV_Framework_SkinnedGUI_Create(QStringLiteral("Absent.plist")));
    EXPECT_EQ(log.count(QStringLiteral("Unable to read")), 1);
}

} // namespace gui_prefetch_test
