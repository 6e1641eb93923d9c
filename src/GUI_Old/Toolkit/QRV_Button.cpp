/*
 * Turns a stored look (type, bezel, image, title, flags) into a size and a painting; setters of
 * the look store and request a repaint, and the work happens in sizeHint and paintEvent. Painting
 * takes the first route that fits: nothing for a transparent button, the style's indicator for a
 * switch or radio without an image, the skin's own face for a text button, otherwise the style's
 * bevel with image and title. Pressed and checked state stay with QAbstractButton, and
 * showsAlternate combines them. Measuring and drawing share titleSize, fillDocument and
 * IndicatorGap, so a change to one side must be matched on the other.
 */
#include "GUI_Old/Toolkit/QRV_Button.h"

#include "GUI_Old/Builder/QRV_Geometry.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

namespace {

// Used both in sizeHint and in paintEvent; the two must agree or the title is cut off.
constexpr int IndicatorGap = 4;

// The skin's colours for text buttons (the palette of resources/Images/make_images.py): the accent for the
// main answer, white with a grey border for the others, muted greys when disabled.
const QColor kAccent(37, 99, 235), kAccentOver(29, 78, 216), kAccentDown(30, 64, 175);
// kFace is also the text colour on an emphasized button, and kDisabledBorder the face of a
// disabled one.
const QColor kFace(255, 255, 255), kFaceOver(241, 245, 249), kFaceDown(226, 232, 240);
const QColor kBorder(203, 213, 225), kDisabledFace(241, 245, 249), kDisabledBorder(226, 232, 240);
const QColor kText(15, 23, 42), kSecondaryText(100, 116, 139), kDisabledText(148, 163, 184);

// A text document holding the attributed title in the button's font, laid out on one line.
void fillDocument(QTextDocument& document, const QRV_AttributedString& title, const QFont& font) {
    document.setDefaultFont(font);
    // The document's default margin would otherwise count as part of the title's size and make the
    // button too large.
    document.setDocumentMargin(0);
    QTextCursor cursor(&document);
    title.insertInto(cursor);
}

} // namespace

QRV_Button::QRV_Button(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Checking one radio button therefore does not uncheck its siblings.
    setAutoExclusive(false);
    // Qt emits clicked for the mouse, the keyboard and click(), but not for setChecked, so
    // setState sends no action.
    connect(this, &QAbstractButton::clicked, this, [this] { sendAction(this); });
}

QRV_Button::~QRV_Button() = default;

void QRV_Button::setButtonType(ButtonType type) {
    m_type = type;
    // Qt ignores setChecked on a button that is not checkable, so set the type before the state:
    // under the default MomentaryPushIn, setState(1) is lost. Going back to a momentary type also
    // clears the checked state.
    setCheckable(type == PushOnPushOff || type == Toggle || type == Switch || type == Radio || type == OnOff);
    update();
}

void QRV_Button::setBordered(bool bordered) {
    m_bordered = bordered;
    update();
}

void QRV_Button::setBezelStyle(int bezel) {
    m_bezel = bezel;
    update();
}

void QRV_Button::setShowsBorderOnlyWhileMouseInside(bool shows) {
    m_borderWhileMouseInside = shows;
    update();
}

void QRV_Button::setImage(const QPixmap& image) {
    m_image = image;
    update();
}

void QRV_Button::setAlternateImage(const QPixmap& image) {
    m_alternateImage = image;
    update();
}

void QRV_Button::setImagePosition(ImagePosition position) {
    m_imagePosition = position;
    update();
}

void QRV_Button::setImageDimsWhenDisabled(bool dims) {
    m_dimsWhenDisabled = dims;
    update();
}

void QRV_Button::setTitle(const QString& title) {
    // Without this the old attributed title would still be drawn, since drawTitle prefers it to
    // the plain one.
    m_attributedTitle.reset();
    m_title = title;
    update();
}

void QRV_Button::setAttributedTitle(const QRV_AttributedString& title) {
    m_attributedTitle = title;
    // titleSize and drawTitle test the plain text for emptiness first, so it has to follow the
    // attributed title.
    m_title = title.string();
    update();
}

void QRV_Button::setEmphasized(bool emphasized) {
    m_emphasized = emphasized;
    update();
}

void QRV_Button::setTransparent(bool transparent) {
    m_transparent = transparent;
    update();
}

void QRV_Button::setRefusesFirstResponder(bool refuses) {
    m_refusesFirstResponder = refuses;
    setFocusPolicy(refuses ? Qt::NoFocus : Qt::StrongFocus);
}

void QRV_Button::setCellBackgroundColor(const QColor& color) {
    m_cellBackground = color;
    update();
}

bool QRV_Button::showsAlternate() const {
    // Types with a state follow the checked state. A Toggle shows the opposite while held down,
    // previewing the result: off and pressed gives false != true, the alternate; on and pressed
    // gives the normal image.
    if (m_type == Switch || m_type == Radio || m_type == Toggle || m_type == PushOnPushOff || m_type == OnOff)
        return isChecked() != (isDown() && m_type == Toggle);
    return isDown();
}

