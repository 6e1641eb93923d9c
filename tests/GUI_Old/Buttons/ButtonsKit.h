// What the button tests share: GUI plist elements in a window, skin images drawn at test time into the
// fixture bundle, the mouse as the user moves it, and the folder for screenshots.
#pragma once

#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/GUIBuildKit.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QEnterEvent>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace buttons_kit {

inline QByteArray item(const char* type, const char* name, const QByteArray& keys = {}) {
    return "<dict><key>Type</key><string>" + QByteArray(type) + "</string><key>Name</key><string>" + name +
           "</string>" + keys + "</dict>";
}

inline QByteArray inWindow(const QByteArray& contents, const char* size = "400x300") {
    return "<dict><key>Type</key><string>Window</string><key>Name</key><string>Window</string><key>Size</key>"
           "<string>" +
           QByteArray(size) + "</string><key>Contents</key><array>" + contents + "</array></dict>";
}

// A skin image: a rounded face of the colour with a darker edge and a lighter band across its top third.
// The middle of the image is exactly the colour.
inline void writeSkin(const QString& name, const QSize& size, const QColor& color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color.darker(170), 1));
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color.lighter(125));
    painter.drawRoundedRect(QRectF(2, 2, size.width() - 4, size.height() / 3.0 - 2), 3, 3);
    painter.end();
    const QString path = GUIBundleEnvironment::bundle().resourcesPath() + QStringLiteral("/Images/") + name;
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
}

// The skin set of the button tests: a face per state.
inline void writeButtonSkins() {
    writeSkin(QStringLiteral("btn-up.png"), QSize(80, 24), QColor(60, 110, 190));
    writeSkin(QStringLiteral("btn-down.png"), QSize(80, 24), QColor(20, 50, 120));
    writeSkin(QStringLiteral("btn-disabled.png"), QSize(80, 24), QColor(170, 170, 170));
    writeSkin(QStringLiteral("btn-over.png"), QSize(80, 24), QColor(90, 160, 230));
    writeSkin(QStringLiteral("btn-over-down.png"), QSize(80, 24), QColor(40, 90, 170));
    writeSkin(QStringLiteral("check-off.png"), QSize(16, 16), QColor(235, 235, 235));
    writeSkin(QStringLiteral("check-on.png"), QSize(16, 16), QColor(40, 150, 60));
}

// The mouse entering or leaving the widget, as the window system reports it.
inline void enter(QWidget* widget) {
    const QPointF middle = QRectF(widget->rect()).center();
    QEnterEvent event(middle, middle, widget->mapToGlobal(middle));
    QApplication::sendEvent(widget, &event);
}
inline void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// The colour in the middle of what the widget draws now.
inline QColor middleColor(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    return image.pixelColor(QPoint(widget->width() / 2, widget->height() / 2) * image.devicePixelRatio());
}

inline QString outputFolder(const QString& family) {
    const QString folder = TestPaths::binaryDir() + QStringLiteral("/test-output/") + family;
    QDir().mkpath(folder);
    return folder;
}

// Shows the window of a build and waits until it is on the screen.
inline QWidget* shownWindow(const QRV_Framework_GUIObjectsRef& objects) {
    auto* window = objects->object<QWidget>(QStringLiteral("Window"));
    if (!window) return nullptr;
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return window;
}

} // namespace buttons_kit
