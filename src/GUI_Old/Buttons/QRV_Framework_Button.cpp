/*
 * Keeps a button's pictures apart from the ones the base class is showing and swaps them as the
 * enabled and mouse states change. The setters store the pictures;
 * QRV_Framework_Button_UpdateImage picks a pair and hands it to the base setters, leaving the
 * stored ones untouched. Enter, leave and enabled-change events trigger that choice. Resizes and
 * new mouse-over pictures go through AddTracking instead, which records the tracked size; until
 * one is recorded, enter and leave events change nothing here.
 */
#include "GUI_Old/Buttons/QRV_Framework_Button.h"

#include "GUI_Old/Builder/QRV_Geometry.h"

#include <QtGui/QEnterEvent>
#include <QtGui/QImage>

#include <cmath>

namespace QRV_Framework_Button_Detail {

// Pixmaps compare by their data: an image set again is no change.
bool same(const QPixmap& a, const QPixmap& b) {
    return a.cacheKey() == b.cacheKey() || (a.isNull() && b.isNull());
}

// The picture in grey at a little less than half its opacity: what a disabled control looks like in the
// skin (the panel buttons' own disabled pictures are drawn the same way).
QPixmap greyed(const QPixmap& image) {
    if (image.isNull()) return image;
    // This format keeps colour and alpha independent, so the loop can lower the alpha without
    // rescaling the colour.
    QImage grey = image.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const int level = qGray(line[x]);
            // Opaque pure red, for example, becomes grey level 87 with alpha 255 * 45 / 100 = 114;
            // transparent pixels stay transparent.
            line[x] = qRgba(level, level, level, qAlpha(line[x]) * 45 / 100);
        }
    }
    QPixmap result = QPixmap::fromImage(grey);
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

} // namespace QRV_Framework_Button_Detail

using QRV_Framework_Button_Detail::greyed;
using QRV_Framework_Button_Detail::same;

QRV_Framework_Button::QRV_Framework_Button(QWidget* parent) : QRV_Button(parent) {}

QRV_Framework_Button::~QRV_Framework_Button() = default;

void QRV_Framework_Button::QRV_Framework_Button_InitNSButton() {
    m_isNSButton = true;
    // Without a tracked size the enter and leave handlers stop early, so no mouse-over state can
    // arise in this mode.
    m_trackingSize.reset();
    m_mouseEntered = false;
}

void QRV_Framework_Button::setImage(const QPixmap& image) {
    // The base's own image may be replaced by a mouse-over or disabled one; this copy is what the
    // button returns to.
    m_normalImage = image;
    QRV_Button::setImage(image);
}

void QRV_Framework_Button::setAlternateImage(const QPixmap& image) {
    m_alternateImageStored = image;
    QRV_Button::setAlternateImage(image);
}

void QRV_Framework_Button::QRV_Framework_Button_MouseOverImage(const QPixmap& image) {
    m_mouseOverImage = image;
    updateTrackingAreas();
}

void QRV_Framework_Button::QRV_Framework_Button_AlternateMouseOverImage(const QPixmap& image) {
    m_alternateMouseOverImage = image;
    updateTrackingAreas();
}

void QRV_Framework_Button::QRV_Framework_Button_UpdateImage() {
    if (m_isNSButton) return;
    QPixmap shown = image();
    QPixmap shownAlternate = alternateImage();
    if (isEnabled() && m_mouseEntered) {
        shown = m_mouseOverImage;
        if (!m_alternateMouseOverImage.isNull()) shownAlternate = m_alternateMouseOverImage;
    } else if (isEnabled()) {
        shown = m_normalImage;
        shownAlternate = m_alternateImageStored;
    } else if (!m_disabledImage.isNull()) {
        shown = m_disabledImage;
    } else {
        // The greyed picture is made once per normal image: a new image has another cache key,
        // which makes the next disabled update convert again.
        if (m_greyedFrom != m_normalImage.cacheKey()) {
            m_greyedImage = greyed(m_normalImage);
            m_greyedFrom = m_normalImage.cacheKey();
        }
        shown = m_greyedImage;
    }
    // The base setters redraw; they are called only for what differs.
    if (!same(shown, image())) QRV_Button::setImage(shown);
    if (!same(shownAlternate, alternateImage())) QRV_Button::setAlternateImage(shownAlternate);
}

void QRV_Framework_Button::updateTrackingAreas() {
    AddTracking();
}

void QRV_Framework_Button::AddTracking() {
    if (m_isNSButton) return;
    if (m_mouseOverImage.isNull() && m_alternateMouseOverImage.isNull()) return;
    const QSizeF wanted = QRV_Geometry::bounds(this).size();
    // Sizes compare as whole numbers, so a fractional change keeps the area.
    if (m_trackingSize && std::trunc(m_trackingSize->width()) == std::trunc(wanted.width()) &&
        std::trunc(m_trackingSize->height()) == std::trunc(wanted.height()))
        return;
    // A second mouse-over picture set at 80 by 24 returns above and the count stays 1; widening to
    // 100 by 24 gets here and makes it 2.
    m_trackingSize = wanted;
    ++m_trackingAreasMade;
    // A new area starts outside; the mouse counts as inside only once it enters again.
    if (m_mouseEntered && !underMouse()) {
        m_mouseEntered = false;
        QRV_Framework_Button_UpdateImage();
    }
}

void QRV_Framework_Button::setRefusesFirstResponder(bool refuses) {
    QRV_Button::setRefusesFirstResponder(refuses);
}

void QRV_Framework_Button::ResizeImages() {
    const QSize size = QRV_Geometry::bounds(this).size().toSize();
    // Scaling to an empty size would give null pixmaps and lose the stored pictures for good.
    if (size.isEmpty()) return;
    const auto scaled = [size](const QPixmap& image) {
        return image.isNull() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    // The results replace the stored pictures, so a later call scales these and not the originals.
    m_normalImage = scaled(m_normalImage);
    m_alternateImageStored = scaled(m_alternateImageStored);
    m_mouseOverImage = scaled(m_mouseOverImage);
    // Emptying the base first makes the update below see a difference and set its chosen picture
    // again, even where scaling returned the same pixmap.
    QRV_Button::setImage(QPixmap());
    QRV_Button::setAlternateImage(QPixmap());
    QRV_Framework_Button_UpdateImage();
}

void QRV_Framework_Button::enterEvent(QEnterEvent* event) {
    QRV_Button::enterEvent(event);
    if (!m_trackingSize) return;
    // Recorded for a disabled button too, so one enabled under the mouse shows its mouse-over
    // picture at once. The hook runs last and finds the state and picture already updated.
    m_mouseEntered = true;
    if (QRV_Framework_MouseOverButton_ChangeCursor && isEnabled()) setCursor(Qt::PointingHandCursor);
    QRV_Framework_Button_UpdateImage();
    mouseEntered();
}

void QRV_Framework_Button::leaveEvent(QEvent* event) {
    QRV_Button::leaveEvent(event);
    if (!m_trackingSize) return;
    m_mouseEntered = false;
    QRV_Framework_Button_UpdateImage();
    mouseExited();
}

void QRV_Framework_Button::resizeEvent(QResizeEvent* event) {
    QRV_Button::resizeEvent(event);
    updateTrackingAreas();
}

void QRV_Framework_Button::changeEvent(QEvent* event) {
    QRV_Button::changeEvent(event);
    // Qt also sends this event when a parent is enabled or disabled, so the picture follows those
    // changes too.
    if (event->type() == QEvent::EnabledChange) QRV_Framework_Button_UpdateImage();
}