QPixmap QRV_Button::currentImage() const {
    // Without an alternate image the normal one stays, even while pressed or on.
    return showsAlternate() && !m_alternateImage.isNull() ? m_alternateImage : m_image;
}

QSize QRV_Button::titleSize() const {
    if (m_title.isEmpty()) return QSize(0, 0);
    if (m_attributedTitle) {
        // Built the same way as in drawTitle, so that the measured size is the drawn size.
        QTextDocument document;
        fillDocument(document, *m_attributedTitle, font());
        return document.size().toSize();
    }
    return fontMetrics().size(Qt::TextSingleLine, m_title);
}

QSize QRV_Button::sizeHint() const {
    const QSize title = titleSize();
    const QSize image = m_image.isNull() ? QSize(0, 0) : m_image.deviceIndependentSize().toSize();
    // Mirrors the indicator branch of paintEvent. With a 16 wide indicator and a 50 wide title the
    // width is 16 + 4 + 50 = 70; without a title the gap is dropped too.
    if ((m_type == Switch || m_type == Radio) && m_image.isNull()) {
        const int indicator = style()->pixelMetric(m_type == Switch ? QStyle::PM_IndicatorWidth
                                                                    : QStyle::PM_ExclusiveIndicatorWidth);
        return QSize(indicator + (title.width() ? IndicatorGap + title.width() : 0),
                     std::max(indicator, title.height()));
    }
    // Image and title add up along the axis on which they are placed and share the larger extent
    // on the other; the remaining positions overlap them, so the larger of each counts.
    QSize content;
    if (m_imagePosition == ImageAbove || m_imagePosition == ImageBelow)
        content = QSize(std::max(image.width(), title.width()), image.height() + title.height());
    else if (m_imagePosition == ImageLeft || m_imagePosition == ImageRight)
        content = QSize(image.width() + title.width(), std::max(image.height(), title.height()));
    else
        content = image.expandedTo(title);
    // Room for the border around a text button: a 40 x 16 title asks for 64 x 24. An image gets no
    // such padding.
    if (m_bordered && m_image.isNull()) content += QSize(24, 8);
    // An empty button without a border still gets one pixel each way instead of an empty frame.
    return content.expandedTo(QSize(1, 1));
}

void QRV_Button::sizeToFit() {
    QRV_Geometry::setFrameSize(this, QSizeF(sizeHint()));
}

void QRV_Button::drawTitle(QPainter& painter, const QRect& area, const QColor& color) const {
    if (m_title.isEmpty()) return;
    if (m_attributedTitle) {
        QTextDocument document;
        fillDocument(document, *m_attributedTitle, font());
        const QSizeF size = document.size();
        painter.save();
        // The document draws from its own origin, so the painter is moved to centre it: 60 wide in
        // an area of 100 starts 20 from the left.
        painter.translate(area.x() + (area.width() - size.width()) / 2,
                          area.y() + (area.height() - size.height()) / 2);
        QAbstractTextDocumentLayout::PaintContext context;
        // A document ignores the painter's pen for its text colour, so the colour has to go in
        // through the context's palette.
        context.palette = palette();
        if (color.isValid()) context.palette.setColor(QPalette::Text, color);
        document.documentLayout()->draw(&painter, context);
        painter.restore();
        return;
    }
    painter.setFont(font());
    painter.setPen(color.isValid() ? color
                                   : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                     QPalette::ButtonText));
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, m_title);
}

