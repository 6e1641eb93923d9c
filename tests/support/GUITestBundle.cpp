/*
 * Fills the folder of a temporary bundle with the files a GUI build reads. The constructor copies
 * the fixtures, and the write methods add plists, images and texts later, on top of what was
 * copied. Paths are built from resourcesPath, and a file that cannot be opened or an image that
 * cannot be saved ends the test program through qFatal.
 */
#include "support/GUITestBundle.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace {
void writeBundleFile(const QString& path, const QByteArray& bytes) {
    // QFile::open makes no folders, so the parent path has to exist first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}
} // namespace

GUITestBundle::GUITestBundle(const QString& fixtures, const QVariantMap& info) : m_bundle(info) {
    if (fixtures.isEmpty()) return;
    const QDir source(fixtures);
    QDirIterator it(fixtures, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
        // The path relative to the fixtures folder keeps sub-folders: "<fixtures>/Sub/a.plist"
        // lands in "GUI/Sub/a.plist".
        writeBundleFile(resourcesPath() + QStringLiteral("/GUI/") + source.relativeFilePath(path),
                        file.readAll());
    }
}

QString GUITestBundle::resourcesPath() const {
    return m_bundle.path() + QStringLiteral("/Contents/Resources");
}

QString GUITestBundle::writeGUI(const QString& name, const QByteArray& contents) const {
    const QString path = resourcesPath() + QStringLiteral("/GUI/") + name;
    writeBundleFile(path, contents);
    return path;
}

QByteArray GUITestBundle::guiPlist(const QByteArray& arrayElements) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n" + arrayElements +
           "\n</array>\n</plist>\n";
}

void GUITestBundle::writeImage(const QString& name, const QSize& size, const QColor& color) const {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.setPen(color.darker(160));
    // A one pixel outline reaches one pixel past the given width and height, so both are reduced
    // by one to keep the right and bottom edges inside the image.
    painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
    painter.end();
    const QString path = resourcesPath() + QStringLiteral("/Images/") + name;
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, "PNG")) qFatal("cannot write %s", qPrintable(path));
}

void GUITestBundle::writeStrings(const QMap<int, QString>& texts) const {
    // The keys -2 and -1 are written here, so texts should not bring them again.
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                     "<key>-2</key><string>en</string>\n<key>-1</key><string>1033</string>\n";
    for (auto it = texts.begin(); it != texts.end(); ++it)
        out += "<key>" + QByteArray::number(it.key()) + "</key><string>" +
               it.value().toHtmlEscaped().toUtf8() + "</string>\n";
    out += "</dict>\n</plist>\n";
    writeBundleFile(resourcesPath() + QStringLiteral("/en.lproj/Strings"), out);
}
