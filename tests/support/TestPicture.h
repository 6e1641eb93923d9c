// A window drawn at a scale into "test-output/<folder>/<name>-<scale>x.png" of the build folder, where a
// person looks at what the tests showed (at 100 % and 200 %).
#pragma once

#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

inline QImage TestPicture(QWidget* window, const QString& folder, const QString& name, int scale) {
    QImage image(window->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    window->render(&image);
    const QString path = TestPaths::binaryDir() + QStringLiteral("/test-output/") + folder;
    QDir().mkpath(path);
    EXPECT_TRUE(image.save(path + QStringLiteral("/%1-%2x.png").arg(name).arg(scale), "PNG"));
    return image;
}

// What the X server shows of the window and its frame now (a window manager's decoration included),
// into "test-output/<folder>/<name>-display.png"; the display's own pixels, at its scale.
inline QImage TestDisplayPicture(QWidget* window, const QString& folder, const QString& name) {
    QScreen* screen = window->screen();
    if (!screen) return QImage();
    // Painted and handed to the X server now, so that the picture is of the present state.
    window->repaint();
    const QRect frame = window->frameGeometry();
    const QImage image = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    const QString path = TestPaths::binaryDir() + QStringLiteral("/test-output/") + folder;
    QDir().mkpath(path);
    EXPECT_TRUE(image.save(path + QStringLiteral("/%1-display.png").arg(name), "PNG"));
    return image;
}