void QRV_Button::paintEvent(QPaintEvent*) {
    // Only the painting is skipped; the button still takes clicks and sends its action.
    if (m_transparent) return;
    QPainter painter(this);
    if (m_cellBackground.isValid()) painter.fillRect(rect(), m_cellBackground);

    QStyleOptionButton option;
    option.initFrom(this);
    if (isDown() || showsAlternate())
        option.state |= QStyle::State_Sunken;
    else
        option.state |= QStyle::State_Raised;
    option.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;

    if ((m_type == Switch || m_type == Radio) && m_image.isNull()) {
        const bool isSwitch = m_type == Switch;
        const int indicator =
            style()->pixelMetric(isSwitch ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth);
        // At the left edge and centred vertically: a 16 high indicator in a height of 20 starts at
        // y 2.
        option.rect = QRect(0, (height() - indicator) / 2, indicator, indicator);
        style()->drawPrimitive(isSwitch ? QStyle::PE_IndicatorCheckBox : QStyle::PE_IndicatorRadioButton,
                               &option, &painter, this);
        drawTitle(painter, rect().adjusted(indicator + IndicatorGap, 0, 0, 0));
        return;
    }
    // True means face and title are both done; false leaves the painter as it was for the drawing
    // below.
    if (paintSkinnedFace(painter)) return;
    if (m_bordered && (!m_borderWhileMouseInside || m_mouseInside)) {
        option.rect = rect();
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    }

    const QPixmap image = currentImage();
    QRect titleArea = rect();
    if (!image.isNull()) {
        const QSize imageSize = image.deviceIndependentSize().toSize();
        QRect imageArea(QPoint(0, 0), imageSize);
        // The starting place for every position; ImageOverlaps leaves it here, with the title
        // drawn over it.
        imageArea.moveCenter(rect().center());
        const int titleHeight = titleSize().height();
        if (m_imagePosition == ImageAbove && !m_title.isEmpty()) {
            // Image and title are centred as one block: height 60, image 32 and title 16 put the
            // image's top at 6, and the title area begins at 38.
            imageArea.moveTop((height() - imageSize.height() - titleHeight) / 2);
            titleArea.setTop(imageArea.bottom() + 1);
        } else if (m_imagePosition == ImageBelow && !m_title.isEmpty()) {
            imageArea.moveBottom((height() + imageSize.height() + titleHeight) / 2);
            titleArea.setBottom(imageArea.top() - 1);
        } else if (m_imagePosition == ImageLeft) {
            imageArea.moveLeft(0);
            titleArea.setLeft(imageArea.right() + 1);
        } else if (m_imagePosition == ImageRight) {
            imageArea.moveRight(width() - 1);
            titleArea.setRight(imageArea.left() - 1);
        }
        painter.save();
        // The save and restore around this keep the half opacity off the title.
        if (!isEnabled() && m_dimsWhenDisabled) painter.setOpacity(0.5);
        painter.drawPixmap(imageArea, image);
        painter.restore();
        if (m_imagePosition == ImageOnly) return;
    }
    drawTitle(painter, titleArea);
}

bool QRV_Button::paintSkinnedFace(QPainter& painter) {
    // Buttons with an image are the skin's pictures; switches and radios keep the style's indicators.
    if (!m_bordered || !m_image.isNull() || m_type == Switch || m_type == Radio) return false;
    // Other bezels are left to the Qt style.
    if (m_bezel != Rounded && m_bezel != TexturedSquare) return false;
    // Returning true after the title alone also keeps the style from drawing a bevel while the
    // mouse is away.
    if (m_borderWhileMouseInside && !m_mouseInside) {
        drawTitle(painter, rect(), isEnabled() ? kText : kDisabledText);
        return true;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    // A checked button of a type with a state keeps the pressed look after the mouse is released.
    const bool down = isDown() || showsAlternate();
    // Half a pixel inward puts the one-pixel outline on whole pixels and inside the widget.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor text;
    if (m_bezel == TexturedSquare && !m_emphasized) {
        // A text-only square (a window's x): no face until the mouse is over it.
        if (enabled && (down || m_mouseInside)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(down ? kFaceDown : kFaceOver);
            painter.drawRoundedRect(face, face.height() / 2, face.height() / 2);
        }
        text = enabled ? (m_mouseInside || down ? kText : kSecondaryText) : kDisabledText;
    } else {
        // The cap keeps low buttons round-ended: a height of 12 gives a face of 11 and a radius of
        // 5.5 instead of 8.
        const qreal radius = std::min(8.0, face.height() / 2);
        if (m_emphasized) {
            painter.setPen(Qt::NoPen);
            // The order matters: disabled wins over pressed, and pressed over the mouse being
            // inside.
            painter.setBrush(!enabled        ? kDisabledBorder
                             : down          ? kAccentDown
                             : m_mouseInside ? kAccentOver
                                             : kAccent);
            text = enabled ? kFace : kDisabledText;
        } else {
            painter.setPen(QPen(enabled ? kBorder : kDisabledBorder, 1));
            painter.setBrush(!enabled ? kDisabledFace : down ? kFaceDown : m_mouseInside ? kFaceOver : kFace);
            text = enabled ? kText : kDisabledText;
        }
        painter.drawRoundedRect(face, radius, radius);
        if (hasFocus() && enabled) {
            // The keyboard's place: a ring in the accent's light tone just inside the edge.
            painter.setPen(QPen(m_emphasized ? QColor(147, 197, 253) : kAccent, 1.5));
            painter.setBrush(Qt::NoBrush);
            // The radius shrinks by the same 1.5 as the rectangle, so the ring's corners run
            // parallel to the face's.
            painter.drawRoundedRect(face.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
        }
    }
    painter.restore();
    drawTitle(painter, rect(), text);
    return true;
}

void QRV_Button::enterEvent(QEnterEvent* event) {
    // Set before the repaint is requested, as the painting reads this flag for the hover colours
    // and the border shown only under the mouse.
    m_mouseInside = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QRV_Button::leaveEvent(QEvent* event) {
    m_mouseInside = false;
    update();
    QAbstractButton::leaveEvent(event);
}
