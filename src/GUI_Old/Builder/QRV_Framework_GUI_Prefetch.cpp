#include "GUI_Old/Builder/QRV_Framework_GUI_Prefetch.h"

#include "Core/QRV_Framework_Configuration.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPixmap>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The image files a window set's parts name, in the order of the file (the order the build comes to
// them), each once. A deferred view's contents are built later, if ever: their images are left out.
void collectImages(const QVariant& value, QStringList& names, QSet<QString>& seen) {
    if (QRV::isString(value)) {
        const QString text = value.toString();
        if (text.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) && !seen.contains(text)) {
            seen.insert(text);
            names.append(text);
        }
        return;
    }
    if (QRV::isArray(value)) {
        for (const QVariant& entry : value.toList())
            collectImages(entry, names, seen);
        return;
    }
    if (!QRV::isDictionary(value)) return;
    const QVariantMap description = value.toMap();
    const bool deferred =
        QRV_Framework_GUI_BoolValue(QRV_Framework_GUI_objectForKey(description, QStringLiteral("Deferred")));
    for (auto it = description.constBegin(); it != description.constEnd(); ++it) {
        if (deferred && it.key().endsWith(QLatin1String("Contents"))) continue;
        collectImages(it.value(), names, seen);
    }
}

// Whether any pixel of an image in a 32-bit format with alpha is not fully opaque.
bool hasTransparentPixels(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 255) return true;
    }
    return false;
}

class Prefetch {
public:
    static Prefetch& shared() {
        static Prefetch prefetch;
        return prefetch;
    }
    // A program that ends before its build took the reading ahead waits for the thread's current file.
    ~Prefetch() { end(QString()); }

    void begin(const QString& fileName) {
        std::unique_lock lock(m_mutex);
        if (m_active) return;
        m_active = true;
        m_stop = false;
        m_fileName = fileName;
        m_path = QRV_Bundle::resourcesPath() + QStringLiteral("/GUI/") + fileName;
        m_file.reset();
        m_fileTaken = false;
        m_images.clear();
        lock.unlock();
        // Settled here, on the main thread: the reading thread then only reads them.
        QRV_Framework_GetResourceBranch();
        QRV_Framework_GUI_ImageFile(QStringLiteral("."));
        // The formats a pixmap keeps its pixels in, with and without transparency: images decoded in
        // them become pixmaps without a copy on the main thread.
        m_opaqueFormat = m_alphaFormat = QImage::Format_Invalid;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QPixmap probe(1, 1);
            m_opaqueFormat = probe.toImage().format();
            probe.fill(Qt::transparent);
            m_alphaFormat = probe.toImage().format();
        }
        m_thread = std::thread([this] { run(); });
    }

    std::optional<QVariant> takeFile(const QString& path) {
        std::unique_lock lock(m_mutex);
        if (!m_active || m_fileTaken || path != m_path) return std::nullopt;
        m_changed.wait(lock, [this] { return m_file.has_value(); });
        m_fileTaken = true;
        return std::exchange(m_file, QVariant());
    }

    std::optional<QPixmap> takeImage(const QString& name) {
        std::unique_lock lock(m_mutex);
        if (!m_active) return std::nullopt;
        auto it = m_images.find(name);
        if (it == m_images.end()) {
            // Not begun: this thread decodes it, the reading thread leaves it.
            m_images.insert(name, Image{State::TakenOver, QImage()});
            return std::nullopt;
        }
        m_changed.wait(lock, [this, &name] { return m_images.value(name).state != State::Decoding; });
        const Image image = m_images.value(name);
        // A file that did not decode goes the usual way, with its retry.
        if (image.state != State::Decoded || image.image.isNull()) return std::nullopt;
        lock.unlock();
        return QPixmap::fromImage(image.image);
    }

    void end(const QString& fileName) {
        std::unique_lock lock(m_mutex);
        if (!m_active || (!fileName.isNull() && fileName != m_fileName)) return;
        m_stop = true;
        lock.unlock();
        if (m_thread.joinable()) m_thread.join();
        lock.lock();
        m_active = false;
        m_file.reset();
        m_images.clear();
    }

private:
    enum class State { Decoding, Decoded, TakenOver };
    struct Image {
        State state = State::TakenOver;
        QImage image;
    };

    void run() {
        const QVariant file = _QRV_Framework_ReadGUIPList(m_path);
        QStringList names;
        QSet<QString> seen;
        collectImages(file, names, seen);
        {
            const std::lock_guard lock(m_mutex);
            m_file = file;
        }
        m_changed.notify_all();
        for (const QString& name : names) {
            {
                const std::lock_guard lock(m_mutex);
                if (m_stop) return;
                if (m_images.contains(name)) continue;
                m_images.insert(name, Image{State::Decoding, QImage()});
            }
            // As QPixmap reads a file: the reader's image, made a pixmap on the main thread.
            const QString path = QRV_Framework_GUI_ImageFile(name);
            QImage image = path.isEmpty() ? QImage() : QImageReader(path).read();
            preparePixels(image);
            {
                const std::lock_guard lock(m_mutex);
                m_images.insert(name, Image{State::Decoded, std::move(image)});
            }
            m_changed.notify_all();
        }
    }

    // Converts the image, on this thread, to the format QPixmap::fromImage would convert it to: an image
    // with transparent pixels to the pixmap's format with alpha, any other to its opaque format.
    void preparePixels(QImage& image) const {
        if (image.isNull() || m_alphaFormat == QImage::Format_Invalid) return;
        if (!image.hasAlphaChannel()) {
            image.convertTo(m_opaqueFormat);
            return;
        }
        image.convertTo(m_alphaFormat);
        if (m_alphaFormat == QImage::Format_ARGB32_Premultiplied && !hasTransparentPixels(image))
            image.convertTo(m_opaqueFormat);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    bool m_active = false;
    bool m_stop = false;
    QString m_fileName;
    QString m_path;
    QImage::Format m_opaqueFormat = QImage::Format_Invalid;
    QImage::Format m_alphaFormat = QImage::Format_Invalid;
    std::optional<QVariant> m_file;
    bool m_fileTaken = false;
    QHash<QString, Image> m_images;
};

} // namespace

void QRV_Framework_SkinnedGUI_Prefetch(const QString& fileName) {
    Prefetch::shared().begin(fileName);
}

std::optional<QVariant> QRV_Framework_GUI_Prefetch_TakeFile(const QString& path) {
    return Prefetch::shared().takeFile(path);
}

std::optional<QPixmap> QRV_Framework_GUI_Prefetch_TakeImage(const QString& name) {
    return Prefetch::shared().takeImage(name);
}

void QRV_Framework_GUI_Prefetch_End(const QString& fileName) {
    Prefetch::shared().end(fileName);
}
