// A window drawn at a scale into "test-output/<folder>/<name>-<scale>x.png" of the build folder, where a
// person looks at what the tests showed (at 100 % and 200 %).
#pragma once

#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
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
